#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace ProgramStatics_test {

namespace {

using TestSupport::ReadLines;
using TestSupport::RunCommand;
using TestSupport::TempDir;

bool contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// The child returns from main with a pooled payload still in use, account
// data in the holder and a pool of payloads that log when they go.
TEST(ProgramStatics, DestructionAfterMainLogsAndFreesInReverseOrder)
{
    TempDir dir;
    const std::string logDir = dir.file("log");
    const TestSupport::CommandResult child = RunCommand({DV_EXIT_CHILD, logDir});
    ASSERT_EQ(child.exitCode, 0);

    // The holder goes before the pools of the chain, which delete what is
    // still in use.
    EXPECT_EQ(child.output, "loud pool\nholder\nprogram pool\n");

    const std::vector<std::string> detail = ReadLines(logDir + "/detail.log");
    EXPECT_TRUE(contains(detail, "Child main runs"));
    EXPECT_TRUE(contains(detail, "A payload in use deleted by its pool at exit"));
    EXPECT_TRUE(contains(detail, "Stock account data deleted by the holder at exit"));
    EXPECT_TRUE(contains(ReadLines(logDir + "/info.log"), "Stock account data deleted by the holder at exit"));
}

} // namespace

} // namespace ProgramStatics_test
