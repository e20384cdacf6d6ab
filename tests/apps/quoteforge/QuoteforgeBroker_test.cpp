// Quoteforge's --broker address: a port alone listens on 127.0.0.1, a host
// must be a loopback one, and anything else is refused before a socket opens.

#include <gtest/gtest.h>

#include <string>

#include "QuoteforgeBroker.h"

namespace QuoteforgeBroker_test {

namespace {

struct AddressCase
{
    const char* text;
    bool ok;
    const char* host;
    int port;
};

TEST(QuoteforgeBrokerAddress, OnlyLoopbackAddressesWithAPortAreTaken)
{
    const AddressCase cases[] = {
        {"8002", true, "127.0.0.1", 8002},
        {"127.0.0.1:8002", true, "127.0.0.1", 8002},
        {"127.0.0.7:1", true, "127.0.0.7", 1},
        {"127.0.0.1:65535", true, "127.0.0.1", 65535},
        {"192.168.1.5:8002", false, "", 0},
        {"0.0.0.0:8002", false, "", 0},
        {"localhost:8002", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:0", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"8002x", false, "", 0},
        {"", false, "", 0},
    };
    for (const AddressCase& c : cases) {
        std::string host;
        int port = 0;
        EXPECT_EQ(QuoteforgeBroker::ParseAddress(c.text, host, port), c.ok) << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
}

} // namespace

} // namespace QuoteforgeBroker_test
