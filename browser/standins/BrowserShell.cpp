#include "BrowserShell.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QWebFrame>

#include "BrowserApplication.h"

ToolbarSearch::ToolbarSearch(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(tr("Search"));
}

OpenSearchManager* ToolbarSearch::openSearchManager()
{
    // Guarded: the application object that owns it may be made again (tests).
    static QPointer<OpenSearchManager> manager;
    if (manager.isNull())
        manager = new OpenSearchManager(QCoreApplication::instance());
    return manager.data();
}

