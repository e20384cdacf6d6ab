#pragma once
// Answers a GET of a local folder ("file" URL) with a generated listing
// (FileAccessReply); everything else, plain files included, is left to Qt.
// GUI thread only.

#include "SchemeAccessHandler.h"

class FileAccessHandler final : public SchemeAccessHandler
{
public:
    // Registers the listing's template (":/dirlist.html").
    explicit FileAccessHandler(QObject* parent);

    QNetworkReply* createRequest(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;
};
