/*
 * Builds the window from two nested splitters, writes messages into the view's document and turns
 * Return in the input into a stanza. On that key eventFilter calls slotSendMessage, which builds
 * the stanza, lets the receivers of messageSend change it, hands it to the user and then emits
 * messageSent. Sending does not write to the view; that takes a separate call of appendMessage.
 * Each such call leaves an empty block with the original formats at the end, and the next call
 * starts there.
 */
#include "ConversationDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QKeyEvent>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ChatFormatBar.h"
#include "HyperTextEdit.h"
#include "IUser.h"
#include "IXHtml.h"
#include "Jid.h"
#include "PaintRecord.h"
#include "ProgramEntry.h"

namespace {

constexpr int CONVERSATION_WIDTH = 400;
constexpr int CONVERSATION_HEIGHT = 400;
constexpr int INPUT_PANE_HEIGHT = 80;
constexpr int MESSAGE_INDENT = 10;
constexpr int MESSAGE_SPACING = 4;

} // namespace

QString conversationTimeText(const XmlStanza& stanza, const QDateTime& now)
{
    // Without a delay element this is a null element, whose attribute reads as empty, so no
    // separate check is needed.
    const QDomElement delay = stanza.elementNS(QStringLiteral("jabber:x:delay"), QStringLiteral("x"));
    const QString stamp = delay.attribute(QStringLiteral("stamp"));
    if (stamp.isEmpty())
        return now.toString(QStringLiteral("hh:mm"));
    QDateTime sent = QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd'T'hh:mm:ss"));
    if (!sent.isValid())
        return QString();
    // fromString takes the digits as local time. setTimeSpec keeps the digits and only relabels
    // them as UTC; the conversion happens in toLocalTime. At two hours ahead of UTC,
    // "20240305T14:30:00" becomes "03/05/2024 16:30".
    sent.setTimeSpec(Qt::UTC);
    return sent.toLocalTime().toString(QStringLiteral("MM/dd/yyyy hh:mm"));
}

ConversationDialog::ConversationDialog(IUser* user, QWidget* parent)
    : QMainWindow(parent, Qt::WindowFlags()), m_user(user)
{
    // The window is deleted after it closes, so whoever keeps a pointer to it must drop it on one
    // of the closed signals.
    setAttribute(Qt::WA_DeleteOnClose);
    // m_xhtml stays null without a user, without the plug-in, or when the plug-in does not
    // implement IXHtml; appendMessage then falls back to plain text.
    if (QObject* plugin = m_user != nullptr ? m_user->plugin(QString::fromLatin1(XHTML_PLUGIN_UUID)) : nullptr)
        m_xhtml = qobject_cast<IXHtml*>(plugin);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);

    // Made without a parent, as are the other panes: adding them to a splitter or layout gives
    // them their parent and with it their owner.
    m_view = new HyperTextEdit;
    m_view->setObjectName(QStringLiteral("chatview"));
    m_view->setTabChangesFocus(true);
    // With undo on, the document would also record a history of the appended messages.
    m_view->setUndoRedoEnabled(false);
    m_view->setReadOnly(true);
    m_view->zoomIn();

    m_hsplit = new QSplitter(Qt::Horizontal);
    m_hsplit->setObjectName(QStringLiteral("hsplit"));
    m_hsplit->addWidget(m_view);
    m_hsplit->setStretchFactor(0, 1);

    auto* inputPane = new QWidget;
    auto* inputLayout = new QVBoxLayout(inputPane);
    inputLayout->setSpacing(2);
    inputLayout->setContentsMargins(0, 0, 0, 0);
    m_formatBar = new ChatFormatBar;
    m_formatBar->setObjectName(QStringLiteral("formatbar"));
    m_input = new QTextEdit;
    m_input->setObjectName(QStringLiteral("chatedit"));
    // The filter sees a key before the edit does, which is what lets Return send instead of
    // breaking the line.
    m_input->installEventFilter(this);
    m_input->setTabChangesFocus(true);
    // Pasted text loses its formatting here, in line with slotSendMessage, which sends only the
    // plain text.
    m_input->setAcceptRichText(false);
    m_input->setToolTip(tr("Press '<b>Enter</b>' to send the message,<br>and '<b>Shift+Enter</b>' to insert a new line."));
    inputLayout->addWidget(m_formatBar);
    inputLayout->addWidget(m_input);

    m_vsplit = new QSplitter(Qt::Vertical);
    m_vsplit->setObjectName(QStringLiteral("vsplit"));
    m_vsplit->setChildrenCollapsible(false);
    m_vsplit->addWidget(m_hsplit);
    m_vsplit->addWidget(inputPane);
    // When the window grows, the extra height goes to the view and the input pane keeps its own.
    m_vsplit->setStretchFactor(0, 1);
    m_vsplit->setStretchFactor(1, 0);
    layout->addWidget(m_vsplit);
    setCentralWidget(central);

    statusBar()->setObjectName(QStringLiteral("statusbar"));
    m_input->setFocus();
    resize(CONVERSATION_WIDTH, CONVERSATION_HEIGHT);
    // The input pane keeps its 80 pixels; the view, stretched, takes the rest.
    m_vsplit->setSizes({0, INPUT_PANE_HEIGHT});
}

ConversationDialog::~ConversationDialog() = default;

void ConversationDialog::alert()
{
    QApplication::alert(window());
    if (m_user != nullptr)
        m_user->playChatSound();
}

void ConversationDialog::appendMessage(const XmlStanza& stanza, const QString& header, const QColor& colour)
{
    // The cursor works on the document directly: read-only stops the user's editing, not the
    // program's.
    QTextCursor cursor(m_view->document());
    cursor.movePosition(QTextCursor::End);
    // Both formats are taken before anything is inserted and put back at the end. Otherwise the
    // header's colour would run on into later text, and the indents would add up: 10 for the first
    // message, 20 for the second.
    const QTextCharFormat charFormat = cursor.charFormat();
    const QTextBlockFormat blockFormat = cursor.blockFormat();

    QTextCharFormat timeFormat = charFormat;
    timeFormat.setForeground(QBrush(Qt::darkGray));
    cursor.insertText(QStringLiteral("[%1] ").arg(conversationTimeText(stanza, QDateTime::currentDateTime())),
                      timeFormat);
    QTextCharFormat headerFormat = charFormat;
    headerFormat.setForeground(QBrush(colour, Qt::SolidPattern));
    cursor.insertText(header, headerFormat);

    QTextBlockFormat messageFormat = blockFormat;
    messageFormat.setLeftMargin(blockFormat.leftMargin() + MESSAGE_INDENT);
    messageFormat.setTopMargin(blockFormat.topMargin() + MESSAGE_SPACING);
    messageFormat.setBottomMargin(blockFormat.bottomMargin() + MESSAGE_SPACING);
    cursor.insertBlock(messageFormat, charFormat);
    if (m_xhtml != nullptr) {
        // The cursor already stands in the indented block, so what the plug-in inserts there
        // starts with the message margins.
        m_xhtml->render(cursor, stanza);
    } else {
        QString text = stanza.element(QStringLiteral("body")).text();
        if (text.isEmpty())
            text = stanza.element(QStringLiteral("subject")).text();
        // Line breaks within the one block: the margins frame the message,
        // not each of its lines.
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // "\r\n" became "\n" just before, so such a line end gives one separator and leaves no
        // stray "\r".
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
        cursor.insertText(text);
    }

    // Closes the message and opens the unindented block in which the next header will be written.
    cursor.insertBlock(blockFormat, charFormat);
    cursor.movePosition(QTextCursor::End);
    m_view->setTextCursor(cursor);
    m_view->ensureCursorVisible();
    // For the tests that drive the whole program: the title and the
    // message lines as shown.
    if (PaintRecord::Enabled())
        PaintRecord::Write("chat_window", windowTitle() + QLatin1Char('\n') + m_view->toPlainText());
}

void ConversationDialog::slotSendMessage()
{
    // Only a document without any characters counts as empty; an input of blanks is sent.
    if (m_input->document()->isEmpty() || !m_input->isEnabled())
        return;
    if (m_user == nullptr || m_user->socket() == nullptr) {
        const QString text = tr("You are currently disconnected from the server");
        if (!ProgramEntry::LogTestBox(QString(), text))
            QMessageBox::information(this, QString(), text, QMessageBox::Ok);
        return;
    }
    XmlStanza message(StanzaMessage);
    message.setTo(jid().toString(false));
    message.setType(type());
    message.addTextElement(QStringLiteral("body"), m_input->toPlainText());
    // The stanza goes by reference, so a receiver's changes count only if they are made before
    // emit returns, which means a direct connection.
    emit messageSend(message);
    m_user->sendStanza(message);
    {
        // Keeps the input's textChanged quiet while it is cleared, so listeners do not take the
        // emptying for typing. The block ends before messageSent, whose receivers find the signals
        // working again.
        const QSignalBlocker quiet(m_input);
        m_input->clear();
    }
    emit messageSent(message);
}

bool ConversationDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only the main Return: the keypad's Enter and Shift+Return break the line.
        if (key->key() == Qt::Key_Return && !(key->modifiers() & Qt::ShiftModifier)) {
            slotSendMessage();
            // Returning true keeps the key from the edit, which would otherwise add a line break,
            // even when slotSendMessage had nothing to send.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void ConversationDialog::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Messages may have been appended before the view had its size on screen, so the scroll to the
    // end is repeated on showing.
    QTextCursor cursor = m_view->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_view->setTextCursor(cursor);
    m_view->ensureCursorVisible();
}

void ConversationDialog::closeEvent(QCloseEvent* event)
{
    // Both signals go out while the window is still whole; the deletion follows only after the
    // event is accepted.
    emit closed();
    emit closed(this);
    event->accept();
}
