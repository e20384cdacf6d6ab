#pragma once
// What the relay's end-to-end tests share: the fixture sheets, the waits
// they shorten, the channel tag their relay and probes run on, and
// addin_probe children spoken to line by line with the lines the probe
// prints as they come ("asked ...", "answered ...") kept apart from the
// answers to commands.

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include "ChannelTestSupport.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVRelay_ADAt.h"
#include "DVRelay_ADMLoop.h"
#include "DVRelay_MMLoop.h"
#include "DVRelay_Master.h"
#include "RelayTestWindow.h"
#include "SanitizerBuild.h"
#include "TestSupport.h"

namespace RelayRig {

// A good answer gets the program's own reply wait: the probe's write of the
// 10,000 x 100 answer and its copy take seconds on a loaded machine. Only a
// case that wants the wait to run out shortens it (ShortReplyWait).
constexpr int REPLY_MS = 5000;
#ifdef DV_TEST_SANITIZED
constexpr int SHORT_REPLY_MS = 3000;
constexpr int LOCK_WAIT_MS = 6000;
#else
constexpr int SHORT_REPLY_MS = 1000;
constexpr int LOCK_WAIT_MS = 2500;
#endif

inline DVRelay_Master::Timeouts RelayTimeouts()
{
    DVRelay_Master::Timeouts timeouts = ChannelTest::ShortTimeouts();
    timeouts.replyMs = REPLY_MS;
#ifdef DV_TEST_SANITIZED
    // A probe registering while the machine is loaded takes its id later.
    timeouts.sendMs = 2000;
    timeouts.lockMs = 2000;
    timeouts.staleSetIdMs = 1500;
#endif
    return timeouts;
}

// The probes' own waits (send, register, lock), wider under a sanitizer as above.
#ifdef DV_TEST_SANITIZED
inline const char* const PROBE_TIMEOUTS = "2000,5000,2000";
#else
inline const char* const PROBE_TIMEOUTS = "600,2000,600";
#endif

// 3 x 2 with Chinese texts and an empty cell, as a TSV file and as SheetDump gives it.
inline std::string SmallSheet() { return "代码\t名称\n600000\t浦发银行\n\t空\n"; }

// 10,000 x 100; at most three units and the NUL a cell, so the million
// cells fit the channel's text area.
inline std::string BigSheet()
{
    std::string out;
    for (int r = 0; r < 10000; ++r) {
        for (int c = 0; c < 100; ++c) {
            if (c > 0)
                out.push_back('\t');
            out += c % 50 == 0 ? "格" + std::to_string(r % 10) : std::to_string((r * 100 + c) % 1000);
        }
        out.push_back('\n');
    }
    return out;
}

// The lines addin_probe prints as they come, not as answers.
inline bool IsProbeEvent(const std::string& line)
{
    for (const char* prefix : {"asked ", "answered ", "master-quit", "unregistered", "writing", "too-large"})
        if (line.rfind(prefix, 0) == 0)
            return true;
    return false;
}

// Sets the channel tag "<name>-<pid>" for as long as it lives, then puts the
// one before back (another file's relay in the same program may use it).
class ChannelTagScope
{
public:
    explicit ChannelTagScope(const std::string& name)
    {
        const char* before = std::getenv("DV_CHANNEL_TAG");
        m_had = before != nullptr;
        m_before = m_had ? before : "";
        ChannelTest::UseOwnChannelTag(name);
    }
    ~ChannelTagScope() { Restore(); }
    ChannelTagScope(const ChannelTagScope&) = delete;
    ChannelTagScope& operator=(const ChannelTagScope&) = delete;

    void Restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        if (m_had)
            ::setenv("DV_CHANNEL_TAG", m_before.c_str(), 1);
        else
            ::unsetenv("DV_CHANNEL_TAG");
    }

private:
    bool m_had = false;
    bool m_restored = false;
    std::string m_before;
};

// The reply wait shortened for as long as it lives, for a silent or late add-in.
class ShortReplyWait
{
public:
    explicit ShortReplyWait(DVRelay_Master& master) : m_master(master) { m_master.TEST_SetReplyMs(SHORT_REPLY_MS); }
    ~ShortReplyWait() { m_master.TEST_SetReplyMs(REPLY_MS); }
    ShortReplyWait(const ShortReplyWait&) = delete;
    ShortReplyWait& operator=(const ShortReplyWait&) = delete;

private:
    DVRelay_Master& m_master;
};

// One addin_probe child on the channel tag "<tagName>-<pid>".
class AddinProbe
{
public:
    explicit AddinProbe(const std::string& tagName)
        : m_tag(tagName), m_child(ADDIN_PROBE_PATH, {"--timeouts", PROBE_TIMEOUTS})
    {
        m_tag.Restore();
    }
    ChannelTest::Probe& Child() { return m_child; }

    // The id, 0 when the registration failed.
    unsigned Register()
    {
        const std::string line = Ask("register");
        return line.rfind("id ", 0) == 0 ? static_cast<unsigned>(std::stoul(line.substr(3))) : 0;
    }
    std::string Ask(const std::string& line)
    {
        m_child.Tell(line);
        for (;;) {
            std::string answer = m_child.Read();
            if (!IsProbeEvent(answer))
                return answer;
            m_events.push_back(std::move(answer));
        }
    }
    // Events of earlier cases are not this one's.
    void Forget() { m_events.clear(); }
    // The next event line that starts with the prefix (those before it are
    // passed over); empty when none comes.
    std::string ReadStarting(const std::string& prefix)
    {
        for (;;) {
            std::string line;
            if (!m_events.empty()) {
                line = m_events.front();
                m_events.pop_front();
            } else {
                line = m_child.Read();
            }
            if (line.empty() || line.rfind(prefix, 0) == 0)
                return line;
        }
    }

private:
    ChannelTagScope m_tag;  // set while the child starts
    ChannelTest::Probe m_child;
    std::deque<std::string> m_events;
};

// The relay's loops whole on tables of their own, a recording window in
// place of the real one, the form service on a free loopback port (never the
// service's own, which another program may be using), and a folder
// "<folderName>-<pid>" for fixture files. Not started.
struct Loops
{
    explicit Loops(const std::string& folderName)
        : folder(std::filesystem::temp_directory_path() / (folderName + "-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        relay = std::make_unique<DVRelay_MMLoop>(&tree, sheet.get(), window);
        port = TestSupport::FreeLoopbackPort();
        relay->FormServiceLoop().TEST_Service().TEST_SetPort(port);
    }
    // The file's path.
    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    // Stops the loops (after MAINLOOP_PROGRAM_EXIT, when they started) and removes the folder.
    void End()
    {
        relay->Stop();
        relay.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    ClientDBTree tree{0};
    std::unique_ptr<ClientDBSheet> sheet = std::make_unique<ClientDBSheet>();
    RelayTest::RecordingWindow* window = new RelayTest::RecordingWindow();  // the GUI loop deletes it
    std::unique_ptr<DVRelay_MMLoop> relay;
    std::filesystem::path folder;
    int port = 0;
};

} // namespace RelayRig
