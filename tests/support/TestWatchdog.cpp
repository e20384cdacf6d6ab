#include "TestWatchdog.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <execinfo.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

// The sanitizer runtime symbolises a stack; a plain build prints addresses.
extern "C" void __sanitizer_print_stack_trace() __attribute__((weak));

namespace {

constexpr int MAX_FRAMES = 64;

// Written by the test thread between tests, read by the signal handler on
// the same thread: no lock, and the text always ends in a zero.
char g_watchdogTest[512] = "(before the first test)";
int g_watchdogLimit = 0;

void copyName(const char* suite, const char* name)
{
    std::size_t at = 0;
    for (const char* part : {suite, ".", name}) {
        for (; part != nullptr && *part != '\0' && at + 1 < sizeof g_watchdogTest; ++part)
            g_watchdogTest[at++] = *part;
    }
    g_watchdogTest[at] = '\0';
}

class WatchdogListener final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo& info) override { copyName(info.test_suite_name(), info.name()); }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        copyName(info.test_suite_name(), info.name());
        std::strncat(g_watchdogTest, " (ended; the program went on)", sizeof g_watchdogTest - std::strlen(g_watchdogTest) - 1);
    }
};

void say(const char* text) { [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, text, std::strlen(text)); }

void onWatchdog(int)
{
    char seconds[16];
    int at = static_cast<int>(sizeof seconds) - 1;
    seconds[at] = '\0';
    int value = g_watchdogLimit;
    do {
        seconds[--at] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && at > 0);
    say("\n*** watchdog: nine tenths of the ");
    say(seconds + at);
    say(" s time limit passed in ");
    say(g_watchdogTest);
    say("; the test thread waits here:\n");
    if (__sanitizer_print_stack_trace != nullptr) {
        __sanitizer_print_stack_trace();
    } else {
        void* frames[MAX_FRAMES];
        backtrace_symbols_fd(frames, backtrace(frames, MAX_FRAMES), STDERR_FILENO);
    }
    _exit(124);
}

} // namespace

namespace TestWatchdog {

void Arm()
{
    const char* text = std::getenv("DV_TEST_TIMEOUT");
    g_watchdogLimit = text != nullptr ? std::atoi(text) : 0;
    if (g_watchdogLimit <= 0)
        return;
    ::testing::UnitTest::GetInstance()->listeners().Append(new WatchdogListener);
    // Loads the unwinder now, not in the handler.
    void* frames[2];
    backtrace(frames, 2);

    struct sigaction action {};
    action.sa_handler = onWatchdog;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGALRM, &action, nullptr);
    // To this thread, the one that runs the tests, whatever other threads
    // the tests start.
    sigevent event {};
    event.sigev_notify = SIGEV_THREAD_ID;
    event.sigev_signo = SIGALRM;
    event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
    timer_t timer {};
    if (timer_create(CLOCK_MONOTONIC, &event, &timer) != 0)
        return;
    itimerspec when {};
    when.it_value.tv_sec = g_watchdogLimit * 9 / 10;
    when.it_value.tv_nsec = (g_watchdogLimit * 9 % 10) * 100000000L;
    timer_settime(timer, 0, &when, nullptr);
}

} // namespace TestWatchdog
