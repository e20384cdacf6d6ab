#pragma once
// Helpers shared by the tests: a temporary folder removed at the end, whole
// file reads, and running a command of the machine with its output captured.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace TestSupport {

// A fresh folder under the temp folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& bytes);
std::vector<std::string> ReadLines(const std::string& path);

struct CommandResult
{
    int exitCode = -1;
    std::string output;  // standard output
};

// Runs argv[0] found on PATH with the arguments as they are (no shell).
CommandResult RunCommand(const std::vector<std::string>& argv);

// Starts argv[0] as RunCommand does without waiting: its pid (-1 on failure)
// and the read end of its standard output, which the caller closes before it
// waits for the pid.
struct StartedCommand
{
    pid_t pid = -1;
    int output = -1;
};
StartedCommand StartCommand(const std::vector<std::string>& argv);

// A TCP port on 127.0.0.1 that was free a moment ago, outside the range the
// system picks ports from and picked by no other test while this one runs.
int FreeLoopbackPort();
// A TCP socket listening on 127.0.0.1 on a port the system picks, and that
// port; -1 on failure. The caller closes it.
int ListenLoopback(int backlog, int* port);
// Waits until something accepts on 127.0.0.1:port; false after timeoutMs.
bool WaitForPort(int port, int timeoutMs);

// Polls the condition every 2 ms until it holds; false after timeoutMs.
bool PollUntil(const std::function<bool()>& done, int timeoutMs);

// Appends what a child writes to `fd` (StartedCommand::output) to `output`
// until `output` holds the needle; false when the child closed it first or
// timeoutMs passed.
bool ReadOutputUntil(int fd, std::string& output, const std::string& needle, int timeoutMs);

// Folder of the test's fixture files.
std::string FixturePath(const std::string& name);

// A UDP socket bound to 127.0.0.1 on a port the system picks, and that port;
// -1 on failure. The caller closes it.
int BindLoopbackUdp(uint16_t* port);

} // namespace TestSupport
