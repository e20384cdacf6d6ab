#include "EntryBoxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

#include "AppPathConstants.h"
#include "DVUpdateChecker.h"
#include "ELEnvir.h"
#include "MMLoop.h"
#include "ProgramEntry.h"

bool StartupStateBox(int state, BoxText& box)
{
    box.title = QStringLiteral("出错");
    switch (state) {
    case MMLoop::STATE_READY:
    case MMLoop::STATE_NOT_FINISHED:
        return false;
    case MMLoop::STATE_NETWORK_ERROR:
        box.text = QStringLiteral("网络连接出错！");
        return true;
    case MMLoop::STATE_GUI_ERROR:
        box.text = QStringLiteral("初始化用户界面出错！");
        return true;
    case MMLoop::STATE_EPIF_ERROR:
        box.text = QStringLiteral("创建共享内存出错，请先关闭所有调用Drovane接口的程序，再启动！");
        return true;
    default:
        box.text = QStringLiteral("未知错误！");
        return true;
    }
}

std::optional<int> OfferNewerUpdater(DVUpdateChecker& checker)
{
    if (!checker.HasNewerUpdater())
        return std::nullopt;
    const QString title = QStringLiteral("升级");
    const QString text = QStringLiteral("新版本可用，请升级！");
    if (ProgramEntry::LogTestBox(title, text)
        || QMessageBox::information(nullptr, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes)
        checker.RunUpdater();
    return 0;
}

void ShowCriticalBox(const QString& title, const QString& text)
{
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

int RunCrashBox(int argc, char** argv)
{
    ProgramEntry::UseDesktopDpi();
    QApplication app(argc, argv);
    ProgramEntry::UseChineseSystemFont();
    std::wstring appDir;
    ELEnvir::GetAppDir(appDir);
    QSoundEffect alarm;
    alarm.setSource(QUrl::fromLocalFile(
        QString::fromStdWString(appDir + AppPathConstants::SoundFolder + AppPathConstants::AlarmSound)));
    alarm.setLoopCount(QSoundEffect::Infinite);
    alarm.play();
    ShowCriticalBox(QStringLiteral("出错"), QStringLiteral("程序出错，请重新启动！"));
    alarm.stop();
    return 0;
}
