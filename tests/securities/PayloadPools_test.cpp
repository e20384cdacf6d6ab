#include "PayloadPools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ELThread.h"
#include "ProgramStatics.h"
#include "TestSupport.h"

namespace PayloadPools_test {

namespace {

TEST(PayloadPools, OnePoolPerTypeReachedFromAnywhere)
{
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    *id = SecurityID_t(2, "600000");
    PayloadPool<SecurityID_t>().Release(id);
    EXPECT_EQ(PayloadPool<SecurityID_t>().Acquire(), id);
    EXPECT_EQ(id->code, "600000");
    PayloadPool<SecurityID_t>().Release(id);

    auto* list = PayloadPool<std::list<SecurityID_t>>().Acquire();
    auto* text = PayloadPool<std::wstring>().Acquire();
    EXPECT_NE(static_cast<void*>(list), static_cast<void*>(text));
    PayloadPool<std::list<SecurityID_t>>().Release(list);

    // Kept in use to the end: the pool's destruction after main deletes it
    // (the address-sanitizer build reports it as a leak otherwise).
    text->assign(L"http://127.0.0.1/");
}

TEST(PayloadPools, AProgramPoolTakesBackWhatAnAbandonedLoopRefuses)
{
    class Loop final : public ELThread
    {
    public:
        void Abandon() { SetAbandon(); }
    } loop;
    loop.Abandon();
    SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
    EXPECT_FALSE(loop.SendMessage(1031, 0, id));
    EXPECT_EQ(PayloadPool<SecurityID_t>().Acquire(), id);
    PayloadPool<SecurityID_t>().Release(id);
}

// The GUI loop's two records follow the wide texts, as in the program's
// table: the registry lists the pools in their order of construction.
TEST(PayloadPools, TheGUILoopRecordsHavePoolsInTheTablesOrder)
{
    ProgramStatics::BuildPayloadPools();
    std::vector<MessageDataPoolBase*> pools;
    {
        PayloadPoolRegistry& registry = ProgramStatics::PayloadPools();
        std::lock_guard<std::mutex> lock(registry.mutex);
        pools = registry.pools;
    }
    auto at = [&](MessageDataPoolBase* pool) { return std::find(pools.begin(), pools.end(), pool) - pools.begin(); };
    const auto text = at(&PayloadPool<std::wstring>());
    const auto log = at(&PayloadPool<AppendLogRequest>());
    const auto advice = at(&PayloadPool<AdviceRequest>());
    ASSERT_LT(advice, static_cast<std::ptrdiff_t>(pools.size()));
    EXPECT_EQ(log, text + 1);
    EXPECT_EQ(advice, log + 1);
}

TEST(PayloadPools, AForeignRecordIsAdoptedAndADoubleReleaseIsOneIdleEntry)
{
    auto& pool = PayloadPool<AppendLogRequest>();
    const std::size_t inUse = pool.InUse();
    AppendLogRequest* first = pool.Acquire();
    first->title = L"行情";
    pool.Release(first);
    pool.Release(first);
    EXPECT_EQ(pool.Acquire(), first);
    EXPECT_EQ(first->title, L"行情");  // the old contents stay
    AppendLogRequest* second = pool.Acquire();
    EXPECT_NE(second, first);
    EXPECT_EQ(pool.InUse(), inUse + 2);
    pool.Release(first);
    pool.Release(second);

    // Handed out next or later, never lost: the pool owns it now.
    auto* foreign = new AdviceRequest{L"", L"title", L"text"};
    PayloadPool<AdviceRequest>().Release(foreign);
    bool seen = false;
    std::vector<AdviceRequest*> taken;
    for (int i = 0; i < 8 && !seen; ++i) {
        taken.push_back(PayloadPool<AdviceRequest>().Acquire());
        seen = taken.back() == foreign;
    }
    EXPECT_TRUE(seen);
    for (AdviceRequest* r : taken)
        PayloadPool<AdviceRequest>().Release(r);
}

// Every watched payload is deleted once after main, those in use included.
TEST(PayloadPools, AProgramEndingWithPayloadsInUseFreesEachOnce)
{
    const TestSupport::CommandResult child = TestSupport::RunCommand({DV_POOLS_EXIT_CHILD});
    ASSERT_EQ(child.exitCode, 0) << child.output;
    for (int i = 0; i < 6; ++i) {
        const std::string line = "deleted " + std::to_string(i) + "\n";
        std::size_t count = 0;
        for (std::size_t at = child.output.find(line); at != std::string::npos; at = child.output.find(line, at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << "payload " << i << " in: " << child.output;
    }
}

} // namespace

} // namespace PayloadPools_test
