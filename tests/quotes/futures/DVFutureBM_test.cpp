// The futures block manager on a real holder, security pool and user-defined
// blocks, with a monitor whose registrations the test reads and a main loop
// that keeps the posted pages: one table of parameter sequences.

#include <chrono>
#include <functional>
#include <list>

#include <gtest/gtest.h>

#include "SecurityPoolAccessImpl.h"
#include "BlockPar.h"
#include "CodePage.h"
#include "DVFutuGenInfoHolder.h"
#include "DVFutureBM.h"
#include "DVRTMonitor_Future.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "DVZoruTransport.h"
#include "FixedClock.h"
#include "FuturesTestDoubles.h"
#include "MessageCodes.h"
#include "MetaXMLParser.h"
#include "RecordingLoop.h"
#include "SecurityContext.h"
#include "ShowItemSort.h"
#include "TestSupport.h"

namespace DVFutureBM_test {

namespace {

using namespace FuturesTest;
using Ids = std::list<SecurityID_t>;

// Posted by pages() to the rig's own loop; it must differ from the message codes the test reads,
// or the marker would be counted as one of them.
constexpr int MARKER_CODE = 0x7F7F;

// RU, CU, AL and IF are loaded by the rig; ZN enters only through the refill in the 0xFF39 row.
const SecurityID_t CU(SH_FUTURES, "CU1105");
const SecurityID_t AL(SH_FUTURES, "AL1105");
const SecurityID_t RU(SH_FUTURES, "RU1105");
const SecurityID_t IF(CHINA_FINANCIAL_FUTURES, "IF1105");
const SecurityID_t ZN(SH_FUTURES, "ZN1105");

GeneralInfo contract(const SecurityID_t& id, const std::wstring& name, int16_t number)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(id.market);
    info.kind = FUTURES;
    info.code = id.code;
    info.name = name;
    info.contractNo = number;
    return info;
}

// The defaults ask for column 0, order 0 and the page from the first row. A count of 0 sets no
// limit: the rows that leave it out expect all three members of market 5.
BlockPar par(int kind, int column = 0, int order = 0, const std::wstring& name = L"", uint16_t first = 0,
             uint16_t count = 0)
{
    BlockPar p;
    p.blockKind = kind;
    p.sortColumn = column;
    p.sortOrder = order;
    p.firstRow = first;
    p.rowCount = count;
    p.blockName = name;
    return p;
}

struct Rig
{
    // Contracts go in before prices, because price() looks each security up in the pool built over
    // this holder. IF gets no price, so the price-sorted rows use market 5 only.
    Rig()
    {
        clock.Set(20110427, 10, 15);
        SecurityContext::SetClock(&clock);
        // Market 5 in server order: RU, CU, AL.
        holder.ReplaceContracts({{SH_FUTURES, {contract(RU, L"橡胶", 20), contract(CU, L"沪铜", 17),
                                               contract(AL, L"沪铝", 18)}},
                                 {CHINA_FINANCIAL_FUTURES, {contract(IF, L"沪深", 30)}}},
                                L"");
        price(RU, 20000);
        price(CU, 71000);
        price(AL, 16000);
        main.Start();
    }
    // The loop stops while the objects that post to it still exist. The clock is a member, so
    // SecurityContext must let go of its address before the rig is destroyed.
    ~Rig()
    {
        main.Stop();
        SecurityContext::SetClock(nullptr);
    }
    // Writes the quote straight into the pool's security and tells the manager nothing; a row that
    // wants a re-sort calls OnQuotesChanged itself. The id must be one the pool can resolve, since
    // the result is dereferenced.
    void price(const SecurityID_t& id, double last)
    {
        RTData_t rt;
        rt.market = id.market;
        rt.code = id.code;
        rt.lastPrice = last;
        rt.curVolume = 1;
        pool.GetSecurity(id)->UpdateRTData(rt, 20110427);
    }
    // The pages posted so far: the manager posts on the caller's thread, so
    // a marker posted now arrives after them.
    std::vector<Ids> pages()
    {
        main.PostMessage(MARKER_CODE, 0, nullptr);
        EXPECT_TRUE(main.WaitCount(MARKER_CODE, 1, 5000));
        std::vector<Ids> out;
        for (const RecordedMessage& m : main.Of(BLOCK_CUR_LIST_FUR))
            out.push_back(PayloadOf<Ids>(m));
        // Drops the marker along with the pages, so the next call waits for its own marker and
        // returns only what was posted since this one.
        main.Clear();
        return out;
    }
    std::map<SecurityID_t, int> monitored() { return monitor.TEST_Monitored(); }

    // Members are built in this order and destroyed in reverse. Each one handed an address or a
    // path comes after its source: selfDef after dir, the pool after the holder, and the manager
    // last, so that it goes first.
    XMLLibraryScope xml;  // the user-defined blocks are saved as XML
    TestSupport::FixedClock clock;
    TestSupport::TempDir dir;
    DVFutuGenInfoHolder holder;
    DVSecurityPool pool{nullptr, &holder, nullptr};
    SecurityPoolAccessImpl access{&pool};
    DVSelfDefBlockHolder selfDef{CodePage::UTF8ToWide(dir.file("selfdef.xml"))};
    DVZoruTransport transport{nullptr, nullptr};  // never connected: flushes only count
    DVRTMonitor_Future monitor{&transport, &access, &holder, nullptr};
    RecordingLoop main;
    DVFutureBM manager{&monitor, &main, &access, &holder, &selfDef};
};

// The expected registrations, each id with the value 1. Comparing whole maps makes a missing id,
// an extra one or a different count fail alike.
std::map<SecurityID_t, int> once(const Ids& ids)
{
    std::map<SecurityID_t, int> out;
    for (const SecurityID_t& id : ids)
        out[id] = 1;
    return out;
}

struct Row
{
    const char* name;
    std::function<void(Rig&)> run;
};

TEST(DVFutureBM, ParameterTable)
{
    const Row rows[] = {
        {"0xFF23 on a fresh manager registers market 5 and posts the first page",
         [](Rig& r) {
             // The market kinds used in this table fit market = kind - 0xFF1E: 0xFF23 gives 5,
             // 0xFF22 gives 4 and 0xFF26 gives 8.
             r.manager.SetPar(par(0xFF23));
             EXPECT_EQ(r.monitored(), once({RU, CU, AL}));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{AL, CU, RU}}));  // column 0: by code
         }},
        {"the same kind with a new sort leaves the monitor alone and posts only a changed page",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23));
             // Reads off the first page, so that the later checks see only what the new sort
             // posts.
             r.pages();
             r.manager.SetPar(par(0xFF23, ShowItemSort::CUR_PRICE, 0));
             EXPECT_EQ(r.monitored(), once({RU, CU, AL}));
             // Order 0 on the price column puts the highest first: 71000, 20000, 16000.
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{CU, RU, AL}}));
             r.manager.SetPar(par(0xFF23, ShowItemSort::CUR_PRICE, 0));
             EXPECT_TRUE(r.pages().empty());
             // Reversed, the prices run AL 16000, RU 20000, CU 71000; starting at row 1 with one
             // row leaves RU.
             r.manager.SetPar(par(0xFF23, ShowItemSort::CUR_PRICE, ShowItemSort::ORDER_REVERSE, L"", 1, 1));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{RU}}));
             EXPECT_EQ(r.monitored(), once({RU, CU, AL}));
         }},
        {"0xFF39 removes exactly the stored members, after a refill too, and posts one empty list",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23));
             r.pages();
             // The holder now lists only ZN for market 5, while RU, CU and AL are still
             // registered. Removal has to work from the members the manager stored; reading the
             // holder again would leave those three behind.
             r.holder.ReplaceContracts({{SH_FUTURES, {contract(ZN, L"沪锌", 21)}}}, L"");
             r.manager.SetPar(par(0xFF39));
             EXPECT_TRUE(r.monitored().empty());
             // One posted page that is empty, which is not the same as no page posted.
             EXPECT_EQ(r.pages(), (std::vector<Ids>{Ids{}}));
             // The last page was already empty, so a new sort column has nothing to change and no
             // second empty list follows.
             r.manager.SetPar(par(0xFF39, ShowItemSort::NAME));
             EXPECT_TRUE(r.pages().empty());
         }},
        {"a market without contracts posts an empty list only after a non-empty page",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF22));  // market 4: none
             EXPECT_TRUE(r.pages().empty());
             r.manager.SetPar(par(0xFF26));  // market 8: IF
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{IF}}));
             r.manager.SetPar(par(0xFF22));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{Ids{}}));
             EXPECT_TRUE(r.monitored().empty());
         }},
        {"column 14 keeps member order, whatever the order",
         [](Rig& r) {
             // The holder's order RU, CU, AL is neither by code nor by price, and its reverse
             // would be AL, CU, RU, so a sort or a reversal would show up here.
             r.manager.SetPar(par(0xFF23, ShowItemSort::UP_RATE, ShowItemSort::ORDER_REVERSE));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{RU, CU, AL}}));
         }},
        {"code and name sorts",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23, ShowItemSort::CODE, 0));
             r.manager.SetPar(par(0xFF23, ShowItemSort::CODE, ShowItemSort::ORDER_REVERSE));
             const auto pages = r.pages();
             // Stops the row before the indexing below if either sort posted no page of its own.
             ASSERT_EQ(pages.size(), 2u);
             EXPECT_EQ(pages[0].front(), AL);
             EXPECT_EQ(pages[1].front(), RU);
         }},
        {"a price change re-sorts a CurPrice page and posts it",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23, ShowItemSort::CUR_PRICE, 0));
             r.pages();
             r.price(AL, 99000);
             // At 99000 AL moves from last place to first. The second call below finds the same
             // price and the same order, so it posts nothing.
             r.manager.OnQuotesChanged({AL});
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{AL, CU, RU}}));
             r.manager.OnQuotesChanged({AL});
             EXPECT_TRUE(r.pages().empty());
         }},
        {"a user-defined change is ignored on a market block",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23));
             r.pages();
             // IF is not in market 5, so if the change leaked into the shown block it would appear
             // in both the registrations and the pages.
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"自定义", IF), BlockResult::Ok);
             EXPECT_EQ(r.monitored(), once({RU, CU, AL}));
             EXPECT_TRUE(r.pages().empty());
         }},
        {"a user-defined block: its members, then only the difference of a change to it",
         [](Rig& r) {
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"我的", CU), BlockResult::Ok);
             // Showing market 5 first makes the switch a real difference: RU and AL have to go
             // while CU stays registered once.
             r.manager.SetPar(par(0xFF23));
             r.manager.SetPar(par(0xFF3A, 0, 0, L"我的"));
             EXPECT_EQ(r.monitored(), once({CU}));
             // Two pages may be waiting, since the market page was not read off; only the last
             // belongs to the user-defined block.
             EXPECT_EQ(r.pages().back(), Ids{CU});
             // No SetPar follows: the change to the block holder alone must bring the manager to
             // register IF and post the new page.
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"我的", IF), BlockResult::Ok);
             EXPECT_EQ(r.monitored(), once({CU, IF}));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{CU, IF}}));
             // A change of another block re-reads the shown one: nothing moves.
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"自定义", AL), BlockResult::Ok);
             EXPECT_EQ(r.monitored(), once({CU, IF}));
             EXPECT_TRUE(r.pages().empty());
             ASSERT_EQ(r.selfDef.RemoveSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"我的", CU), BlockResult::Ok);
             EXPECT_EQ(r.monitored(), once({IF}));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{IF}}));
         }},
        {"0xFF3A under a new name shows the new block",
         [](Rig& r) {
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"甲", CU), BlockResult::Ok);
             ASSERT_EQ(r.selfDef.AddSecurity(DVSelfDefBlockHolder::FUTURES_LIST, L"乙", AL), BlockResult::Ok);
             r.manager.SetPar(par(0xFF3A, 0, 0, L"甲"));
             // The kind is the same as before and only the name differs, so comparing kinds alone
             // would keep showing CU.
             r.manager.SetPar(par(0xFF3A, 0, 0, L"乙"));
             EXPECT_EQ(r.monitored(), once({AL}));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{CU}, {AL}}));
         }},
        {"a kind outside the futures kinds keeps the members and takes the page",
         [](Rig& r) {
             r.manager.SetPar(par(0xFF23));
             // The members stay those of market 5, but the page of one row from row 0 still
             // applies, which cuts AL, CU, RU down to AL.
             r.manager.SetPar(par(0x1234, 0, 0, L"", 0, 1));
             EXPECT_EQ(r.monitored(), once({RU, CU, AL}));
             EXPECT_EQ(r.pages(), (std::vector<Ids>{{AL, CU, RU}, {AL}}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new rig for each row keeps registrations, prices and saved blocks from carrying over.
        // A failed ASSERT leaves only that row's lambda, so the remaining rows still run.
        Rig rig;
        row.run(rig);
    }
}

} // namespace

} // namespace DVFutureBM_test
