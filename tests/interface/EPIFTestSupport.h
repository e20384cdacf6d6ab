#pragma once
// Helpers of the interface server's tests: a channel master of this test
// process's own names, requests written into its data area as a client
// writes them, and a check that neither of the master's locks stays taken;
// the asking client is EPIFAskingClient.h's, which epif_probe shares.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include <signal.h>
#include <unistd.h>

#include "EPIFAskingClient.h"
#include "DVRelay_Master.h"
#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "RelayChannelNames.h"

namespace EPIFTest {

// Opens a master on names of this process; the test's own tag keeps
// parallel tests apart.
inline bool OpenOwnMaster(DVRelay_Master& master, const std::string& test)
{
    const std::string tag = test + "-" + std::to_string(getpid());
    setenv("DV_CHANNEL_TAG", tag.c_str(), 1);
    signal(SIGPIPE, SIG_IGN);
    return master.Open(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
}

// Writes a request body (header first) at the start of the data area, as a
// client does before sending; an empty function leaves the area as it is.
inline void WriteBody(DVRelay_Master& master, const BodyFn& body)
{
    RelaySharedBlock* block = master.Lock();
    block->SetEnd();
    if (body) {
        std::memset(block->Area(), 0, 4096);
        EPIFOArchive out(block->Area(), block->AreaSize());
        body(out);
    }
    master.Unlock();
}

// Raw bytes at the start of the data area (no header added).
inline void WriteRaw(DVRelay_Master& master, const void* bytes, std::size_t size)
{
    RelaySharedBlock* block = master.Lock();
    std::memcpy(block->Area(), bytes, size);
    master.Unlock();
}

// True when another thread can take the master mutex within the time.
inline bool MasterMutexFree(DVRelay_Master& master, int timeoutMs = 5000)
{
    auto taken = std::async(std::launch::async, [&master] {
        master.Lock();
        master.Unlock();
        return true;
    });
    return taken.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

} // namespace EPIFTest
