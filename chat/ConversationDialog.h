#pragma once
// The window of a conversation with one partner: a read-only message view
// above a format bar and the input; Return sends the input to the partner's
// bare address. The derived chat window names the partner and the type,
// emits messageReceived and appends what comes and goes. Closing deletes
// it. GUI thread only.

#include <QColor>
#include <QMainWindow>
#include <QString>

#include "IConversation.h"
#include "XmlStanza.h"

class ChatFormatBar;
class HyperTextEdit;
class IUser;
class IXHtml;
class QDateTime;
class QSplitter;
class QTextEdit;

// The time a message is shown with: its "jabber:x:delay" stamp (UTC,
// "yyyyMMddThh:mm:ss") in local time as "MM/dd/yyyy hh:mm"; without a stamp
// now as "hh:mm". A stamp that does not parse gives an empty text.
QString conversationTimeText(const XmlStanza& stanza, const QDateTime& now);

class ConversationDialog : public QMainWindow, public IConversation
{
    Q_OBJECT
    Q_INTERFACES(IConversation)

public:
    // user: not owned, outlives the window. The rich-text renderer, if a
    // plug-in offers one, is looked up here, once.
    explicit ConversationDialog(IUser* user, QWidget* parent = nullptr);
    ~ConversationDialog() override;
    Q_DISABLE_COPY_MOVE(ConversationDialog)

    QWidget* widget() override { return this; }
    IUser* user() override { return m_user; }
    // QApplication::alert on the window (until it is activated), then the
    // user's chat sound.
    void alert() override;

    // "[time] " in dark grey and header in colour, then the message in an
    // indented block: rendered by the plug-in when there is one, else the
    // plain text of "body", or of "subject" when the body is empty.
    void appendMessage(const XmlStanza& stanza, const QString& header, const QColor& colour);

    QTextEdit* inputEdit() const { return m_input; }
    HyperTextEdit* messageView() const { return m_view; }
    ChatFormatBar* formatBar() const { return m_formatBar; }

signals:
    // Emitted by the derived window for an incoming message.
    void messageReceived(XmlStanza stanza);
    // The stanza about to be sent; receivers may change it.
    void messageSend(XmlStanza& stanza);
    // After the stanza went to the connection.
    void messageSent(XmlStanza stanza);
    // In this order, when the window closes.
    void closed();
    void closed(ConversationDialog* dialog);

public slots:
    // Nothing for an empty or disabled input. Without a connection a box
    // says so and the text stays.
    void slotSendMessage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QTextEdit* m_input;
    HyperTextEdit* m_view;
    QSplitter* m_hsplit;
    QSplitter* m_vsplit;
    ChatFormatBar* m_formatBar;
    IUser* m_user;
    IXHtml* m_xhtml = nullptr;  // a plug-in's; null without one
};
