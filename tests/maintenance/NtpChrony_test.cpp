// The NTP query client against a real server: chronyd in the foreground on
// 127.0.0.1, serving this machine's own clock, so the offset must be ~0.
#include "NtpQuery.h"

#include <chrono>
#include <cmath>

#include <gtest/gtest.h>

#include "ChronyServer.h"

namespace NtpChrony_test {

namespace {

TEST(NtpQueryChrony, MeasuresNoOffsetAgainstTheLocalClock)
{
    ASSERT_TRUE(TestSupport::ChronyServer::Installed()) << "chronyd missing: run scripts/install.sh";
    TestSupport::ChronyServer chronyd;
    ASSERT_TRUE(chronyd.WaitAnswering(std::chrono::seconds(5))) << chronyd.log();

    const char* args[] = {"ntpdate", "-d", "-t", "0.2", "127.0.0.1"};
    double offset = 99;
    NtpQuery query(chronyd.port());
    ASSERT_EQ(query.Run(5, args, &offset), NtpQuery::RESULT_OK) << chronyd.log();
    EXPECT_LT(std::fabs(offset), 0.005);
}

} // namespace

} // namespace NtpChrony_test
