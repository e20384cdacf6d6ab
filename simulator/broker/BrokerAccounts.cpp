/*
 * Reads a line-based text into a map of accounts keyed by id. Each line loses everything from '#'
 * on, is split at white space and is handled by its first word; an account line opens an account,
 * and the records after it belong to that account until the next one. The first line that fails
 * ends the reading with a numbered message, and the caller's map is replaced only when the whole
 * input was read.
 */
#include "BrokerAccounts.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BrokerCrypto.h"

namespace BrokerSim {

namespace {

constexpr std::size_t MAX_LINE = 4096;
constexpr int MAX_AMOUNT = 1000000000;

bool toInt(const std::string& text, int& out, long low, long high)
{
    if (text.empty())
        return false;
    // strtol reports overflow through errno but does not clear it, so an old error would fail a
    // good number. The test for the end then rejects trailing text such as "12x".
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool toDouble(const std::string& text, double& out)
{
    if (text.empty())
        return false;
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The negated range also rejects NaN, which strtod reads from the text "nan".
    if (errno != 0 || *end != '\0' || !(value > -1e15 && value < 1e15))
        return false;
    out = value;
    return true;
}

bool isMarket(int market)
{
    return market == 1 || market == 2;
}

bool isSide(const std::string& text)
{
    return text == "B" || text == "S";
}

// number date market code name side amount price
bool readDeal(const std::vector<std::string>& f, BrokerDeal& deal)
{
    // Reads f[1] to f[8] unchecked, so callers must test the field count first. A failure can
    // leave the deal partly filled; the callers then drop it.
    return toInt(f[1], deal.number, 0, MAX_AMOUNT) && toInt(f[2], deal.date, 19000101, 29991231) &&
           toInt(f[3], deal.market, 1, 2) && !f[4].empty() && isSide(f[6]) &&
           toInt(f[7], deal.amount, 0, MAX_AMOUNT) && toDouble(f[8], deal.price) &&
           ((deal.code = f[4]), (deal.name = f[5]), (deal.side = f[6][0]), true);
}

} // namespace

bool ReadAccounts(std::istream& in, std::map<std::string, BrokerAccount>& accounts, std::string& error)
{
    std::map<std::string, BrokerAccount> read;
    BrokerAccount* current = nullptr;
    std::string line;
    int number = 0;
    auto bad = [&](const std::string& reason) {
        error = "accounts line " + std::to_string(number) + ": " + reason;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (line.size() > MAX_LINE)
            return bad("too long");
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t hash = line.find('#');
        // This cuts at any '#', so no field can contain one, just as none can contain a space.
        if (hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> f;
        for (std::string w; words >> w;)
            f.push_back(w);
        if (f.empty())
            continue;
        const std::string& kind = f[0];
        if (kind == "account") {
            if (f.size() != 3 || f[1].empty() || f[1].size() > 16)
                return bad("account needs an id of at most 16 characters and a password MD5");
            BrokerAccount account;
            account.id = f[1];
            if (!ParseMd5Hex(f[2], account.passwordMd5))
                return bad("password MD5 is not 32 hex digits");
            if (read.count(account.id) != 0)
                return bad("account " + account.id + " twice");
            // Map nodes stay in place when others are inserted, so the pointer remains valid while
            // later accounts are added.
            current = &read.emplace(account.id, account).first->second;
            continue;
        }
        if (!current)
            return bad(kind + " before any account");
        if (kind == "shareholder") {
            int market = 0;
            if (f.size() != 3 || !toInt(f[1], market, 1, 2) || f[2].empty() || f[2].size() > 10)
                return bad("shareholder needs market 1 or 2 and an account of at most 10 characters");
            // A second line for the same market replaces the first, whereas positions, deals and
            // settlements add up.
            current->shareholders[market] = f[2];
        } else if (kind == "funds") {
            if (f.size() != 6)
                return bad("funds needs five numbers");
            for (int i = 0; i < 5; ++i) {
                if (!toDouble(f[i + 1], current->funds[i]))
                    return bad("funds number " + std::to_string(i + 1) + " does not read");
            }
        } else if (kind == "position") {
            BrokerPosition p;
            if (f.size() != 8 || !toInt(f[1], p.market, 1, 2) || f[2].empty() ||
                !toInt(f[4], p.amount, 0, MAX_AMOUNT) || !toInt(f[5], p.available, 0, MAX_AMOUNT) ||
                !toDouble(f[6], p.cost) || !toDouble(f[7], p.value))
                return bad("position needs market code name amount available cost value");
            p.code = f[2];
            p.name = f[3];
            p.market = isMarket(p.market) ? p.market : 0;
            current->positions.push_back(p);
        } else if (kind == "deal") {
            BrokerDeal d;
            if (f.size() != 10 || !readDeal(f, d))
                return bad("deal needs number date market code name side amount price contract");
            d.contract = f[9];
            current->deals.push_back(d);
        } else if (kind == "settlement") {
            BrokerDeal d;
            if (f.size() != 9 || !readDeal(f, d))
                return bad("settlement needs number date market code name side amount price");
            current->settlements.push_back(d);
        } else {
            return bad("unknown record " + kind);
        }
    }
    // getline stops in the same way at the end and at a read error; without this test a partly
    // read input would pass as complete.
    if (in.bad())
        return bad("read error");
    // Input without any account also succeeds and leaves the caller with an empty map.
    accounts = std::move(read);
    return true;
}

bool ReadAccountsFile(const std::string& path, std::map<std::string, BrokerAccount>& accounts, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open " + path;
        return false;
    }
    return ReadAccounts(in, accounts, error);
}

} // namespace BrokerSim
