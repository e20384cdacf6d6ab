/*
 * Reads a loopback address and builds a broker simulator that takes its prices from the simulated
 * market. Start does not check the host again, so it relies on ParseAddress having done so. It
 * gives up at the first failing step with null, so a returned broker has its accounts loaded and
 * its observer set.
 */
#include "QuoteforgeBroker.h"

#include <cstdlib>
#include <filesystem>

#include <arpa/inet.h>

#include "CodePage.h"
#include "DVVSDataBase.h"
#include "ProgramStatics.h"
#include "QuoteRecords.h"
#include "SecurityID_t.h"

namespace QuoteforgeBroker {

namespace {
constexpr std::string_view LogTag = "Broker";
}

bool ParseAddress(const std::string& text, std::string& host, int& port)
{
    const std::size_t colon = text.rfind(':');
    const std::string hostText = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    char* end = nullptr;
    const long value = std::strtol(portText.c_str(), &end, 10);
    in_addr address{};
    if (portText.empty() || *end != '\0' || value < 1 || value > 65535 ||
        ::inet_pton(AF_INET, hostText.c_str(), &address) != 1 || (ntohl(address.s_addr) >> 24) != 127)
        return false;
    host = hostText;
    port = static_cast<int>(value);
    return true;
}

std::unique_ptr<BrokerSim::BrokerSimulator> Start(const std::wstring& appDir, const std::string& host, int port,
                                                  DVVSDataBase& market, std::string& error)
{
    BrokerSim::BrokerSimulator::Options options;
    options.address = host;
    options.port = port;
    // A broker that runs for hours keeps no record; each request is a log line.
    options.keepRecord = false;
    const std::string site = CodePage::WideToUTF8(appDir + TradingConfigFile);
    // A missing file leaves the default site options; one that is there but cannot be read ends
    // the start.
    if (std::filesystem::exists(site) && !BrokerSim::ReadSiteConfig(site, options.site, error))
        return nullptr;
    // Loads the security before reading its record; a last price of zero or less counts as no
    // price.
    options.prices = [&market](int marketId, const std::string& code, double& price) {
        const SecurityID_t id(marketId, code);
        market.EnsureLoaded(id);
        RTData_t record;
        market.RealTimeAt(record, id);
        price = record.lastPrice;
        return price > 0;
    };
    auto broker = std::make_unique<BrokerSim::BrokerSimulator>(options);
    if (!broker->Ok()) {
        error = broker->Error();
        return nullptr;
    }
    if (!broker->LoadAccounts(CodePage::WideToUTF8(appDir + AccountsFile), error))
        return nullptr;
    broker->SetObserver([](const BrokerSim::RecordedRequest& request) {
        ELLOG_INFO("Broker " << BrokerSim::Describe(request));
    });
    ELLOG_INFO("Broker listening on " << host << ":" << broker->Port());
    return broker;
}

} // namespace QuoteforgeBroker
