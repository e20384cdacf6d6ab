#pragma once
// Mirrors one web action of the current page on a window action: the window
// action shows the page action's enabled and checked state and triggers it.
// With no page, or a page without that action, the window action is
// disabled and unchecked. GUI thread only.

#include <QObject>
#include <QPointer>
#include <QWebPage>

class QAction;

class WebActionMapper final : public QObject
{
    Q_OBJECT

public:
    // root: the window's action, not owned; it must outlive the mapper or be
    // deleted with the window that owns both.
    WebActionMapper(QAction* root, QWebPage::WebAction webAction, QObject* parent);

    QWebPage::WebAction webAction() const { return m_webAction; }
    // Follows a page action's changed() signal.
    void addChild(QAction* action);
    // Switches to another page (none: the root action is disabled).
    void updateCurrent(QWebPage* page);

private slots:
    void rootTriggered();
    void childChanged();
    void rootDestroyed();
    void currentDestroyed();

private:
    QPointer<QWebPage> m_currentParent;
    QAction* m_root;
    QWebPage::WebAction m_webAction;
};
