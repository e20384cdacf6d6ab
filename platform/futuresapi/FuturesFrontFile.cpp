/*
 * Turns the text of futures_front.cf into a FuturesFrontConfig. LoadFuturesFrontFile reads the
 * file into memory under a size cap and hands it to ReadFuturesFrontFile, which has CFFileParser
 * split it into named entries and a FrontFileReader turn these into records. Entries are taken in
 * file order, so a broker, investor or instrument must stand before whatever refers to it; only
 * the numbered lines of settlements and notices wait until the end to be joined. The first bad
 * entry throws FrontFileError, which becomes the error text, and the caller's config is replaced
 * only when everything has been accepted.
 */
#include "FuturesFrontFile.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

#include "CFFileParser.h"
#include "CodePage.h"

namespace FuturesSim {
namespace {

// Upper bound of balances, deposits, withdrawals and the rates charged per volume.
constexpr double MAX_MONEY = 1e15;
// Upper bound of ticks, prices and price limits.
constexpr double MAX_PRICE = 1e9;

// A failure of one entry: the reader stops at the first.
struct FrontFileError
{
    // The whole message, file and entry included; ReadFuturesFrontFile passes it on as it is.
    std::string text;
};

// The error is logged: an entry's name is said only when it is short and
// printable, never other bytes of a damaged file (they may be a secret's).
[[noreturn]] void failEntry(const std::string& name, const std::string& what)
{
    // The range leaves out blanks, control characters and bytes from 0x80 up, whether char is
    // signed or not.
    const bool sayable = !name.empty() && name.size() <= 64 &&
                         std::all_of(name.begin(), name.end(), [](char c) { return c > ' ' && c <= '~'; });
    // Callers describe in `what` the form they expected and leave out the value they found, so a
    // salt, hash or card number does not reach the log through a message.
    throw FrontFileError{"futures_front.cf: " + (sayable ? name : std::string("an entry with no such name")) + ": " +
                         what};
}

// Plain ASCII ranges, so the answer does not depend on the locale and a negative char is harmless,
// which std::isalnum does not promise.
bool isAlnum(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// False for an empty string; integerValue relies on this to refuse a lone "-".
bool isDigits(const std::string& v)
{
    return !v.empty() && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The width counts one byte more than the longest id, room for the terminating zero of a char
// field: with a width of 11, ten characters pass and eleven fail. As dots are refused, an id
// cannot change how splitName cuts an entry's name.
void checkId(const std::string& entry, const std::string& id, std::size_t width, const char* what)
{
    if (id.empty() || id.size() >= width || !std::all_of(id.begin(), id.end(), isAlnum))
        failEntry(entry, std::string(what) + " must be 1 to " + std::to_string(width - 1) + " letters or digits");
}

// Tests the form and the ranges of month and day, without a calendar: 20241301 is refused,
// 20240231 is accepted. The digits are checked first so that std::stoi cannot throw.
bool validDate(const std::string& v)
{
    if (v.size() != 8 || !isDigits(v))
        return false;
    const int month = std::stoi(v.substr(4, 2));
    const int day = std::stoi(v.substr(6, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Accepts 00:00:00 to 23:59:59, two digits in each place; 9:30:00 fails on its length, 24:00:00 on
// its hour.
bool validTime(const std::string& v)
{
    if (v.size() != 8 || v[2] != ':' || v[5] != ':')
        return false;
    // Must come before the std::stoi calls, which throw on text without digits and would accept a
    // sign.
    for (int i : {0, 1, 3, 4, 6, 7})
        if (v[i] < '0' || v[i] > '9')
            return false;
    return std::stoi(v.substr(0, 2)) < 24 && std::stoi(v.substr(3, 2)) < 60 && std::stoi(v.substr(6, 2)) < 60;
}

std::string dateValue(const std::string& entry, const std::string& v)
{
    if (!validDate(v))
        failEntry(entry, "a date must be YYYYMMDD");
    return v;
}

// Both bounds are inclusive. Callers cast the result to int without a further test, so the `high`
// they pass must fit one.
long long integerValue(const std::string& entry, const std::string& v, long long low, long long high)
{
    // Twelve characters at most keep std::stoll from overflowing. A minus is allowed, a plus or a
    // blank is not; leading zeros are, so "007" is 7.
    if (v.empty() || v.size() > 12 || !(isDigits(v) || (v[0] == '-' && isDigits(v.substr(1)))))
        failEntry(entry, "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " expected");
    const long long value = std::stoll(v);
    if (value < low || value > high)
        failEntry(entry, "a whole number from " + std::to_string(low) + " to " + std::to_string(high) + " expected");
    return value;
}

// The bounds are inclusive and are also printed in the message with six decimals, where 1e-6 still
// shows as 0.000001.
double numberValue(const std::string& entry, const std::string& v, double low, double high)
{
    // strtod reports overflow only through errno and never clears it, so an old value would make a
    // good number fail.
    errno = 0;
    char* end = nullptr;
    const double value = v.empty() || v.size() > 40 ? NAN : std::strtod(v.c_str(), &end);
    // The first two tests must stay in front: for an empty or overlong value strtod was not called
    // and `end` is still null. Comparing `end` with the full length refuses trailing text such as
    // "12x"; isfinite refuses "inf" and "nan", which strtod accepts.
    if (v.empty() || v.size() > 40 || end != v.c_str() + v.size() || errno != 0 || !std::isfinite(value)
        || value < low || value > high || v[0] == ' ' || v[0] == '+')
        failEntry(entry, "a number from " + std::to_string(low) + " to " + std::to_string(high) + " expected");
    return value;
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

// Both limits count bytes, two digits each: 32 bytes take exactly 64 digits. The even length is
// settled first, so v[i + 1] in the loop stays inside the string.
std::vector<uint8_t> hexValue(const std::string& entry, const std::string& v, std::size_t minBytes,
                              std::size_t maxBytes)
{
    if (v.size() % 2 != 0 || v.size() / 2 < minBytes || v.size() / 2 > maxBytes)
        failEntry(entry, std::to_string(minBytes) + " to " + std::to_string(maxBytes) + " bytes in hex expected");
    std::vector<uint8_t> out;
    for (std::size_t i = 0; i < v.size(); i += 2) {
        const int high = hexDigit(v[i]);
        const int low = hexDigit(v[i + 1]);
        if (high < 0 || low < 0)
            failEntry(entry, "hexadecimal digits expected");
        // Example: "a7" gives 10 * 16 + 7 = 167.
        out.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return out;
}

// Words joined by single blanks, %XX decoded, UTF-8 turned into GB2312.
std::string textValue(const std::string& entry, const std::vector<std::string>& words, std::size_t maxBytes)
{
    std::string joined;
    // The parser has already cut the value into words, so the original spacing is gone; a run of
    // blanks, or a blank at either end, has to be written as %20.
    for (const std::string& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    std::string utf8;
    for (std::size_t i = 0; i < joined.size(); ++i) {
        if (joined[i] != '%') {
            utf8 += joined[i];
            continue;
        }
        // Both digits must still lie inside the text: in "5%2" the % is at 1 and 1 + 2 < 3 fails,
        // so the entry is refused instead of reading past the end.
        const int high = i + 2 < joined.size() ? hexDigit(joined[i + 1]) : -1;
        const int low = i + 2 < joined.size() ? hexDigit(joined[i + 2]) : -1;
        if (high < 0 || low < 0)
            failEntry(entry, "a % must start an escape of two hexadecimal digits");
        // Yields a byte, not a character: a character of three UTF-8 bytes takes three escapes.
        // That is why the UTF-8 check runs after the decoding.
        utf8 += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Bounds the work of the two conversions; the caller's own limit can only be tested on the
    // converted text.
    if (utf8.size() > FRONT_MAX_TEXT)
        failEntry(entry, "the text is too long");
    const std::optional<std::wstring> wide = CodePage::UTF8ToWideStrict(utf8);
    if (!wide)
        failEntry(entry, "the text is not UTF-8");
    const std::optional<std::string> gbk = CodePage::WideToGBKStrict(*wide);
    if (!gbk)
        failEntry(entry, "the text has characters without a GB2312 form");
    // maxBytes counts converted bytes, not characters: a Chinese character takes two, so a limit
    // of 20 holds ten of them.
    if (gbk->size() > maxBytes)
        failEntry(entry, "the text is longer than " + std::to_string(maxBytes) + " bytes in GB2312");
    return *gbk;
}

// Has to run before a reader indexes `values`, since the parser's entries may hold any number of
// them.
void expectCount(const std::string& entry, const std::vector<std::string>& values, std::size_t low, std::size_t high)
{
    if (values.size() < low || values.size() > high) {
        if (low == high)
            failEntry(entry, std::to_string(low) + " values expected");
        failEntry(entry, std::to_string(low) + " to " + std::to_string(high) + " values expected");
    }
}

// Gives at least one part, so parts[0] exists even for an empty name. Empty parts are kept: "a..b"
// gives three, and the middle one then fails its own check instead of shifting the others.
std::vector<std::string> splitName(const std::string& name)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = name.find('.', start);
        parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

// Accepts the word localhost or four decimal parts of which the first is 127; no name is looked
// up. An empty host fails at once on its empty first part.
bool validLoopbackHost(const std::string& host)
{
    if (host == "localhost")
        return true;
    int parts = 0;
    std::size_t i = 0;
    // The end itself is let in, so "127.0.0.1." comes round once more after its last dot and fails
    // on the empty part there.
    while (i <= host.size()) {
        std::size_t j = i;
        int value = 0;
        // Takes three digits at most, which keeps `value` below 1000. In "1270.0.0.1" the 0 is
        // left over where a dot must stand, and the host is refused.
        while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3)
            value = value * 10 + (host[j++] - '0');
        if (j == i || value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        if (j == host.size())
            break;
        if (host[j] != '.')
            return false;
        i = j + 1;
    }
    return parts == 4 && host.back() != '.';
}

// Lines of a text entry, gathered by their number.
using TextLines = std::map<long long, std::string>;

std::string joinLines(const std::string& entry, const TextLines& lines)
{
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty() || line.first != lines.begin()->first)
            text += '\n';
        text += line.second;
        // Each line has passed the same limit alone; this bounds their sum, and stops at the line
        // that exceeds it.
        if (text.size() > FRONT_MAX_TEXT)
            failEntry(entry, "the text is longer than " + std::to_string(FRONT_MAX_TEXT) + " bytes");
    }
    return text;
}

// Good for one Read into a fresh config: the broker set and the gathered lines build up across
// entries and are never reset. After a failure the config is left partly filled, so the caller
// must drop it.
class FrontFileReader
{
public:
    explicit FrontFileReader(FuturesFrontConfig& out) : m_config(out) {}

    void Read(const CFFileParser& parser)
    {
        for (const CFFileParser::Entry& entry : parser.Entries())
            readEntry(entry.name, entry.values);
        finish();
    }

private:
    // Call before the push_back: a list that already holds FRONT_MAX_RECORDS refuses the next one,
    // so it ends with that many at most.
    template <class T>
    void checkRoom(const std::string& entry, const std::vector<T>& list)
    {
        if (list.size() >= FRONT_MAX_RECORDS)
            failEntry(entry, "more than " + std::to_string(FRONT_MAX_RECORDS) + " entries of its kind");
    }

    // The reference points into the vector and is good only until the next investor is added.
    // Several callers ignore it and call this just for the check that the investor exists.
    FrontInvestor& investorOf(const std::string& entry, const std::string& broker, const std::string& investor)
    {
        for (FrontInvestor& i : m_config.investors)
            if (i.brokerId == broker && i.investorId == investor)
                return i;
        failEntry(entry, "the investor is not declared before it");
    }

    // The number of name parts decides along with the first word: instrument.X declares an
    // instrument, instrument.X.name sets the name of one declared earlier. A name that fits no
    // branch is an error, so a misspelt entry is not passed over in silence. Repeating a single
    // setting such as trading_day replaces the earlier value.
    void readEntry(const std::string& name, const std::vector<std::string>& values)
    {
        const std::vector<std::string> parts = splitName(name);
        const std::string& kind = parts[0];
        if (parts.size() == 1 && kind == "trading_day") {
            expectCount(name, values, 1, 1);
            m_config.tradingDay = dateValue(name, values[0]);
        } else if (parts.size() == 1 && kind == "time") {
            expectCount(name, values, 1, 1);
            if (!validTime(values[0]))
                failEntry(name, "a time must be HH:MM:SS");
            m_config.fixedTime = values[0];
        } else if (parts.size() == 1 && kind == "piece_bytes") {
            expectCount(name, values, 1, 1);
            m_config.pieceBytes = static_cast<int>(integerValue(name, values[0], 1, FTDC_CONTENT_LEN - 1));
        } else if (parts.size() == 1 && kind == "max_pending") {
            expectCount(name, values, 1, 1);
            m_config.maxPending = static_cast<int>(integerValue(name, values[0], 1, 100000));
        } else if (parts.size() == 1 && kind == "max_per_second") {
            expectCount(name, values, 1, 1);
            m_config.maxPerSecond = static_cast<int>(integerValue(name, values[0], 0, 100000));
        } else if (parts.size() == 2 && kind == "front") {
            readFront(name, parts, values);
        } else if (parts.size() == 2 && kind == "broker") {
            checkId(name, parts[1], FTDC_BROKER_ID_LEN, "the broker id");
            checkRoom(name, m_config.brokers);
            // The set serves checkBroker's lookups, the list keeps the records in file order; a
            // broker must go into both.
            m_brokers.insert(parts[1]);
            m_config.brokers.push_back(FrontBroker{parts[1], textValue(name, values, FTDC_NAME_LEN - 1)});
        } else if (parts.size() == 3 && kind == "investor") {
            readInvestor(name, parts, values);
        } else if (parts.size() == 4 && kind == "investor") {
            readInvestorField(name, parts, values);
        } else if (parts.size() == 3 && kind == "account") {
            readAccount(name, parts, values);
        } else if (parts.size() == 2 && kind == "instrument") {
            readInstrument(name, parts, values);
        } else if (parts.size() == 3 && kind == "instrument" && parts[2] == "name") {
            instrumentOf(name, parts[1]).name = textValue(name, values, 20);
        } else if (parts.size() == 3 && (kind == "margin" || kind == "commission")) {
            readRate(name, parts, values);
        } else if (parts.size() == 4 && kind == "detail") {
            readDetail(name, parts, values);
        } else if (parts.size() == 5 && kind == "settlement") {
            checkBroker(name, parts[1]);
            investorOf(name, parts[1], parts[2]);
            const std::string day = dateValue(name, parts[3]);
            const long long line = integerValue(name, parts[4], 0, 999999);
            // Stored by number until finish(), so the lines of different days may be mixed. Since
            // "1" and "01" are the same number, the later of two such lines replaces the earlier.
            m_settlementLines[{parts[1], parts[2], day}][line] = textValue(name, values, FRONT_MAX_TEXT);
        } else if (parts.size() == 3 && kind == "notice") {
            checkBroker(name, parts[1]);
            const long long line = integerValue(name, parts[2], 0, 999999);
            m_noticeLines[parts[1]][line] = textValue(name, values, FRONT_MAX_TEXT);
        } else {
            failEntry(name, "unknown entry");
        }
    }

    void checkBroker(const std::string& entry, const std::string& broker)
    {
        checkId(entry, broker, FTDC_BROKER_ID_LEN, "the broker id");
        if (!m_brokers.count(broker))
            failEntry(entry, "the broker is not declared before it");
    }

    // As with investorOf, the reference does not outlive the next instrument added.
    FrontInstrument& instrumentOf(const std::string& entry, const std::string& id)
    {
        for (FrontInstrument& i : m_config.instruments)
            if (i.instrumentId == id)
                return i;
        failEntry(entry, "the instrument is not declared before it");
    }

    void readFront(const std::string& name, const std::vector<std::string>& parts,
                   const std::vector<std::string>& values)
    {
        FrontAddress front;
        front.frontId = static_cast<int>(integerValue(name, parts[1], 1, 2147483647));
        expectCount(name, values, 1, 2);
        const std::size_t colon = values[0].rfind(':');
        if (colon == std::string::npos)
            failEntry(name, "host:port expected");
        front.host = values[0].substr(0, colon);
        if (!validLoopbackHost(front.host))
            failEntry(name, "the host must be a loopback address (127.x.x.x or localhost)");
        front.port = static_cast<int>(integerValue(name, values[0].substr(colon + 1), 0, 65535));
        if (values.size() == 2) {
            if (values[1] != "silent")
                failEntry(name, "only \"silent\" may follow the address");
            front.silent = true;
        }
        for (const FrontAddress& other : m_config.fronts)
            if (front.port != 0 && other.host == front.host && other.port == front.port)
                failEntry(name, "the address is declared twice");
        if (m_config.fronts.size() >= FRONT_MAX_FRONTS)
            failEntry(name, "more than " + std::to_string(FRONT_MAX_FRONTS) + " fronts");
        m_config.fronts.push_back(front);
    }

    void readInvestor(const std::string& name, const std::vector<std::string>& parts,
                      const std::vector<std::string>& values)
    {
        checkBroker(name, parts[1]);
        checkId(name, parts[2], FTDC_INVESTOR_ID_LEN, "the investor id");
        checkRoom(name, m_config.investors);
        // Four values in this order: algorithm, iterations, salt and hash, the last two in hex.
        // The password itself does not appear in the file.
        expectCount(name, values, 4, 4);
        if (values[0] != "pbkdf2-sha256")
            failEntry(name, "the hash must be pbkdf2-sha256");
        FrontInvestor investor;
        investor.brokerId = parts[1];
        investor.investorId = parts[2];
        investor.password.iterations =
            static_cast<int>(integerValue(name, values[1], FRONT_MIN_ITERATIONS, FRONT_MAX_ITERATIONS));
        investor.password.salt = hexValue(name, values[2], 16, 64);
        // Exactly 32 bytes, the length of a SHA-256 result.
        investor.password.hash = hexValue(name, values[3], 32, 32);
        m_config.investors.push_back(std::move(investor));
    }

    // Each field is an entry of its own and optional: one that is not given keeps FrontInvestor's
    // default.
    void readInvestorField(const std::string& name, const std::vector<std::string>& parts,
                           const std::vector<std::string>& values)
    {
        checkBroker(name, parts[1]);
        FrontInvestor& investor = investorOf(name, parts[1], parts[2]);
        const std::string& field = parts[3];
        if (field == "name") {
            investor.name = textValue(name, values, FTDC_NAME_LEN - 1);
        } else if (field == "group") {
            investor.groupId = textValue(name, values, FTDC_INVESTOR_ID_LEN - 1);
        } else if (field == "phone") {
            investor.telephone = textValue(name, values, 40);
        } else if (field == "address") {
            investor.address = textValue(name, values, 100);
        } else if (field == "mobile") {
            investor.mobile = textValue(name, values, 40);
        } else if (field == "open_date") {
            expectCount(name, values, 1, 1);
            investor.openDate = dateValue(name, values[0]);
        } else if (field == "card") {
            expectCount(name, values, 2, 2);
            if (values[0].size() != 1 || !isAlnum(values[0][0]))
                failEntry(name, "the card type must be one letter or digit");
            investor.cardType = values[0][0];
            // Only the second value is the number, unlike the text fields above, which join all
            // their words; a blank within it must be written %20.
            investor.cardNo = textValue(name, {values[1]}, 50);
        } else {
            failEntry(name, "unknown entry");
        }
    }

    void readAccount(const std::string& name, const std::vector<std::string>& parts,
                     const std::vector<std::string>& values)
    {
        checkBroker(name, parts[1]);
        // Called only for its check; the account is a record of its own, tied to the investor by
        // the two ids.
        investorOf(name, parts[1], parts[2]);
        expectCount(name, values, 3, 3);
        FrontAccount account;
        account.brokerId = parts[1];
        account.investorId = parts[2];
        account.preBalance = numberValue(name, values[0], 0, MAX_MONEY);
        account.deposit = numberValue(name, values[1], 0, MAX_MONEY);
        account.withdraw = numberValue(name, values[2], 0, MAX_MONEY);
        m_config.accounts.push_back(account);
    }

    void readInstrument(const std::string& name, const std::vector<std::string>& parts,
                        const std::vector<std::string>& values)
    {
        checkId(name, parts[1], FTDC_INSTRUMENT_ID_LEN, "the instrument id");
        checkRoom(name, m_config.instruments);
        // Twelve values in this order: exchange, product, multiple, tick, price, lower limit,
        // upper limit, long ratio, short ratio, delivery month, open date, expiry date.
        expectCount(name, values, 12, 12);
        FrontInstrument in;
        in.instrumentId = parts[1];
        checkId(name, values[0], FTDC_EXCHANGE_ID_LEN, "the exchange id");
        in.exchangeId = values[0];
        checkId(name, values[1], FTDC_INSTRUMENT_ID_LEN, "the product id");
        in.productId = values[1];
        in.volumeMultiple = static_cast<int>(integerValue(name, values[2], 1, 1000000));
        // A lower bound above zero rules out a zero tick or price.
        in.priceTick = numberValue(name, values[3], 1e-6, MAX_PRICE);
        in.price = numberValue(name, values[4], 1e-6, MAX_PRICE);
        in.lowerLimit = numberValue(name, values[5], 0, MAX_PRICE);
        in.upperLimit = numberValue(name, values[6], 0, MAX_PRICE);
        // Equality passes, so a price may sit on a limit. It also rules out an upper limit of 0,
        // as the price is at least 1e-6.
        if (in.lowerLimit > in.price || in.price > in.upperLimit)
            failEntry(name, "the price must lie between the lower and the upper limit");
        in.longMarginRatio = numberValue(name, values[7], 0, 1);
        in.shortMarginRatio = numberValue(name, values[8], 0, 1);
        const long long delivery = integerValue(name, values[9], 190001, 999912);
        // The range check alone lets 202513 through; its remainder 13 is caught here. 202501
        // passes and splits into year 2025 and month 1.
        if (delivery % 100 < 1 || delivery % 100 > 12)
            failEntry(name, "the delivery month must be YYYYMM");
        in.deliveryYear = static_cast<int>(delivery / 100);
        in.deliveryMonth = static_cast<int>(delivery % 100);
        in.openDate = dateValue(name, values[10]);
        in.expireDate = dateValue(name, values[11]);
        m_config.instruments.push_back(in);
    }

    // Serves two kinds of entry, as readEntry sends nothing else here: margin with four values,
    // commission with six. They come in pairs, first a share of the money from 0 to 1, then an
    // amount by volume up to MAX_MONEY.
    void readRate(const std::string& name, const std::vector<std::string>& parts,
                  const std::vector<std::string>& values)
    {
        checkBroker(name, parts[1]);
        instrumentOf(name, parts[2]);
        if (parts[0] == "margin") {
            expectCount(name, values, 4, 4);
            FrontMarginRate rate;
            rate.brokerId = parts[1];
            rate.instrumentId = parts[2];
            rate.longByMoney = numberValue(name, values[0], 0, 1);
            rate.longByVolume = numberValue(name, values[1], 0, MAX_MONEY);
            rate.shortByMoney = numberValue(name, values[2], 0, 1);
            rate.shortByVolume = numberValue(name, values[3], 0, MAX_MONEY);
            m_config.marginRates.push_back(rate);
            return;
        }
        expectCount(name, values, 6, 6);
        FrontCommissionRate rate;
        rate.brokerId = parts[1];
        rate.instrumentId = parts[2];
        rate.openByMoney = numberValue(name, values[0], 0, 1);
        rate.openByVolume = numberValue(name, values[1], 0, MAX_MONEY);
        rate.closeByMoney = numberValue(name, values[2], 0, 1);
        rate.closeByVolume = numberValue(name, values[3], 0, MAX_MONEY);
        rate.closeTodayByMoney = numberValue(name, values[4], 0, 1);
        rate.closeTodayByVolume = numberValue(name, values[5], 0, MAX_MONEY);
        m_config.commissionRates.push_back(rate);
    }

    void readDetail(const std::string& name, const std::vector<std::string>& parts,
                    const std::vector<std::string>& values)
    {
        checkBroker(name, parts[1]);
        investorOf(name, parts[1], parts[2]);
        // The number is checked but not stored; it gives each of an investor's details a name of
        // its own.
        integerValue(name, parts[3], 0, 999999);
        checkRoom(name, m_config.details);
        expectCount(name, values, 6, 7);
        FrontDetail d;
        d.brokerId = parts[1];
        d.investorId = parts[2];
        // The lookup makes sure the instrument was declared earlier in the file.
        d.instrumentId = instrumentOf(name, values[0]).instrumentId;
        if (values[1] == "buy")
            d.direction = FTDC_DIRECTION_BUY;
        else if (values[1] == "sell")
            d.direction = FTDC_DIRECTION_SELL;
        else
            failEntry(name, "the side must be buy or sell");
        // Whole strings are compared, so "12" fails and taking the first character below loses
        // nothing.
        if (values[2] != "1" && values[2] != "2" && values[2] != "3")
            failEntry(name, "the hedge flag must be 1, 2 or 3");
        d.hedgeFlag = values[2][0];
        d.volume = static_cast<int>(integerValue(name, values[3], 1, 1000000));
        d.openPrice = numberValue(name, values[4], 1e-6, MAX_PRICE);
        d.openDate = dateValue(name, values[5]);
        // The trade id is optional; without it the field keeps its default.
        if (values.size() == 7) {
            checkId(name, values[6], FTDC_TRADE_ID_LEN, "the trade id");
            d.tradeId = values[6];
        }
        m_config.details.push_back(d);
    }

    // Must run after the last entry, since a line of any text may come as late as that. The maps
    // give one settlement for each broker, investor and day and one notice for each broker, sorted
    // by these keys and not in file order.
    void finish()
    {
        for (const auto& s : m_settlementLines) {
            checkRoom("settlement", m_config.settlements);
            FrontSettlement settlement;
            settlement.brokerId = std::get<0>(s.first);
            settlement.investorId = std::get<1>(s.first);
            settlement.tradingDay = std::get<2>(s.first);
            settlement.text = joinLines("settlement." + settlement.brokerId + "." + settlement.investorId + "."
                                            + settlement.tradingDay,
                                        s.second);
            m_config.settlements.push_back(std::move(settlement));
        }
        for (const auto& n : m_noticeLines)
            m_config.notices.push_back(FrontNotice{n.first, joinLines("notice." + n.first, n.second)});
    }

    FuturesFrontConfig& m_config;
    std::set<std::string> m_brokers;
    std::map<std::tuple<std::string, std::string, std::string>, TextLines> m_settlementLines;
    std::map<std::string, TextLines> m_noticeLines;
};

} // namespace

// On failure returns false with the reason in `error` and leaves `config` as it was; on success
// `error` is not touched. Only FrontFileError is caught here, so other exceptions, such as a
// failed allocation, reach the caller.
bool ReadFuturesFrontFile(std::istream& in, FuturesFrontConfig& config, std::string& error, const std::string& folder)
{
    CFFileParser parser;
    if (!parser.Parse(in, folder)) {
        error = "futures_front.cf: the text does not parse";
        return false;
    }
    // Filled apart from `config`, so a bad entry halfway through cannot leave the caller with a
    // mixture of old and new settings.
    FuturesFrontConfig next;
    try {
        FrontFileReader(next).Read(parser);
    } catch (const FrontFileError& e) {
        error = e.text;
        return false;
    }
    config = std::move(next);
    return true;
}

bool LoadFuturesFrontFile(const std::string& path, FuturesFrontConfig& config, std::string& error)
{
    // Binary, so the bytes reach the size check and the parser without line-end translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = errno == ENOENT ? "futures_front.cf: missing" : "futures_front.cf: cannot be read";
        return false;
    }
    // In blocks up to one byte past the cap, so a file that grows meanwhile
    // is refused as well.
    std::string text;
    char block[1 << 16];
    // The size is tested before each block, so at most the cap plus one block of 65536 bytes is
    // held. gcount, not the stream's state, decides about going on: the last block is usually
    // short and sets the fail bit although its bytes are good.
    while (text.size() <= FRONT_MAX_FILE_BYTES && in.read(block, sizeof block).gcount() > 0)
        text.append(block, static_cast<std::size_t>(in.gcount()));
    // Reaching the end sets eof and fail as well; only bad means that reading itself broke, and a
    // text cut short by that must not be parsed.
    if (in.bad()) {
        error = "futures_front.cf: cannot be read";
        return false;
    }
    if (text.size() > FRONT_MAX_FILE_BYTES) {
        error = "futures_front.cf: larger than " + std::to_string(FRONT_MAX_FILE_BYTES) + " bytes";
        return false;
    }
    std::istringstream whole(std::move(text));
    // The file's own folder goes to the parser along with the text, as a stream does not carry its
    // path.
    return ReadFuturesFrontFile(whole, config, error, std::filesystem::path(path).parent_path().string());
}

} // namespace FuturesSim
