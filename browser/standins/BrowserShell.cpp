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

namespace {
// Guarded: the application object that deletes it may be made again (tests).
QPointer<OpenSearchManager> g_openSearchManager;
} // namespace

OpenSearchManager* ToolbarSearch::openSearchManager()
{
    if (g_openSearchManager.isNull()) {
        g_openSearchManager = new OpenSearchManager();
        if (BrowserApplication::instance() == nullptr)
            g_openSearchManager->setParent(QCoreApplication::instance());
    }
    return g_openSearchManager.data();
}

void ToolbarSearch::deleteOpenSearchManager()
{
    delete g_openSearchManager.data();
}

