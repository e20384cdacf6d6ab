// The stock engine's payload pools: built after the program's pools and
// registered like them, so a loop that refuses a message gives its payload
// back to the pool it came from.

#include "StockPayloadPools.h"

#include <gtest/gtest.h>

#include "ELThread.h"
#include "MessageCodes.h"

namespace StockPayloadPools_test {

namespace {

class RefusingLoop final : public ELThread
{
public:
    RefusingLoop() { SetAbandon(); }
};

TEST(StockPayloadPools, ARefusedBlockParReturnsToItsPool)
{
    RefusingLoop loop;
    BlockPar* par = BlockParPool().Acquire();
    EXPECT_EQ(par->blockKind, 6) << "a new one";
    par->blockKind = 0xFF20;
    par->blockName = L"自定义";
    EXPECT_FALSE(loop.SendMessage(BLOCK_SETPAR, 0, par));
    BlockPar* again = BlockParPool().Acquire();
    EXPECT_EQ(again, par);
    EXPECT_EQ(again->blockName, L"自定义") << "handed out as its last user left it";
    BlockParPool().Release(again);
}

// A payload refused to a sender and one refused to a poster are the next two
// their pool hands out.
template <typename T>
void ExpectRefusedPayloadReturns(MessageDataPool<T>& pool, int code)
{
    RefusingLoop loop;
    T* first = pool.Acquire();
    T* second = pool.Acquire();
    EXPECT_FALSE(loop.SendMessage(code, 0, first));
    loop.PostMessage(code, 0, second);
    T* again = pool.Acquire();
    T* againToo = pool.Acquire();
    EXPECT_TRUE((again == first && againToo == second) || (again == second && againToo == first));
    pool.Release(again);
    pool.Release(againToo);
}

TEST(StockPayloadPools, RefusedF10RepositoryAndStepPayloadsReturnToTheirPools)
{
    {
        SCOPED_TRACE("F10ItemRequest");
        ExpectRefusedPayloadReturns(F10ItemRequestPool(), FILLER_F10_ITEM);
    }
    {
        SCOPED_TRACE("RepositoryKPar_t");
        ExpectRefusedPayloadReturns(RepositoryKParPool(), REPOSITORY_SET_KPAR);
    }
    {
        SCOPED_TRACE("RepositoryDownloadStep_t");
        ExpectRefusedPayloadReturns(RepositoryDownloadStepPool(), REPOSITORY_K_CURSTEP);
    }
}

} // namespace

} // namespace StockPayloadPools_test
