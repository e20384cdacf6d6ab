#pragma once
// The relay program DVRelay as the tests start it: copied into an
// application folder of its own (its logs and saved files stay there), its
// settings and runtime folders there too, a form-service port of its own
// (other tests' relays run beside it), its test verbs on its standard input
// (DV_TEST_RELAY_PROBE; apps/DVRelay/DVRelay_TestVerbs.h). The test defines
// DV_RELAY_PROGRAM, the built program's path.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EPIFProbeChild.h"
#include "ScopedVariable.h"
#include "TestSupport.h"

namespace RelayProgramTest {

constexpr int RELAY_WAIT_MS = 20000;  // bounds a failure only

using ScopedVariable = TestSupport::ScopedVariable;

// Removes what relays and add-ins left in /dev/shm under the channel tag
// (a relay killed at a test's end, or by a failed test); the tag is the
// test's own.
inline void RemoveChannelNames(const std::string& tag)
{
    namespace fs = std::filesystem;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev/shm", error)) {
        const std::string name = entry.path().filename().string();
        const auto endsWith = [&](const std::string& end) {
            return name.size() > end.size() && name.compare(name.size() - end.size(), std::string::npos, end) == 0;
        };
        // A killed master leaves its name lock too.
        if (endsWith("_" + tag) || endsWith("_" + tag + ".lock") || name.find("_" + tag + "_") != std::string::npos)
            fs::remove(entry.path(), error);
    }
}

struct RelayOptions
{
    std::string channelTag;  // empty: the test's own DV_CHANNEL_TAG
    std::string timeouts;    // DV_TEST_RELAY_TIMEOUTS; empty: the program's waits
    std::string platform;    // QT_QPA_PLATFORM; empty: the test's own
    std::string runtimeDir;  // XDG_RUNTIME_DIR (the channel's name locks); empty: its own
};

class RelayProgram
{
public:
    // catalogue: the compiled DV_ch.qm, put beside the program with Qt's
    // own; empty: the program's English texts.
    explicit RelayProgram(const RelayOptions& options = RelayOptions(), const std::string& catalogue = std::string())
    {
        namespace fs = std::filesystem;
        const std::string program = m_app.file("DVRelay");
        fs::copy_file(DV_RELAY_PROGRAM, program);
        if (!catalogue.empty()) {
            // Laid out as the run script lays it out: Debian's qt_zh_CN.qm
            // only names the catalogues that hold Qt's texts, so they come too.
            fs::copy_file(catalogue, m_app.file("DV_ch.qm"));
            for (const char* qt : {"qt", "qtbase", "qtscript", "qtmultimedia", "qtxmlpatterns"}) {
                const std::string file = std::string("/usr/share/qt5/translations/") + qt + "_zh_CN.qm";
                if (fs::exists(file))
                    fs::copy_file(file, m_app.file(std::string(qt) + "_zh_CN.qm"));
            }
        }
        fs::create_directories(m_app.file("config"));
        fs::create_directories(m_app.file("runtime"));
        fs::permissions(m_app.file("runtime"), fs::perms::owner_all);
        std::vector<std::unique_ptr<ScopedVariable>> set;
        const auto put = [&](const char* name, const std::string& value) {
            if (!value.empty())
                set.push_back(std::make_unique<ScopedVariable>(name, value));
        };
        put("DV_TEST_RELAY_PROBE", "1");
        // The decoder's line per message, which the tests wait on.
        put("QT_LOGGING_RULES", "drovane.relay.messages.debug=true");
        put("DV_TEST_RELAY_TIMEOUTS", options.timeouts);
        put("QT_QPA_PLATFORM", options.platform);
        put("DV_CHANNEL_TAG", options.channelTag);
        put("XDG_CONFIG_HOME", m_app.file("config"));
        put("XDG_RUNTIME_DIR", options.runtimeDir.empty() ? m_app.file("runtime") : options.runtimeDir);
        put("DV_CDB_PORT", std::to_string(m_cdbPort));
        m_child = std::make_unique<ChannelTest::Probe>(program, std::vector<std::string>{});
    }

    // A verb's answer; the decoder's own lines on the same output are skipped.
    std::string Ask(const std::string& verb)
    {
        m_child->Tell(verb);
        for (;;) {
            const std::string line = m_child->Read(RELAY_WAIT_MS);
            if (line.rfind(DECODER_LINE, 0) != 0)
                return line;
        }
    }
    // Asks until the answer is this one; false after RELAY_WAIT_MS.
    bool WaitAnswer(const std::string& verb, const std::string& expected)
    {
        return TestSupport::PollUntil([&] { return Ask(verb) == expected; }, RELAY_WAIT_MS);
    }
    // The answer once it starts with the prefix; the last one after RELAY_WAIT_MS.
    std::string WaitAnswerStarting(const std::string& verb, const std::string& prefix)
    {
        std::string answer;
        TestSupport::PollUntil([&] {
            answer = Ask(verb);
            return answer.rfind(prefix, 0) == 0;
        }, RELAY_WAIT_MS);
        return answer;
    }
    // The decoder's next line for a message of this name from an add-in
    // ("Receive input message <name> from message queue <id>"); empty when
    // none came.
    std::string WaitReceived(const std::string& messageName)
    {
        const std::string prefix = DECODER_LINE + messageName + " ";
        for (;;) {
            const std::string line = m_child->Read(RELAY_WAIT_MS);
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return line;
        }
    }
    // The exit status once it ended (its input closed first).
    int Finish() { return m_child->Finish(); }
    pid_t Pid() const { return m_child->Pid(); }
    std::string File(const std::string& name) const { return m_app.file(name); }
    // Its form service's port (the terminal's client database asks there).
    int CdbPort() const { return m_cdbPort; }

    static constexpr const char* DECODER_LINE = "Receive input message ";

private:
    TestSupport::TempDir m_app;
    const int m_cdbPort = TestSupport::FreeLoopbackPort();
    std::unique_ptr<ChannelTest::Probe> m_child;
};

} // namespace RelayProgramTest
