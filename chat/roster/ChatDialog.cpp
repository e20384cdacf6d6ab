/*
 * Runs one contact's chat window over a node that lives only as long as the contact does. Most
 * entry points call ensureContact() first, which asks the roster for the contact of the stored
 * address and makes a new node once nodeDestroyed() has dropped the old pair. Changes come in
 * through nodeChanged(), which refills the header. Each outgoing message passes slotMessageSend(),
 * so its id and body are at hand when receiveMessage() gets an error that brings no text of its
 * own.
 */
#include "ChatDialog.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>

#include "ChatSupport.h"
#include "IDragAndDrop.h"
#include "IUser.h"
#include "NodeAction.h"
#include "RosterContact.h"
#include "RosterNodes.h"
#include "RosterPlugin.h"

namespace {

constexpr int HEADER_SPACING = 4;
// Also bounds the search receiveMessage() makes for an error without text: the 51st message pushes
// out the first.
constexpr std::size_t SENT_KEPT = 50;

// The "text" of an error, else the name of its condition, else nothing.
QString errorText(const XmlStanza& stanza)
{
    // A null element has empty text and no children, so the lookups below need no check of their
    // own.
    const QDomElement error = stanza.element(QStringLiteral("error"));
    const QString text = error.firstChildElement(QStringLiteral("text")).text();
    if (!text.isEmpty())
        return text;
    // An error whose only child is item-not-found gives "item-not-found".
    for (QDomElement each = error.firstChildElement(); !each.isNull(); each = each.nextSiblingElement()) {
        // The local name is empty for elements made without namespaces, so the tag name stands in.
        // Both are compared, or an empty text element would be taken for the condition.
        if (each.localName() != QLatin1String("text") && each.tagName() != QLatin1String("text"))
            return each.localName().isEmpty() ? each.tagName() : each.localName();
    }
    return QString();
}

} // namespace

// The delegate starts without a node because ensureContact() makes it in the body. Where that
// fails, the header stays empty and showEvent() tries again.
ChatDialog::ChatDialog(const QString& jid, QWidget* parent)
    : ConversationDialog(RosterPlugin::instance()->user(), parent),
      AbstractNodeDelegate(nullptr),
      m_jid(Jid(jid).toString(false)),
      m_contactButton(new QToolButton),
      m_contactAction(new QAction(this)),
      m_contactEdit(new QLineEdit)
{
    // The plug-in deletes its windows; closing only hides.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setObjectName(QStringLiteral("chatdialog"));
    setWindowIcon(QIcon(QStringLiteral(":images/roster/chat.png")));
    ensureContact();

    // Direct, because the slot takes the stanza by reference and may set its id: the change must
    // be there when the emit returns.
    connect(this, &ConversationDialog::messageSend, this, &ChatDialog::slotMessageSend, Qt::DirectConnection);
    connect(this, &ConversationDialog::messageSent, this, &ChatDialog::slotMessageSent);

    auto* header = new QWidget;
    header->setObjectName(QStringLiteral("chatheader"));
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setSpacing(HEADER_SPACING);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    m_contactButton->setObjectName(QStringLiteral("contactbutton"));
    m_contactButton->setAutoRaise(true);
    m_contactButton->setFocusPolicy(Qt::NoFocus);
    // The button takes its icon from the action, so nodeChanged() needs to set only the action's.
    m_contactButton->setDefaultAction(m_contactAction);
    connect(m_contactAction, &QAction::triggered, this, &ChatDialog::showContactMenu);
    m_contactEdit->setObjectName(QStringLiteral("contactedit"));
    // Read-only also marks that no rename is going on: edit() clears it, contactEditingFinished()
    // sets it, and nodeChanged() and contactEditReturnPressed() test it.
    m_contactEdit->setReadOnly(true);
    // On Return Qt emits returnPressed before editingFinished, so the rename reads the typed text
    // before contactEditingFinished() clears it.
    connect(m_contactEdit, &QLineEdit::returnPressed, this, &ChatDialog::contactEditReturnPressed);
    connect(m_contactEdit, &QLineEdit::editingFinished, this, &ChatDialog::contactEditingFinished);
    headerLayout->addWidget(m_contactButton);
    headerLayout->addWidget(m_contactEdit);
    if (auto* box = qobject_cast<QBoxLayout*>(centralWidget()->layout()))
        box->insertWidget(0, header);

    nodeChanged();
}

ChatDialog::~ChatDialog()
{
    // The edit loses its focus as the base hides the window, after this
    // part of the window is gone.
    disconnect(m_contactEdit, nullptr, this, nullptr);
    // Null once nodeDestroyed() has released the node, so it is not released twice.
    if (m_ownNode != nullptr)
        m_ownNode->release();
}

ContactNode* ChatDialog::contactNode() const
{
    return m_ownNode;
}

bool ChatDialog::ensureContact()
{
    // Contact and node are set together and cleared together, so after true both may be used.
    if (m_contact != nullptr)
        return true;
    RosterPlugin* roster = RosterPlugin::instance();
    if (roster->user() == nullptr)
        return false;
    RosterContact* found = roster->findContact(m_jid, true);
    if (found == nullptr)
        return false;
    bindContact(found);
    return true;
}

void ChatDialog::bindContact(RosterContact* contact)
{
    m_contact = contact;
    m_ownNode = static_cast<ContactNode*>(RosterPlugin::instance()->createContactNode(contact));
    m_ownNode->setDelegate(this);
    if (IDragAndDrop* drops = m_ownNode->dragAndDrop())
        setAcceptDrops(drops->acceptsDrops());
}

void ChatDialog::nodeDestroyed()
{
    // The contact is being deleted: nothing of it may be read from here on,
    // so the node goes now and a later use binds the roster's new contact.
    ContactNode* gone = m_ownNode;
    // Both members are null before the release and the close, so whatever these call back finds no
    // contact. The delegate comes off before the release, and close() is last because closeEvent()
    // emits to receivers that may ask for contact().
    m_ownNode = nullptr;
    m_contact = nullptr;
    if (gone != nullptr) {
        gone->setDelegate(nullptr);
        gone->release();
    }
    close();
}

void ChatDialog::nodeChanged()
{
    if (m_ownNode == nullptr)
        return;
    // Icon and tool tip are renewed even during a rename; only the text and title have to wait.
    m_contactAction->setIcon(m_ownNode->icon());
    m_contactEdit->setToolTip(m_ownNode->toolTip());
    // Not while the user types a new name.
    if (!m_contactEdit->isReadOnly())
        return;
    const QString text = m_ownNode->displayText();
    // Setting the text resets cursor and selection, so an unchanged one is left alone; the title
    // is set only along with it.
    if (m_contactEdit->text() != text) {
        m_contactEdit->setText(text);
        setWindowTitle(tr("%1 - Chat").arg(m_contact->displayName()));
    }
}

void ChatDialog::edit()
{
    if (!ensureContact())
        return;
    // Writable first, so a nodeChanged() from here on leaves the edit alone. It starts from the
    // name, not the display text, because Return compares it with the name and hands it to
    // rename().
    m_contactEdit->setReadOnly(false);
    m_contactEdit->setText(m_ownNode->name());
    m_contactEdit->selectAll();
    // Without the focus, leaving the edit could not end the rename through editingFinished.
    m_contactEdit->setFocus();
}

void ChatDialog::receiveMessage(const XmlStanza& stanza)
{
    // Before the checks, so listeners also get stanzas that show nothing here.
    emit messageReceived(stanza);
    if (!ensureContact())
        return;
    const QString subject = stanza.element(QStringLiteral("subject")).text();
    const QString body = stanza.element(QStringLiteral("body")).text();
    const bool error = stanza.type() == QLatin1String("error");
    // An error goes on even when it is empty, as its text may still be found in m_sent.
    if (subject.isEmpty() && body.isEmpty() && !error)
        return;
    if (error) {
        const QString header = tr("Cannot send the following message to %1:").arg(m_contact->displayName());
        if (!subject.isEmpty() || !body.isEmpty()) {
            appendMessage(stanza, header, QColor(Qt::red));
            return;
        }
        // Servers bounce without the message: the one sent under its id,
        // else the error's own words.
        QString text = errorText(stanza);
        const QString id = stanza.id();
        // An error with id "chat3" and no text shows the body kept under "chat3"; with no match
        // the error's words stay. The loop runs to the end, so of two equal ids the later message
        // counts.
        for (const auto& [sentId, sentBody] : m_sent) {
            if (!id.isEmpty() && sentId == id)
                text = sentBody;
        }
        XmlStanza shown(static_cast<const QDomNode&>(stanza.document()));
        shown.addTextElement(QStringLiteral("body"), text);
        appendMessage(shown, header, QColor(Qt::red));
    } else
        appendMessage(stanza, tr("%1 says:").arg(m_contact->displayName()), QColor(Qt::darkGray));
}

void ChatDialog::applyGeometry(const QRect& geometry, const QList<int>& splitterSizes, bool move)
{
    const QRect placed = clampToDesktop(geometry);
    if (placed.isValid()) {
        resize(placed.size());
        // Qualified because the parameter hides the method's name.
        if (move)
            ConversationDialog::move(placed.topLeft());
    }
    if (splitterSizes.size() == 2) {
        // Found by object name: if the splitter is renamed, stored sizes are silently ignored.
        if (auto* split = findChild<QSplitter*>(QStringLiteral("vsplit")))
            split->setSizes(splitterSizes);
    }
}

void ChatDialog::showContactMenu()
{
    if (user() == nullptr || user()->socket() == nullptr || !ensureContact())
        return;
    // On the heap: the session's end may delete the window, and the menu
    // with it, while the menu runs.
    const QPointer<ChatDialog> self(this);
    const QPointer<QMenu> menu = new QMenu(this);
    fillNodeMenu(menu, m_ownNode);
    // exec() runs its own event loop, in which this node may be released and another bound. The
    // pointer is kept for comparing only.
    const ContactNode* shownFor = m_ownNode;
    QAction* chosen = menu->exec(m_contactButton->mapToGlobal(m_contactButton->rect().bottomLeft()));
    if (self.isNull())
        return;
    delete menu;
    // The contact may have gone while the menu was open.
    if (chosen == nullptr || m_ownNode == nullptr || m_ownNode != shownFor)
        return;
    if (auto* action = qobject_cast<NodeAction*>(chosen))
        emit action->triggered(m_ownNode);
}

void ChatDialog::contactEditReturnPressed()
{
    // A read-only edit still reports Return: only a rename in progress counts.
    if (m_contactEdit->isReadOnly() || !ensureContact())
        return;
    // Unlike the tree's editor, Return here asks the server even for the
    // unchanged name.
    if (m_contactEdit->text() == m_contact->name())
        RosterPlugin::instance()->pushContact(m_contact);
    else
        m_ownNode->rename(m_contactEdit->text());
}

void ChatDialog::contactEditingFinished()
{
    // First, since nodeChanged() skips the text of a writable edit. After a loss of focus without
    // Return nothing was sent, and the typed name is dropped.
    m_contactEdit->setReadOnly(true);
    // The display text again until the roster's push brings the new name.
    m_contactEdit->clear();
    nodeChanged();
}

void ChatDialog::slotMessageSend(XmlStanza& stanza)
{
    // The counter rises before use, so the first id is "chat1"; a stanza with an id of its own
    // keeps it and uses no number.
    if (stanza.id().isEmpty())
        stanza.setId(QStringLiteral("chat%1").arg(++m_sentCount));
    // After the id is set, because receiveMessage() finds the body by it.
    m_sent.emplace_back(stanza.id(), stanza.element(QStringLiteral("body")).text());
    if (m_sent.size() > SENT_KEPT)
        m_sent.pop_front();
}

void ChatDialog::slotMessageSent(XmlStanza stanza)
{
    const QString name = user() != nullptr ? user()->displayName() : QString();
    appendMessage(stanza, tr("%1 says:").arg(name), QColor(Qt::darkGray));
}

void ChatDialog::showEvent(QShowEvent* event)
{
    // Binds again what the constructor could not bind or nodeDestroyed() let go, before the window
    // is seen.
    if (ensureContact())
        nodeChanged();
    ConversationDialog::showEvent(event);
}

void ChatDialog::closeEvent(QCloseEvent* event)
{
    // Both signals go out before hide(), so receivers still find the window as the user left it.
    emit closed();
    emit closed(this);
    hide();
    event->ignore();
}

void ChatDialog::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag is let in here; the node decides about the data at the drop.
    event->acceptProposedAction();
}

void ChatDialog::dropEvent(QDropEvent* event)
{
    if (!ensureContact())
        return;
    IDragAndDrop* drops = m_ownNode->dragAndDrop();
    if (drops != nullptr && drops->drop(event->mimeData(), event->proposedAction()))
        event->acceptProposedAction();
}
