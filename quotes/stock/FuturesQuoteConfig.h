#pragma once
// What the futures side reads of the program's configuration: the futures
// quote servers, the one in use, the values of the login sequence and each
// market's hour shift. It sits beside StockQuoteConfig, since one adapter
// over the configuration holder is to implement both; tests and harnesses
// give their own, with the login from the environment.
// Implementations must be safe to call from any thread.

#include <array>
#include <cstdint>
#include <list>
#include <string>

// The values the futures quote server's operator gives a deployment. The
// password is a secret: never log it or keep a copy longer than one login.
struct FuturesLogin
{
    static constexpr std::size_t WORD_COUNT = 17;

    std::string name;      // at most 15 printable ASCII characters
    std::string password;  // at most 11 printable ASCII characters
    std::array<uint16_t, WORD_COUNT> words{};  // the fixed block of login step 2
    uint32_t value1 = 0;   // step 2, body bytes 126-129
    uint32_t value2 = 0;   // step 2, body bytes 138-141
    bool wellFormed = true;  // false when a number of the source did not parse
};

class FuturesQuoteConfig
{
public:
    virtual ~FuturesQuoteConfig() = default;

    // Hosts of the configured futures quote servers, in the user's order.
    virtual std::list<std::string> GetFurServers() const = 0;
    // Records (reads) the host of the server the request connection chose.
    virtual void SetCurFurServer(const std::string& host) = 0;
    virtual std::string GetCurFurServer() const = 0;
    virtual FuturesLogin GetFuturesLogin() const = 0;
    // Hours to add to the exchange clock of the market's ticks; 0 for none.
    virtual int GetMarketHourShift(int market) const = 0;
};

// The login from the environment, for tests and harnesses: DV_FUR_LOGIN,
// DV_FUR_PASSWORD, DV_FUR_LOGIN_WORDS (17 numbers, comma-separated, decimal
// or 0x hex) and DV_FUR_LOGIN_VALUES (two such numbers). Missing numbers are
// 0; a malformed one clears wellFormed.
FuturesLogin FuturesLoginFromEnvironment();
// The same from the four texts, wherever they were kept.
FuturesLogin FuturesLoginFromTexts(std::string name, std::string password, const std::string& words,
                                   const std::string& values);
