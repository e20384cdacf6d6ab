// The roster's chat windows fed from any bytes: messages (subject, body,
// type, delay stamp) and subscription presences with nicks reach the roster
// as the server's stanzas, windows open by themselves, waiting events are
// activated, and the session ends after each input. After every part each
// bare address has at most one chat window, each window of the table sits
// under its own bare address, and no window's document holds an element
// made from a peer's text (an image, an anchor, a table or a list): peers'
// texts are characters, in the subscription dialogs that activated
// requests open as well. After the end no window is left.
//
// An input is parts separated by "\n--\n": "next" activates the first
// waiting event, "next:" and an address that address's next event, "wait"
// and "open" switch "autoopen-chat" off and on, "min" toggles
// "autoopen-minimized", "close" closes every window, "push:" and an address
// removes that contact from the roster, anything else is a stanza delivered
// as the server would.

#include <string>

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>

#include "ChatDialog.h"
#include "EventQueue.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "FuzzWidgets.h"
#include "HyperTextEdit.h"
#include "RecordingChatUser.h"
#include "RosterPlugin.h"
#include "SystemMsgDialog.h"

using DVFuzz::Check;

namespace RosterWindowsFuzz {

const char ROSTER[] =
    "<query xmlns='jabber:iq:roster'>"
    "<item jid='bob_example@example.test' name='张三' subscription='both'><group>同事</group></item>"
    "<item jid='dave_example@example.test' name='&lt;b&gt;王五&lt;/b&gt;' subscription='to'/>"
    "</query>";

// Characters only: a peer's markup must not become a document element.
void CheckPlainDocument(const QTextDocument* document)
{
    Check(document->rootFrame()->childFrames().isEmpty());
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        Check(block.textList() == nullptr);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            Check(!format.isImageFormat() && !format.isAnchor());
        }
    }
}

void CheckWindows()
{
    const QHash<QString, ChatDialog*> table = RosterPlugin::instance()->TEST_chatDialogs();
    QSet<ChatDialog*> tabled;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        Check(it.value() != nullptr && it.key() == it.value()->jid().toString(false));
        Check(it.key() == it.value()->jid().toString(true));
        tabled.insert(it.value());
    }
    Check(tabled.size() == table.size());
    QSet<QString> addresses;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ChatDialog*>(widget);
        if (dialog == nullptr)
            continue;
        Check(tabled.contains(dialog));
        const QString bare = dialog->jid().toString(false);
        Check(!addresses.contains(bare));
        addresses.insert(bare);
        CheckPlainDocument(dialog->messageView()->document());
    }
    // The subscription dialogs that activated events opened: the nick and
    // address are characters too.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<SystemMsgDialog*>(widget) == nullptr)
            continue;
        auto* body = widget->findChild<QTextEdit*>(QStringLiteral("bodyEdit"));
        Check(body != nullptr);
        CheckPlainDocument(body->document());
    }
}

// Subscription dialogs delete themselves only when closed: none outlives its input.
void CloseSubscriptionDialogs()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<SystemMsgDialog*>(widget) != nullptr)
            delete widget;
}

int ChatDialogsAlive()
{
    int alive = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<ChatDialog*>(widget) != nullptr)
            ++alive;
    return alive;
}

} // namespace RosterWindowsFuzz

DV_FUZZ_TARGET(roster_windows)
{
    using namespace RosterWindowsFuzz;
    if (DVFuzz::WidgetApplication() == nullptr)
        return 0;
    RosterPlugin* roster = RosterPlugin::instance();
    roster->TEST_reset();
    EventQueue* queue = EventQueue::instance();
    {
        RecordingChatUser user;
        Check(roster->initialize(&user, nullptr));
        // The chat main window's wiring of the queue to the windows.
        const QMetaObject::Connection opens = QObject::connect(
            queue, &EventQueue::chatEventActivated, roster, [roster](const Jid& jid) { roster->openChatConversation(jid); });
        roster->options().autoOpenChat = true;
        user.activate(QString::fromUtf8(ROSTER));
        for (const std::string& part : DVFuzz::Split(DVFuzz::Bytes(data, size), "\n--\n")) {
            const QByteArray bytes = QByteArray::fromStdString(part);
            const QString text = QString::fromUtf8(bytes);
            // The stream's parser refuses document type declarations.
            if (text.contains(QLatin1String("<!DOCTYPE"), Qt::CaseInsensitive))
                continue;
            if (bytes == "next") {
                queue->activateNextEvent();
            } else if (bytes.startsWith("next:")) {
                queue->activateNextEvent(Jid(text.mid(5)));
            } else if (bytes == "wait" || bytes == "open") {
                roster->options().autoOpenChat = bytes == "open";
            } else if (bytes == "min") {
                roster->options().autoOpenMinimized = !roster->options().autoOpenMinimized;
            } else if (bytes == "close") {
                for (ChatDialog* dialog : roster->TEST_chatDialogs())
                    dialog->close();
            } else if (bytes.startsWith("push:")) {
                XmlStanza push = RecordingChatUser::stanza(
                    QStringLiteral("<iq type='set' id='fz'><query xmlns='jabber:iq:roster'>"
                                   "<item subscription='remove'/></query></iq>"));
                push.document().documentElement().firstChildElement().firstChildElement().setAttribute(
                    QStringLiteral("jid"), text.mid(5));
                user.deliver(push);
            } else {
                const XmlStanza stanza = RecordingChatUser::stanza(text);
                if (!stanza.isNull())
                    user.deliver(stanza);
            }
            CheckWindows();
        }
        // Every waiting event once: a chat event whose window took it leaves,
        // a system event leaves as it is activated.
        for (int left = queue->count(); left > 0 && queue->count() > 0; --left) {
            queue->activateNextEvent();
            CheckWindows();
        }
        CheckWindows();
        QObject::disconnect(opens);
        user.deactivate();
        CheckWindows();
        user.end();
        Check(roster->TEST_chatDialogs().isEmpty());
        Check(ChatDialogsAlive() == 0);
        CloseSubscriptionDialogs();
    }
    roster->TEST_reset();
    return 0;
}
