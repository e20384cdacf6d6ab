/*
 * Holds the message boxes of the program's entry and the decisions behind them. StartupStateBox
 * only fills in the texts and leaves the showing to its caller, while ShowCriticalBox and
 * OfferNewerUpdater show their boxes themselves, after asking LogTestBox. RunCrashBox runs as a
 * process of its own, with its own QApplication.
 */
#include "EntryBoxes.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QSoundEffect>

#include "AppPathConstants.h"
#include "ChannelObjects.h"
#include "DVUpdateChecker.h"
#include "ELEnvir.h"
#include "MMLoop.h"
#include "ProgramEntry.h"
#include "RelayChannelNames.h"
#include "SoundPlayer.h"

bool StartupStateBox(int state, BoxText& box, const std::optional<TerminalProcess>& channelHolder)
{
    box.title = QStringLiteral("出错");
    switch (state) {
    case MMLoop::STATE_READY:
    case MMLoop::STATE_NOT_FINISHED:
        // False means there is nothing to show; the title has been set by then, so the caller must
        // go by the result and not by the box.
        return false;
    case MMLoop::STATE_NETWORK_ERROR:
        box.text = QStringLiteral("网络连接出错！");
        return true;
    case MMLoop::STATE_GUI_ERROR:
        box.text = QStringLiteral("初始化用户界面出错！");
        return true;
    case MMLoop::STATE_EPIF_ERROR:
        box.text = QStringLiteral("创建共享内存出错，请先关闭所有调用Drovane接口的程序，再启动！");
        if (channelHolder)
            box.text += QStringLiteral("\n接口已由另一个Drovane占用（进程 %1，%2）。")
                            .arg(channelHolder->pid)
                            .arg(channelHolder->folder);
        return true;
    default:
        box.text = QStringLiteral("未知错误！");
        return true;
    }
}

std::optional<TerminalProcess> FindChannelHolder()
{
    namespace fs = std::filesystem;
    const std::string segment = ChannelNames::Scoped(RelayChannelNames::InterfaceSharedMemory);
    if (segment.empty())
        return std::nullopt;
    std::error_code ec;
    // The error_code overloads keep the scan from throwing: a failure to open or advance ends the
    // loop, and the answer is then "no holder found".
    for (fs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Only all-digit names are processes: "1234" passes, "self" is skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const int pid = std::atoi(name.c_str());
        if (pid == getpid() || !ProcessMapsObject(pid, segment))
            continue;
        // A program of the interface maps it too; the master is a terminal.
        std::error_code linkError;
        const fs::path program = fs::read_symlink(it->path() / "exe", linkError);
        // The link cannot be read for a process that has ended or that this user may not inspect;
        // such a process is passed over. The name test is a prefix test, so a name that goes on
        // after "Drovane" passes too.
        if (linkError || program.filename().string().rfind("Drovane", 0) != 0)
            continue;
        return TerminalProcess{pid, QString::fromStdString(program.parent_path().string())};
    }
    return std::nullopt;
}

QString FolderTakenText(int holderPid, const QString& folder)
{
    // A pid of 0 or below stands for an unknown holder and gives the text without a process
    // number.
    if (holderPid > 0)
        return QStringLiteral("此文件夹的Drovane已经在运行中（进程 %1）！\n%2").arg(holderPid).arg(folder);
    return QStringLiteral("此文件夹的Drovane已经在运行中！\n%1").arg(folder);
}

std::optional<int> OfferNewerUpdater(DVUpdateChecker& checker)
{
    if (!checker.HasNewerUpdater())
        return std::nullopt;
    const QString title = QStringLiteral("升级");
    const QString text = QStringLiteral("新版本可用，请升级！");
    // When LogTestBox returns true no box appears and the answer counts as Yes.
    if (ProgramEntry::LogTestBox(title, text)
        || QMessageBox::information(nullptr, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes)
               == QMessageBox::Yes)
        checker.RunUpdater();
    // Yes and No both end in exit code 0, so the start stops here either way; only the empty
    // optional above lets the caller go on.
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
    // The program's player: without a sound server it plays nothing and
    // leaves stderr to the report.
    SoundEffectPlayer alarm;
    // The sound repeats for as long as the modal box below blocks, hence the explicit Stop() after
    // it.
    alarm.Play(QString::fromStdWString(appDir + AppPathConstants::SoundFolder + AppPathConstants::AlarmSound),
               QSoundEffect::Infinite);
    ShowCriticalBox(QStringLiteral("出错"), QStringLiteral("程序出错，请重新启动！"));
    alarm.Stop();
    return 0;
}
