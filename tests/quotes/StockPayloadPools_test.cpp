// The stock engine's BlockPar pool: built after the program's pools and
// registered like them, so a loop that refuses a BLOCK_SETPAR gives its
// payload back.

#include "StockPayloadPools.h"

#include <gtest/gtest.h>

#include "ELThread.h"
#include "MessageCodes.h"

namespace {

TEST(StockPayloadPools, ARefusedBlockParReturnsToItsPool)
{
    class Loop final : public ELThread
    {
    public:
        void Abandon() { SetAbandon(); }
    } loop;
    loop.Abandon();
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

} // namespace
