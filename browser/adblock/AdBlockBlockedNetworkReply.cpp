#include "AdBlockBlockedNetworkReply.h"

#include <QNetworkRequest>
#include <QTimer>

AdBlockBlockedNetworkReply::AdBlockBlockedNetworkReply(const QNetworkRequest& request, const AdBlockRule*,
                                                       QObject* parent)
    : QNetworkReply(parent)
{
    setOperation(QNetworkAccessManager::GetOperation);
    setRequest(request);
    setUrl(request.url());
    QTimer::singleShot(0, this, &AdBlockBlockedNetworkReply::delayedFinished);
}

qint64 AdBlockBlockedNetworkReply::readData(char*, qint64)
{
    return -1;
}

void AdBlockBlockedNetworkReply::delayedFinished()
{
    setFinished(true);
    emit finished();
}
