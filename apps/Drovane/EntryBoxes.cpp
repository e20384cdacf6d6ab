#include "EntryBoxes.h"

#include <cstdlib>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

#include "AppPathConstants.h"
#include "ELEnvir.h"
#include "MMLoop.h"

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

void UseChineseSystemFont()
{
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    QApplication::setFont(font);
}

void ShowCriticalBox(const QString& title, const QString& text)
{
    if (const char* log = std::getenv("DV_TEST_BOX_LOG"); log != nullptr && log[0] != '\0') {
        QFile file(QString::fromLocal8Bit(log));
        if (file.open(QIODevice::Append))
            file.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
        return;
    }
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
}

int RunCrashBox(int argc, char** argv)
{
    QApplication app(argc, argv);
    UseChineseSystemFont();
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
