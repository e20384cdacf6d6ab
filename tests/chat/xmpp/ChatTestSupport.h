#pragma once
// The chat transport tests' rig: the program's one QCoreApplication (made on
// first use, with the chat's TLS trusting the test CA), waiting while events
// run, and the chat's debug output captured line by line.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include "ChatLog.h"
#include "ChatPeers.h"
#include "GlobalConfigHolder.h"

namespace ChatTest {

inline QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "chat_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = [] {
        // Before the first TLS session: the context reads the setting once.
        g_GlobalConfig.SetTlsCaFile(TestSupport::ChatPeers::Shared().pki("ca.crt"));
        return new QCoreApplication(argc, argv);
    }();
    return *app;
}

// Runs events until the condition holds; false after timeoutMs.
inline bool RunUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    App();
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Runs events for a while, for checks that something does not happen.
inline void RunFor(int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    RunUntil([&] { return clock.elapsed() >= milliseconds; }, milliseconds + 1000);
}

// The lines of the "drovane.chat" category written while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        // Off by default, as in a user's run; what a test reads is on.
        m_debugWasOn = chatLog().isDebugEnabled();
        const_cast<QLoggingCategory&>(chatLog()).setEnabled(QtDebugMsg, true);
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture()
    {
        std::lock_guard<std::mutex> lock(mutex());
        qInstallMessageHandler(m_previous);
        current() = nullptr;
        const_cast<QLoggingCategory&>(chatLog()).setEnabled(QtDebugMsg, m_debugWasOn);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
        return m_lines;
    }
    std::string text() const
    {
        std::string all;
        for (const std::string& line : lines())
            all += line + "\n";
        return all;
    }
    bool contains(const std::string& needle) const { return text().find(needle) != std::string::npos; }

private:
    static void handler(QtMsgType, const QMessageLogContext& context, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (current() && context.category && std::string(context.category) == "drovane.chat")
            current()->m_lines.push_back(message.toStdString());
    }
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static LogCapture*& current()
    {
        static LogCapture* c = nullptr;
        return c;
    }

    QtMessageHandler m_previous = nullptr;
    bool m_debugWasOn = false;
    std::vector<std::string> m_lines;
};

} // namespace ChatTest
