#include "AdBlockNetwork.h"

#include <QNetworkReply>
#include <QNetworkRequest>

AdBlockNetwork::AdBlockNetwork(QObject* parent) : QObject(parent) {}

QNetworkReply* AdBlockNetwork::block(const QNetworkRequest&)
{
    return nullptr;
}
