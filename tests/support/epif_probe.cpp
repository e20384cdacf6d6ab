// A channel client for the tests, driven by one command a line on standard
// input, one answer a line on standard output. It registers, takes and gives
// back the segment lock, writes and reads bodies, and misbehaves on request
// (holds the lock and hangs, never reads, sends a short message, ends without
// leaving). The channel's names come from DV_CHANNEL_TAG as for any client.
//
//   epif_probe [--timeouts send,register,lock]
//   register <previous id>      -> "id <n>" | "fail"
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
//   exit                        -> ends without UNREGIST

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "DVRelay_Client.h"
#include "InterMessageCodes.h"
#include "RecordArchive.h"
#include "RelayChannelNames.h"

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

} // namespace

int main(int argc, char** argv)
{
    DVRelay_Client client;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--timeouts") {
            DVRelay_Client::Timeouts t;
            char comma = 0;
            std::istringstream in(argv[i + 1]);
            in >> t.sendMs >> comma >> t.registerMs >> comma >> t.lockMs;
            client.SetTimeouts(t);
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
            if (client.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix,
                                previous))
                answer("id " + std::to_string(client.Id()));
            else
                answer("fail");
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
        } else if (command == "exit") {
            return 0;
        } else if (!command.empty()) {
            answer("unknown");
        }
    }
    return 0;
}
