#include "THSTradingConfig.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "CFFileParser.h"

namespace {

constexpr std::size_t MAX_CONFIG_TEXT = 64;  // what the login block comfortably carries

bool isUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool greetingForm(const std::string& v)
{
    if (v.size() != 10)
        return false;
    for (char c : v)
        if (!isLetter(c))
            return false;
    return true;
}

bool hexCodeForm(const std::string& v)
{
    if (v.size() != 32)
        return false;
    for (char c : v)
        if (!isUpperHex(c))
            return false;
    return true;
}

bool plainTextForm(const std::string& v)
{
    if (v.empty() || v.size() > MAX_CONFIG_TEXT)
        return false;
    for (char c : v)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

bool localIpForm(const std::string& v)
{
    int parts = 0;
    std::size_t i = 0;
    while (i <= v.size()) {
        std::size_t j = i;
        int value = 0;
        while (j < v.size() && isDigit(v[j]) && j - i < 3)
            value = value * 10 + (v[j++] - '0');
        if (j == i || value > 255)
            return false;
        ++parts;
        if (j == v.size())
            break;
        if (v[j] != '_')
            return false;
        i = j + 1;
    }
    return parts == 4 && v.back() != '_';
}

bool biosDateForm(const std::string& v)
{
    if (v.size() != 10 || v[2] != '/' || v[5] != '/')
        return false;
    for (int i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!isDigit(v[i]))
            return false;
    const int month = (v[0] - '0') * 10 + (v[1] - '0');
    const int day = (v[3] - '0') * 10 + (v[4] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool parseMask(const std::string& v, uint8_t& out)
{
    if (v.empty() || v.size() > 4)
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long value = std::strtoul(v.c_str(), &end, 0);
    if (errno != 0 || end != v.c_str() + v.size() || value > 255 || v[0] == '-' || v[0] == '+')
        return false;
    out = static_cast<uint8_t>(value);
    return true;
}

} // namespace

bool ReadTHSTradingConfig(std::istream& in, THSTradingConfig& config, std::string& error)
{
    CFFileParser parser;
    if (!parser.Parse(in)) {
        error = "trading.cf: the text does not parse";
        return false;
    }
    THSTradingConfig next = config;
    struct TextEntry
    {
        const char* name;
        std::string* field;
        bool (*form)(const std::string&);
        const char* expected;
    };
    const TextEntry texts[] = {
        {"greeting", &next.greeting, greetingForm, "ten ASCII letters"},
        {"hddinfo", &next.diskSerial, plainTextForm, "1 to 64 printable ASCII characters"},
        {"cpuinfo", &next.cpuInfo, plainTextForm, "1 to 64 printable ASCII characters"},
        {"bios_code", &next.biosCode, hexCodeForm, "32 upper-case hexadecimal digits"},
        {"hdd_code", &next.diskCode, hexCodeForm, "32 upper-case hexadecimal digits"},
        {"localip", &next.localIp, localIpForm, "an IPv4 address with _ for the dots"},
        {"bios_date", &next.biosDate, biosDateForm, "a date MM/DD/YYYY"},
    };
    std::vector<std::string> values;
    for (const TextEntry& entry : texts) {
        values.clear();
        parser.GetValues(entry.name, values);
        if (values.empty())
            continue;
        std::string joined;
        for (const std::string& v : values)
            joined += (joined.empty() ? "" : " ") + v;
        if (!entry.form(joined)) {
            error = std::string("trading.cf: ") + entry.name + " must be " + entry.expected;
            return false;
        }
        *entry.field = joined;
    }
    values.clear();
    parser.GetValues("key_mask", values);
    if (!values.empty() && (values.size() != 1 || !parseMask(values[0], next.mask))) {
        error = "trading.cf: key_mask must be one number from 0 to 255";
        return false;
    }
    config = next;
    return true;
}

bool LoadTHSTradingConfig(const std::string& path, THSTradingConfig& config, std::string& error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT)
            return true;
        error = "trading.cf: cannot be read";
        return false;
    }
    return ReadTHSTradingConfig(in, config, error);
}
