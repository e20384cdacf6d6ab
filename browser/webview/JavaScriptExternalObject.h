#pragma once
// window.external of every frame of a web page: through it a site offers
// its search engine (AddSearchProvider), which the process's engine manager
// downloads and asks the user about. GUI thread only.

#include <QObject>
#include <QString>

class JavaScriptExternalObject final : public QObject
{
    Q_OBJECT

public:
    // The page is the parent.
    explicit JavaScriptExternalObject(QObject* parent = nullptr);

public slots:
    // The description's address; the manager fetches only http and https
    // ones and asks one question at a time.
    void AddSearchProvider(const QString& url);
};
