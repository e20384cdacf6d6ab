#pragma once
// The reply of a request an ad-block rule stopped: no data, the error
// ContentAccessDenied with a text naming the rule, and its error() and
// finished() only once the event loop runs again, so the caller has
// connected to it by then. GUI thread only.

#include <QNetworkReply>

class AdBlockRule;
class QNetworkRequest;

class AdBlockBlockedNetworkReply final : public QNetworkReply
{
    Q_OBJECT

public:
    // The rule's filter text is copied; the rule need not outlive the call.
    AdBlockBlockedNetworkReply(const QNetworkRequest& request, const AdBlockRule* rule, QObject* parent);

    void abort() override {}

protected:
    qint64 readData(char* data, qint64 maxSize) override;

private slots:
    void delayedFinished();
};
