#pragma once
// The requests a futures quote client sends, decoded from their frames as
// FuturesQuoteServer hands them over (header and body), for the demo market.
// Every field is read through the bounds-checked reader: a frame whose
// header does not declare the bytes there, a body shorter than its kind's, a
// type the port does not take or a code that is not printable fails with the
// reason. Pure functions and plain values; any thread.
//
//   FuturesServer::ClientRequest request;
//   std::string error;
//   if (!FuturesServer::DecodeClientRequest(frame.port, frame.bytes, request, error))
//       close the connection, log error;

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuturesQuoteServer.h"

namespace FuturesServer {

enum class RequestKind {
    LoginStep1,    // 0x03, login port
    LoginStep2,    // 0xCF
    LoginStep3,    // 0xCA on the request port
    File,          // 0xCE, login steps 4 and 5
    ContractList,  // 0x06, one market group
    ListStep5,     // 0x22
    InfoText,      // 0xCB
    F10List,       // 0x28
    F10Item,       // 0x29
    K,             // 0x0C
    TimeShare,     // 0x0A
    PastDay,       // 0x1F
    RecentTicks,   // 0x0B
    DayTicks,      // 0x14
    KeepAlive,     // 0x01, request and monitor ports
    MonitorOpen,   // 0xCA on the monitor port
    Subscription,  // 0x64
};

inline constexpr std::size_t LOGIN_WORD_COUNT = 17;
inline constexpr std::size_t LOGIN_KEY_SIZE = 4;
inline constexpr std::size_t F10_DESCRIPTOR_SIZE = 88;
inline constexpr std::size_t CONTRACT_ID_SIZE = 3;

// A subscription's contract: the low byte of the server's market code and
// the contract number.
struct ContractId
{
    uint8_t market = 0;
    uint16_t number = 0;
};

struct ClientRequest
{
    ClientRequest() = default;
    ClientRequest(const ClientRequest&) = default;
    ClientRequest& operator=(const ClientRequest&) = default;
    // The password is wiped with the request.
    ~ClientRequest();

    RequestKind kind = RequestKind::KeepAlive;
    uint8_t type = 0;
    // Login steps 1 and 2. The password is a secret: never logged.
    std::string name;
    std::string password;
    uint16_t step = 0;
    std::array<uint16_t, LOGIN_WORD_COUNT> words{};
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::array<uint8_t, LOGIN_KEY_SIZE> key{};  // step 2: the bytes step 1's reply gave
    std::string fileName;                      // File
    uint8_t group = 0;                         // ContractList; ListStep5's body byte
    // The requests of one contract: the market byte and the code.
    uint8_t market = 0;
    std::string code;
    uint8_t period = 0;       // K: the server's period code (8 day, 1, 4, 7 minutes)
    uint32_t oldest = 0;      // K: packed time of the oldest bar the client holds, 0 for none
    uint32_t day = 0;         // PastDay, as the client sends it (yyyymmdd)
    uint8_t count = 0;        // RecentTicks
    std::string descriptor;   // F10Item, F10_DESCRIPTOR_SIZE bytes
    std::vector<ContractId> ids;  // Subscription, in the client's order
};

// Fails, with `out` unusable, on anything but a whole frame of a kind the
// port takes.
bool DecodeClientRequest(FuturesPort port, std::string_view frame, ClientRequest& out, std::string& error);

// "K", "login step 1", ...
const char* RequestKindName(RequestKind kind);

// Zeroes every byte of the text's buffer, then empties it.
void WipeSecret(std::string& text);

} // namespace FuturesServer
