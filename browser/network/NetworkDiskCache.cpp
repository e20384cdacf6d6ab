/*
 * Sets up an owner-only cache folder, takes the size limit from the settings in loadSettings, and
 * refuses new entries while the private flag, copied from the application and updated by its
 * signal, is set.
 */
#include "NetworkDiskCache.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include "BrowserApplication.h"

namespace {
constexpr qint64 BYTES_PER_MIB = 1024 * 1024;
constexpr int DEFAULT_CACHE_MIB = 50;
}

NetworkDiskCache::NetworkDiskCache(QObject* parent) : QNetworkDiskCache(parent)
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/browser");
    // Pages seen are nobody else's business.
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setCacheDirectory(folder);
    if (BrowserApplication* app = BrowserApplication::instance()) {
        m_private = app->privateBrowsing();
        connect(app, &BrowserApplication::privacyChanged, this, &NetworkDiskCache::privacyChanged);
    }
}

void NetworkDiskCache::loadSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("network"));
    const qint64 mib = settings.value(QStringLiteral("maximumCacheSize"), DEFAULT_CACHE_MIB).toInt();
    // The product is formed in 64 bits: 50 gives 52428800 bytes, and 2048 would already overflow a
    // 32-bit int.
    setMaximumCacheSize(mib * BYTES_PER_MIB);
}

QIODevice* NetworkDiskCache::prepare(const QNetworkCacheMetaData& metaData)
{
    // A null device tells the network stack not to store this reply; the load itself goes on.
    if (m_private)
        return nullptr;
    return QNetworkDiskCache::prepare(metaData);
}

void NetworkDiskCache::privacyChanged(bool isPrivate)
{
    m_private = isPrivate;
}
