#include "AdBlockSchemeAccessHandler.h"

#include <QNetworkRequest>

AdBlockSchemeAccessHandler::AdBlockSchemeAccessHandler(QObject* parent) : SchemeAccessHandler(parent) {}

QNetworkReply* AdBlockSchemeAccessHandler::createRequest(QNetworkAccessManager::Operation, const QNetworkRequest&,
                                                         QIODevice*)
{
    return nullptr;
}

bool AdBlockSchemeAccessHandler::readOffer(const QUrl&, Offer*)
{
    return false;
}

bool AdBlockSchemeAccessHandler::isMainFrameLinkTheUserClicked(const QNetworkRequest&)
{
    return false;
}

void AdBlockSchemeAccessHandler::ask(const Offer&) {}
