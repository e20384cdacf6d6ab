#pragma once
// Answers the browser's "abp" links: a subscribe link
// ("abp:subscribe?location=...&title=...") that the user clicked in a page's
// main frame asks, from the event loop, whether to subscribe to the list;
// only Yes creates the subscription, which then fetches the list; a list
// already subscribed is shown in the dialog instead. Every
// request goes on along the network access manager's ordinary path. GUI
// thread only.

#include <QString>
#include <QUrl>

#include "SchemeAccessHandler.h"

class AdBlockSchemeAccessHandler final : public SchemeAccessHandler
{
    Q_OBJECT

public:
    // What a subscribe link offers, as read from its query.
    struct Offer
    {
        QString title;
        QUrl location;
    };

    explicit AdBlockSchemeAccessHandler(QObject* parent);

    // Always none; a subscribe link the user clicked queues the question.
    QNetworkReply* createRequest(QNetworkAccessManager::Operation op, const QNetworkRequest& request,
                                 QIODevice* outgoingData) override;

    // The link's title and location; false for a link that is no
    // "abp:subscribe" or whose location is not an http or https URL.
    static bool readOffer(const QUrl& link, Offer* offer);
    // Whether the request is a link the user clicked in a page's main frame.
    static bool isMainFrameLinkTheUserClicked(const QNetworkRequest& request);

private:
    // Asks; Yes subscribes and shows the new list as the dialog's current row.
    // A list already subscribed asks nothing: the dialog shows it as current.
    void ask(const Offer& offer);
};
