// The sound player without a sound server: where it looks for one, and that
// it then says so once and plays nothing (no sound backend is made, whose
// complaints filled stderr on every run).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "LogCapture.h"
#include "SoundPlayer.h"
#include "TestSupport.h"

namespace SoundPlayer_test {

namespace {

// Sets or clears an environment variable until the end of the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        // The old value is copied before the change, because the pointer getenv returns may go
        // stale once setenv or unsetenv runs. A variable set to an empty string is saved as one,
        // which stays distinct from one that was not set.
        if (const char* now = std::getenv(name))
            m_saved = now;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        // An empty m_saved means the variable did not exist before, so it is removed again and not
        // left behind as an empty one.
        if (m_saved)
            setenv(m_name, m_saved->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object; the tests pass string
    // literals.
    const char* m_name;
    std::optional<std::string> m_saved;
};

// These paths do not depend on the environment, so no ScopedEnv can hide them. Tests have to
// expect a server, or skip, where one exists.
bool systemServer()
{
    return std::filesystem::exists("/run/pulse/native") || std::filesystem::exists("/var/run/pulse/native");
}

TEST(SoundPlayer, ASoundServerIsLookedForWhereQtsBackendFindsIt)
{
    TestSupport::TempDir runtime;
    TestSupport::TempDir withSocket;
    std::filesystem::create_directories(withSocket.file("pulse"));
    // An ordinary empty file, not a socket: the row expecting true holds only if the look-up is
    // content with the path existing.
    TestSupport::WriteFile(withSocket.file("pulse/native"), "");
    const struct
    {
        const char* name;
        std::optional<std::string> server;
        std::string runtimeDir;
        bool reachable;
    } cases[] = {
        {"nothing", std::nullopt, runtime.path(), systemServer()},
        {"no runtime folder", std::nullopt, "", systemServer()},
        {"the socket in the runtime folder", std::nullopt, withSocket.path(), true},
        {"PULSE_SERVER", std::string("tcp:127.0.0.1:4713"), runtime.path(), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv server("PULSE_SERVER", c.server);
        // An empty runtimeDir stands for the variable being unset, not set to an empty string.
        ScopedEnv dir("XDG_RUNTIME_DIR", c.runtimeDir.empty() ? std::nullopt : std::optional<std::string>(c.runtimeDir));
        EXPECT_EQ(SoundEffectPlayer::SoundServerReachable(), c.reachable);
    }
}

TEST(SoundPlayer, WithoutAServerItSaysSoOnceAndPlaysNothing)
{
    if (systemServer())
        GTEST_SKIP() << "this machine runs a system-wide sound server";
    TestSupport::TempDir runtime;
    ScopedEnv testLog("DV_TEST_SOUND_LOG", std::nullopt);
    ScopedEnv server("PULSE_SERVER", std::nullopt);
    ScopedEnv dir("XDG_RUNTIME_DIR", runtime.path());
    TestSupport::LogCapture log;
    SoundEffectPlayer first;
    SoundEffectPlayer second;
    first.Play(QStringLiteral("/nowhere/chat.wav"), 1);
    first.Play(QStringLiteral("/nowhere/event.wav"), 1);
    second.Play(QStringLiteral("/nowhere/alarm.wav"), 100);
    second.Stop();
    // Three plays over two players give one line, so the notice is limited across players and not
    // per object.
    EXPECT_EQ(log.Starting("No sound server").size(), 1u);
}

} // namespace

} // namespace SoundPlayer_test
