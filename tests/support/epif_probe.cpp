// A channel client for the tests, driven by one command a line on standard
// input, one answer a line on standard output. It registers, takes and gives
// back the segment lock, writes and reads bodies, and misbehaves on request
// (holds the lock and hangs, never reads, sends a short message, ends without
// leaving). The channel's names come from DV_CHANNEL_TAG as for any client.
//
//   epif_probe [--timeouts send,register,lock]
//   register <previous id>      -> "id <n>" | "fail" | "fail refused" (the master gave no id)
//   cycles <n>                  -> n times: register 0, unregister, the confirmation read;
//                                  "cycles <confirmed> <failed>"
//   lock | release              -> "locked" | "lock-fail", "released" | "release-fail"
//   send <type> <value>         -> "sent" | "send-fail"      (no body, no lock)
//   send-ids <type> <m:code>... -> "sent" | "fail"           (lock, body, send)
//   recv <ms>                   -> "msg <type> <value>" | "none"
//   recv-days <ms>              -> "days <n> <hex of the days written again>" | "none" | "bad <why>"
//                                  (gives the lock back, as a client's decoder does)
//   short <bytes>               -> "sent" | "send-fail"
//   unregister                  -> "sent" | "send-fail"
//   hang-lock                   -> "locked", then sleeps holding it
//   churn                       -> requests without end (a victim to kill)
//   serve-loop <n> <ms>         -> n request round trips; "served <ok> <failed>"
//   victims <n> <seed>          -> forks n clients of its own that register and
//                                  request without end, each killed at a random
//                                  point; "victims <n> <registered>"
//   master                      -> opens a master of the names here: "master ok" |
//                                  "master fail | <each log line>"
//   create-names                -> makes the segment and "I_0" anew, as a careless
//                                  process would: "segment made|refused queue made|refused"
//   exit                        -> ends without UNREGIST
//
// One command per request of the interface server, named after its code
// (MES_EPIF_GET_KDATA: "get-kdata"): takes the lock (reading the pushes that
// hold it), writes the body, sends and prints the reply on one line as
// EPIFReplyText.h writes it ("NAME 0 security=2:600000 name=浦发银行",
// "THS_ZJGP -1 error=无效句柄！"); "timeout" when none comes within 20 s,
// "fail lock" / "fail send", "fail usage" for arguments it cannot read,
// "fail <reply> body: <why>" for a body that does not decode. The requests
// that have no reply print "sent". The arguments, in order:
//   s  a security, market:code                 S  securities to the end of the line
//   i  a 32-bit number   f  a float   d  a double   b  a byte, as a number (48 is '0')
//   t  a text (code page 936 in the body)      w  a wide text
//   h  a trading handle (the message value)    v  the message value
// Texts are UTF-8 words or "quoted \"texts\"". Passwords are never printed.
//   get-name s | get-rtdata s | get-rtdata-multi S | get-kdata s i(period) b(refresh) b(option)
//   get-tspdata s i(day) b(refresh) | get-tdpdata s b(refresh) | get-gbbqdata s | get-dbf s
//   get-selfdb t(server) w(database) w(sheet) | get-guipage | set-guipage v s | set-histsppage v s
//   set-notice w | get-idkb i(x) i(y) i(kind) | get-gconf | add-rtnotify S | del-rtnotify S
//   append-log w(title) w(text) | add-to-block w(block) S | del-from-block w(block) S
//   get-codelist-block i(kind) w(block) | get-codelist-code i(market) w(regex)
//   get-codelist-name i(market) w(regex) | send-advice w(to) w(title) w(text) | get-bondinfo s
//   get-furstime | play-sound w(file)
//   ths-login t(server) t(account) t t(password) | ths-logout h | ths-get-zjgp h | ths-get-drwt h
//   ths-get-cj h i(from) i(to) | ths-get-jgd h i(from) i(to) | ths-sell h s f(price) i(amount)
//   ths-buy h s f(price) i(amount) | ths-withdraw h s t(order)
//   thost-login t(host) t(port) t(broker) t(investor) t(password) | thost-logout h
//   thost-orderinsert h t(instrument) b(direction) b(offset) b(hedge) d(price) i(volume)
//   thost-orderaction h i(order) | thost-qry-maxordervolume h t(instrument) b b b
//   thost-qry-order h | thost-qry-trade h | thost-qry-investorposition h
//   thost-qry-tradingaccount h | thost-qry-investor h | thost-qry-instrumentmarginrate h t b(hedge)
//   thost-qry-instrumentcommissionrate h t | thost-qry-instrument h t
//   thost-qry-settlementinfo h t(day) | thost-qry-investorpositiondetail h | thost-qry-notice h

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <iomanip>
#include <optional>
#include <cstdio>
#include <random>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ChannelObjects.h"
#include "CodePage.h"
#include "DVRelay_Client.h"
#include "DVRelay_Master.h"
#include "EPIFAskingClient.h"
#include "EPIFReplyText.h"
#include "InterMessageCodes.h"
#include "LogCapture.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"
#include "RelayQueue.h"

namespace {

void answer(const std::string& line)
{
    std::cout << line << std::endl;
}

std::string hexOf(const uint8_t* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

bool requestRoundTrip(DVRelay_Client& client, int replyMs)
{
    if (!client.TakeSegmentLock())
        return false;
    DVAI_InterMessage_t request;
    request.type = MES_EPIF_GET_RTDATA;
    if (!client.Send(request)) {
        client.ReleaseSegmentLock();
        return false;
    }
    DVAI_InterMessage_t reply;
    if (!client.Receive(reply, replyMs))
        return false;
    client.ReleaseSegmentLock();  // taken by the master for this reply
    return reply.type == MES_EPIF_RTDATA;
}

// Children that register and request until killed: some while they
// register, the rest at a random moment of their request loop (inside a
// queue operation, holding the lock, waiting for a reply).
int killVictims(int count, unsigned seed)
{
    // Forked and killed in batches whose exits overlap: a process's end is
    // slow on some hosts.
    constexpr int BATCH = 8;
    std::mt19937 random(seed);
    int registered = 0;
    for (int first = 0; first < count; first += BATCH) {
        const int size = std::min(BATCH, count - first);
        std::vector<pid_t> children;
        std::vector<int> readyFds;
        for (int i = 0; i < size; ++i) {
            int ready[2];
            if (pipe(ready) != 0)
                break;
            pid_t child = fork();
            if (child == 0) {
                close(ready[0]);
                DVRelay_Client victim;
                victim.SetTimeouts({300, 300, 300});
                if (victim.Register(RelayChannelNames::InterfaceSharedMemory,
                                    RelayChannelNames::InterfaceQueuePrefix, 0)) {
                    if (write(ready[1], "r", 1) != 1)
                        _exit(1);
                    for (;;)
                        requestRoundTrip(victim, 200);
                }
                _exit(0);
            }
            close(ready[1]);
            if (random() % 3 == 0) {
                // While it starts or registers: inside the public queues.
                usleep(static_cast<useconds_t>(random() % 2000));
                kill(child, SIGKILL);
                child = -child;
            }
            children.push_back(child);
            readyFds.push_back(ready[0]);
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            if (children[i] < 0) {
                children[i] = -children[i];
                continue;
            } else {
                pollfd p{readyFds[i], POLLIN, 0};
                char byte = 0;
                if (poll(&p, 1, 3000) > 0 && read(readyFds[i], &byte, 1) == 1)
                    ++registered;
                usleep(static_cast<useconds_t>(random() % 3000));
            }
            kill(children[i], SIGKILL);
        }
        for (std::size_t i = 0; i < children.size(); ++i) {
            waitpid(children[i], nullptr, 0);
            close(readyFds[i]);
        }
    }
    return registered;
}

// The requests of the interface server: their arguments (see the head
// comment) and whether a reply comes.
struct ProbeRequest
{
    uint64_t code;
    const char* arguments;
    bool replied;
};

constexpr ProbeRequest PROBE_REQUESTS[] = {
    {MES_EPIF_GET_NAME, "s", true},
    {MES_EPIF_GET_RTDATA, "s", true},
    {MES_EPIF_GET_RTDATA_MULTI, "S", true},
    {MES_EPIF_GET_KDATA, "sibb", true},
    {MES_EPIF_GET_TSPDATA, "sib", true},
    {MES_EPIF_GET_TDPDATA, "sb", true},
    {MES_EPIF_GET_GBBQDATA, "s", true},
    {MES_EPIF_GET_DBF, "s", true},
    {MES_EPIF_GET_SELFDB, "tww", true},
    {MES_EPIF_GET_GUIPAGE, "", true},
    {MES_EPIF_SET_GUIPAGE, "vs", false},
    {MES_EPIF_SET_HISTSPPAGE, "vs", false},
    {MES_EPIF_SET_NOTICE, "w", false},
    {MES_EPIF_GET_IDKB, "iii", true},
    {MES_EPIF_GET_GCONF, "", true},
    {MES_EPIF_ADD_RTNOTIFY, "S", false},
    {MES_EPIF_DEL_RTNOTIFY, "S", false},
    {MES_EPIF_APPEND_LOG, "ww", false},
    {MES_EPIF_ADD_TO_BLOCK, "wS", false},
    {MES_EPIF_DEL_FROM_BLOCK, "wS", false},
    {MES_EPIF_GET_CODELIST_BLOCK, "iw", true},
    {MES_EPIF_GET_CODELIST_CODE, "iw", true},
    {MES_EPIF_GET_CODELIST_NAME, "iw", true},
    {MES_EPIF_SEND_ADVICE, "www", false},
    {MES_EPIF_GET_BONDINFO, "s", true},
    {MES_EPIF_GET_FURSTIME, "", true},
    {MES_EPIF_PLAY_SOUND, "w", false},
    {MES_EPIF_THS_LOGIN, "tttt", true},
    {MES_EPIF_THS_LOGOUT, "h", true},
    {MES_EPIF_THS_GET_ZJGP, "h", true},
    {MES_EPIF_THS_GET_DRWT, "h", true},
    {MES_EPIF_THS_GET_CJ, "hii", true},
    {MES_EPIF_THS_GET_JGD, "hii", true},
    {MES_EPIF_THS_SELL, "hsfi", true},
    {MES_EPIF_THS_BUY, "hsfi", true},
    {MES_EPIF_THS_WITHDRAW, "hst", true},
    {MES_EPIF_THOST_LOGIN, "ttttt", true},
    {MES_EPIF_THOST_LOGOUT, "h", true},
    {MES_EPIF_THOST_ORDERINSERT, "htbbbdi", true},
    {MES_EPIF_THOST_ORDERACTION, "hi", true},
    {MES_EPIF_THOST_QRY_MAXORDERVOLUME, "htbbb", true},
    {MES_EPIF_THOST_QRY_ORDER, "h", true},
    {MES_EPIF_THOST_QRY_TRADE, "h", true},
    {MES_EPIF_THOST_QRY_INVESTORPOSITION, "h", true},
    {MES_EPIF_THOST_QRY_TRADINGACCOUNT, "h", true},
    {MES_EPIF_THOST_QRY_INVESTOR, "h", true},
    {MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, "htb", true},
    {MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, "ht", true},
    {MES_EPIF_THOST_QRY_INSTRUMENT, "ht", true},
    {MES_EPIF_THOST_QRY_SETTLEMENTINFO, "ht", true},
    {MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, "h", true},
    {MES_EPIF_THOST_QRY_NOTICE, "h", true},
};

// "get-kdata" for MES_EPIF_GET_KDATA.
std::string commandOf(uint64_t code)
{
    std::string name = InterMessageName(code).substr(std::strlen("MES_EPIF_"));
    for (char& c : name)
        c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

const ProbeRequest* findRequest(const std::string& command)
{
    for (const ProbeRequest& r : PROBE_REQUESTS)
        if (commandOf(r.code) == command)
            return &r;
    return nullptr;
}

std::optional<SecurityID_t> securityOf(const std::string& word)
{
    const auto colon = word.find(':');
    if (colon == std::string::npos || colon == 0)
        return std::nullopt;
    try {
        std::size_t used = 0;
        const int market = std::stoi(word.substr(0, colon), &used);
        if (used != colon)
            return std::nullopt;
        return SecurityID_t(market, word.substr(colon + 1));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The body and message value of a request from the rest of its line; the
// body is kept as a function that writes it. Empty optional on a bad
// argument.
struct ProbeBody
{
    uint64_t value = 0;
    std::vector<std::function<void(EPIFOArchive&)>> parts;
};

std::optional<ProbeBody> readArguments(const char* signature, std::istringstream& in)
{
    ProbeBody body;
    for (const char* kind = signature; *kind != '\0'; ++kind) {
        if (*kind == 'S') {
            std::list<SecurityID_t> ids;
            std::string word;
            while (in >> word) {
                const auto id = securityOf(word);
                if (!id)
                    return std::nullopt;
                ids.push_back(*id);
            }
            body.parts.push_back([ids](EPIFOArchive& out) { SaveList(out, ids); });
            continue;
        }
        std::string word;
        if (!(in >> std::quoted(word)))
            return std::nullopt;
        try {
            std::size_t used = 0;
            switch (*kind) {
            case 's': {
                const auto id = securityOf(word);
                if (!id)
                    return std::nullopt;
                body.parts.push_back([id = *id](EPIFOArchive& out) { SaveObject(out, id); });
                break;
            }
            case 'i': {
                const long long n = std::stoll(word, &used);
                if (used != word.size() || n < INT32_MIN || n > INT32_MAX)
                    return std::nullopt;
                body.parts.push_back([n](EPIFOArchive& out) { out.I32(static_cast<int32_t>(n)); });
                break;
            }
            case 'h':
            case 'v': {
                const long long n = std::stoll(word, &used);
                if (used != word.size() || n < INT32_MIN || n > UINT32_MAX)
                    return std::nullopt;
                body.value = static_cast<uint32_t>(n);
                break;
            }
            case 'b': {
                const int n = std::stoi(word, &used);
                if (used != word.size() || n < 0 || n > 255)
                    return std::nullopt;
                body.parts.push_back([n](EPIFOArchive& out) { out.U8(static_cast<uint8_t>(n)); });
                break;
            }
            case 'f': {
                const float x = std::stof(word, &used);
                if (used != word.size())
                    return std::nullopt;
                body.parts.push_back([x](EPIFOArchive& out) { out.F32(x); });
                break;
            }
            case 'd': {
                const double x = std::stod(word, &used);
                if (used != word.size())
                    return std::nullopt;
                body.parts.push_back([x](EPIFOArchive& out) { out.F64(x); });
                break;
            }
            case 't':
            case 'w': {
                const auto wide = CodePage::UTF8ToWideStrict(word);
                if (!wide)
                    return std::nullopt;
                if (*kind == 'w') {
                    body.parts.push_back([text = *wide](EPIFOArchive& out) { out.WideText(text); });
                } else {
                    const auto gbk = CodePage::WideToGBKStrict(*wide);
                    if (!gbk)
                        return std::nullopt;
                    body.parts.push_back([text = *gbk](EPIFOArchive& out) { out.Text(text); });
                }
                break;
            }
            default: return std::nullopt;
            }
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    std::string extra;
    if (in >> extra)
        return std::nullopt;
    return body;
}

// One request and its reply as a line.
std::string askRequest(EPIFTest::AskingClient& asking, const ProbeRequest& request, std::istringstream& in)
{
    std::optional<ProbeBody> body = readArguments(request.arguments, in);
    if (!body)
        return "fail usage";
    EPIFTest::BodyFn write;
    if (!body->parts.empty())
        write = [&](EPIFOArchive& out) {
            for (const auto& part : body->parts)
                part(out);
        };
    std::string line;
    const auto outcome = asking.Exchange(request.code, body->value, write,
                                         [&](const DVAI_InterMessage_t& message, const RelaySharedBlock& block) {
                                             line = EPIFReplyText::Line(message, block);
                                         },
                                         request.replied);
    switch (outcome) {
    case EPIFTest::AskingClient::Outcome::REPLIED: return line;
    case EPIFTest::AskingClient::Outcome::SENT: return "sent";
    case EPIFTest::AskingClient::Outcome::NO_LOCK: return "fail lock";
    case EPIFTest::AskingClient::Outcome::NOT_SENT: return "fail send";
    case EPIFTest::AskingClient::Outcome::TIMEOUT: return "timeout";
    }
    return "fail";
}

} // namespace

int main(int argc, char** argv)
{
    EPIFTest::AskingClient asking;
    DVRelay_Client& client = asking.relay;
    DVRelay_Client::Timeouts timeouts;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--timeouts") {
            char comma = 0;
            std::istringstream in(argv[i + 1]);
            in >> timeouts.sendMs >> comma >> timeouts.registerMs >> comma >> timeouts.lockMs;
            client.SetTimeouts(timeouts);
        }
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        if (command == "register") {
            unsigned previous = 0;
            in >> previous;
            DVRelay_Client::RegisterFailure why = DVRelay_Client::RegisterFailure::NONE;
            if (client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix,
                                previous, &why))
                answer("id " + std::to_string(client.Id()));
            else
                answer(why == DVRelay_Client::RegisterFailure::REFUSED ? "fail refused" : "fail");
        } else if (command == "cycles") {
            int count = 0;
            in >> count;
            int confirmed = 0;
            for (int i = 0; i < count; ++i) {
                DVRelay_Client cycling;
                DVAI_InterMessage_t reply;
                const bool left = cycling.Register(RelayChannelNames::InterfaceSharedMemory,
                                                   RelayChannelNames::InterfaceQueuePrefix, 0)
                                  && cycling.Unregister() && cycling.Receive(reply, 2000)
                                  && reply.type == MES_GEN_UNREGIST_CONFIRM;
                confirmed += left ? 1 : 0;
            }
            answer("cycles " + std::to_string(confirmed) + " " + std::to_string(count - confirmed));
        } else if (command == "lock") {
            answer(client.TakeSegmentLock() ? "locked" : "lock-fail");
        } else if (command == "release") {
            answer(client.ReleaseSegmentLock() ? "released" : "release-fail");
        } else if (command == "send") {
            DVAI_InterMessage_t message;
            in >> message.type >> message.value;
            answer(client.Send(message) ? "sent" : "send-fail");
        } else if (command == "send-ids") {
            DVAI_InterMessage_t message;
            in >> message.type;
            std::vector<SecurityID_t> ids;
            std::string word;
            while (in >> word) {
                const auto colon = word.find(':');
                ids.emplace_back(std::stoi(word.substr(0, colon)), word.substr(colon + 1));
            }
            if (!client.TakeSegmentLock()) {
                answer("fail");
                continue;
            }
            RelaySharedBlock* block = client.Block();
            EPIFOArchive out(block->Area(), block->AreaSize());
            SaveVector(out, ids);
            if (!out.Ok() || !client.Send(message)) {
                client.ReleaseSegmentLock();
                answer("fail");
                continue;
            }
            answer("sent");
        } else if (command == "recv" || command == "recv-days") {
            int ms = 0;
            in >> ms;
            DVAI_InterMessage_t message;
            if (!client.Receive(message, ms)) {
                answer("none");
                continue;
            }
            if (command == "recv") {
                answer("msg " + std::to_string(message.type) + " " + std::to_string(message.value));
                continue;
            }
            RelaySharedBlock* block = client.Block();
            block->SetEnd();
            EPIFIArchive archive(block->Area(), block->AreaSize());
            std::vector<DayData_t> days;
            const bool ok = LoadVector(archive, days);
            client.ReleaseSegmentLock();
            if (!ok) {
                answer("bad " + archive.Error());
                continue;
            }
            std::vector<uint8_t> again(64 + days.size() * 200);
            EPIFOArchive rewrite(again.data(), again.size());
            SaveVector(rewrite, days);
            answer("days " + std::to_string(days.size()) + " " + hexOf(again.data(), rewrite.Size()));
        } else if (command == "short") {
            std::size_t bytes = 0;
            in >> bytes;
            std::vector<uint8_t> data(bytes, 0);
            answer(client.SendBytes(data.data(), data.size()) ? "sent" : "send-fail");
        } else if (command == "unregister") {
            answer(client.Unregister() ? "sent" : "send-fail");
        } else if (command == "hang-lock") {
            answer(client.TakeSegmentLock() ? "locked" : "lock-fail");
            for (;;)
                pause();
        } else if (command == "churn") {
            for (;;)
                requestRoundTrip(client, 200);
        } else if (command == "serve-loop") {
            int count = 0;
            int ms = 5000;
            in >> count >> ms;
            int ok = 0;
            int failed = 0;
            for (int i = 0; i < count; ++i)
                (requestRoundTrip(client, ms) ? ok : failed)++;
            answer("served " + std::to_string(ok) + " " + std::to_string(failed));
        } else if (command == "victims") {
            int count = 0;
            unsigned seed = 0;
            in >> count >> seed;
            const int registered = killVictims(count, seed);
            answer("victims " + std::to_string(count) + " " + std::to_string(registered));
        } else if (command == "master") {
            // A master of the names in this process; "master ok" or the log.
            static DVRelay_Master master;
            TestSupport::LogCapture log;
            if (master.Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix)
                && master.Start()) {
                answer("master ok");
                continue;
            }
            std::string lines = "master fail";
            for (const TestSupport::LogLine& logged : log.Lines())
                lines += " | " + logged.text;
            answer(lines);
        } else if (command == "create-names") {
            // What a careless second process would do: make the objects anew.
            std::string error;
            const std::string prefix = ChannelNames::Scoped(RelayChannelNames::InterfaceQueuePrefix);
            const bool segment =
                SharedObject::Create(ChannelNames::Scoped(RelayChannelNames::InterfaceSharedMemory), 4096, error)
                != nullptr;
            const bool queue = RelayQueue::Create(ChannelNames::Queue(prefix, true, 0), error) != nullptr;
            answer(std::string("segment ") + (segment ? "made" : "refused") + " queue " + (queue ? "made" : "refused"));
        } else if (command == "exit") {
            return 0;
        } else if (const ProbeRequest* request = findRequest(command)) {
            answer(askRequest(asking, *request, in));
            client.SetTimeouts(timeouts);  // the asking client waits for the lock in short steps
        } else if (!command.empty()) {
            answer("unknown");
        }
    }
    return 0;
}
