#pragma once
// The roster's one-to-one chat window: a conversation window that is also
// the place of its own contact node, so the header shows the contact's
// icon, text, tool tip and menu as the tree does, and files dropped on the
// window go where files dropped on the row go. The roster plug-in keeps one
// per bare address and deletes it; closing only hides it. When the roster
// deletes the contact the window takes the contact the roster then gives for
// its address (one not in the roster), keeping its history. GUI thread only.

#include <deque>
#include <utility>

#include <QRect>
#include <QList>

#include "AbstractNodeDelegate.h"
#include "ConversationDialog.h"
#include "Jid.h"

class ContactNode;
class QAction;
class QLineEdit;
class QToolButton;
class RosterContact;

class ChatDialog final : public ConversationDialog, public AbstractNodeDelegate
{
    Q_OBJECT

public:
    // Made by the roster plug-in without parent; the address is kept bare.
    explicit ChatDialog(const QString& jid, QWidget* parent = nullptr);
    ~ChatDialog() override;
    Q_DISABLE_COPY_MOVE(ChatDialog)

    // IConversation
    const Jid& jid() const override { return m_jid; }
    QString type() const override { return QStringLiteral("chat"); }

    // INodeDelegate
    // The contact goes: the window hides and lets go of the node.
    void nodeDestroyed() override;
    void nodeChanged() override;
    void edit() override;

    // An incoming message, or the error answer to one of ours; a message
    // without body and subject is taken and shows nothing.
    void receiveMessage(const XmlStanza& stanza);
    // The stored rectangle (kept on the desktop) gives the size, and the
    // position when move is true; exactly two sizes go to the splitter.
    void applyGeometry(const QRect& geometry, const QList<int>& splitterSizes, bool move);

    // Null only between the contact's deletion and the next use.
    RosterContact* contact() const { return m_contact; }
    ContactNode* contactNode() const;
    QToolButton* contactButton() const { return m_contactButton; }
    QLineEdit* contactEdit() const { return m_contactEdit; }

private slots:
    void showContactMenu();
    void contactEditReturnPressed();
    void contactEditingFinished();
    void slotMessageSent(XmlStanza stanza);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Binds the window to the roster's contact of its address and a new
    // node when the last one went; false without a roster user.
    bool ensureContact();
    void bindContact(RosterContact* contact);
    // Gives each message an id of this window and keeps its text.
    void slotMessageSend(XmlStanza& stanza);

    Jid m_jid;
    RosterContact* m_contact = nullptr;  // not owned
    ContactNode* m_ownNode = nullptr;    // owned; the base's node until the contact goes
    QToolButton* m_contactButton;
    QAction* m_contactAction;
    QLineEdit* m_contactEdit;
    // The last messages sent, by the id each went out with: a server's
    // bounce names the id but seldom carries the text back.
    std::deque<std::pair<QString, QString>> m_sent;
    int m_sentCount = 0;
};
