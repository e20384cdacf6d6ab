#include "DVXmppChargeBoxes.h"

#include <QMessageBox>

#include "ChatLog.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "MessageCodes.h"
#include "ProgramEntry.h"

namespace DVXmppChargeBoxes {

void ShowCritical(const QString& title, const QString& text)
{
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Yes);
    box.exec();
}

void CloseProgram()
{
    ELThread* loop = g_GlobalConfig.GetMMLoop();
    if (loop == nullptr) {
        qCDebug(chatLog, "No main loop to close the program through");
        return;
    }
    loop->PostMessage(PROGRAM_CLOSE, 0, nullptr);
}

} // namespace DVXmppChargeBoxes
