/*
 * Builds a quote account from environment variables; a variable that is not set gives an empty
 * string, so an empty name means no account there.
 */
#include "StockQuoteConfig.h"

#include <cstdlib>

namespace {

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

} // namespace

QuoteLogin QuoteLoginFromEnvironment(bool extended)
{
    QuoteLogin login;
    if (extended) {
        login.name = environment("DV_QUOTE_LOGIN");
        login.password = environment("DV_QUOTE_PASSWORD");
    } else {
        login.name = environment("DV_QUOTE_SHORT_LOGIN");
    }
    return login;
}
