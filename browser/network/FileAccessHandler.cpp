#include "FileAccessHandler.h"

#include <QFileInfo>
#include <QNetworkRequest>

#include "FileAccessReply.h"

QNetworkReply* FileAccessHandler::createRequest(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                                QIODevice*)
{
    if (op != QNetworkAccessManager::GetOperation)
        return nullptr;
    if (!QFileInfo(request.url().toLocalFile()).isDir())
        return nullptr;
    return new FileAccessReply(request, this);
}
