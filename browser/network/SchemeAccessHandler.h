#pragma once
// The base of the handlers that answer one URL scheme inside the browser,
// asked by the shared network access manager before Qt's own stack; a
// handler that answers none lets the request go on. GUI thread only.

#include <QNetworkAccessManager>
#include <QObject>

class QIODevice;
class QNetworkReply;
class QNetworkRequest;

class SchemeAccessHandler : public QObject
{
public:
    explicit SchemeAccessHandler(QObject* parent) : QObject(parent) {}

    // A reply that the caller takes over, or none.
    virtual QNetworkReply* createRequest(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                         QIODevice* outgoingData) = 0;
};
