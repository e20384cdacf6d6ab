#pragma once
// Decides, for each GET request the shared network access manager is about
// to send, whether a blocking rule of the ad-block lists stops it. Made by
// AdBlockManager::network as the manager's child. GUI thread only.

#include <QObject>

class AdBlockManager;
class QNetworkReply;
class QNetworkRequest;

class AdBlockNetwork final : public QObject
{
    Q_OBJECT

public:
    explicit AdBlockNetwork(QObject* parent);

    // A failed reply naming the rule that stops the request (its parent is
    // this object; the caller takes it over), or none when the request may
    // go on. The subscriptions are asked in list order and the first one
    // whose exception or blocking rule matches decides; "data" URLs and a
    // switched-off manager are never blocked.
    QNetworkReply* block(const QNetworkRequest& request);

private:
    // The manager that made it (one of a test's own), else the shared one.
    AdBlockManager* owningManager() const;
};
