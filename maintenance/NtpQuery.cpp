/*
 * Measures how far the local clock is from a set of NTP servers and returns the best server's
 * offset in seconds. Run parses a command line, resolves the servers, opens sockets and a 200 ms
 * timer, then loops on the calling thread: ticks send requests, arriving packets become samples. A
 * server's eventTime is the tick of its next action, and 0 means it is finished; the loop ends
 * when all are 0. Afterwards each server's samples are reduced to one estimate and the servers are
 * compared. Options, keys, sockets and servers live in the object, so one object serves one Run at
 * a time.
 */
#include "NtpQuery.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <syslog.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

namespace {

constexpr const char* OPTIONS = "46a:bBde:k:o:p:qst:uv";
constexpr int TICKS_PER_SECOND = 5;  // one tick is 200 ms
constexpr int TICK_MS = 1000 / TICKS_PER_SECOND;
// With 200 ms ticks this waits at most about two seconds before the next request to a server.
constexpr uint32_t MAX_TIMEOUT_TICKS = 10;
// More samples than filter places could not be stored: AddSample drops the surplus, and Transmit
// would wait for a count that is not reached.
constexpr int MAX_SAMPLES = NtpServer::FILTER_PLACES;
constexpr uint32_t MAX_KEY_ID = 65535;
constexpr std::size_t HEX_KEY_THRESHOLD = 20;  // longer keys are hexadecimal
constexpr std::size_t MAX_HEX_KEY_DIGITS = 40;
constexpr std::size_t KEY_ID_SIZE = 4;
// The system folder's key file; expanded from the environment at every query.
constexpr const char* KEYFILE = "%windir%/ntp.keys";
constexpr std::size_t MAX_KEY_FILE_CHARS = 260;
constexpr const char* BANNER = "ntpdate: NTPv4 query client; it measures the offset and never sets the clock";
constexpr const char* MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Closes a descriptor when it is open and marks it closed.
void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

bool parseDouble(const char* text, double& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // strtod sets errno on overflow but does not clear it, so an old value would look like a
    // failure. The text must be used up to its end, so "1.5x" is refused, and isfinite shuts out
    // "inf" and "nan", which strtod reads without error.
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value);
}

bool parseLong(const char* text, long& value)
{
    if (text == nullptr || *text == '\0')
        return false;
    char* end = nullptr;
    // As in parseDouble, errno is cleared first and the whole text must be a number. On overflow
    // the value holds LONG_MAX or LONG_MIN although the result is false, so a caller must not use
    // it then.
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

std::string addressText(const sockaddr* address, socklen_t length)
{
    char host[NI_MAXHOST] = {};
    // The numeric form avoids a reverse name lookup, which could block in the middle of the
    // exchange.
    if (::getnameinfo(address, length, host, sizeof(host), nullptr, 0, NI_NUMERICHOST) != 0)
        return "?";
    return host;
}

uint16_t portOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// Same family and host address; ports are compared apart.
bool sameHost(const sockaddr_storage& a, const sockaddr_storage& b)
{
    if (a.ss_family != b.ss_family)
        return false;
    if (a.ss_family == AF_INET)
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    if (a.ss_family == AF_INET6)
        return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                           &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
    return false;
}

bool isMulticast(const sockaddr* address)
{
    // IN_MULTICAST tests the value in host byte order, while the socket address holds it in
    // network order.
    if (address->sa_family == AF_INET)
        return IN_MULTICAST(ntohl(reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr));
    if (address->sa_family == AF_INET6)
        return IN6_IS_ADDR_MULTICAST(&reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return false;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Callers pass differences of two 32-bit short-form values widened to 64 bits. These stay below
// 2^32 in size, so the negation cannot overflow.
int64_t absolute(int64_t value) { return value < 0 ? -value : value; }

// "%windir%" names the system folder; Linux sets no such variable, and its
// system folder for configuration is /etc, where ntp keeps its keys too.
const char* environmentValue(const std::string& name)
{
    const char* value = std::getenv(name.c_str());
    // A windir that is set in the environment still wins; the fallback applies to this one name
    // only.
    if (value == nullptr && name == "windir")
        return "/etc";
    return value;
}

// Each %NAME% becomes the variable's value; a name that is not set, or a lone
// "%", stays as written. False, with errno ENAMETOOLONG, when the result is
// longer than `capacity` characters.
bool expandEnvironment(const std::string& text, std::size_t capacity, std::string& out)
{
    std::string result;
    std::size_t i = 0;
    while (i < text.size()) {
        // A "%" counts as the start of a name only when another one follows. With windir unset,
        // "%windir%/ntp.keys" becomes "/etc/ntp.keys", whereas "50%" has no closing sign and is
        // copied character by character.
        const std::size_t close = text[i] == '%' ? text.find('%', i + 1) : std::string::npos;
        if (close == std::string::npos) {
            result += text[i++];
            continue;
        }
        const char* value = environmentValue(text.substr(i + 1, close - i - 1));
        result += value != nullptr ? std::string(value) : text.substr(i, close - i + 1);
        i = close + 1;
    }
    // The output is assigned only on success, so after a failure the caller's string keeps its
    // earlier text.
    if (result.size() > capacity) {
        errno = ENAMETOOLONG;
        return false;
    }
    out = result;
    return true;
}

} // namespace

// One datagram with its sender and arrival time. Buffers move by unique_ptr between m_freeBuffers
// and m_fullBuffers, so a buffer is owned by one list or by the function handling it, and packets
// are not copied on the way.
struct NtpQuery::ReceiveBuffer
{
    uint8_t data[Ntp::MAX_PACKET_SIZE] = {};
    std::size_t length = 0;
    sockaddr_storage source {};
    socklen_t sourceLength = 0;
    uint64_t receiveTime = 0;
};

NtpQuery::NtpQuery(uint16_t ntpPort) : m_ntpPort(ntpPort), m_scheduler(CallingThreadScheduler()) {}

// Both functions ask for pthread_self when they are called, so they act on the thread that runs
// the query, not on the one that built the object. They return an error number instead of setting
// errno, which is why callers copy it into errno before logging with %m.
NtpQuery::ThreadScheduler NtpQuery::CallingThreadScheduler()
{
    return ThreadScheduler{
        [](int& policy, sched_param& param) { return ::pthread_getschedparam(::pthread_self(), &policy, &param); },
        [](int policy, const sched_param& param) { return ::pthread_setschedparam(::pthread_self(), policy, &param); },
    };
}

void NtpQuery::RaisePriority()
{
    int policy = SCHED_OTHER;
    sched_param param {};
    // A thread that is already realtime is left alone. m_priorityRaised stays unset, so
    // RestorePriority will not touch the thread's own policy either.
    if (m_scheduler.get(policy, param) == 0 && (policy == SCHED_FIFO || policy == SCHED_RR))
        return;
    sched_param realtime {};
    // The lowest realtime priority is enough to run ahead of normal threads, which shortens the
    // gap between a packet's arrival and its time stamp.
    realtime.sched_priority = ::sched_get_priority_min(SCHED_FIFO);
    const int refused = m_scheduler.set(SCHED_FIFO, realtime);
    if (refused == EPERM) {
        Log(LOG_ERR, "Not raised to realtime priority class, realtime requires the CAP_SYS_NICE capability or an "
                     "RLIMIT_RTPRIO limit above 0 (rtprio in /etc/security/limits.conf).");
        return;
    }
    if (refused != 0) {
        errno = refused;
        Log(LOG_ERR, "Unable to raise priority: %m");
        return;
    }
    // The old policy is recorded as soon as the change succeeded, before the check below, so it is
    // restored even if the check reports something unexpected.
    m_priorityRaised = true;
    m_savedPolicy = policy;
    m_savedParam = param;
    int obtained = SCHED_OTHER;
    sched_param now {};
    if (m_scheduler.get(obtained, now) == 0 && obtained == SCHED_FIFO)
        Log(LOG_INFO, "Raised to realtime priority class");
    else
        Log(LOG_ERR, "Unexpected process priority class %d", obtained);
}

void NtpQuery::RestorePriority()
{
    if (!m_priorityRaised)
        return;
    // Clearing the flag first makes a second call do nothing, even when the restore itself fails.
    m_priorityRaised = false;
    if (const int failed = m_scheduler.set(m_savedPolicy, m_savedParam); failed != 0) {
        errno = failed;
        Log(LOG_ERR, "Unable to restore priority: %m");
    }
}

NtpQuery::~NtpQuery() { closeAll(); }

int NtpQuery::Run(int argc, const char* const argv[], double* offset)
{
    // Everything from an earlier Run must go first: option defaults, servers, keys and the tick
    // count would otherwise leak into this one.
    reset();
    m_programName = (argc > 0 && argv[0] != nullptr) ? argv[0] : "ntpdate";
    // A failure is logged but does not end the run, because the key file is opened only when -a
    // asks for authentication. m_keyFile then keeps the unexpanded text set by reset.
    if (!expandEnvironment(KEYFILE, MAX_KEY_FILE_CHARS, m_keyFile))
        Log(LOG_ERR, "ExpandEnvironmentStrings(KEYFILE) failed: %m");

    // Without IPv6 on this machine only IPv4 is asked for.
    const int probe6 = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const bool haveIPv6 = probe6 >= 0;
    if (probe6 >= 0)
        ::close(probe6);
    m_family = haveIPv6 ? AF_UNSPEC : AF_INET;

    int firstServer = argc;
    if (parseOptions(argc, argv, firstServer) != 0)
        return RESULT_USAGE;
    if (m_debug > 0 || m_verbose)
        Log(LOG_NOTICE, "%s", BANNER);

    for (int i = firstServer; i < argc; ++i) {
        // An unknown host is skipped inside AddServer; false comes back only when name resolution
        // itself is unusable, and then asking for the remaining names is pointless.
        if (argv[i] != nullptr && !AddServer(argv[i]))
            return RESULT_NO_SERVER;
    }
    if (m_servers.empty()) {
        Log(LOG_ERR, "no servers can be used, exiting");
        return RESULT_NO_SERVER;
    }
    if (m_authenticate && !ReadKeys())
        return RESULT_NO_SERVER;
    // Either call can fail with some descriptors already open, so closeAll cleans up for both.
    if (!InitSockets() || !InitTicks()) {
        closeAll();
        return RESULT_NO_SERVER;
    }
    // One buffer per server plus two spares. If they run out, ReadPackets discards packets instead
    // of allocating more.
    for (std::size_t i = 0; i < m_servers.size() + 2; ++i)
        m_freeBuffers.push_back(std::make_unique<ReceiveBuffer>());
    RaisePriority();
    // ReadPackets throws packets away until this is set, so it must come before the loop;
    // otherwise every request would appear unanswered.
    m_accepting = true;

    while (!allComplete()) {
        const bool tick = takeTicks();
        // Waiting makes sense only when there is nothing to do. The timer is among the polled
        // descriptors, so a tick ends the wait, and the timeout is a second bound of one tick.
        if (!tick && m_fullBuffers.empty()) {
            std::vector<pollfd> fds;
            for (int fd : {m_socket4, m_socket6})
                if (fd >= 0)
                    fds.push_back(pollfd{fd, POLLIN, 0});
            fds.push_back(pollfd{m_timer, POLLIN, 0});
            const int ready = ::poll(fds.data(), fds.size(), TICK_MS);
            if (ready < 0) {
                if (errno != EINTR) {
                    Log(LOG_ERR, "select() error: %m");
                    // The pause keeps a lasting poll error from turning the loop into a busy spin.
                    // EINTR needs none, as the next round simply polls again.
                    std::this_thread::sleep_for(std::chrono::milliseconds(TICK_MS));
                }
            } else if (ready > 0) {
                std::vector<int> readable;
                // The timer is left out here because its expiry is consumed by takeTicks at the
                // top of the next round.
                for (const pollfd& p : fds)
                    if (p.fd != m_timer && (p.revents & POLLIN) != 0)
                        readable.push_back(p.fd);
                if (!readable.empty())
                    ReadPackets(readable);
            }
        }
        while (!m_fullBuffers.empty()) {
            // The buffer is taken off the queue while Receive works on it and goes back to the
            // free list afterwards, which keeps the pool at its original size.
            std::unique_ptr<ReceiveBuffer> buffer = std::move(m_fullBuffers.front());
            m_fullBuffers.pop_front();
            Receive(*buffer);
            m_freeBuffers.push_back(std::move(buffer));
        }
        // Packets are handled before the tick. A reply that came in just before its deadline is
        // thus counted before Transmit can record the request as unanswered.
        if (tick)
            Tick();
    }
    // The time-critical part ends here; filtering and selection work on stored samples and need
    // neither realtime priority nor sockets.
    RestorePriority();
    closeAll();

    std::vector<const NtpServer*> servers;
    for (const std::unique_ptr<NtpServer>& server : m_servers) {
        // SelectServer reads only the filtered values, so every server has to be filtered before
        // the comparison starts.
        FilterServer(*server);
        servers.push_back(server.get());
    }
    const NtpServer* chosen = SelectServer(servers, [this](const std::string& line) { Debug("%s\n", line.c_str()); });
    if (chosen == nullptr)
        return RESULT_NO_SERVER;
    *offset = Ntp::ToSeconds(chosen->filteredOffset);
    // The chosen pointer refers into m_servers, so the list may be emptied only after the offset
    // has been read. The caller's offset is written on this successful path alone.
    m_servers.clear();
    return RESULT_OK;
}

// Puts options and state back to their defaults: four samples, the longest timeout, version 4,
// either address family, messages to the console. Sockets left from an earlier run are closed
// before the rest is cleared.
void NtpQuery::reset()
{
    closeAll();
    m_programName.clear();
    m_samples = 4;
    m_timeoutTicks = MAX_TIMEOUT_TICKS;
    m_version = 4;
    m_family = AF_UNSPEC;
    m_debug = 0;
    m_authenticate = false;
    m_keyId = 0;
    m_keyFile = KEYFILE;
    m_queryOnly = false;
    m_unprivileged = false;
    m_verbose = false;
    m_syslog = false;
    m_servers.clear();
    m_keys.clear();
    m_tickCount = 0;
    m_accepting = false;
}

// May be called repeatedly: closeFd marks each descriptor as closed, and emptying the buffer lists
// again does nothing. The servers are kept, because Run evaluates them after the sockets are gone.
void NtpQuery::closeAll()
{
    closeFd(m_socket4);
    closeFd(m_socket6);
    closeFd(m_timer);
    m_freeBuffers.clear();
    m_fullBuffers.clear();
    m_accepting = false;
}

// Parses in the style of getopt: flags may be bundled, and a value may be attached or be the next
// argument, so "-qp4" and "-q -p 4" mean the same. Errors are collected, so several can be
// reported before the usage text appears once at the end. firstServer receives the index of the
// first argument that is not an option.
int NtpQuery::parseOptions(int argc, const char* const argv[], int& firstServer)
{
    const char* program = m_programName.c_str();
    bool error = false;
    int i = 1;
    while (i < argc) {
        const char* arg = argv[i];
        // A lone "-" counts as a server name, not as an option, and ends the options as any other
        // name does.
        if (arg == nullptr || arg[0] != '-' || arg[1] == '\0')
            break;
        ++i;
        if (std::strcmp(arg, "--") == 0)
            break;
        for (const char* p = arg + 1; *p != '\0'; ++p) {
            const char option = *p;
            // The colon has to be refused by hand: it is part of OPTIONS as the marker for "takes
            // a value", so strchr would find it.
            const char* spec = option == ':' ? nullptr : std::strchr(OPTIONS, option);
            if (spec == nullptr) {
                std::fprintf(stderr, "%s: illegal option -- %c\n", program, option);
                error = true;
                continue;
            }
            const char* value = nullptr;
            if (spec[1] == ':') {
                if (p[1] != '\0') {
                    value = p + 1;
                } else if (i < argc && argv[i] != nullptr) {
                    // Advancing i consumes the next argument as the value, so it is not read again
                    // as an option or a server.
                    value = argv[i++];
                } else {
                    std::fprintf(stderr, "%s: option requires an argument -- %c\n", program, option);
                    error = true;
                    break;
                }
            }
            long number = 0;
            double real = 0;
            switch (option) {
            case '4':
                m_family = AF_INET;
                break;
            case '6':
                m_family = AF_INET6;
                break;
            case 'a':
                if (!parseLong(value, number) || number < 1 || number > static_cast<long>(MAX_KEY_ID)) {
                    std::fprintf(stderr, "%s: encryption key number %s is unlikely\n", program, value);
                    error = true;
                } else {
                    m_keyId = static_cast<uint32_t>(number);
                    m_authenticate = true;
                }
                break;
            case 'b':
            case 'B':
                break;
            case 'd':
                ++m_debug;
                break;
            case 'e':
                // Accepted for compatibility; requests are stamped when sent.
                if (!parseDouble(value, real) || real < 0 || real >= 1) {
                    std::fprintf(stderr, "%s: encryption delay %s is unlikely\n", program, value);
                    error = true;
                }
                break;
            case 'k':
                // A name given with -k is used as written; environment names are expanded only in
                // the built-in default.
                m_keyFile = value;
                break;
            case 'o':
                if (!parseLong(value, number) || number < 1 || number > 4) {
                    std::fprintf(stderr, "%s: version %s is unlikely\n", program, value);
                    error = true;
                } else {
                    m_version = static_cast<uint8_t>(number);
                }
                break;
            case 'p':
                // A text that is no number becomes 0, so it fails the range test and the message
                // has a defined number to print.
                if (!parseLong(value, number))
                    number = 0;
                if (number < 1 || number > MAX_SAMPLES) {
                    std::fprintf(stderr, "%s: number of samples (%ld) is invalid\n", program, number);
                    error = true;
                } else {
                    m_samples = static_cast<int>(number);
                }
                break;
            case 'q':
                m_queryOnly = true;
                break;
            case 's':
                m_syslog = true;
                break;
            case 't':
                if (!parseDouble(value, real) || real < 0) {
                    std::fprintf(stderr, "%s: timeout %s is undecodeable\n", program, value);
                    error = true;
                } else {
                    // Clamping the seconds first keeps the product small enough for lround and the
                    // cast; the second limit then applies in ticks. "-t 1" gives 5 ticks, "-t 3"
                    // gives 15 and is cut to 10, and "-t 0.05" rounds to 0, which makes the next
                    // request due on the following tick.
                    const double ticks = std::min(real, static_cast<double>(MAX_TIMEOUT_TICKS)) * TICKS_PER_SECOND;
                    m_timeoutTicks = std::min(static_cast<uint32_t>(std::lround(ticks)), MAX_TIMEOUT_TICKS);
                }
                break;
            case 'u':
                m_unprivileged = true;
                break;
            case 'v':
                m_verbose = true;
                break;
            default:
                break;
            }
            if (value != nullptr)
                break;  // the rest of this argument was the value
        }
    }
    firstServer = i;
    if (error) {
        usage();
        return RESULT_USAGE;
    }
    return 0;
}

void NtpQuery::usage()
{
    std::fprintf(stderr,
                 "usage: %s [-46bBdqsuv] [-a key#] [-e delay] [-k file] [-p samples] [-o version#] [-t timeo] "
                 "server ...\n",
                 m_programName.c_str());
}

// Adds an entry for each address of the name that this machine can reach, so one name may yield
// several servers. It returns false only when the resolver is unusable; a name that cannot be
// found is reported and skipped with true.
bool NtpQuery::AddServer(const char* name)
{
    addrinfo hints {};
    hints.ai_family = m_family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_NUMERICSERV;
    const std::string port = std::to_string(m_ntpPort);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(name, port.c_str(), &hints, &found);
    // These two codes speak of the resolver, not of this name, so the whole run is given up.
    if (rc == EAI_AGAIN || rc == EAI_FAIL) {
        Log(LOG_ERR, "name server cannot be used: %s (%d)", ::gai_strerror(rc), rc);
        return false;
    }
    if (rc != 0) {
        std::fprintf(stderr, "Error resolving %s: %s (%d)\n", name, ::gai_strerror(rc), rc);
        Log(LOG_ERR, "Can't find host %s: %s (%d)", name, ::gai_strerror(rc), rc);
        return true;
    }
    for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
        // The address is copied into a sockaddr_storage below; a longer one would run past its
        // end.
        if (ai->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        // Only addresses this machine can send to.
        const int probe = ::socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (probe < 0)
            continue;
        // Connecting a UDP socket sends nothing. It only makes the kernel look for a route, so an
        // IPv6 address fails here on a machine without an IPv6 route.
        const bool reachable = ::connect(probe, ai->ai_addr, ai->ai_addrlen) == 0;
        ::close(probe);
        if (!reachable)
            continue;
        auto server = std::make_unique<NtpServer>();
        std::memcpy(&server->address, ai->ai_addr, ai->ai_addrlen);
        server->addressLength = static_cast<socklen_t>(ai->ai_addrlen);
        server->addressText = addressText(ai->ai_addr, server->addressLength);
        server->multicast = isMulticast(ai->ai_addr);
        // The first requests go out one tick apart.
        server->eventTime = static_cast<uint32_t>(m_servers.size() + 1);
        m_servers.push_back(std::move(server));
    }
    ::freeaddrinfo(found);
    return true;
}

// Loads every usable line of the form "id type key" and succeeds only if the key chosen with -a is
// among them. Bad lines are logged and skipped, so a fault in another key does not stop the query.
bool NtpQuery::ReadKeys()
{
    std::ifstream in(m_keyFile);
    if (!in) {
        Log(LOG_ERR, "no key file <%s>, exiting", m_keyFile.c_str());
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        // When there is no "#", find returns npos and substr keeps the whole line. A "#" inside a
        // key also starts a comment, so such a key is cut there.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::string idText, type, secret;
        if (!(fields >> idText))
            continue;
        long id = 0;
        // The extraction comes first in the test, so a line with fewer than three fields is
        // refused before its id is looked at.
        if (!(fields >> type >> secret) || !parseLong(idText.c_str(), id) || id < 1 ||
            id > static_cast<long>(MAX_KEY_ID)) {
            Log(LOG_ERR, "%s, line %d: not a key (id 1-%u, digest type, key)", m_keyFile.c_str(), lineNumber,
                MAX_KEY_ID);
            continue;
        }
        const std::string digest = (type == "M" || type == "m") ? "MD5" : type;
        if (EVP_get_digestbyname(digest.c_str()) == nullptr) {
            Log(LOG_ERR, "%s, line %d: digest type %s unknown", m_keyFile.c_str(), lineNumber, type.c_str());
            continue;
        }
        // Up to 20 characters are the key itself; anything longer must be hexadecimal. 40 digits
        // become 20 bytes, while 21 digits are refused as an odd number and 42 as too many.
        if (secret.size() > HEX_KEY_THRESHOLD) {
            std::string bytes;
            bool valid = secret.size() <= MAX_HEX_KEY_DIGITS && secret.size() % 2 == 0;
            for (std::size_t i = 0; valid && i < secret.size(); i += 2) {
                const int high = hexDigit(secret[i]);
                const int low = hexDigit(secret[i + 1]);
                // An invalid digit makes the loop stop after this round. The byte pushed below is
                // then meaningless, but the line is dropped before it is used.
                valid = high >= 0 && low >= 0;
                bytes.push_back(static_cast<char>(high * 16 + low));
            }
            if (!valid) {
                Log(LOG_ERR, "%s, line %d: key %ld is not up to %zu hexadecimal digits", m_keyFile.c_str(),
                    lineNumber, id, MAX_HEX_KEY_DIGITS);
                continue;
            }
            secret = bytes;
        }
        // A later line with the same id replaces the earlier one.
        m_keys[static_cast<uint32_t>(id)] = Key{digest, secret};
    }
    if (m_keys.find(m_keyId) == m_keys.end()) {
        Log(LOG_ERR, "authentication key %lu unknown", static_cast<unsigned long>(m_keyId));
        return false;
    }
    return true;
}

// Opens at most one non-blocking UDP socket per address family. On failure, sockets opened so far
// stay in their members, and Run closes them through closeAll.
bool NtpQuery::InitSockets()
{
    // With -d, -q or -u the query is sent from a port the system picks, so it can run beside an
    // NTP daemon and needs no right to bind a low port.
    const bool privileged = m_debug == 0 && !m_queryOnly && !m_unprivileged;
    if (privileged) {
        // Another NTP program on this machine owns the port.
        const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (probe >= 0) {
            sockaddr_in loopback {};
            loopback.sin_family = AF_INET;
            loopback.sin_port = htons(m_ntpPort);
            loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            // The probe is bound without SO_REUSEADDR, so a program holding the port makes it
            // fail. Only EADDRINUSE counts here; other errors, such as a missing permission,
            // surface at the real bind below.
            const bool inUse =
                ::bind(probe, reinterpret_cast<const sockaddr*>(&loopback), sizeof(loopback)) != 0 && errno == EADDRINUSE;
            ::close(probe);
            if (inUse) {
                Log(LOG_ERR, "the NTP socket is in use, exiting");
                return false;
            }
        }
    }

    addrinfo hints {};
    hints.ai_family = m_family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    // Port 0 asks the system for a free port.
    const std::string port = std::to_string(privileged ? m_ntpPort : 0);
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(nullptr, port.c_str(), &hints, &found);
    if (rc != 0) {
        Log(LOG_ERR, "getaddrinfo() failed: %s", ::gai_strerror(rc));
        return false;
    }
    bool ok = true;
    for (const addrinfo* ai = found; ok && ai != nullptr; ai = ai->ai_next) {
        // The slot pointer picks the member for the address's family, so the code below serves
        // both. Other families give a null pointer and are passed over.
        int* slot = ai->ai_family == AF_INET ? &m_socket4 : ai->ai_family == AF_INET6 ? &m_socket6 : nullptr;
        if (slot == nullptr || *slot >= 0)
            continue;  // one socket per family
        *slot = ::socket(ai->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        const int on = 1;
        if (*slot < 0) {
            Log(LOG_ERR, "socket() failed: %m");
            ok = false;
        } else if (::setsockopt(*slot, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) != 0) {
            Log(LOG_ERR, "setsockopt() SO_REUSEADDR failed: %m");
            ok = false;
        } else if (ai->ai_family == AF_INET6 && ::setsockopt(*slot, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on)) != 0) {
            // Without it the IPv6 socket would also claim the IPv4 port.
            Log(LOG_ERR, "setsockopt() IPV6_V6ONLY failed: %m");
            ok = false;
        } else if (::bind(*slot, ai->ai_addr, ai->ai_addrlen) != 0) {
            Log(LOG_ERR, "bind() fails: %m");
            ok = false;
        } else if (int nonBlocking = 1; ::ioctl(*slot, FIONBIO, &nonBlocking) != 0) {
            Log(LOG_ERR, "ioctlsocket(FIONBIO) fails: %m");
            ok = false;
        }
    }
    ::freeaddrinfo(found);
    return ok;
}

// The tick source keeps the texts of the timer calls it stands for: the
// resolution query, then the periodic event.
bool NtpQuery::InitTicks()
{
    timespec resolution {};
    if (::clock_getres(CLOCK_MONOTONIC, &resolution) != 0) {
        Log(LOG_ERR, "timeGetDevCaps failed: %m");
        return false;
    }
    // The timer must be non-blocking: takeTicks reads it on every round of the loop and would
    // otherwise hang there until the next tick. The monotonic clock keeps the ticks even when the
    // system time is changed during the query.
    m_timer = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_timer < 0) {
        Log(LOG_ERR, "timeSetEvent failed: %m");
        return false;
    }
    itimerspec period {};
    period.it_interval.tv_nsec = static_cast<long>(TICK_MS) * 1000000L;
    // The first expiry has to be set too, since a zero it_value would leave the timer disarmed.
    period.it_value = period.it_interval;
    if (::timerfd_settime(m_timer, 0, &period, nullptr) != 0) {
        Log(LOG_ERR, "timeSetEvent failed: %m");
        return false;
    }
    return true;
}

// Several pending ticks count as one.
bool NtpQuery::takeTicks()
{
    // The read returns the expirations since the last one and resets them, or fails at once when
    // there are none. After a delay of three periods the count is 3, yet the result is a single
    // tick, so requests are not sent in a burst to catch up.
    uint64_t expirations = 0;
    return ::read(m_timer, &expirations, sizeof(expirations)) == static_cast<ssize_t>(sizeof(expirations)) &&
           expirations > 0;
}

// Reads one packet from each readable socket. Whatever is left in a socket makes the next poll
// return at once, so nothing is lost by not draining it here.
void NtpQuery::ReadPackets(const std::vector<int>& readableSockets)
{
    for (int fd : readableSockets) {
        // Stamped before any other work, because time spent between arrival and this line goes
        // straight into the measured offset and delay.
        const uint64_t arrival = GetSystemTime();
        // Without a free buffer the packet must still be taken off the socket, or poll would keep
        // reporting it and the loop would spin.
        if (m_freeBuffers.empty()) {
            uint8_t scratch[Ntp::MAX_PACKET_SIZE];
            (void)::recv(fd, scratch, sizeof(scratch), 0);
            continue;
        }
        std::unique_ptr<ReceiveBuffer> buffer = std::move(m_freeBuffers.back());
        m_freeBuffers.pop_back();
        // recvfrom overwrites this with the real length, so it has to be set to the full size
        // again for each reuse.
        buffer->sourceLength = sizeof(buffer->source);
        const ssize_t received = ::recvfrom(fd, buffer->data, sizeof(buffer->data), 0,
                                            reinterpret_cast<sockaddr*>(&buffer->source), &buffer->sourceLength);
        if (received < 0 || !m_accepting) {
            m_freeBuffers.push_back(std::move(buffer));
            continue;
        }
        buffer->length = static_cast<std::size_t>(received);
        buffer->receiveTime = arrival;
        m_fullBuffers.push_back(std::move(buffer));
    }
}

// Turns one packet into a sample for the server it came from. The checks run from cheap to
// specific, and a packet that fails one is dropped without changing the server. Once the origin
// time matches, the reply counts, and each path from there decides when the server is due next.
void NtpQuery::Receive(const ReceiveBuffer& buffer)
{
    Ntp::Header header;
    if (!Ntp::DecodeHeader(buffer.data, buffer.length, header)) {
        Debug("receive: packet length %d\n", static_cast<int>(buffer.length));
        return;
    }
    if (header.version == 0 || header.version > 4)
        return;
    if ((header.mode != Ntp::MODE_SERVER && header.mode != Ntp::MODE_SYMMETRIC_PASSIVE) ||
        header.stratum >= Ntp::STRATUM_UNSPECIFIED) {
        Debug("receive: mode %d stratum %d\n", header.mode, header.stratum);
        return;
    }
    NtpServer* server = FindServer(buffer);
    if (server == nullptr)
        return;
    // A server copies our transmit time into its reply. Comparing all 64 bits ties the packet to
    // the latest request, so late answers to earlier requests and unsolicited packets are dropped.
    if (header.originTime != server->transmitTime) {
        Debug("receive: pkt.org and peer.xmt differ\n");
        return;
    }
    // A history of eight replies, newest in the lowest bit, where a 1 marks a failed check. One
    // failure stays visible through the next seven replies, and SelectServer drops a server while
    // any bit is set.
    server->trust = static_cast<uint8_t>(server->trust << 1);
    if (m_authenticate && !macVerifies(buffer.data, buffer.length))
        server->trust |= 1;

    if (header.leap == Ntp::LEAP_NOT_IN_SYNC && header.stratum == 0 && header.referenceId == Ntp::KISS_RATE) {
        Log(LOG_INFO, "%s rate limit response from server.", server->addressText.c_str());
        // The server asks for fewer requests, so it is marked finished and its remaining samples
        // are not fetched.
        server->eventTime = 0;
        return;
    }

    server->leap = header.leap;
    // Stratum 0 on the wire means unspecified. Mapping it to 16 makes SelectServer drop the
    // server; left at 0 it would rank ahead of all others.
    server->stratum = header.stratum == 0 ? Ntp::STRATUM_UNSPECIFIED : header.stratum;
    server->precision = header.precision;
    server->rootDelay = header.rootDelay;
    server->rootDispersion = header.rootDispersion;
    server->referenceId = header.referenceId;
    server->referenceTime = header.referenceTime;
    // The field keeps the server's own transmit time, not ours. SelectServer compares it with the
    // reference time to see how long ago the server was last set.
    server->originTime = header.transmitTime;

    // A reply does not hurry the next request: the full interval passes first. The lower bound of
    // 1 matters only if the sum wraps to 0, which would mean finished.
    const uint32_t next = std::max<uint32_t>(1, m_tickCount + m_timeoutTicks);
    // Times that are missing or run backwards cannot give an offset. No sample is stored, so the
    // next Transmit finds the request without one and records it as empty.
    if (header.receiveTime == 0 || header.receiveTime > header.transmitTime) {
        server->eventTime = next;
        return;
    }
    // Differences of time stamps wrap as the protocol intends (eras of 2^32 s).
    const int64_t t21 = static_cast<int64_t>(header.receiveTime - header.originTime);
    const int64_t t34 = static_cast<int64_t>(header.transmitTime - buffer.receiveTime);
    // Each half is shifted before adding, since the sum of two 64-bit differences could overflow.
    // Example in seconds: sent at 100, received and answered at 111, back at 102. Then t21 = 11
    // and t34 = 9, which gives an offset of 10 and a round trip of 2.
    const int64_t offset = (t21 >> 1) + (t34 >> 1);
    int64_t roundTrip = 0;
    // An overflow is clamped towards the sign of t21, because the two operands then have opposite
    // signs and t21 gives the direction.
    if (__builtin_sub_overflow(t21, t34, &roundTrip))
        roundTrip = t21 < 0 ? INT64_MIN : INT64_MAX;
    // The server's precision and a fixed allowance are added to the round trip. For 0.05 s and
    // precision -20 this is 3276 + 0 + 1679 = 4955. The sum is formed in 64 bits, so a saturated
    // round trip cannot overflow it.
    const int64_t delay = static_cast<int64_t>(Ntp::ToShortForm(roundTrip)) +
                          Ntp::PrecisionToShortForm(server->precision) + Ntp::MAX_SKEW;
    // A delay of 0 marks an empty sample throughout the filter. Raising real delays to at least
    // MIN_DELAY keeps the two apart.
    if (delay <= 0)
        AddSample(*server, 0, 0);
    else
        AddSample(*server, static_cast<int32_t>(std::clamp<int64_t>(delay, Ntp::MIN_DELAY, INT32_MAX)), offset);
    server->eventTime = next;
}

// Finds the server a packet came from; the source port must be the NTP port as well. For an
// unknown sender that may be answering a multicast request it adds a server and still returns
// null, because that first reply only reveals the address and is not used as a sample.
NtpServer* NtpQuery::FindServer(const ReceiveBuffer& buffer)
{
    const bool fromNtpPort = portOf(buffer.source) == m_ntpPort;
    for (const std::unique_ptr<NtpServer>& server : m_servers)
        if (fromNtpPort && sameHost(server->address, buffer.source))
            return server.get();
    if (fromNtpPort && buffer.sourceLength <= sizeof(sockaddr_storage)) {
        // A server answering a multicast request becomes a server of its own.
        for (std::size_t i = 0; i < m_servers.size(); ++i) {
            NtpServer& group = *m_servers[i];
            if (!group.multicast || group.eventTime == 0 || group.address.ss_family != buffer.source.ss_family)
                continue;
            auto server = std::make_unique<NtpServer>();
            server->address = buffer.source;
            server->addressLength = buffer.sourceLength;
            server->addressText = addressText(reinterpret_cast<const sockaddr*>(&buffer.source), buffer.sourceLength);
            NtpServer& added = *server;
            // The vector may move its pointers here, but the server objects stay where they are,
            // so the reference stays valid.
            m_servers.push_back(std::move(server));
            Transmit(added);
            // Once one member has answered, the group is finished and the new server is queried
            // directly in its place.
            m_servers[i]->eventTime = 0;
            return nullptr;
        }
    }
    Debug("receive: server not found\n");
    return nullptr;
}

// Advances the clock that eventTime is measured against and serves each server that is due. The
// comparison uses <=, so a server whose tick has already passed is still served.
void NtpQuery::Tick()
{
    ++m_tickCount;
    for (std::size_t i = 0; i < m_servers.size(); ++i) {
        NtpServer& server = *m_servers[i];
        if (server.eventTime != 0 && server.eventTime <= m_tickCount)
            Transmit(server);
    }
}

// Does a server's next step: it closes the previous request if that brought no sample, then either
// finishes the server or sends another request. Each due server passes through here, so this is
// where a server that stays silent comes to its end.
void NtpQuery::Transmit(NtpServer& server)
{
    // An empty sample counts like a real one. A server that is silent throughout therefore ends
    // after m_samples requests instead of keeping the loop alive.
    if (server.sampleCount < server.transmitCount)
        AddSample(server, 0, 0);  // the last request went unanswered
    if (server.sampleCount >= m_samples) {
        server.eventTime = 0;
        return;
    }
    Ntp::Header header;
    // The request describes a client that is not synchronised itself and claims one second each of
    // root delay and dispersion.
    header.leap = Ntp::LEAP_NOT_IN_SYNC;
    header.version = m_version;
    header.mode = Ntp::MODE_CLIENT;
    header.poll = 3;
    header.precision = -6;
    header.rootDelay = Ntp::FP_SECOND;
    header.rootDispersion = Ntp::FP_SECOND;
    header.transmitTime = GetSystemTime();
    // Receive compares the reply's origin time with this value, so it must be exactly the one
    // placed in the packet.
    server.transmitTime = header.transmitTime;

    // Sized for the largest digest OpenSSL can produce, so the copy below fits whichever type the
    // key file names.
    uint8_t packet[Ntp::HEADER_SIZE + KEY_ID_SIZE + EVP_MAX_MD_SIZE] = {};
    Ntp::EncodeHeader(header, packet);
    std::size_t length = Ntp::HEADER_SIZE;
    if (m_authenticate) {
        // The header has to be fully encoded by now, since the digest covers its bytes. An MD5 key
        // gives 4 + 16 bytes and a packet of 68.
        const std::vector<uint8_t> code = mac(packet);
        std::copy(code.begin(), code.end(), packet + length);
        length += code.size();
    }
    // A missing socket or a failed send does not stop the server: transmitCount still rises, and
    // the request later turns into an empty sample.
    const int fd = server.address.ss_family == AF_INET ? m_socket4 : m_socket6;
    if (fd < 0) {
        Log(LOG_ERR, "cannot find family compatible socket to send ntp packet");
    } else if (::sendto(fd, packet, length, 0, reinterpret_cast<const sockaddr*>(&server.address),
                        server.addressLength) < 0 &&
               errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOBUFS) {
        Log(LOG_ERR, "sendto(%s): %m", server.addressText.c_str());
    }
    server.eventTime = std::max<uint32_t>(1, m_tickCount + m_timeoutTicks);
    ++server.transmitCount;
}

// Stores a sample in the next free place and ignores it when the filter is full. The offset is
// kept twice: in full precision for the final result, and in the short form for comparing servers.
void NtpQuery::AddSample(NtpServer& server, int32_t delay, int64_t offset)
{
    if (server.sampleCount >= NtpServer::FILTER_PLACES)
        return;
    NtpSample& sample = server.filter[server.sampleCount++];
    sample.delay = delay;
    sample.offset = offset;
    sample.shortOffset = Ntp::ToShortForm(offset);
}

bool NtpQuery::allComplete() const
{
    return std::all_of(m_servers.begin(), m_servers.end(),
                       [](const std::unique_ptr<NtpServer>& server) { return server->eventTime == 0; });
}

// Key id, then the digest of the key followed by the 48 header bytes.
std::vector<uint8_t> NtpQuery::mac(const uint8_t* packet) const
{
    // Any failure gives an empty vector. Transmit then sends the bare header, and macVerifies
    // treats it as a failed check.
    const auto key = m_keys.find(m_keyId);
    if (key == m_keys.end())
        return {};
    const EVP_MD* md = EVP_get_digestbyname(key->second.digest.c_str());
    std::string input = key->second.secret;
    input.append(reinterpret_cast<const char*>(packet), Ntp::HEADER_SIZE);
    std::vector<uint8_t> code(KEY_ID_SIZE + EVP_MAX_MD_SIZE);
    Ntp::PutUInt32(code.data(), m_keyId);
    unsigned int digestLength = 0;
    if (md == nullptr || EVP_Digest(input.data(), input.size(), code.data() + KEY_ID_SIZE, &digestLength, md,
                                    nullptr) != 1)
        return {};
    // The buffer was sized for the largest digest, so it is cut to the length actually written;
    // macVerifies relies on this size.
    code.resize(KEY_ID_SIZE + digestLength);
    return code;
}

bool NtpQuery::macVerifies(const uint8_t* packet, std::size_t length) const
{
    const std::vector<uint8_t> expected = mac(packet);
    // The length must match exactly and is tested before the comparison, which would otherwise
    // read past a short packet's data. CRYPTO_memcmp takes the same time wherever the bytes
    // differ.
    return !expected.empty() && length == Ntp::HEADER_SIZE + expected.size() &&
           CRYPTO_memcmp(packet + Ntp::HEADER_SIZE, expected.data(), expected.size()) == 0;
}

// Reduces a server's samples to one estimate. The sample with the smallest delay supplies the
// offset, as a short round trip leaves the least room for error, and the others only say how much
// the offsets scatter.
void NtpQuery::FilterServer(NtpServer& server)
{
    const std::size_t used = std::min<std::size_t>(server.sampleCount, NtpServer::FILTER_PLACES);
    std::vector<const NtpSample*> order;
    for (std::size_t i = 0; i < used; ++i)
        order.push_back(&server.filter[i]);
    // Increasing delay, empty samples last.
    std::stable_sort(order.begin(), order.end(), [](const NtpSample* a, const NtpSample* b) {
        // An empty sample has delay 0 and would sort first as the best one, so it is sent to the
        // end before delays are compared.
        if ((a->delay == 0) != (b->delay == 0))
            return b->delay == 0;
        return a->delay < b->delay;
    });
    if (order.empty() || order.front()->delay == 0) {
        server.filteredDelay = 0;
        server.filteredOffset = 0;
        server.filteredShortOffset = 0;
        // Without a single usable sample the delay stays 0, which SelectServer reads as no data.
        server.filteredDispersion = Ntp::MAX_DISPERSION;
        return;
    }
    const NtpSample& best = *order.front();
    server.filteredDelay = best.delay;
    server.filteredOffset = best.offset;
    server.filteredShortOffset = best.shortOffset;
    uint32_t dispersion = 0;
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Each sample's distance from the best offset is halved once more per place, so samples
        // with long delays count less. With 64 at place 1 and an empty sample at place 2 the
        // result is 32 + 0x100000. The halving also keeps the total below MAX_DISPERSION.
        const uint32_t spread =
            order[i]->delay == 0
                ? Ntp::MAX_DISPERSION
                : static_cast<uint32_t>(std::min<int64_t>(
                      absolute(static_cast<int64_t>(order[i]->shortOffset) - best.shortOffset), Ntp::MAX_DISPERSION));
        dispersion += spread >> i;
    }
    server.filteredDispersion = dispersion;
}

// Picks the server whose offset is used, or null when none qualifies. Unfit servers are dropped
// with a reason, the rest are ranked by stratum and scatter and cut to five from at most two
// strata. Those are then ordered by delay, and the ones that disagree with the others are removed
// until the rest are close enough; the first one left wins.
const NtpServer* NtpQuery::SelectServer(const std::vector<const NtpServer*>& servers, const DebugSink& debug)
{
    constexpr std::size_t MAX_CANDIDATES = 5;
    auto dropped = [&debug](const NtpServer& server, const char* why) {
        if (debug)
            debug(server.addressText + ": Server dropped: " + why);
    };
    std::vector<const NtpServer*> list;
    std::vector<int64_t> badness;
    for (const NtpServer* server : servers) {
        if (server->filteredDelay == 0) {
            dropped(*server, "no data");
            continue;
        }
        if (server->stratum >= Ntp::STRATUM_UNSPECIFIED) {
            dropped(*server, "strata too high");
            continue;
        }
        if (server->filteredDelay > Ntp::MAX_DISTANCE) {
            dropped(*server, "server too far away");
            continue;
        }
        if (server->leap == Ntp::LEAP_NOT_IN_SYNC) {
            dropped(*server, "Leap not in sync");
            continue;
        }
        // A server cannot have been set after the moment it sent its reply. The test also keeps
        // the subtraction of seconds below from wrapping.
        if (server->referenceTime > server->originTime) {
            dropped(*server, "server is very broken");
            continue;
        }
        if (Ntp::SecondsOf(server->originTime) - Ntp::SecondsOf(server->referenceTime) >= Ntp::MAX_SYNC_AGE) {
            dropped(*server, "Server has gone too long without sync");
            continue;
        }
        if (server->trust != 0) {
            dropped(*server, "Server is untrusted");
            continue;
        }
        // Behind lower strata and behind equals of no greater badness.
        const int64_t own = 2 * static_cast<int64_t>(server->filteredDispersion);
        std::size_t place = 0;
        while (place < list.size() && list[place]->stratum < server->stratum)
            ++place;
        // Using <= places a server behind earlier ones of equal badness, so ties keep the order in
        // which the servers were given.
        while (place < list.size() && list[place]->stratum == server->stratum && badness[place] <= own)
            ++place;
        if (place >= MAX_CANDIDATES)
            continue;
        // Both vectors are changed at the same place, since badness[i] has to belong to list[i]
        // while servers are being inserted.
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), server);
        badness.insert(badness.begin() + static_cast<std::ptrdiff_t>(place), own);
        if (list.size() > MAX_CANDIDATES) {
            list.pop_back();
            badness.pop_back();
        }
    }

    // At most two strata stay.
    int increases = 0;
    for (std::size_t i = 1; i < list.size(); ++i) {
        // The list is sorted by stratum, so the second rise marks the first entry of a third
        // stratum. Strata 1, 1, 2, 3 are cut before the 3.
        if (list[i]->stratum > list[i - 1]->stratum && ++increases == 2) {
            list.resize(i);
            break;
        }
    }
    if (list.empty())
        return nullptr;
    if (list.size() == 1)
        return list.front();

    // Orders each stratum by delay, the shortest first, without mixing strata. The badness vector
    // is not moved along and must not be read from here on.
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        for (std::size_t j = i + 1; j < list.size() && list[j]->stratum == list[i]->stratum; ++j)
            if (list[i]->filteredDelay >= list[j]->filteredDelay)
                std::swap(list[i], list[j]);

    // Remove falsetickers: the candidate farthest from the others, weighted
    // towards the better ones, while it is farther than the precision allows.
    while (list.size() > 1) {
        std::vector<int64_t> distance(list.size(), 0);
        for (std::size_t k = 0; k < list.size(); ++k) {
            for (std::size_t j = 0; j < list.size(); ++j) {
                if (j == k)
                    continue;
                int64_t d = absolute(static_cast<int64_t>(list[j]->filteredShortOffset) - list[k]->filteredShortOffset);
                // Each step multiplies by about 3/4, so a disagreement with candidate 0 counts in
                // full, with candidate 1 three quarters, with candidate 2 nine sixteenths.
                for (std::size_t n = 0; n < j; ++n)
                    d = (d >> 1) + (d >> 2);
                distance[k] += d;
            }
        }
        std::size_t worst = 0;
        int minPrecision = list[0]->precision;
        for (std::size_t j = 1; j < list.size(); ++j) {
            // With >= a tie goes to the later, lower-ranked candidate. For short offsets 0, 0 and
            // 65536 the distances are 36864, 36864 and 114688, so the third is worst.
            if (distance[j] >= distance[worst])
                worst = j;
            minPrecision = std::min<int>(minPrecision, list[j]->precision);
        }
        // The coarsest clock would have the largest precision value; the smallest is used, so the
        // limit follows the finest clock. At precision -20 it is 1679 + 0, and the 114688 above
        // leads to a removal. Each round either stops or removes one candidate, so the loop ends.
        if (distance[worst] < static_cast<int64_t>(Ntp::MAX_SKEW) + Ntp::PrecisionToShortForm(minPrecision))
            break;
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    return list.front();
}

// Returns the current time as an NTP time stamp, seconds since 1900 above a 32-bit fraction. It
// stamps both outgoing requests and arriving packets, so both ends of a round trip come from the
// same clock.
uint64_t NtpQuery::GetSystemTime()
{
    static const uint64_t resolution = [] {
        timespec res {};
        if (::clock_getres(CLOCK_REALTIME, &res) != 0 || res.tv_sec != 0)
            return uint64_t {1};
        // The resolution in units of 2^-32 s, worked out once: 1 ns gives 4. A result of 1 turns
        // the noise off.
        return std::max<uint64_t>(1, (static_cast<uint64_t>(res.tv_nsec) << 32) / 1000000000u);
    }();
    // One generator per thread, so concurrent queries do not share its state.
    thread_local std::minstd_rand noise(std::random_device {}());

    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The cast keeps the low 32 bits, as the protocol's seconds wrap at the end of an era.
    uint64_t seconds = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) + Ntp::UNIX_TO_NTP_SECONDS);
    // Noise below the clock's resolution keeps the low bits from being constant.
    uint64_t fraction = (static_cast<uint64_t>(now.tv_nsec) << 32) / 1000000000u;
    if (resolution > 1)
        fraction += noise() % resolution;
    // Noise can push the fraction past one second; the excess is carried into the seconds instead
    // of spilling over the shifted bits.
    if (fraction > 0xFFFFFFFFu) {
        fraction -= uint64_t {1} << 32;
        seconds = static_cast<uint32_t>(seconds + 1);
    }
    return (seconds << 32) | fraction;
}

void NtpQuery::Log(int priority, const char* format, ...)
{
    // Saved before anything else, because the string work below may change errno before %m is
    // replaced.
    const int savedErrno = errno;
    std::string expanded;
    for (const char* p = format; *p != '\0'; ++p) {
        if (p[0] == '%' && p[1] == 'm') {
            for (const char* e = std::strerror(savedErrno); *e != '\0'; ++e) {
                // The error text becomes part of the format given to vsnprintf, so a percent sign
                // in it must be doubled or it would be read as a conversion.
                if (*e == '%')
                    expanded += '%';
                expanded += *e;
            }
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            // Both characters are taken together; otherwise the second "%" of "%%m" would be seen
            // as the start of %m.
            expanded += "%%";
            ++p;
        } else {
            expanded += *p;
        }
    }
    char text[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut at 1023 characters.
    std::vsnprintf(text, sizeof(text), expanded.c_str(), args);
    va_end(args);
    if (m_syslog) {
        ::syslog(LOG_DAEMON | priority, "%s", text);
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::snprintf(stamp, sizeof(stamp), "%2d %s %02d:%02d:%02d", local.tm_mday, MONTHS[local.tm_mon % 12],
                  local.tm_hour, local.tm_min, local.tm_sec);
    const std::size_t slash = m_programName.find_last_of("/\\");
    const std::string program = slash == std::string::npos ? m_programName : m_programName.substr(slash + 1);
    const std::size_t length = std::strlen(text);
    const char* end = (length > 0 && text[length - 1] == '\n') ? "" : "\n";
    // Syslog priorities grow as urgency falls, so warnings and errors are below LOG_NOTICE and go
    // to stderr, while notices and information go to stdout.
    std::FILE* out = priority < LOG_NOTICE ? stderr : stdout;
    std::fprintf(out, "%s %s[%d]: %s%s", stamp, program.c_str(), static_cast<int>(::getpid()), text, end);
    std::fflush(out);
}

// Prints only with -d, directly to stdout without time stamp or added newline, so callers end
// their texts themselves. Unlike Log it does not replace %m and does not follow -s.
void NtpQuery::Debug(const char* format, ...)
{
    if (m_debug <= 0)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}
