// The stock side's view of the program's security pool: the pool's own
// objects, shared, so that one outlives its removal from the pool for as long
// as the engine holds it.

#include "SecurityPoolAccessImpl.h"

#include <gtest/gtest.h>

#include "DVGeneralInfoHolder.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVStockKinds.h"
#include "QuoteTestSupport.h"

namespace SecurityPoolAccessImpl_test {

namespace {

using QuoteTest::Info;

class PoolAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        holder.AppendSHCodeList({Info(SH, "600000", STOCKA)});
        holder.AppendSZCodeList({Info(SZ, "399001", INDEX)});
        holder.BuildIndex1();
        holder.BuildIndex2();
    }

    DVGeneralInfoHolder holder{L"/nonexistent"};
    DVSecurityPool pool{&holder, nullptr, nullptr};
    SecurityPoolAccessImpl access{&pool};
};

TEST_F(PoolAccess, GivesThePoolsOwnObjectsAndNothingForUnknownOnes)
{
    const SecurityID_t stock(SH, "600000");
    EXPECT_FALSE(access.Contains(stock));
    const std::shared_ptr<DVSecurity> security = access.GetSecurity(stock);
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security.get(), pool.GetSecurity(stock));
    EXPECT_EQ(access.GetSecurity(stock), security);
    EXPECT_TRUE(access.Contains(stock));
    EXPECT_NE(access.GetSecurity(SecurityID_t(SZ, "399001")), nullptr);

    const SecurityID_t unknown(SH, "600001");
    EXPECT_EQ(access.GetSecurity(unknown), nullptr);
    EXPECT_FALSE(access.Contains(unknown)) << "a refused identifier is not stored";
}

TEST_F(PoolAccess, AHeldSecurityOutlivesItsRemoval)
{
    const SecurityID_t stock(SH, "600000");
    const std::shared_ptr<DVSecurity> held = access.GetSecurity(stock);
    ASSERT_NE(held, nullptr);
    pool.RemoveSecurity(stock);
    EXPECT_FALSE(access.Contains(stock));
    // Still alive (a freed one is what the address sanitizer build would show).
    EXPECT_EQ(held->GetSecurityID(), stock);
    const std::shared_ptr<DVSecurity> fresh = access.GetSecurity(stock);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, held);
}

TEST(PoolAccessWithoutPool, AnswersNothing)
{
    SecurityPoolAccessImpl access(nullptr);
    EXPECT_EQ(access.GetSecurity(SecurityID_t(SH, "600000")), nullptr);
    EXPECT_FALSE(access.Contains(SecurityID_t(SH, "600000")));
}

} // namespace

} // namespace SecurityPoolAccessImpl_test
