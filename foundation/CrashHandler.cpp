/*
 * Turns a fatal signal into a report file and a message program, then ends the process. Install
 * prepares what the handler needs, such as texts, argument pointers and a loaded unwinder, because
 * a crashed process must not allocate, and it registers the handlers last. The handler writes the
 * report, runs the program and waits for it, then leaves with the configured exit code or hands
 * the signal back to its default action. An alternate stack, set per thread, lets the handler run
 * even after a stack overflow.
 */
#include "CrashHandler.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CodePage.h"
#include "LoggerDefaults.h"
#include "ProgramStatics.h"

extern char** environ;

namespace {

constexpr std::string_view LogTag = "CrashHandler";
constexpr int SIGNALS[] = {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL};
constexpr int MAX_FRAMES = 64;
constexpr std::size_t STACK_SIZE = 64 * 1024;

// Set up by Install before any crash can use them; the handler only reads.
// Never destroyed: a crash during exit, after the static destructors ran
// (a sanitizer's abort at exit, say), must still find the report's name.
std::string& g_reportPath = *new std::string;
std::string& g_boxProgram = *new std::string;
std::string& g_logNote = *new std::string;
std::vector<std::string>& g_boxArgumentTexts = *new std::vector<std::string>;
// Points into g_boxArgumentTexts, so that list must not change once this one is filled.
std::vector<char*>& g_boxArgv = *new std::vector<char*>;
std::atomic<bool> g_handling{false};
// A negative value means no fixed exit code: the process then dies of the signal itself.
int g_exitCode = -1;

const char* signalName(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGABRT:
        return "SIGABRT";
    case SIGFPE:
        return "SIGFPE";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    default:
        return "?";
    }
}

// Async-signal-safe output: no allocation, no locale, no stdio.
void writeAll(int fd, const char* text, std::size_t length)
{
    while (length > 0) {
        const ssize_t written = write(fd, text, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeNumber(int fd, uint64_t value, unsigned base)
{
    // Filled from the end, because the lowest digit is computed first. 24 bytes hold the 20
    // decimal digits of the largest uint64_t, and the do loop makes 0 print as one digit.
    char digits[24];
    int at = static_cast<int>(sizeof digits);
    do {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    writeAll(fd, digits + at, sizeof digits - static_cast<std::size_t>(at));
}

void writeReport(int signal, const siginfo_t* info)
{
    if (g_reportPath.empty())
        return;
    const int fd = open(g_reportPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    fchmod(fd, 0600);  // an older file keeps its mode otherwise
    writeText(fd, "crash report\nsignal: ");
    writeNumber(fd, static_cast<uint64_t>(signal), 10);
    writeText(fd, " (");
    writeText(fd, signalName(signal));
    writeText(fd, ")\ncode: ");
    // si_code can be negative and is printed as an unsigned 32-bit number: the -6 that abort
    // causes shows as 4294967290.
    writeNumber(fd, static_cast<uint64_t>(static_cast<uint32_t>(info ? info->si_code : 0)), 10);
    writeText(fd, "\naddress: 0x");
    writeNumber(fd, reinterpret_cast<uintptr_t>(info ? info->si_addr : nullptr), 16);
    writeText(fd, "\nthread: ");
    writeNumber(fd, static_cast<uint64_t>(syscall(SYS_gettid)), 10);
    writeText(fd, "\n");
    writeText(fd, g_logNote.c_str());
    writeText(fd, "backtrace:\n");
    void* frames[MAX_FRAMES];
    const int count = backtrace(frames, MAX_FRAMES);
    // Writes straight to the file, whereas backtrace_symbols would allocate its result with
    // malloc.
    backtrace_symbols_fd(frames, count, fd);
    close(fd);
}

void showBox()
{
    if (g_boxProgram.empty())
        return;
    // _Fork runs no fork handlers and is async-signal-safe, while fork could block on a lock the
    // crashed thread holds.
    const pid_t child = _Fork();
    if (child == 0) {
        execve(g_boxProgram.c_str(), g_boxArgv.data(), environ);
        _exit(127);
    }
    if (child < 0)
        return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

void ProgramErrorHandler(int signal, siginfo_t* info, void*)
{
    // A second crash while the first is reported (another thread, or the
    // report itself) only ends the process.
    if (!g_handling.exchange(true)) {
        // The report is written and closed before the box starts, so that program can read it.
        writeReport(signal, info);
        showBox();
        // _exit skips exit handlers and static destructors, which could fail on damaged state.
        if (g_exitCode >= 0)
            _exit(g_exitCode);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Pending until we return; a fault also repeats on return.
    raise(signal);
}

} // namespace

bool CrashHandler::Install(const Options& options)
{
    g_reportPath = options.reportPath;
    g_boxProgram = options.boxProgram;
    g_exitCode = options.exitCode;
    g_logNote.clear();
    if (!options.logFolder.empty()) {
        g_logNote = "logs:";
        for (uint32_t index = 0; index < Logger::LOG_FILE_COUNT; ++index)
            g_logNote += " " + options.logFolder + "/" + CodePage::WideToUTF8(LoggerDefaults<char>::FileName(index));
        g_logNote += " (the next start keeps them in " + options.logFolder + Logger::PREVIOUS_LOG_SUFFIX +
                     ", each start after it one number on, up to " + options.logFolder + "." +
                     std::to_string(Logger::KEPT_LOG_RUNS) + ")\n";
    }
    g_boxArgumentTexts.clear();
    g_boxArgumentTexts.push_back(options.boxProgram);
    g_boxArgumentTexts.insert(g_boxArgumentTexts.end(), options.boxArguments.begin(), options.boxArguments.end());
    g_boxArgv.clear();
    // The texts are in place before a pointer is taken; growing the list afterwards could move
    // them and leave the pointers dangling.
    for (std::string& text : g_boxArgumentTexts)
        g_boxArgv.push_back(text.data());
    g_boxArgv.push_back(nullptr);

    // The first backtrace loads the unwinder, which a crashed process must
    // not have to do.
    void* frames[2];
    backtrace(frames, 2);

    // The installing thread keeps its alternate stack for the process's life.
    static AltSignalStack mainStack;

    struct sigaction action {};
    action.sa_sigaction = ProgramErrorHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    // With an empty mask only the handled signal itself is blocked, so a different fault inside
    // the handler comes back in and takes the second-crash path.
    sigemptyset(&action.sa_mask);
    const std::vector<int> handled = options.handledSignals.empty()
                                         ? std::vector<int>(std::begin(SIGNALS), std::end(SIGNALS))
                                         : std::vector<int>(options.handledSignals.begin(), options.handledSignals.end());
    for (int signal : handled) {
        // A failure leaves the handlers of the earlier signals installed.
        if (sigaction(signal, &action, nullptr) != 0) {
            ELLOG_ERROR("Cannot install the crash handler for " << signalName(signal) << ": " << std::strerror(errno));
            return false;
        }
    }
    return true;
}

AltSignalStack::AltSignalStack()
{
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0)
        return;  // keep a stack someone else set up
    m_memory = std::malloc(STACK_SIZE);
    if (m_memory == nullptr)
        return;
    stack_t mine {};
    mine.ss_sp = m_memory;
    mine.ss_size = STACK_SIZE;
    // On failure the memory goes at once, and the null pointer keeps the destructor from switching
    // off a stack that is not ours.
    if (sigaltstack(&mine, nullptr) != 0) {
        std::free(m_memory);
        m_memory = nullptr;
    }
}

AltSignalStack::~AltSignalStack()
{
    if (m_memory == nullptr)
        return;
    // Switched off before the free, or a later signal would run on released memory. sigaltstack
    // acts on the calling thread, so the object must be destroyed on the thread that created it.
    stack_t off {};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    std::free(m_memory);
}
