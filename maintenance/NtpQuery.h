#pragma once
// Measures how far the local clock is off from a set of NTP servers; never
// sets the clock. Takes its arguments like a program's main function:
//
//   const char* args[] = {"ntpdate", "-d", "pool-a", "pool-b"};
//   double offset = 0;
//   if (NtpQuery().Run(4, args, &offset) == 0)
//       use(offset);   // seconds, server time minus local time
//
// Options "46a:bBde:k:o:p:qst:uv", server names last. Run blocks the calling
// thread for some seconds (four samples per server, one request at most every
// 2 s by default). One object runs one query at a time; separate objects may
// run side by side. While it measures, the calling thread asks for real-time
// scheduling (never the whole process: a GUI in a real-time class can freeze
// a desktop) and gets its own back at the end.
//
// Its messages go to the standard output and error streams (or the system log
// with "-s"), not to the program's log; debug lines need "-d".

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sched.h>

#include "NtpProtocol.h"
#include "NtpServer.h"

class NtpQuery final
{
public:
    static constexpr int RESULT_OK = 0;
    static constexpr int RESULT_NO_SERVER = 1;
    static constexpr int RESULT_USAGE = 2;

    // `ntpPort` is the servers' port (and the local one in privileged mode);
    // the product keeps NTP_PORT, tests pass the port of their own server.
    explicit NtpQuery(uint16_t ntpPort = Ntp::NTP_PORT);
    ~NtpQuery();
    NtpQuery(const NtpQuery&) = delete;
    NtpQuery& operator=(const NtpQuery&) = delete;

    // 0 with *offset set; 1 when no server could be used or none qualified
    // (*offset untouched); 2 for an option error, after the usage line.
    int Run(int argc, const char* const argv[], double* offset);

    // How the calling thread's scheduling is read and set; each returns 0 or
    // an errno value, as pthread_getschedparam and pthread_setschedparam do.
    struct ThreadScheduler
    {
        std::function<int(int& policy, sched_param& param)> get;
        std::function<int(int policy, const sched_param& param)> set;
    };
    // The calling thread's own (pthread_self).
    static ThreadScheduler CallingThreadScheduler();
    // Tests see each outcome of the request through their own.
    void TEST_SetScheduler(ThreadScheduler scheduler) { m_scheduler = std::move(scheduler); }

    // Asks SCHED_FIFO at its lowest priority for the calling thread unless it
    // is real-time already, and logs the outcome: "Raised to realtime
    // priority class", the refusal a normal user meets (EPERM, at error
    // level), "Unable to raise priority: %m" or "Unexpected process priority
    // class %d". The query goes on whatever it is. RestorePriority gives back
    // what the thread had before; Run calls both.
    void RaisePriority();
    void RestorePriority();

    // The sample filter and the server choice; static so tests can feed them.
    using DebugSink = std::function<void(const std::string& line)>;
    static void FilterServer(NtpServer& server);
    // The chosen server or null. `debug` receives a line per dropped server.
    static const NtpServer* SelectServer(const std::vector<const NtpServer*>& servers, const DebugSink& debug);

private:
    struct Key
    {
        std::string digest;  // OpenSSL digest name
        std::string secret;
    };
    struct ReceiveBuffer;

    void reset();
    int parseOptions(int argc, const char* const argv[], int& firstServer);
    void usage();
    bool AddServer(const char* name);
    bool ReadKeys();
    bool InitSockets();
    bool InitTicks();
    bool takeTicks();
    void ReadPackets(const std::vector<int>& readableSockets);
    void Receive(const ReceiveBuffer& buffer);
    NtpServer* FindServer(const ReceiveBuffer& buffer);
    void Tick();
    void Transmit(NtpServer& server);
    void AddSample(NtpServer& server, int32_t delay, int64_t offset);
    bool allComplete() const;
    std::vector<uint8_t> mac(const uint8_t* packet) const;
    bool macVerifies(const uint8_t* packet, std::size_t length) const;
    void closeAll();

    static uint64_t GetSystemTime();
    // printf-style; "%m" becomes the text of errno as it was at the call.
    void Log(int priority, const char* format, ...);
    void Debug(const char* format, ...) __attribute__((format(gnu_printf, 2, 3)));

    const uint16_t m_ntpPort;
    ThreadScheduler m_scheduler;

    // Settings of the current query.
    std::string m_programName;
    int m_samples = 4;
    uint32_t m_timeoutTicks = 10;
    uint8_t m_version = 4;
    int m_family = 0;  // AF_UNSPEC
    int m_debug = 0;
    bool m_authenticate = false;
    uint32_t m_keyId = 0;
    std::string m_keyFile;
    bool m_queryOnly = false;
    bool m_unprivileged = false;
    bool m_verbose = false;
    bool m_syslog = false;

    // State of the current query.
    std::vector<std::unique_ptr<NtpServer>> m_servers;
    std::map<uint32_t, Key> m_keys;
    int m_socket4 = -1;
    int m_socket6 = -1;
    int m_timer = -1;
    uint32_t m_tickCount = 0;
    bool m_accepting = false;
    std::vector<std::unique_ptr<ReceiveBuffer>> m_freeBuffers;
    std::deque<std::unique_ptr<ReceiveBuffer>> m_fullBuffers;
    // What RaisePriority changed, for RestorePriority.
    bool m_priorityRaised = false;
    int m_savedPolicy = SCHED_OTHER;
    sched_param m_savedParam {};
};
