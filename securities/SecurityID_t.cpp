/*
 * Compares, hashes, prints, reads and converts the identifiers that key the security maps. Market
 * texts and futures server codes sit in two constant tables addressed by market number, so the
 * enum's numbering and the order of the tables must change together. Printing and reading go
 * through the same name table, which lets an identifier written to a stream be read back. Futures
 * bar dates are packed and unpacked here with one shared bit layout.
 */
#include "SecurityID_t.h"

#include <array>
#include <cstdio>

#include "CommonFunction.h"

namespace {

// Slot i holds the text of market i, so a new market needs its entry at the position of its enum
// number. A slot left unfilled would be null: the printers have a fallback text for that, but
// ReadMarket compares each slot from 1 up with a string.
constexpr std::array<const char*, 27> MARKET_NAMES = {
    "NOMARKET",          "SZ",
    "SH",                "SZ_FUR",
    "SH_FUR",            "SH_FUTURES",
    "DL_COMMODITY",      "ZZ_COMMODITY",
    "CHINA_FINANCIAL_FUTURES", "MONEY_EXCHANGE",
    "SINGAPORE_FUTURES", "SINGAPORE_FUEL",
    "SINGAPORE_A50",     "JAPAN_FUTURES",
    "JAPAN_AL",          "MALAY_FUTURES",
    "LONDON_FUTURES",    "LONDON_OIL",
    "NEWYORK_METAL",     "NEWYORK_GS",
    "NEWYORK_ENERGY",    "CHICAGO_FUTURES",
    "NYBOT_SUGAR",       "NYBOT_COTTON",
    "GLOBAL_INDEX_ASIA", "GLOBAL_INDEX_USA",
    "GLOBAL_INDEX_FUTURES",
};

// Futures server code of markets 3..26, in market order.
constexpr std::array<uint16_t, 24> FUTURES_CODES = {
    0x001, 0x000, 0x003, 0x103, 0x203, 0x303, 0x004, 0x006, 0x106, 0x206, 0x007, 0x307,
    0x008, 0x009, 0x109, 0x00A, 0x10A, 0x00B, 0x00C, 0x00D, 0x10D, 0x010, 0x210, 0x310,
};
// Market number of slot 0 in FUTURES_CODES: SH_FUTURES (5) is slot 5 - 3 = 2, code 0x003.
constexpr int FIRST_FUTURES_MARKET = SZ_FUR;

constexpr uint32_t FNV_OFFSET_BASIS = 2166136261u;
constexpr uint32_t FNV_PRIME = 16777619u;

const char* marketName(int market)
{
    // Tested as an int before the cast below, which would turn a negative market into a huge
    // index.
    if (market < 0 || market >= static_cast<int>(MARKET_NAMES.size()))
        return nullptr;
    return MARKET_NAMES[static_cast<std::size_t>(market)];
}

const char* kindName(int kind)
{
    switch (kind) {
    case STOCKA: return "STOCKA";
    case STOCKB: return "STOCKB";
    case MSMALL: return "MSMALL";
    case INDEX: return "INDEX";
    case WARRANT: return "WARRANT";
    case GOVBOND: return "GOVBOND";
    case CORPBOND: return "CORPBOND";
    case DIVIDBOND: return "DIVIDBOND";
    case CONVERBOND: return "CONVERBOND";
    case GC: return "GC";
    case CLOSEFUND: return "CLOSEFUND";
    case OPENFUND: return "OPENFUND";
    case NEWCLOSEFUND: return "NEWCLOSEFUND";
    case ETFFUND: return "ETFFUND";
    case PREDEFINE_SC: return "PREDEFINE_SC";
    case USER_DEF_STOCK: return "USER_DEF_STOCK";
    case USER_DEF_FUTURES: return "USER_DEF_FUTURES";
    case FUTURES: return "FUTURES";
    case MEXCHANGE: return "MEXCHANGE";
    default: return nullptr;
    }
}

} // namespace

bool operator==(const SecurityID_t& a, const SecurityID_t& b)
{
    return a.market == b.market && a.code == b.code;
}

bool operator!=(const SecurityID_t& a, const SecurityID_t& b) { return !(a == b); }

// The code counts only within one market: market 1 with "600000" sorts before market 2 with
// "000001". Two identifiers of which neither is less are equal by operator==, as ordered maps
// need.
bool operator<(const SecurityID_t& a, const SecurityID_t& b)
{
    if (a.market != b.market)
        return a.market < b.market;
    return a.code < b.code;
}

uint32_t HashText(const char* data, std::size_t size)
{
    uint32_t hash = FNV_OFFSET_BASIS;
    for (std::size_t i = 0; i < size; ++i) {
        // Multiplying before the exclusive-or is what makes this FNV-1; the other order is FNV-1a
        // and gives different values.
        hash *= FNV_PRIME;
        // Going through signed char gives the same hash whether plain char is signed or not: byte
        // 0xB0 enters as 0xFFFFFFB0 and flips the upper 24 bits too.
        hash ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i])));
    }
    return hash;
}

std::size_t HashSecurityID::operator()(const SecurityID_t& id) const
{
    return HashText(id.code.data(), id.code.size());
}

std::ostream& operator<<(std::ostream& os, const SecurityID_t& id)
{
    PrintMarket(os, id.market);
    os << " " << id.code << " ";
    return os;
}

std::ostream& operator<<(std::ostream& os, const std::list<SecurityID_t>& ids)
{
    os << ids.size() << ": " << std::endl;
    std::size_t n = 0;
    for (const SecurityID_t& id : ids) {
        os << id;
        if (++n % 8 == 0)
            os << std::endl;
    }
    return os;
}

// Extraction skips white space, so the two spaces operator<< leaves between market and code do no
// harm. If the input ends after the market word, the code keeps its old text; callers have to test
// the stream, not the identifier.
std::istream& operator>>(std::istream& is, SecurityID_t& id)
{
    ReadMarket(is, id.market);
    is >> id.code;
    return is;
}

std::wostream& operator<<(std::wostream& os, const SecurityID_t& id)
{
    if (id.market == SH)
        os << L"SH ";
    else if (id.market == SZ)
        os << L"SZ ";
    os << CommonFunction::StrToWStr(id.code) << L" ";
    return os;
}

void PrintMarket(std::ostream& os, int market)
{
    const char* name = marketName(market);
    os << (name ? name : "value not supported") << " ";
}

void PrintMarketWide(std::wostream& os, int market)
{
    const char* name = marketName(market);
    os << CommonFunction::StrToWStr(name ? name : "value not supported") << L" ";
}

void ReadMarket(std::istream& is, int32_t& market)
{
    std::string word;
    is >> word;
    // Set before the search, so an unmatched word, a failed read and "NOMARKET" itself, which the
    // loop skips, all give 0.
    market = NOMARKET;
    for (std::size_t i = 1; i < MARKET_NAMES.size(); ++i) {
        if (word == MARKET_NAMES[i]) {
            market = static_cast<int32_t>(i);
            return;
        }
    }
}

void PrintKind(std::ostream& os, int kind)
{
    const char* name = kindName(kind);
    os << (name ? name : "not defined") << " ";
}

// INDEX (6), the unnamed 13 and everything from 18 up are left out; the unnamed 3 and 4 pass.
bool IsTradedKind(int kind)
{
    return (kind >= 1 && kind <= 5) || (kind >= 7 && kind <= 12) || (kind >= 14 && kind <= 17);
}

uint16_t ToFuturesMarketCode(int market)
{
    const int i = market - FIRST_FUTURES_MARKET;
    if (i < 0 || i >= static_cast<int>(FUTURES_CODES.size()))
        return 0;
    return FUTURES_CODES[static_cast<std::size_t>(i)];
}

// No code occurs twice in the table, so the first match is the only one. Code 0 is an entry too,
// that of SH_FUR, and therefore gives 4 rather than NOMARKET.
int FromFuturesMarketCode(uint16_t code)
{
    for (std::size_t i = 0; i < FUTURES_CODES.size(); ++i) {
        if (FUTURES_CODES[i] == code)
            return FIRST_FUTURES_MARKET + static_cast<int>(i);
    }
    return NOMARKET;
}

// An oversized field would spill into its neighbour: month must stay below 16, day and hour below
// 32, minute below 64. With the year on top, words compare in time order.
uint32_t PackDateTime(int year, int month, int day, int hour, int minute)
{
    return (static_cast<uint32_t>(year) << 20) | (static_cast<uint32_t>(month) << 16)
           | (static_cast<uint32_t>(day) << 11) | (static_cast<uint32_t>(hour) << 6)
           | static_cast<uint32_t>(minute);
}

// 20100315 splits into 2010, 201003 - 201000 = 3 and 20100315 - 20100000 - 300 = 15, which pack to
// 2107865088.
uint32_t PackDate(int yyyymmdd)
{
    const int year = yyyymmdd / 10000;
    const int month = yyyymmdd / 100 - year * 100;
    const int day = yyyymmdd - year * 10000 - month * 100;
    return PackDateTime(year, month, day, 0, 0);
}

void DecodePackedTime(uint32_t word, int& yyyymmdd, int& year, int& month, int& day, int& hour,
                      int& minute, int minuteOffset)
{
    year = static_cast<int>(word >> 20);
    month = static_cast<int>((word >> 16) & 0xF);
    day = static_cast<int>((word >> 11) & 0x1F);
    hour = static_cast<int>((word >> 6) & 0x1F);
    minute = static_cast<int>(word & 0x3F);
    // Built before the offset is applied, so 23:50 plus 15 minutes comes out as 24:05 on the same
    // date.
    yyyymmdd = year * 10000 + month * 100 + day;
    minute += minuteOffset;
    // A single carry covers offsets of up to an hour either way; 0:05 minus 10 minutes gives hour
    // -1, minute 55.
    if (minute >= 60) {
        minute -= 60;
        hour += 1;
    } else if (minute < 0) {
        minute += 60;
        hour -= 1;
    }
}

std::string FormatMinutes(uint16_t minutes)
{
    char text[16];
    // The largest argument, 65535, gives "1092:15", which fits the buffer.
    std::snprintf(text, sizeof text, "%02d:%02d", minutes / 60, minutes % 60);
    return text;
}
