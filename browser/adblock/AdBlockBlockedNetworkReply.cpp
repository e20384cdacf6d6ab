#include "AdBlockBlockedNetworkReply.h"

#include <QNetworkRequest>
#include <QTimer>

#include "AdBlockRule.h"

AdBlockBlockedNetworkReply::AdBlockBlockedNetworkReply(const QNetworkRequest& request, const AdBlockRule* rule,
                                                       QObject* parent)
    : QNetworkReply(parent)
{
    setOperation(QNetworkAccessManager::GetOperation);
    setRequest(request);
    setUrl(request.url());
    // Open, so that a reader finds the end at once instead of a warning; it
    // delivers nothing all the same. Opening clears the error text.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    setError(ContentAccessDenied, tr("Blocked by AdBlockRule: %1").arg(rule != nullptr ? rule->filter() : QString()));
    QTimer::singleShot(0, this, &AdBlockBlockedNetworkReply::delayedFinished);
}

qint64 AdBlockBlockedNetworkReply::readData(char*, qint64)
{
    return -1;
}

void AdBlockBlockedNetworkReply::delayedFinished()
{
    emit errorOccurred(ContentAccessDenied);
#if QT_DEPRECATED_SINCE(5, 15)
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    emit error(ContentAccessDenied);
    QT_WARNING_POP
#endif
    setFinished(true);
    emit finished();
}
