#include <gtest/gtest.h>

#include "GlobalConfigHolder.h"
#include "ReferenceIndexID.h"

namespace CurrentSecurity_test {

namespace {

// Built from the inline constant before main, as the views' statics are.
const SecurityID_t g_reference = ReferenceIndexID;

// The holder keeps the current securities without the security type; the
// security model's own identifier goes in and comes out whole.
TEST(CurrentSecurity, TheProgramsHolderTakesTheSecurityModelsIdentifier)
{
    EXPECT_TRUE(g_reference == SecurityID_t(2, "999999"));
    g_GlobalConfig.SetCurSecurity(0, 5, ReferenceIndexID);
    g_GlobalConfig.SetCurSecurity(1, 1, SecurityID_t(16, "IF2406"));
    int state = 0;
    SecurityID_t id;
    g_GlobalConfig.GetCurSecurity(0, state, id);
    EXPECT_EQ(state, 5);
    EXPECT_TRUE(id == ReferenceIndexID);
    g_GlobalConfig.GetCurSecurity(1, state, id);
    EXPECT_EQ(state, 1);
    EXPECT_TRUE(id == SecurityID_t(16, "IF2406"));
}

} // namespace

} // namespace CurrentSecurity_test
