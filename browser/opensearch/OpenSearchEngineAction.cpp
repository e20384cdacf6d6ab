/*
 * Mirrors one engine as a menu action: the text is taken once, the icon at construction and again
 * at each imageChanged signal.
 */
#include "OpenSearchEngineAction.h"

#include <QPixmap>
#include <QUrl>

#include "BrowserApplication.h"
#include "NetworkAccessManager.h"
#include "OpenSearchEngine.h"

OpenSearchEngineAction::OpenSearchEngineAction(OpenSearchEngine* engine, QObject* parent)
    : QAction(parent), m_engine(engine)
{
    if (engine == nullptr)
        return;
    if (engine->networkAccessManager() == nullptr)
        engine->setNetworkAccessManager(BrowserApplication::sharedNetworkAccessManager());
    setText(engine->name());
    // Run once by hand, after the network manager is set: asking for the image is what starts its
    // download.
    imageChanged();
    connect(engine, &OpenSearchEngine::imageChanged, this, &OpenSearchEngineAction::imageChanged);
}

void OpenSearchEngineAction::imageChanged()
{
    if (m_engine.isNull())
        return;
    const QImage image = m_engine->image();
    if (image.isNull())
        setIcon(BrowserApplication::iconForUrl(QUrl(m_engine->imageUrl())));
    else
        setIcon(QIcon(QPixmap::fromImage(image)));
}
