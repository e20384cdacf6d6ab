#include "ProgramEntry.h"

#include <csignal>
#include <cstdlib>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QThread>

namespace {

int g_programEntryClosePipe[2] = {-1, -1};
QObject* g_programEntryOwner = nullptr;
std::function<void()> g_programEntryClose;

void onProgramEntryTerminate(int)
{
    const char byte = 1;
    (void)!write(g_programEntryClosePipe[1], &byte, 1);
}

} // namespace

namespace ProgramEntry {

void CloseOnTerminate(QObject* owner, const std::function<void()>& close)
{
    if (pipe2(g_programEntryClosePipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_programEntryClosePipe[0], QSocketNotifier::Read, owner);
    g_programEntryOwner = owner;
    g_programEntryClose = [close] {
        char bytes[16];
        while (read(g_programEntryClosePipe[0], bytes, sizeof bytes) > 0) {
        }
        // A box waiting for its answer holds the program in its own loop:
        // it goes first, answered as cancelled.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->reject();
        close();
    };
    QObject::connect(notifier, &QSocketNotifier::activated, owner, [] { g_programEntryClose(); });
    struct sigaction action {};
    action.sa_handler = onProgramEntryTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool RequestClose()
{
    if (g_programEntryClosePipe[1] < 0)
        return false;
    // On the owner's thread the close runs now: a start-up that finishes
    // before the loop reads the pipe must not show its window first.
    if (g_programEntryOwner != nullptr && QThread::currentThread() == g_programEntryOwner->thread()) {
        g_programEntryClose();
        return true;
    }
    onProgramEntryTerminate(SIGTERM);
    return true;
}

std::string SelfPath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = '\0';
    return path;
}

void UseDesktopDpi()
{
    // The attribute covers fonts measured without a device, the variable
    // the windows' own dpi; a dpi the user set is kept.
    QCoreApplication::setAttribute(Qt::AA_Use96Dpi);
    if (!qEnvironmentVariableIsSet("QT_FONT_DPI"))
        qputenv("QT_FONT_DPI", "96");
}

void UseChineseSystemFont()
{
    QFont font = QApplication::font();
    font.setFamily(QStringLiteral("SimSun"));
    QApplication::setFont(font);
}

bool LogTestBox(const QString& title, const QString& text)
{
    const char* log = std::getenv("DV_TEST_BOX_LOG");
    if (log == nullptr || log[0] == '\0')
        return false;
    QFile file(QString::fromLocal8Bit(log));
    if (file.open(QIODevice::Append))
        file.write((title + QLatin1Char('\t') + text + QLatin1Char('\n')).toUtf8());
    return true;
}

} // namespace ProgramEntry
