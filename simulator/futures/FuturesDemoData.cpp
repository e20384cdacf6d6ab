/*
 * Reads the demo market's folder into checked values in memory and answers small questions about
 * them. LoadFuturesDemoData takes the contracts from the binary list, adds sessions, tick and
 * limit from the text table, then reads day bars and minutes for each contract, and the account
 * last. The order matters: the table looks contracts up by code, and a minute file's size is
 * checked against the sessions. Loading stops at the first fault with a path and a reason, and the
 * caller's data changes only when everything has passed.
 */
#include "FuturesDemoData.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "ByteReader.h"

namespace FuturesServer {

namespace {

// Far above what the demo writes; a larger file is no demo folder.
constexpr std::uintmax_t MAX_LIST_BYTES = 1 << 20;
constexpr std::uintmax_t MAX_DAY_BYTES = 16 << 20;
constexpr std::uintmax_t MAX_TEXT_BYTES = 1 << 20;
constexpr std::size_t MAX_SALT_BYTES = 64;

// Reads in pieces of 64 KiB, so a file over the cap is given up at most one piece past it instead
// of being loaded whole. `out` is set only on success; an empty file succeeds with no bytes.
bool readWhole(const std::string& path, std::uintmax_t cap, std::string& out, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be read";
        return false;
    }
    std::string bytes;
    char buffer[65536];
    // The last, shorter read puts the stream in its fail state but still delivers bytes, which
    // gcount reports; without that test the tail of a file would be lost.
    while (in.read(buffer, sizeof(buffer)) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > cap) {
            error = path + ": larger than " + std::to_string(cap) + " bytes";
            return false;
        }
    }
    if (in.bad()) {
        error = path + ": read failed";
        return false;
    }
    out = std::move(bytes);
    return true;
}

// Spaces, control characters and bytes from 0x7F up fail whether char is signed or not, so what
// passes is plain ASCII and can be widened character by character for the F10 text.
bool printableCode(const std::string& code)
{
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

// The text lines of a file with their numbers, comments and blank lines left out.
std::vector<std::pair<int, std::string>> contentLines(const std::string& text)
{
    std::vector<std::pair<int, std::string>> lines;
    std::istringstream in(text);
    std::string line;
    // Skipped lines are counted too, so an error names the line an editor shows.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        lines.emplace_back(number, line);
    }
    return lines;
}

// Empty fields are kept: n tabs give n + 1 fields, so a missing value shows up as an empty field
// and does not shift the later ones.
std::vector<std::string> tabFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool wholeNumber(const std::string& text, long min, long max, long& out)
{
    // Nine digits at most stay below the largest 32-bit long, so strtol cannot overflow; signs and
    // spaces fail here too.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::strtol(text.c_str(), nullptr, 10);
    if (value < min || value > max)
        return false;
    out = value;
    return true;
}

// "0.02" as 20 thousandths; only sizes on the thousandths' grid.
bool tickOf(const std::string& text, uint32_t& out)
{
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789.") != std::string::npos)
        return false;
    // 0.02 gives 20 but for a rounding error that the 1e-6 below allows; 0.0005 gives 0.5, which
    // is half a unit from its rounded value and fails.
    const double value = std::strtod(text.c_str(), nullptr) * 1000;
    const double whole = std::round(value);
    if (!(whole >= 1 && whole <= 1e9) || std::fabs(value - whole) > 1e-6)
        return false;
    out = static_cast<uint32_t>(whole);
    return true;
}

// "09:00-10:15 10:30-11:30": in the day's order, none empty or overlapping.
bool sessionsOf(const std::string& text, std::vector<DemoSession>& out)
{
    std::istringstream words(text);
    std::string word;
    std::vector<DemoSession> sessions;
    int end = -1;
    while (words >> word) {
        int h1 = 0, m1 = 0, h2 = 0, m2 = 0;
        char rest = 0;
        // The fifth conversion catches trailing characters: a bare range such as 09:00-10:15
        // converts exactly 4 and becomes start 540 with 75 minutes.
        if (std::sscanf(word.c_str(), "%d:%d-%d:%d%c", &h1, &m1, &h2, &m2, &rest) != 4 || h1 < 0 || h1 > 23
            || m1 < 0 || m1 > 59 || h2 < 0 || h2 > 23 || m2 < 0 || m2 > 59)
            return false;
        const DemoSession s{h1 * 60 + m1, h2 * 60 + m2 - (h1 * 60 + m1)};
        // A range that ends at or before its start fails, so no session crosses midnight. A
        // session may begin in the very minute the one before it ended.
        if (s.minutes <= 0 || s.start < end)
            return false;
        end = s.start + s.minutes;
        sessions.push_back(s);
    }
    if (sessions.empty())
        return false;
    out = std::move(sessions);
    return true;
}

// Comma-separated numbers as the terminal's settings write them (decimal,
// 0x hexadecimal), each at most `max`, at most `room` of them.
bool numberList(const std::string& text, uint32_t max, std::size_t room, std::vector<uint32_t>& out)
{
    out.clear();
    std::size_t start = 0;
    // An empty text skips the loop and gives an empty list, while an empty item, as after a
    // trailing comma, fails.
    while (!text.empty()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item.find_first_not_of("0123456789abcdefABCDEFxX") != std::string::npos)
            return false;
        errno = 0;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(item.c_str(), &end, 0);
        // A number must use up its whole item, and one item more than `room` fails instead of
        // being dropped.
        if (errno != 0 || *end != '\0' || value > max || out.size() == room)
            return false;
        out.push_back(static_cast<uint32_t>(value));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

// Takes either letter case, two digits a byte. An odd digit count or another character fails and
// leaves `out` as it was.
bool fromHex(const std::string& text, std::string& out)
{
    if (text.size() % 2 != 0)
        return false;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const std::string pair = text.substr(i, 2);
        if (pair.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        bytes.push_back(static_cast<char>(std::strtoul(pair.c_str(), nullptr, 16)));
    }
    out = std::move(bytes);
    return true;
}

// Decodes the fixed-size records and checks each against those already taken. The reader and `at`
// must advance together: the fields and skips add up to 1 + 2 + 7 + 19 + 2 + 1 = 32 bytes, so
// changing one read shifts every later record.
bool readContractList(const std::string& folder, std::vector<DemoContract>& contracts, std::string& error)
{
    const std::string path = folder + "/contracts.dat";
    std::string bytes;
    if (!readWhole(path, MAX_LIST_BYTES, bytes, error))
        return false;
    if (bytes.empty() || bytes.size() % CONTRACT_RECORD_SIZE != 0) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes are no whole number of contract records";
        return false;
    }
    ByteReader in(bytes.data(), bytes.size());
    for (std::size_t at = 0; at < bytes.size(); at += CONTRACT_RECORD_SIZE) {
        DemoContract c;
        int16_t number = 0;
        // Kept as raw bytes because the contract-list reply sends the record itself.
        c.record = bytes.substr(at, CONTRACT_RECORD_SIZE);
        in.Skip(1);
        in.ReadU16(c.serverMarket);
        in.ReadFixedText(7, c.code);
        in.ReadFixedText(19, c.name);
        in.ReadI16(number);
        in.Skip(1);
        const std::string where = path + ": record " + std::to_string(at / CONTRACT_RECORD_SIZE) + ": ";
        if (!printableCode(c.code) || c.code.size() > MAX_CODE_LENGTH) {
            error = where + "the code is empty, not printable or longer than 6 characters";
            return false;
        }
        if (number <= 0) {
            error = where + "contract number " + std::to_string(number) + " is not positive";
            return false;
        }
        c.number = static_cast<uint16_t>(number);
        for (const DemoContract& other : contracts) {
            // A subscription names a contract by the market's low byte and the number only, so
            // that pair must be unique: markets 0x0105 and 0x0205 with the same number would
            // clash.
            if (other.code == c.code || ((other.serverMarket & 0xFF) == (c.serverMarket & 0xFF) && other.number == c.number)) {
                error = where + c.code + " repeats the code or the monitor id of " + other.code;
                return false;
            }
        }
        contracts.push_back(std::move(c));
    }
    return true;
}

bool readContractTable(const std::string& folder, std::vector<DemoContract>& contracts, std::string& error)
{
    const std::string path = folder + "/contracts.txt";
    std::string text;
    if (!readWhole(path, MAX_TEXT_BYTES, text, error))
        return false;
    std::map<std::string, DemoContract*> byCode;
    // The pointers lead into the vector's elements, so nothing may add to or reorder `contracts`
    // until the table is read.
    for (DemoContract& c : contracts)
        byCode[c.code] = &c;
    std::map<std::string, int> seen;
    for (const auto& [number, line] : contentLines(text)) {
        const std::string where = path + ": line " + std::to_string(number) + ": ";
        const std::vector<std::string> f = tabFields(line);
        if (f.size() != 5) {
            error = where + "5 tab-separated fields wanted";
            return false;
        }
        const auto found = byCode.find(f[0]);
        if (found == byCode.end()) {
            error = where + "contract " + f[0] + " is not in contracts.dat";
            return false;
        }
        if (!seen.emplace(f[0], number).second) {
            error = where + "contract " + f[0] + " is listed twice";
            return false;
        }
        // Fields are written straight into the contract, so a failure can leave some of them
        // filled; LoadFuturesDemoData then discards its working copy.
        DemoContract& c = *found->second;
        long market = 0;
        long limit = 0;
        if (!wholeNumber(f[1], 1, 255, market)) {
            error = where + "market " + f[1] + " is no number of 1-255";
            return false;
        }
        if (!tickOf(f[2], c.tick)) {
            error = where + "tick size " + f[2] + " is no positive size in thousandths";
            return false;
        }
        if (!wholeNumber(f[3], 1, 100, limit)) {
            error = where + "limit " + f[3] + " is no percentage of 1-100";
            return false;
        }
        if (!sessionsOf(f[4], c.sessions)) {
            error = where + "sessions \"" + f[4] + "\" are not H:MM-H:MM ranges in the day's order";
            return false;
        }
        c.market = static_cast<int>(market);
        c.tickText = f[2];
        c.limitPercent = static_cast<int>(limit);
    }
    // A contract without a line would keep tick 0, by which the market's price rounding divides,
    // and would have no sessions.
    for (const DemoContract& c : contracts) {
        if (!seen.count(c.code)) {
            error = path + ": contract " + c.code + " of contracts.dat has no line";
            return false;
        }
    }
    return true;
}

// Needs the contract's code. On success `days` holds at least one bar in strict date order, which
// TradeDate, the previous-day lookups and the K answer rely on.
bool readDays(const std::string& folder, DemoContract& c, std::string& error)
{
    const std::string path = folder + "/day/" + c.code + ".day";
    std::string bytes;
    if (!readWhole(path, MAX_DAY_BYTES, bytes, error))
        return false;
    if (bytes.empty() || bytes.size() % DAY_RECORD_SIZE != 0) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes are no whole number of day bars";
        return false;
    }
    ByteReader in(bytes.data(), bytes.size());
    while (in.Has(DAY_RECORD_SIZE)) {
        DemoDayBar b;
        in.ReadU32(b.packed);
        in.ReadU32(b.close);
        in.ReadU32(b.open);
        in.ReadU32(b.high);
        in.ReadU32(b.low);
        in.ReadF32(b.volume);
        in.ReadF32(b.openInterest);
        in.ReadU32(b.settlement);
        // The date word holds the year in its highest bits, then month and day, so comparing words
        // compares dates; a repeated date fails too. The bar number in the message counts from 0.
        if (!c.days.empty() && b.packed <= c.days.back().packed) {
            error = path + ": bar " + std::to_string(c.days.size()) + " is not later than the one before";
            return false;
        }
        if (!(b.low <= b.open && b.low <= b.close && b.high >= b.open && b.high >= b.close)) {
            error = path + ": bar " + std::to_string(c.days.size()) + " has its open or close outside its range";
            return false;
        }
        c.days.push_back(b);
    }
    return true;
}

// Needs the contract's sessions, so it runs after the table is read. Sessions of 75 and 60 minutes
// want 135 records, or 3,240 bytes. The exact size is what pairs minutes[j] with
// TradingMinutes()[j], as the records carry no time.
bool readMinutes(const std::string& folder, DemoContract& c, std::string& error)
{
    const std::string path = folder + "/tsp/" + c.code + ".tsp";
    std::string bytes;
    if (!readWhole(path, MAX_LIST_BYTES, bytes, error))
        return false;
    std::size_t expected = 0;
    for (const DemoSession& s : c.sessions)
        expected += static_cast<std::size_t>(s.minutes);
    if (bytes.size() != expected * MINUTE_RECORD_SIZE) {
        error = path + ": " + std::to_string(bytes.size()) + " bytes, the " + std::to_string(expected)
                + " trading minutes of the sessions want " + std::to_string(expected * MINUTE_RECORD_SIZE);
        return false;
    }
    ByteReader in(bytes.data(), bytes.size());
    while (in.Has(MINUTE_RECORD_SIZE)) {
        DemoMinute m;
        in.ReadI32(m.price);
        in.ReadF32(m.volume);
        in.ReadF32(m.openInterest);
        in.ReadI32(m.average);
        in.ReadI32(m.ask);
        in.ReadI32(m.bid);
        // Written as !(x >= 0) so that NaN fails as well as a negative amount. Volume may stay
        // equal but not fall: it is cumulative, and the market takes differences of it.
        if (m.price <= 0 || !(m.volume >= 0) || !(m.openInterest >= 0)
            || (!c.minutes.empty() && m.volume < c.minutes.back().volume)) {
            error = path + ": minute " + std::to_string(c.minutes.size())
                    + " has no price, a negative amount or less volume than the one before";
            return false;
        }
        c.minutes.push_back(m);
    }
    return true;
}

// Collects the key and value lines first and checks them as a set, so their order in the file is
// free. The account is built aside and moved out only when each field has passed.
bool readAccount(const std::string& folder, DemoAccount& account, std::string& error)
{
    const std::string path = folder + "/account.txt";
    std::string text;
    if (!readWhole(path, MAX_TEXT_BYTES, text, error))
        return false;
    std::map<std::string, std::string> values;
    for (const auto& [number, line] : contentLines(text)) {
        const std::vector<std::string> f = tabFields(line);
        if (f.size() != 2 || !values.emplace(f[0], f[1]).second) {
            error = path + ": line " + std::to_string(number) + ": a key and a value once each wanted";
            return false;
        }
    }
    for (const char* key : {"name", "words", "values", "salt", "password-sha256"}) {
        if (!values.count(key)) {
            error = path + ": no " + key;
            return false;
        }
    }
    // The five wanted keys are all present by now, so a different count means there is a further
    // key.
    if (values.size() != 5) {
        error = path + ": keys other than name, words, values, salt and password-sha256";
        return false;
    }
    DemoAccount a;
    a.name = values["name"];
    std::vector<uint32_t> numbers;
    if (a.name.empty() || a.name.size() > 15 || !printableCode(a.name)) {
        error = path + ": the name is not 1-15 printable characters";
        return false;
    }
    if (!numberList(values["words"], 0xFFFF, a.words.size(), numbers)) {
        error = path + ": words are not at most 17 numbers of 16 bits";
        return false;
    }
    // A shorter list leaves the remaining words 0.
    std::copy(numbers.begin(), numbers.end(), a.words.begin());
    if (!numberList(values["values"], 0xFFFFFFFF, 2, numbers)) {
        error = path + ": values are not at most 2 numbers of 32 bits";
        return false;
    }
    a.value1 = numbers.size() > 0 ? numbers[0] : 0;
    a.value2 = numbers.size() > 1 ? numbers[1] : 0;
    if (!fromHex(values["salt"], a.salt) || a.salt.size() > MAX_SALT_BYTES) {
        error = path + ": the salt is not hex of at most 64 bytes";
        return false;
    }
    if (!fromHex(values["password-sha256"], a.passwordDigest) || a.passwordDigest.size() != DIGEST_SIZE) {
        error = path + ": password-sha256 is not 64 hex digits";
        return false;
    }
    account = std::move(a);
    return true;
}

} // namespace

int DemoContract::TradeDate() const { return days.empty() ? 0 : UnpackFuturesDate(days.back().packed); }

uint32_t DemoContract::PreviousSettlement() const
{
    if (days.size() >= 2)
        return days[days.size() - 2].settlement;
    return days.empty() ? 0 : days.back().open;
}

float DemoContract::PreviousOpenInterest() const
{
    // With a single day bar there is no earlier day, so the first minute's own value is used and
    // that minute shows no change.
    if (days.size() >= 2)
        return days[days.size() - 2].openInterest;
    return minutes.empty() ? 0 : minutes.front().openInterest;
}

uint32_t DemoContract::PreviousClose() const
{
    if (days.size() >= 2)
        return days[days.size() - 2].close;
    return days.empty() ? 0 : days.back().open;
}

// Expands the sessions minute by minute: start 540 with 75 minutes gives 540 to 614. The result
// ascends because the sessions do, which the market's binary search needs.
std::vector<int> DemoContract::TradingMinutes() const
{
    std::vector<int> out;
    for (const DemoSession& s : sessions)
        for (int m = 0; m < s.minutes; ++m)
            out.push_back((s.start + m) % MINUTES_PER_DAY);
    return out;
}

bool DemoAccount::PasswordMatches(std::string_view password) const
{
    const std::string digest = AccountDigest(salt, password);
    // CRYPTO_memcmp reads the same length from both sides, so the sizes are compared first. A
    // failed hash comes back empty and matches nothing.
    return digest.size() == passwordDigest.size() && !digest.empty()
           && CRYPTO_memcmp(digest.data(), passwordDigest.data(), digest.size()) == 0;
}

std::string AccountDigest(std::string_view salt, std::string_view password)
{
    std::string input(salt);
    input.append(password);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr) == 1;
    // The joined buffer holds the password in plain text. OPENSSL_cleanse is used because a
    // compiler may drop an ordinary overwrite of memory that is about to be freed.
    OPENSSL_cleanse(input.data(), input.size());
    return done ? std::string(reinterpret_cast<const char*>(digest), length) : std::string();
}

bool LoadFuturesDemoData(const std::string& folder, FuturesDemoData& out, std::string& error)
{
    FuturesDemoData data;
    if (!readContractList(folder, data.contracts, error) || !readContractTable(folder, data.contracts, error))
        return false;
    for (DemoContract& c : data.contracts) {
        if (!readDays(folder, c, error) || !readMinutes(folder, c, error))
            return false;
    }
    if (!readAccount(folder, data.account, error))
        return false;
    out = std::move(data);
    return true;
}

} // namespace FuturesServer
