// The "/trading.cf" reader on arbitrary text: it either takes every entry in
// its form or fails naming the entry and leaves the settings as they were.

#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "THSTradingConfig.h"

DV_FUZZ_TARGET(trading_cf)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    THSTradingConfig config;
    config.mask = 0x33;
    const THSTradingConfig before = config;
    std::string error;
    if (ReadTHSTradingConfig(in, config, error)) {
        DVFuzz::Check(error.empty());
        DVFuzz::Check(config.greeting.size() == 10 && config.biosCode.size() == 32 && config.diskCode.size() == 32);
        DVFuzz::Check(config.biosDate.size() == 10 && !config.localIp.empty() && config.cpuInfo.size() <= 64);
    } else {
        DVFuzz::Check(!error.empty());
        DVFuzz::Check(config.greeting == before.greeting && config.mask == before.mask
                      && config.localIp == before.localIp && config.diskSerial == before.diskSerial);
    }
    return 0;
}
