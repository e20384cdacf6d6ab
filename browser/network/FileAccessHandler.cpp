/*
 * Builds a listing reply for a GET of an existing local folder; a null return declines the
 * request, and NetworkAccessManager then carries on with it.
 */
#include "FileAccessHandler.h"

#include <QFileInfo>
#include <QNetworkRequest>

#include "FileAccessReply.h"

FileAccessHandler::FileAccessHandler(QObject* parent) : SchemeAccessHandler(parent)
{
    // A static library's resources register only when asked (again: no harm).
    Q_INIT_RESOURCE(Network);
}

QNetworkReply* FileAccessHandler::createRequest(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                                QIODevice*)
{
    if (op != QNetworkAccessManager::GetOperation)
        return nullptr;
    // A URL that is not local gives an empty path, which is no folder either.
    if (!QFileInfo(request.url().toLocalFile()).isDir())
        return nullptr;
    return new FileAccessReply(request, this);
}
