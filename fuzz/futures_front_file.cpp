// The simulated futures front's "/futures_front.cf" reader on arbitrary text:
// it either takes the whole file with every value in its form and limits, or
// fails naming an entry and leaves the settings as they were. A file it takes
// also starts a front.

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "FuturesFrontFile.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

// The size must stay strictly below the width, so that an id copied into a field of that width
// keeps room for its ending zero: with a width of 11, ten characters pass and eleven fail. Only
// ASCII letters and digits count, whatever the locale.
bool futuresIdForm(const std::string& id, std::size_t width)
{
    return !id.empty() && id.size() < width
           && std::all_of(id.begin(), id.end(), [](char c) {
                  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
              });
}

// The finite test is needed beside the sign test, because positive infinity would pass v >= 0.
// Zero is accepted.
bool futuresFinite(std::initializer_list<double> values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v) && v >= 0; });
}

} // namespace

DV_FUZZ_TARGET(futures_front_file)
{
    // Built from pointer and length, since the input has no ending zero and may hold zero bytes
    // that must reach the reader.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    FuturesSim::FuturesFrontConfig config;
    // A marker set before the read: a refused file that had already changed the day would show in
    // the check below.
    config.tradingDay = "19990101";
    std::string error;
    if (!FuturesSim::ReadFuturesFrontFile(in, config, error)) {
        DVFuzz::Check(error.rfind("futures_front.cf: ", 0) == 0);
        DVFuzz::Check(config.tradingDay == "19990101" && config.fronts.empty() && config.investors.empty());
        return 0;
    }
    DVFuzz::Check(config.pieceBytes >= 1 && config.pieceBytes < FTDC_CONTENT_LEN);
    // A list left empty passes its loop, so these checks bind only the entries present. Port 0 is
    // accepted, and the host is compared as text.
    for (const auto& f : config.fronts)
        DVFuzz::Check(f.port >= 0 && f.port <= 65535 && (f.host == "localhost" || f.host.rfind("127.", 0) == 0));
    for (const auto& b : config.brokers)
        DVFuzz::Check(futuresIdForm(b.brokerId, FTDC_BROKER_ID_LEN) && b.name.size() < FTDC_NAME_LEN);
    for (const auto& i : config.investors) {
        DVFuzz::Check(futuresIdForm(i.investorId, FTDC_INVESTOR_ID_LEN) && i.password.hash.size() == 32);
        DVFuzz::Check(i.password.salt.size() >= 16 && i.password.salt.size() <= 64);
        DVFuzz::Check(i.password.iterations >= FuturesSim::FRONT_MIN_ITERATIONS
                      && i.password.iterations <= FuturesSim::FRONT_MAX_ITERATIONS);
        DVFuzz::Check(i.name.size() < FTDC_NAME_LEN && i.address.size() <= 100 && i.cardNo.size() <= 50);
    }
    for (const auto& a : config.accounts)
        DVFuzz::Check(futuresFinite({a.preBalance, a.deposit, a.withdraw}));
    for (const auto& i : config.instruments) {
        DVFuzz::Check(futuresIdForm(i.instrumentId, FTDC_INSTRUMENT_ID_LEN) && i.name.size() <= 20);
        // Equal limits are allowed, so 5, 5, 5 passes while a price of 6 under an upper limit of 5
        // fails.
        DVFuzz::Check(futuresFinite({i.price, i.lowerLimit, i.upperLimit, i.priceTick}) && i.lowerLimit <= i.price
                      && i.price <= i.upperLimit && i.volumeMultiple >= 1);
        // A NaN ratio fails here too, since comparing NaN with <= gives false.
        DVFuzz::Check(i.longMarginRatio <= 1 && i.shortMarginRatio <= 1);
        DVFuzz::Check(i.deliveryMonth >= 1 && i.deliveryMonth <= 12);
    }
    for (const auto& d : config.details)
        DVFuzz::Check(d.volume > 0 && std::isfinite(d.openPrice) && d.openDate.size() == 8);
    for (const auto& s : config.settlements)
        DVFuzz::Check(s.text.size() <= FuturesSim::FRONT_MAX_TEXT && s.tradingDay.size() == 8);
    for (const auto& n : config.notices)
        DVFuzz::Check(n.text.size() <= FuturesSim::FRONT_MAX_TEXT);
    // Addresses may clash with nothing here: this is the only front.
    config.keepRecord = false;
    FuturesSim::FuturesFront front(config);
    // Either outcome of the start passes, but a failure must carry an error text and a success
    // must leave none.
    DVFuzz::Check(front.Ok() == front.Error().empty());
    return 0;
}
