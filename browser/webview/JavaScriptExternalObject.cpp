#include "JavaScriptExternalObject.h"

#include <QUrl>

#include "BrowserShell.h"
#include "OpenSearchManager.h"

JavaScriptExternalObject::JavaScriptExternalObject(QObject* parent) : QObject(parent) {}

void JavaScriptExternalObject::AddSearchProvider(const QString& url)
{
    if (OpenSearchManager* engines = ToolbarSearch::openSearchManager())
        engines->addEngine(QUrl(url));
}
