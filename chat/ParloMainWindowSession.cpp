// The session of the chat main window: taking the stream over, routing its
// stanzas, the own presence, iq requests and their replies, waiting events,
// xmpp: URIs and the end of a stream or of a user's session.

#include "ParloMainWindow.h"

#include <cstdio>
#include <cstdlib>

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QUuid>

#include "AppPathConstants.h"
#include "ChatLog.h"
#include "ChatUri.h"
#include "DVXmppChargeHolder.h"
#include "EventQueue.h"
#include "EventQueueNode.h"
#include "GlobalConfigHolder.h"
#include "INode.h"
#include "IPlugin.h"
#include "IRoster.h"
#include "IqRequest.h"
#include "LoginPane.h"
#include "NodeTabWidget.h"
#include "PluginManager.h"
#include "PresenceInfo.h"
#include "ProgramEntry.h"
#include "RosterPane.h"
#include "RosterPlugin.h"
#include "XmppNamespaces.h"
#include "XmppStream.h"

namespace {

// These are references, not copies: binding one does not read the string, so it does not matter
// which of the two source files is initialised first at start-up.
const QString& NICK_NS = XmppNamespaces::NICK;
const QString& ROSTER_NS = XmppNamespaces::IQ_ROSTER;
// XmlStanza's error row of "feature-not-implemented" (cancel, 501).
constexpr int FEATURE_NOT_IMPLEMENTED = -3;

// The service's admin and advice accounts: the only senders whose
// subscription requests the window answers itself.
bool isSystemAccount(const Jid& sender)
{
    // The check is a static call, so it also works while GetXmppChargeHolder() gives null.
    return DVXmppChargeHolder::IsSystemAccount(sender.toString(false));
}

// The whole-program tests read the logout beside the main loop's messages.
void traceLogout()
{
    // An unset or empty variable turns the trace off. The file is opened for appending and closed
    // at once, so lines already there stay and this one is written out even if the process ends
    // soon after.
    const char* file = std::getenv("DV_TEST_MESSAGE_LOG");
    if (file == nullptr || file[0] == '\0')
        return;
    if (std::FILE* trace = std::fopen(file, "a")) {
        std::fputs("CHAT_LOGOUT\t0\tdone\n", trace);
        std::fclose(trace);
    }
}

} // namespace

void ParloMainWindow::slotStreamConnected(QDomElement element)
{
    // The pane hands the stream over during this signal only.
    XmppStream* stream = m_loginPane->stream();
    if (stream == nullptr) {
        qCDebug(chatLog, "connected without a stream: ignored");
        return;
    }
    takeOverStream(stream, element);
}

// Starts or resumes a session on a connected stream. The order matters: an earlier user's session
// ends while m_jid still names that user, then presence and address are set, then the signals tell
// the listeners. The roster is loaded before the own presence goes out, because a server answers
// the first presence with those of the contacts, and these need a roster to land in.
void ParloMainWindow::takeOverStream(XmppStream* stream, const QDomElement& roster)
{
    m_stream = stream;
    m_stream->setParent(this);
    m_stream->setHandler(this);
    connect(m_stream, &XmppStream::readyWrite, this, &ParloMainWindow::streamReadyWrite);

    const Jid& address = m_stream->jid();
    // Three cases meet here. After a dropped connection m_jid is still set, so the same account
    // resumes its session and newUser is false. After a logout m_jid is empty: newUser is true,
    // but there is nothing left to end. If another account logs in after a drop, the old session
    // is still open and is ended now.
    const bool newUser = !m_jid.equals(address, false);
    if (newUser && m_jid.isValid())
        endSession();
    // A presence that survived a dropped connection is kept with its show, status and priority.
    // Only a new session builds one from the options.
    if (m_presence == nullptr) {
        m_presence = new PresenceInfo;
        m_presence->resource = address.resource();
        // The show the user chose before a logout comes back with the same account.
        m_presence->show = m_lastShowOf.equals(address, false) ? m_lastShow : PresenceOnline;
        m_presence->priority = m_options.priority;
        m_presence->status = m_options.statusMessage;
    }
    m_jid = address;
    m_password = m_stream->password();

    showPane(m_nodeTabs);
    if (m_consultingMenu != nullptr)
        m_consultingMenu->setEnabled(true);
    updateTrayToolTip();
    if (newUser)
        emit sessionStarted();
    RosterPlugin::instance()->loadRoster(roster);
    emit sessionActivated();
    sendPresence();
    // Runs from the event loop, once this takeover has returned, so the handler of a URI that came
    // in before the login finds the session fully set up.
    if (!m_pendingUri.isEmpty())
        QTimer::singleShot(0, this, &ParloMainWindow::handleXmppUri);
    createConsultingMenu();
    m_keepAliveTimer->start(m_keepAliveMs);
}

// Handles every end of a stream. Only the reason "logout" ends the user's session too; with
// another reason the address, presence and waiting events stay, so that takeOverStream can resume
// them, and the login pane shows the reason. The password is forgotten in both cases.
void ParloMainWindow::streamClosed(const QString& reason)
{
    // The holder drops its pointer first, since the stream is given up for deletion below.
    if (DVXmppChargeHolder* holder = g_GlobalConfig.GetXmppChargeHolder()) {
        holder->SetStream(nullptr);
        holder->DeactivateAll();
    }
    m_keepAliveTimer->stop();
    m_loggingOut = false;
    if (m_stream != nullptr) {
        // Called from inside the stream's own slots.
        m_stream->deleteLater();
        m_stream = nullptr;
    }
    // Requests still waiting are deleted without a reply: their receivers' slots are not called,
    // so a caller that must know listens to sessionDeactivated.
    qDeleteAll(m_pendingIqs);
    m_pendingIqs.clear();
    m_password.clear();
    updateTrayIcon();
    showPane(m_loginPane);
    if (m_consultingMenu != nullptr)
        m_consultingMenu->setEnabled(false);
    emit sessionDeactivated();
    if (reason != QLatin1String("logout"))
        m_loginPane->streamErrorText(reason);
    else
        endSession();
}

// Forgets the user. The show is remembered together with its address before both are cleared,
// which lets takeOverStream restore it for that account alone. sessionEnded goes out while m_jid
// is still set, so receivers can read whose session ended, but the presence is already gone.
void ParloMainWindow::endSession()
{
    m_eventQueue->clear();
    if (m_presence != nullptr) {
        m_lastShow = m_presence->show;
        m_lastShowOf = m_jid;
    }
    delete m_presence;
    m_presence = nullptr;
    emit sessionEnded();
    m_jid.clear();
    updateTrayToolTip();
}

// Returns false only when the user declines because of unread events. True means the logout was
// started or there was no stream to log out of; it does not mean the stream has closed, which is
// what waitForLogout waits for.
bool ParloMainWindow::logout()
{
    const int waiting = m_eventQueue->count();
    if (waiting > 0) {
        const QString text =
            tr("There are still %1 unread event(s). Do you really want to logout now?").arg(waiting);
        // A logged box is a Yes: the logout was asked for.
        if (!ProgramEntry::LogTestBox(QString(), text) &&
            QMessageBox::question(this, QString(), text, QMessageBox::No | QMessageBox::Yes) != QMessageBox::Yes)
            return false;
    }
    traceLogout();
    if (m_stream == nullptr)
        return true;
    XmlStanza unavailable(StanzaPresence);
    unavailable.setType(QStringLiteral("unavailable"));
    m_stream->sendStanza(unavailable);
    // Set before the call below: if the stream closed during that call, streamClosed would clear
    // the flag first, and setting it afterwards would leave it on.
    m_loggingOut = true;
    // Comes back as streamClosed("logout"), which ends the session.
    m_stream->logout();
    return true;
}

// Blocks the caller but keeps events running until streamClosed emits sessionDeactivated or the
// time is up. streamClosed clears m_loggingOut before that signal, so a flag still set after the
// loop means the stream did not close. Returns at once when no logout is under way.
void ParloMainWindow::waitForLogout(int timeoutMs)
{
    if (!m_loggingOut || m_stream == nullptr)
        return;
    QEventLoop loop;
    connect(this, &ParloMainWindow::sessionDeactivated, &loop, &QEventLoop::quit);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (m_loggingOut)
        qCDebug(chatLog, "The server did not close the stream within %d ms of the logout", timeoutMs);
}

// Offers a stanza to one taker after another: the charge holder, the waiting iq requests, the
// receivers of stanzaReceived, then the roster. The first three can stop it. Answering a
// subscription does not: those presences still go on to the signal and the roster.
void ParloMainWindow::handleStanza(const XmlStanza& stanza)
{
    if (DVXmppChargeHolder* holder = g_GlobalConfig.GetXmppChargeHolder(); holder != nullptr && holder->DealStanza(stanza))
        return;
    const QString type = stanza.type();
    if (stanza.kind() == StanzaPresence && (type == QLatin1String("subscribe") || type == QLatin1String("unsubscribe"))) {
        // A subscription request of anyone but a system account is the
        // roster's to decide (it goes on below); a cancellation is answered.
        const Jid sender(stanza.from());
        if (type == QLatin1String("unsubscribe")) {
            answerSubscription(stanza, QStringLiteral("unsubscribed"));
        } else if (isSystemAccount(sender)) {
            answerSubscription(stanza, QStringLiteral("subscribed"));
            // The roster never shows these accounts, but knows whether the
            // server's roster holds them.
            if (roster()->contact(sender, false) == nullptr && !RosterPlugin::instance()->holdsServiceAccount(sender))
                AddService_SLOT(sender.toString(false));
        }
    }
    // A result or error that matches no waiting request is not dropped; it goes on to the
    // receivers below.
    if (stanza.kind() == StanzaIq && (type == QLatin1String("result") || type == QLatin1String("error")) &&
        dispatchIqReply(stanza))
        return;
    // Receivers report back through this variable, which works only with direct connections, as
    // these run before emit returns.
    bool handled = false;
    emit stanzaReceived(stanza, handled);
    if (!handled)
        handled = RosterPlugin::instance()->handleStanza(stanza);
    // XMPP requires an answer to each get or set, so one that nobody handled gets an error. A
    // result or error must not be answered, or two clients could send errors back and forth.
    if (!handled && stanza.kind() == StanzaIq && (type == QLatin1String("get") || type == QLatin1String("set")))
        sendStanza(stanza.createErrorReply(FEATURE_NOT_IMPLEMENTED));
}

void ParloMainWindow::answerSubscription(const XmlStanza& stanza, const QString& type)
{
    if (m_stream == nullptr)
        return;
    XmlStanza reply(StanzaPresence);
    reply.setType(type);
    reply.setTo(stanza.from());
    QDomElement nick = reply.addElementNS(NICK_NS, QStringLiteral("nick"));
    nick.appendChild(reply.document().createTextNode(displayName()));
    m_stream->sendStanza(reply);
}

// Gives a reply to the request waiting under its id and returns true if there was one. The id
// alone is not enough; the sender must fit too. The request leaves the table before its signal
// because streamClosed deletes everything in the table, and a receiver that ends the stream would
// otherwise have the request deleted twice.
bool ParloMainWindow::dispatchIqReply(const XmlStanza& stanza)
{
    const auto it = m_pendingIqs.find(stanza.id());
    if (it == m_pendingIqs.end())
        return false;
    IqRequest* request = it.value();
    // A reply from elsewhere is some other stanza; the request keeps waiting.
    if (!request->acceptsReplyFrom(stanza.from(), m_jid))
        return false;
    // Out of the table first: the receiver may close the stream.
    m_pendingIqs.erase(it);
    emit request->iqReplyReceived(stanza);
    delete request;
    return true;
}

// Adds a service account in three steps: the current presence again, a roster entry holding just
// the address, then a subscription request. None waits for the one before; a refused roster entry
// is only logged by slotRosterSetReply.
void ParloMainWindow::AddService_SLOT(QString account)
{
    if (m_stream == nullptr)
        return;
    // Again what the user chose: the account now also receives it.
    if (m_presence != nullptr)
        m_stream->sendStanza(PresenceStanza(*m_presence));

    XmlStanza set(StanzaIq);
    set.setType(QStringLiteral("set"));
    const QDomElement query = set.addElementNS(ROSTER_NS, QStringLiteral("query"));
    QDomElement item = set.addElement(QStringLiteral("item"), query);
    item.setAttribute(QStringLiteral("jid"), account);
    sendIq(set, this, SLOT(slotRosterSetReply(XmlStanza)));

    XmlStanza subscribe(StanzaPresence);
    subscribe.setType(QStringLiteral("subscribe"));
    subscribe.setTo(account);
    m_stream->sendStanza(subscribe);
}

void ParloMainWindow::slotRosterSetReply(const XmlStanza& reply)
{
    if (reply.type() == QLatin1String("error"))
        qCDebug(chatLog, "Adding a service account to the roster failed: %s", qUtf8Printable(reply.errorText()));
}

bool ParloMainWindow::handleUri(const QByteArray& uri)
{
    const ParsedXmppUri parsed = parseXmppUri(uri);
    if (parsed.error != XmppUriError::None) {
        qCDebug(chatLog, "xmpp: URI ignored: %s", qUtf8Printable(xmppUriErrorText(parsed.error)));
        return false;
    }
    if (parsed.uri.jid.equals(m_jid, false)) {
        qCDebug(chatLog, "xmpp: URI ignored: the user's own address");
        return false;
    }
    // An unknown action gives null here, and qobject_cast turns null into null, so the one check
    // below covers both a missing handler and an object without the interface.
    QObject* object = m_uriHandlers.value(parsed.uri.action);
    IUriHandler* handler = qobject_cast<IUriHandler*>(object);
    if (handler == nullptr) {
        qCDebug(chatLog, "xmpp: URI ignored: no handler of \"%s\"", qUtf8Printable(parsed.uri.action));
        return false;
    }
    handler->handleUri(parsed.uri);
    return true;
}

// Without a stream the URI waits for takeOverStream. There is room for one: a second URI before
// the login replaces the first.
void ParloMainWindow::xmppUriReceived(QByteArray uri)
{
    qCDebug(chatLog, "URI: %s", uri.constData());
    slotOpenParlo();
    if (m_stream != nullptr)
        handleUri(uri);
    else
        m_pendingUri = uri;
}

void ParloMainWindow::handleXmppUri()
{
    const QByteArray uri = m_pendingUri;
    // Cleared before the handler runs, so that the same URI is not handled again at the next
    // login.
    m_pendingUri.clear();
    if (!uri.isEmpty())
        handleUri(uri);
}

// IUser

ISocket* ParloMainWindow::socket()
{
    return m_stream != nullptr ? m_stream->socket() : nullptr;
}

QString ParloMainWindow::displayName()
{
    if (!m_options.displayName.isEmpty())
        return m_options.displayName;
    return userDisplayName(m_jid.node());
}

IRoster* ParloMainWindow::roster()
{
    return RosterPlugin::instance();
}

// Makes the current m_presence known everywhere. Without a stream the sending is skipped, yet the
// icon, button and signal still follow, and the stored presence goes out when takeOverStream
// resumes the session.
void ParloMainWindow::sendPresence()
{
    if (m_presence == nullptr)
        return;
    sendStanza(PresenceStanza(*m_presence));
    updateTrayIcon();
    m_rosterPane->updateStatusButton();
    emit presenceChanged();
}

QObject* ParloMainWindow::plugin(const QString& uuid)
{
    // Text that is no UUID becomes the null UUID, which no running plug-in has, so the result is
    // null, as for a plug-in that has not started.
    return PluginManager::instance()->plugin(QUuid(uuid));
}

QString ParloMainWindow::language()
{
    return m_stream != nullptr ? m_stream->language() : QString();
}

void ParloMainWindow::registerUriHandler(const QString& action, QObject* handler)
{
    // Checked at registration so that a wrong object shows in the log now and not when the first
    // URI arrives.
    if (qobject_cast<IUriHandler*>(handler) == nullptr) {
        qCDebug(chatLog, "URI handler of \"%s\" ignored: no IUriHandler", qUtf8Printable(action));
        return;
    }
    m_uriHandlers.insert(action, handler);
}

void ParloMainWindow::addTab(INode* node)
{
    m_nodeTabs->addNode(node);
}

void ParloMainWindow::addRosterNode(INode* node)
{
    m_rosterPane->addTreeNode(node);
}

// Keeps the menu sorted by the number in each action's data, highest first. With 300 and 100
// present, 200 goes before 100, the first lower one. An equal number goes after those already
// there, and with no lower one the action is appended, since a null "before" means the end. An
// action without a number counts as 0.
void ParloMainWindow::insertMenuAction(QAction* action)
{
    if (action == nullptr)
        return;
    const int number = action->data().toInt();
    QAction* before = nullptr;
    for (QAction* present : m_actionsMenu->actions()) {
        if (present->data().toInt() < number) {
            before = present;
            break;
        }
    }
    m_actionsMenu->insertAction(before, action);
    m_actionsMenu->menuAction()->setVisible(m_stream != nullptr);
}

void ParloMainWindow::sendStanza(const XmlStanza& stanza)
{
    if (m_stream != nullptr && !stanza.isNull())
        m_stream->sendStanza(stanza);
}

// Sends a copy of iq under a fresh id and has the reply call slot on receiver. The slot is a
// SLOT() string taking an XmlStanza, so a mismatch shows only at run time. Without a stream, or
// with a null iq, nothing is sent and the slot is not called.
void ParloMainWindow::sendIq(const XmlStanza& iq, QObject* receiver, const char* slot)
{
    if (m_stream == nullptr || iq.isNull())
        return;
    auto* request = new IqRequest(iq.to(), this);
    if (receiver != nullptr && slot != nullptr)
        connect(request, SIGNAL(iqReplyReceived(XmlStanza)), receiver, slot);
    XmlStanza sent = iq;
    QString id = sent.newId();
    // Two waiting requests under one id would take each other's replies.
    while (m_pendingIqs.contains(id))
        id = sent.newId();
    // Entered before sending, so the request can be found however soon the reply comes.
    m_pendingIqs.insert(id, request);
    m_stream->sendStanza(sent);
}

void ParloMainWindow::addEvent(INode* event)
{
    if (event == nullptr)
        return;
    // Tested before the event is added: only the first event of an empty queue starts the timer,
    // and later ones do not restart it and upset the blinking.
    if (m_eventQueue->count() == 0) {
        // The node lasts until the blink tick after the queue emptied.
        if (m_pendingEventsNode == nullptr) {
            m_pendingEventsNode = new EventQueueNode();
            addRosterNode(m_pendingEventsNode);
        }
        m_blinkTimer->start(BLINK_MS);
    }
    // Address and icon are copied before the queue receives the event, so the roster's blinking
    // below does not depend on what the queue does with the node. An event without an address is
    // queued but makes no contact blink.
    const Jid* address = event->jid();
    const Jid jid = address != nullptr ? *address : Jid();
    const QIcon icon = event->icon();
    m_eventQueue->addEvent(event);
    if (m_options.eventsSound)
        playSound(QStringLiteral("sounds/event.wav"));
    if (jid.isValid())
        RosterPlugin::instance()->startBlink(jid, icon);
}

void ParloMainWindow::openedConversation(IConversation* conversation)
{
    emit conversationOpened(conversation);
}

QString ParloMainWindow::chatDomain()
{
    return QString::fromStdString(g_GlobalConfig.GetDomain());
}

QString ParloMainWindow::domainTag()
{
    return QString::fromStdString(g_GlobalConfig.GetDomainTag());
}
