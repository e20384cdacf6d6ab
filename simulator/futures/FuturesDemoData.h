#pragma once
// The demo market's futures folder ("<demo>/futures/", written by
// scripts/make_demo_data.py; docs/futures-engine.md lays it out) read into
// memory: the contracts with their record, sessions, day bars and the trade
// date's minutes, and the account the server accepts. Loading checks every
// size, count and field and fails with the file and the reason; the values
// are plain and read-only afterwards, so any thread may read them.
//
//   FuturesServer::FuturesDemoData data;
//   std::string error;
//   if (!FuturesServer::LoadFuturesDemoData(demo + "/futures", data, error))
//       fail(error);

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace FuturesServer {

inline constexpr std::size_t CONTRACT_RECORD_SIZE = 32;
inline constexpr std::size_t DAY_RECORD_SIZE = 32;
inline constexpr std::size_t MINUTE_RECORD_SIZE = 24;
// The K, past-day and tick replies carry a code in 6 bytes.
inline constexpr std::size_t MAX_CODE_LENGTH = 6;
inline constexpr std::size_t DIGEST_SIZE = 32;
inline constexpr int MINUTES_PER_DAY = 1440;

struct DemoSession
{
    int start = 0;    // minute of the day
    int minutes = 0;
};

// One record of a day file: the K reply's, prices in thousandths.
struct DemoDayBar
{
    uint32_t packed = 0;  // date word (hour and minute 0)
    uint32_t close = 0;
    uint32_t open = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    float volume = 0;
    float openInterest = 0;
    uint32_t settlement = 0;
};

// One record of a time-share file: the time-share reply's.
struct DemoMinute
{
    int32_t price = 0;
    float volume = 0;  // cumulative
    float openInterest = 0;
    int32_t average = 0;
    int32_t ask = 0;
    int32_t bid = 0;
};

struct DemoContract
{
    std::string code;
    std::string name;       // code page 936, as the record has it
    std::string record;     // the contract list's 32 bytes
    int market = 0;         // the terminal's market number
    uint16_t serverMarket = 0;
    uint16_t number = 0;
    uint32_t tick = 0;      // thousandths
    std::string tickText;   // as contracts.txt writes it
    int limitPercent = 0;
    std::vector<DemoSession> sessions;  // in the day's order
    std::vector<DemoDayBar> days;       // oldest first, the trade date's last
    std::vector<DemoMinute> minutes;    // the trade date's, one a trading minute

    int TradeDate() const;  // yyyymmdd of the newest bar
    // The settlement the newest bar's limits and change are taken against:
    // the bar before it, or the newest bar's open when there is none.
    uint32_t PreviousSettlement() const;
    float PreviousOpenInterest() const;
    uint32_t PreviousClose() const;
    // The trading minutes of the day (minute of the day), in session order.
    std::vector<int> TradingMinutes() const;
};

struct DemoAccount
{
    std::string name;
    std::array<uint16_t, 17> words{};
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    std::string salt;            // bytes
    std::string passwordDigest;  // SHA-256 over salt and password

    // Compares digests in constant time.
    bool PasswordMatches(std::string_view password) const;
};

struct FuturesDemoData
{
    std::vector<DemoContract> contracts;  // in the contract list's order
    DemoAccount account;
};

// SHA-256 over the salt's bytes followed by the password's.
std::string AccountDigest(std::string_view salt, std::string_view password);

// Reads contracts.dat, contracts.txt, day/<code>.day, tsp/<code>.tsp and
// account.txt of the folder; fails with "<file>: <reason>" and leaves `out`
// untouched.
bool LoadFuturesDemoData(const std::string& folder, FuturesDemoData& out, std::string& error);

// y << 20 | m << 16 | d << 11 | hour << 6 | minute, the futures replies' time word.
inline uint32_t PackFuturesTime(int yyyymmdd, int hour, int minute)
{
    return (static_cast<uint32_t>(yyyymmdd / 10000) << 20) | (static_cast<uint32_t>(yyyymmdd / 100 % 100) << 16)
           | (static_cast<uint32_t>(yyyymmdd % 100) << 11) | (static_cast<uint32_t>(hour) << 6)
           | static_cast<uint32_t>(minute);
}
inline int UnpackFuturesDate(uint32_t word)
{
    return static_cast<int>(word >> 20) * 10000 + static_cast<int>((word >> 16) & 0xF) * 100
           + static_cast<int>((word >> 11) & 0x1F);
}

} // namespace FuturesServer
