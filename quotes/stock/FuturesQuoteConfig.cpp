/*
 * Turns four texts into a FuturesLogin, either handed in or read from environment variables. Both
 * number lists go through one strict parser, and a list that is malformed or too long clears
 * wellFormed and leaves its fields at zero. An empty list parses as no numbers, so a login with
 * nothing set still counts as well formed.
 */
#include "FuturesQuoteConfig.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

std::string futuresEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// Comma-separated unsigned numbers, each at most `max`; false for anything else.
bool parseNumbers(const std::string& text, uint32_t max, std::vector<uint32_t>& out)
{
    out.clear();
    if (text.empty())
        return true;
    std::size_t start = 0;
    // The <= lets a trailing comma be seen: "1," gives a second, empty item and is refused.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (item.empty() || item[0] == '-' || item[0] == '+')
            return false;
        // strtoull reports overflow through errno and does not clear it on success, so an old
        // error would refuse a good number.
        errno = 0;
        char* end = nullptr;
        // Base 0 reads "0x10" as 16 and "16" as 16.
        const unsigned long long value = std::strtoull(item.c_str(), &end, 0);
        if (errno != 0 || end == item.c_str() || *end != '\0' || value > max)
            return false;
        out.push_back(static_cast<uint32_t>(value));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return true;
}

} // namespace

FuturesLogin FuturesLoginFromTexts(std::string name, std::string password, const std::string& words,
                                   const std::string& values)
{
    FuturesLogin login;
    login.name = std::move(name);
    login.password = std::move(password);
    std::vector<uint32_t> numbers;
    // Fewer than WORD_COUNT numbers are accepted, and the remaining words stay 0.
    if (!parseNumbers(words, 0xFFFF, numbers) || numbers.size() > FuturesLogin::WORD_COUNT)
        login.wellFormed = false;
    else
        for (std::size_t i = 0; i < numbers.size(); ++i)
            login.words[i] = static_cast<uint16_t>(numbers[i]);
    if (!parseNumbers(values, 0xFFFFFFFF, numbers) || numbers.size() > 2) {
        login.wellFormed = false;
    } else {
        login.value1 = numbers.size() > 0 ? numbers[0] : 0;
        login.value2 = numbers.size() > 1 ? numbers[1] : 0;
    }
    return login;
}

FuturesLogin FuturesLoginFromEnvironment()
{
    return FuturesLoginFromTexts(futuresEnvironment("DV_FUR_LOGIN"), futuresEnvironment("DV_FUR_PASSWORD"),
                                 futuresEnvironment("DV_FUR_LOGIN_WORDS"), futuresEnvironment("DV_FUR_LOGIN_VALUES"));
}
