// Round trip of the futures page: its BLOCK_SETPAR of the first futures kind
// goes, as the main loop routes kinds from 0xFF21, to the futures quote loop
// against the scripted futures server; the futures block manager answers with
// BLOCK_CUR_LIST_FUR, which the page installs; the quotes the server pushes
// fill the securities, and every checked cell equals what this test computes
// from the values it pushed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "DVBlockQuoteFutures.h"
#include "FuturesEngineRig.h"
#include "FuturesRTPush.h"
#include "WidgetTestSupport.h"

namespace QuoteListFuturesRoundTrip_test {

namespace {

using namespace FuturesTest;
using namespace ShowItem;

const SecurityID_t CU(SH_FUTURES, "CU1105");
const SecurityID_t AL(SH_FUTURES, "AL1105");
const SecurityID_t RU(SH_FUTURES, "RU1105");

QString fixed(double v, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return QString::fromLatin1(text);
}

// A day's record in thousandths, the change taken from the second reference.
RTRecordValues quote(const std::string& code, uint32_t last, uint32_t reference, float volume, float curVolume)
{
    RTRecordValues v = RTValues(code, last, volume);
    v.refPrice2 = reference;
    v.bid = last - 1000;
    v.ask = last + 2000;
    v.curVolume = curVolume;
    return v;
}

TEST(QuoteListFuturesRoundTrip, WindowFromTheFuturesBlockManager)
{
    Engine e;
    ASSERT_TRUE(e.startUp());
    {
        DVBlockQuoteFutures page(&e.pool, &e.main, nullptr);
        page.resize(700, 420);
        page.show();  // BLOCK_SETPAR of 0xFF23, sorted by code
        ASSERT_TRUE(e.main.WaitCount(BLOCK_CUR_LIST_FUR, 1, ENGINE_WAIT_MS));
        const SecurityIds window = PayloadOf<SecurityIds>(e.main.Of(BLOCK_CUR_LIST_FUR).back());
        EXPECT_EQ(window, (SecurityIds{AL, CU, RU})) << "the market's contracts in code order";

        const std::map<std::string, RTRecordValues> pushed = {
            {"AL1105", quote("AL1105", 16050000, 15980000, 800, 4)},
            {"CU1105", quote("CU1105", 71250000, 71400000, 1200, 7)},
            {"RU1105", quote("RU1105", 99000000, 99000000, 10, 1)},
        };
        std::string records;
        for (const auto& [code, values] : pushed)
            records += RTRecord(values);
        ASSERT_TRUE(e.server->Push(FuturesPort::Monitor, RTReply({ServerTimeChunk(90), ZlibChunk(records)})));
        ASSERT_TRUE(e.waitUntil([&] { return e.rt(RU).lastPrice == 99000.0; }));

        page.SetSecurityList(window);
        DVSecurityTreeView* view = page.ListView();
        ASSERT_EQ(view->ShownRows(), 3);
        for (int i = 0; i < view->ShownRows(); ++i) {
            DVSecurityLine* row = view->Row(i);
            DVSecurity* security = row->Security();
            ASSERT_NE(security, nullptr);
            SCOPED_TRACE(security->GetCode());
            const RTRecordValues& v = pushed.at(security->GetCode());
            const int d = security->GetPriceDecimals();
            const double last = v.last / 1000.0;
            const double reference = v.refPrice2 / 1000.0;
            const std::map<int, QString> expected = {
                {SerNum, QString::number(i + 1)},
                {Code, QString::fromStdString(v.code)},
                {UpRate, fixed((last - reference) / reference * 100, 2)},
                {CurPrice, fixed(last, d)},
                {DayUp, fixed(last - reference, d)},
                {BuyPrice, fixed(v.bid / 1000.0, d)},
                {SellPrice, fixed(v.ask / 1000.0, d)},
                {CurQuantity, QString::number(static_cast<int>(v.curVolume))},
            };
            std::size_t checked = 0;
            for (const DVLineBase::Cell& cell : row->Layout()) {
                const auto it = expected.find(cell.kind);
                if (it == expected.end())
                    continue;
                EXPECT_EQ(row->ColumnText(cell.kind), it->second) << cell.kind;
                ++checked;
            }
            EXPECT_EQ(checked, expected.size()) << "every checked column fits 700 pixels";
            EXPECT_FALSE(row->ColumnText(Name).isEmpty());
        }
        WidgetTestSupport::SaveArtifact(page.grab().toImage(), "quote_list_futures_blockmanager");
        page.hide();  // BLOCK_SETPAR of 0xFF39: no futures block shown
    }
    e.expectPayloadsBack();
}

} // namespace

} // namespace QuoteListFuturesRoundTrip_test
