/*
 * Queues a critical box on the application object and, if the caller asked for it, posts the
 * program's end once the box is closed. With an application object, ShowCriticalLater returns
 * before anything is shown, so its caller goes on running even when the program is about to close.
 */
#include "DVXmppChargeBoxes.h"

#include <QCoreApplication>
#include <QMessageBox>

#include "ChatLog.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ProgramEntry.h"
#include "ProgramStatics.h"

namespace DVXmppChargeBoxes {

namespace {

constexpr std::string_view LogTag = "DVXmppChargeBoxes";

void showCritical(const QString& title, const QString& text, Then then)
{
    if (!ProgramEntry::LogTestBox(title, text)) {
        QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Yes);
        // exec returns only when the box is closed, so PROGRAM_CLOSE cannot overtake the message
        // the user is to read.
        box.exec();
    }
    if (then != Then::CloseProgram)
        return;
    // The GUI loop then closes the terminal's main window.
    ELThread* loop = g_GlobalConfig.GetMMLoop();
    if (loop == nullptr) {
        qCDebug(chatLog, "No main loop to close the program through");
        return;
    }
    loop->PostMessage(PROGRAM_CLOSE, 0, nullptr);
}

} // namespace

void ShowCriticalLater(const QString& title, const QString& text, Then then)
{
    // The log says why a run ended (the text may be the service's own).
    ELLOG_WARN("A box of the service's accounts is queued"
               << (then == Then::CloseProgram ? ", the program closes after it: " : ": ")
               << QStrToStr(text.left(200)));
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        showCritical(title, text, then);
        return;
    }
    // The lambda holds its own copies of the texts, since the caller's may be gone when it runs.
    // With app as context it runs in the application's thread, and is dropped if app is destroyed
    // first.
    QMetaObject::invokeMethod(app, [title, text, then] { showCritical(title, text, then); }, Qt::QueuedConnection);
}

} // namespace DVXmppChargeBoxes
