#pragma once
// A spreadsheet host with the add-in DVSheet, as the relay program's tests
// use it: a settings folder of its own (the add-in registered there, a
// product folder), one workbook, its message boxes answered "ok" and printed
// on its standard output, spoken to line by line (ChannelTest::Probe). The
// test defines DV_SHEETHOST_PROGRAM and DV_SHEET_LIBRARY.

#include <filesystem>
#include <memory>
#include <string>

#include "EPIFProbeChild.h"
#include "RelayProgramChild.h"
#include "TestSupport.h"

namespace RelaySheetHost {

constexpr int HOST_WAIT_MS = 20000;  // bounds a failure only

using RelayProgramTest::ScopedVariable;

class Host
{
public:
    // folder: made; holds "config" and "product". No window ("--hidden").
    explicit Host(const std::string& folder)
    {
        namespace fs = std::filesystem;
        const std::string config = folder + "/config";
        fs::create_directories(config + "/Drovane");
        fs::create_directories(folder + "/product");
        ScopedVariable configHome("XDG_CONFIG_HOME", config);
        // The host's quit does not poll for a relay that went first.
        ScopedVariable poll("DV_TEST_UNREGISTER_POLL_MS", "0");
#ifdef DV_QT_LSAN_SUPPRESSIONS
        // The offscreen platform's own leaks; the host's and the add-in's are reported.
        ScopedVariable leaks("LSAN_OPTIONS", "print_suppressions=0:suppressions=" DV_QT_LSAN_SUPPRESSIONS);
#endif
        m_registered = TestSupport::RunCommand({DV_SHEETHOST_PROGRAM, "--register", DV_SHEET_LIBRARY}).exitCode == 0;
        TestSupport::WriteFile(config + "/Drovane/registry.ini",
                               "[Software/Drovane]\nInstall_Dir=" + folder + "/product\n");
        m_probe = std::make_unique<ChannelTest::Probe>(
            DV_SHEETHOST_PROGRAM, std::vector<std::string>{"--hidden", "--addin", "DV_Sheet.Connect", "-"});
        m_probe->Tell("answer boxes ok");
        m_workbook = m_probe->Ask("new", HOST_WAIT_MS);
    }

    // Registered and started with its workbook.
    bool Ready() const { return m_registered && m_workbook == "Book1"; }
    ChannelTest::Probe& Probe() { return *m_probe; }
    pid_t Pid() const { return m_probe->Pid(); }

    // The relay button: the line of the box its result shows.
    std::string ClickRelayButton() { return m_probe->Ask("click 注册为数据源", HOST_WAIT_MS); }
    std::string NextLine() { return m_probe->Read(HOST_WAIT_MS); }
    // "quit", then its exit status once it ended; Rest() has the lines it
    // printed after the command.
    int Quit()
    {
        m_probe->Tell("quit");
        const int status = m_probe->Finish();
        // The output ended with the host: no wait past its last line.
        for (std::string line = m_probe->Read(HOST_WAIT_MS); !line.empty(); line = m_probe->Read(HOST_WAIT_MS))
            m_rest += line + "\n";
        return status;
    }
    const std::string& Rest() const { return m_rest; }

    static std::string LinkedBox() { return "box \"Drovane\" \"连接转发器成功！\": ok"; }
    static std::string LinkFailedBox() { return "box \"Drovane\" \"连接转发器失败！\": ok"; }
    static std::string LeftBox() { return "box \"Drovane\" \"与转发器断开连接！\": ok"; }

private:
    bool m_registered = false;
    std::unique_ptr<ChannelTest::Probe> m_probe;
    std::string m_workbook;
    std::string m_rest;
};

} // namespace RelaySheetHost
