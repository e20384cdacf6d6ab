#pragma once
// The real relay program and sheet hosts with the spreadsheet add-in, started
// once for the whole test program and kept until it ends: DVRelay from an
// application folder of its own on a channel tag of its own, its form service
// on a free loopback port (DV_CDB_PORT), its waits shortened
// (DV_TEST_RELAY_TIMEOUTS); host A with "行情.dvbook" (a 3 x 2 sheet and a
// 1 x 1 one) and host B with "历史.dvbook" (a 10,000 x 100 sheet), each in a
// product folder and configuration of its own, registered with the relay.
// Every child's output is read on a thread of its own (a full pipe would
// stall it) and waited on line by line; the tree the relay serves is read
// with cdb-probe. Tests reach it through RelayHostsRig::Get().

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace RelayHostsRig {

// Bounds a failure only.
inline constexpr int WAIT_MS = 20000;

// Names and values set in a child's environment; UNSET removes the name.
using Environment = std::vector<std::pair<std::string, std::string>>;
inline const std::string UNSET(1, '\0');

// A child process: its standard input written line by line, its standard
// output and error read as lines on a thread of its own.
class Child
{
public:
    Child(const std::string& program, const std::vector<std::string>& arguments, const Environment& environment);
    ~Child();  // SIGKILL when still running
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return m_pid; }
    void Tell(const std::string& line);
    void CloseInput();
    // The next line not yet taken; empty after the time or at the end of the output.
    std::string Next(int timeoutMs = WAIT_MS);
    // The lines taken through the first one that starts with the prefix; the
    // last is empty when it did not come.
    std::vector<std::string> Until(const std::string& prefix, int timeoutMs = WAIT_MS);
    // Every line so far (taken or not), and how many there are: a mark for
    // WaitLine that leaves Next's place alone.
    std::vector<std::string> Lines() const;
    std::size_t LineCount() const;
    // Waits for a line at index `from` or later that matches; its index, or
    // -1 after the time or at the end of the output.
    long WaitLine(std::size_t from, const std::function<bool(const std::string&)>& match, int timeoutMs = WAIT_MS);
    // Sends the signal; the wait status after it ended (-1 after the time).
    int Signal(int signal, int timeoutMs = WAIT_MS);
    // Closes the input and waits for the end: the wait status, -1 after the time.
    int Finish(int timeoutMs = WAIT_MS);
    bool Running();

private:
    void readOutput();
    bool take(std::string& line, int timeoutMs);
    int reap(int timeoutMs);

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_status = -1;
    bool m_reaped = false;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    bool m_ended = false;
};

// A sheet of a fixture workbook: its cells as the TSV that cdb-probe dumps.
struct FixtureSheet
{
    std::string name;
    std::string tsv;
};
struct FixtureBook
{
    std::string name;  // "行情.dvbook": a folder of "<sheet>.tsv" files the host opens
    std::vector<FixtureSheet> sheets;
};

// A TSV's rows of cells (no escapes: the fixtures have none).
std::vector<std::vector<std::string>> TsvCells(const std::string& tsv);

// 3 x 2, Chinese texts, an empty first cell in the last row.
std::string SmallSheet();
// 10,000 x 100, at most three units a cell (the channel's text area holds a million of them).
std::string BigSheet();

// A sheet host with libDVSheet.so: its product folder (Install_Dir), its
// configuration (the add-in's class registered), its temporary folder, and
// the host program reading its script from the standard input.
class Host
{
public:
    const std::string& Name() const { return m_name; }
    // The id the relay gave it (the number of the queues it maps, its "message
    // queue N" in the relay's lines); 0 before it registered.
    unsigned Id() const { return m_id; }
    // The folder of this host's files: "product", "config", "tmp", "books".
    const std::string& Folder() const { return m_folder; }
    // The fixture file of a sheet, cmp-able with cdb-probe's dump.
    std::string SheetFile(const std::string& book, const std::string& sheet) const;
    const std::vector<FixtureBook>& Books() const { return m_books; }
    // Its script's input and its output ("box ..." lines, dumps, errors).
    Child& Script() { return *m_process; }
    // Clicks "注册为数据源" and waits for the box of the link's result: true
    // on "连接转发器成功！".
    bool ToggleRelay();
    // Writes the sheet's cells to `tsv` through the script (set and clear, the
    // old used range cleared where the new one has nothing) and waits until
    // the host's dump of it is `tsv`: true then. The fixture file is updated.
    bool Show(const std::string& book, const std::string& sheet, const std::string& tsv);
    // The host's dump of a sheet, its lines through `lastLine` (the last
    // empty when it did not come).
    std::vector<std::string> Dump(const std::string& book, const std::string& sheet, const std::string& lastLine);
    // The workbooks' tree lines this host adds to cdb-probe's tree dump.
    std::vector<std::string> TreeLines() const;

private:
    friend class Rig;
    std::string m_name;
    std::string m_folder;
    unsigned m_id = 0;
    std::vector<FixtureBook> m_books;
    std::unique_ptr<Child> m_process;
};

class Rig
{
public:
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // False when the relay or host A or B could not be started and
    // registered; Error() says why (each test then fails with it).
    bool Ready() const { return m_error.empty(); }
    const std::string& Error() const { return m_error; }

    int Port() const { return m_port; }
    const std::string& ChannelTag() const { return m_tag; }
    // The relay's application folder ("DVRelay_log/" in it) and its output
    // (the decoder's "Receive input message ..." lines).
    const std::string& RelayFolder() const { return m_relayFolder; }
    Child& Relay() { return *m_relay; }
    // What a child of the tests needs to reach this relay: the channel tag and
    // DV_CDB_PORT.
    Environment RelayEnvironment() const;

    Host& A() { return *m_hosts.at(0); }
    Host& B() { return *m_hosts.at(1); }
    // Another host with its own folders and these workbooks open; registered
    // and waited for until the relay's tree shows them when `registered`.
    // Null (and Error() set) on failure. It lives as long as the rig, unless
    // RemoveHost ends it first ("quit": it unregisters, so tree replies leave
    // it out from then on; a suite removes its own hosts when it ends).
    Host* AddHost(const std::string& name, const std::vector<FixtureBook>& books, bool registered = true);
    void RemoveHost(Host* host);
    // SIGKILL, whatever it is doing (a host killed mid-transfer); its end is
    // not counted as a problem. The relay sees it die.
    void KillHost(Host* host);

    // cdb-probe unchanged against the relay's port: the exit code and the dump.
    std::pair<int, std::string> ProbeTree();
    std::pair<int, std::string> ProbeSheet(const std::string& book, const std::string& sheet,
                                           const std::string& dumpFile);
    // Waits until the tree holds each of these lines (the relay learns an
    // add-in's lists after its registration, one exchange at a time): asks
    // again after each line of the relay's, or a short while.
    bool WaitTreeHolds(const std::vector<std::string>& lines, int timeoutMs = WAIT_MS);

    // A folder for a test's own files, gone with the rig.
    std::string Scratch(const std::string& name) const;

    // Ends the hosts ("quit") and the relay (SIGTERM): what went wrong on the
    // way, here and at each RemoveHost (an exit other than 0, a sanitizer's
    // report in a child's output). The program's end calls it and fails on
    // each.
    std::vector<std::string> Stop();

private:
    friend Rig& Get();
    Rig();
    bool startRelay();
    void quitHost(Host& host);
    std::unique_ptr<Host> startHost(const std::string& name, const std::vector<FixtureBook>& books, bool registered);

    std::string m_error;
    std::string m_folder;
    std::string m_relayFolder;
    std::string m_tag;
    int m_port = 0;
    std::unique_ptr<Child> m_relay;
    std::vector<std::unique_ptr<Host>> m_hosts;
    int m_probeCount = 0;
    std::vector<std::string> m_problems;
};

// The one rig of the program, started on the first call.
Rig& Get();

} // namespace RelayHostsRig
