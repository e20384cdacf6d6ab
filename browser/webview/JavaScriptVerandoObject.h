#pragma once
// window.verando of the built-in start page only: its translated texts, the
// current search engine, the search address for a term and the project's
// site. GUI thread only.

#include <QObject>
#include <QString>

class JavaScriptVerandoObject final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject* currentEngine READ currentEngine)
    Q_PROPERTY(QString serviceSite READ serviceSite)

public:
    // The page is the parent.
    explicit JavaScriptVerandoObject(QObject* parent = nullptr);

    // Registers ":/startpage.html" with its style sheet and logo; the page
    // calls it before any frame can ask for them.
    static void loadStartPageResources();

public slots:
    // In this class's context, else in "QApplication"'s (where Qt keeps
    // "QT_LAYOUT_DIRECTION"), else the text itself.
    QString translate(const QString& string);
    // The manager's current engine, none without one.
    QObject* currentEngine() const;
    // The current engine's result address for the text, "" without engine.
    QString searchUrl(const QString& string) const;
    // Where the start page's "About" link goes.
    QString serviceSite() const;
};
