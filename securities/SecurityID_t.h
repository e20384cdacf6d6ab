#pragma once
// Identifier of a security (market and code, the key of every security map),
// the market and kind numbers with their texts, and the small helpers on them:
// hashing, stream forms, the futures server's market codes and the packed
// date-time word of futures bars. Plain values and stateless functions; any
// thread.
//
//   SecurityID_t id(SH, "600000");
//   std::ostringstream os; os << id;           // "SH  600000 "
//   uint32_t word = PackDate(20100315);        // futures bar date

#include <cstddef>
#include <cstdint>
#include <istream>
#include <list>
#include <ostream>
#include <string>

// Market of a security. 1 and 2 are the stock exchanges, 3 and above futures
// and foreign markets.
enum SecurityMarket : int {
    NOMARKET = 0,
    SZ = 1,
    SH = 2,
    SZ_FUR = 3,
    SH_FUR = 4,
    SH_FUTURES = 5,
    DL_COMMODITY = 6,
    ZZ_COMMODITY = 7,
    CHINA_FINANCIAL_FUTURES = 8,
    MONEY_EXCHANGE = 9,
    SINGAPORE_FUTURES = 10,
    SINGAPORE_FUEL = 11,
    SINGAPORE_A50 = 12,
    JAPAN_FUTURES = 13,
    JAPAN_AL = 14,
    MALAY_FUTURES = 15,
    LONDON_FUTURES = 16,
    LONDON_OIL = 17,
    NEWYORK_METAL = 18,
    NEWYORK_GS = 19,
    NEWYORK_ENERGY = 20,
    CHICAGO_FUTURES = 21,
    NYBOT_SUGAR = 22,
    NYBOT_COTTON = 23,
    GLOBAL_INDEX_ASIA = 24,
    GLOBAL_INDEX_USA = 25,
    GLOBAL_INDEX_FUTURES = 26,
};

// Kind of a security. Up to 20 the stock side, above 20 the futures side;
// 3, 4, 13 and 22 have no name (22 is a futures kind all the same).
enum SecurityKind : int {
    STOCKA = 1,
    STOCKB = 2,
    MSMALL = 5,
    INDEX = 6,
    WARRANT = 7,
    GOVBOND = 8,
    CORPBOND = 9,
    DIVIDBOND = 10,
    CONVERBOND = 11,
    GC = 12,
    CLOSEFUND = 14,
    OPENFUND = 15,
    NEWCLOSEFUND = 16,
    ETFFUND = 17,
    PREDEFINE_SC = 18,
    USER_DEF_STOCK = 19,
    USER_DEF_FUTURES = 20,
    FUTURES = 21,
    MEXCHANGE = 23,
};

struct SecurityID_t
{
    int32_t market = NOMARKET;
    std::string code;

    SecurityID_t() = default;
    SecurityID_t(int marketIn, std::string codeIn) : market(marketIn), code(std::move(codeIn)) {}

    void Clear()
    {
        market = NOMARKET;
        code.clear();
    }
};

bool operator==(const SecurityID_t& a, const SecurityID_t& b);
bool operator!=(const SecurityID_t& a, const SecurityID_t& b);
// Market first, then the code byte by byte.
bool operator<(const SecurityID_t& a, const SecurityID_t& b);

// 32-bit FNV-1 over the bytes, each taken as a sign-extended char.
uint32_t HashText(const char* data, std::size_t size);

// Hash of the code alone: identifiers that differ only in market collide.
struct HashSecurityID
{
    std::size_t operator()(const SecurityID_t& id) const;
};

// "SH " + " " + code + " "; the text files of the reference data use this form.
std::ostream& operator<<(std::ostream& os, const SecurityID_t& id);
// The count, ": ", a line end, then each identifier, a line end after every
// eighth: the form of every identifier list in the quote engines' logs.
std::ostream& operator<<(std::ostream& os, const std::list<SecurityID_t>& ids);
// One market word (ReadMarket), then one code word.
std::istream& operator>>(std::istream& is, SecurityID_t& id);
// "SH "/"SZ " + code + " "; other markets write only the code and a space.
std::wostream& operator<<(std::wostream& os, const SecurityID_t& id);

// The market's name and one space; "value not supported " outside 0-26.
void PrintMarket(std::ostream& os, int market);
void PrintMarketWide(std::wostream& os, int market);
// Reads one word; a name without its space gives its market, any other word 0.
void ReadMarket(std::istream& is, int32_t& market);
// The kind's name and one space; "not defined " for unnamed kinds.
void PrintKind(std::ostream& os, int kind);

// Stocks, warrants, bonds, repos and funds (kinds 1-5, 7-12, 14-17).
bool IsTradedKind(int kind);
// The futures quote server's 16-bit market code; 0 for markets it does not know.
uint16_t ToFuturesMarketCode(int market);
// The market of a futures server code; 0 for an unknown code.
int FromFuturesMarketCode(uint16_t code);

// year << 20 | month << 16 | day << 11 | hour << 6 | minute, unmasked.
uint32_t PackDateTime(int year, int month, int day, int hour, int minute);
// A yyyymmdd number packed with hour and minute 0.
uint32_t PackDate(int yyyymmdd);
// Unpacks a word and adds a signed minute offset with one carry into the hour;
// the hour is not wrapped and the date never changes.
void DecodePackedTime(uint32_t word, int& yyyymmdd, int& year, int& month, int& day, int& hour,
                      int& minute, int minuteOffset);
// "14:30" for 870.
std::string FormatMinutes(uint16_t minutes);
