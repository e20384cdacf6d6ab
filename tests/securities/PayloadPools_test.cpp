#include "PayloadPools.h"

#include <gtest/gtest.h>

#include "ELThread.h"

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

} // namespace
