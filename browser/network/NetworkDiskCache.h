#pragma once
// The browser's HTTP disk cache in the folder "browser" of the user's cache
// location (mode 0700). While private browsing is on it stores nothing new,
// but still serves, updates and removes what it holds; a cache made while
// private browsing is on starts private. GUI thread only.

#include <QNetworkDiskCache>

class NetworkDiskCache final : public QNetworkDiskCache
{
    Q_OBJECT

public:
    explicit NetworkDiskCache(QObject* parent);

    // "network"/"maximumCacheSize" in MiB (default 50) as the maximum size.
    void loadSettings();
    bool isPrivate() const { return m_private; }

    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;

private slots:
    void privacyChanged(bool isPrivate);

private:
    bool m_private = false;
};
