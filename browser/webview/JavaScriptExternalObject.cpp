/*
 * Passes a page's search-engine offer on to the shared engine manager, and drops it when there is
 * no manager.
 */
#include "JavaScriptExternalObject.h"

#include <QUrl>

#include "OpenSearchManager.h"
#include "ToolbarSearch.h"

JavaScriptExternalObject::JavaScriptExternalObject(QObject* parent) : QObject(parent) {}

void JavaScriptExternalObject::AddSearchProvider(const QString& url)
{
    if (OpenSearchManager* engines = ToolbarSearch::openSearchManager())
        engines->addEngine(QUrl(url));
}
