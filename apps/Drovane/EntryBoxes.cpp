#include "EntryBoxes.h"

#include <cstdlib>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QSoundEffect>
#include <QUrl>

#include "AppPathConstants.h"
#include "ELEnvir.h"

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
