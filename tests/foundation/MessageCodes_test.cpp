#include "MessageCodes.h"

#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace MessageCodes_test {

namespace {

// The table as written down apart from the code: one "code name" per line.
std::map<unsigned, std::string> transcribedCodes()
{
    std::map<unsigned, std::string> codes;
    std::istringstream in(TestSupport::ReadFile(TestSupport::FixturePath("message_codes.txt")));
    unsigned code = 0;
    std::string name;
    while (in >> code >> name)
        EXPECT_TRUE(codes.emplace(code, name).second) << "code " << code << " twice";
    return codes;
}

TEST(MessageCodes, NamesMatchTheTranscribedTable)
{
    const auto codes = transcribedCodes();
    ASSERT_EQ(codes.size(), 243u);
    for (const auto& [code, name] : codes)
        EXPECT_EQ(MessageName(code), name) << "code " << code;

    // Nothing beyond the table has a name (the groups reach 0x14).
    int named = 0;
    for (unsigned code = 0; code < 0x10000; ++code) {
        if (MessageName(code) != "Message not defined") {
            ++named;
            EXPECT_EQ(codes.count(code), 1u) << "code " << code << " is not in the table";
        }
    }
    EXPECT_EQ(named, 243);
}

TEST(MessageCodes, UnknownCodesAndGapsAreNotDefined)
{
    for (unsigned code : {0u, 516u, 1797u, 0x900u, 5131u, 0xFFFFFFFFu, 1u << 31})
        EXPECT_EQ(MessageName(code), "Message not defined") << code;
    // A request answered by the code after it; the F10 pair by 1029 and 1030.
    EXPECT_EQ(FILLER_K_NOTIFY, FILLER_K + 1);
    EXPECT_EQ(FUR_FILLER_RT_NOTIFY, FUR_FILLER_RT + 1);
    EXPECT_EQ(FILLER_F10_LIST_NOTIFY, 1029);
    EXPECT_EQ(FILLER_F10_ITEM_NOTIFY, 1030);
}

} // namespace

} // namespace MessageCodes_test
