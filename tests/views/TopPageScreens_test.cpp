// Under Xvfb: the real top pages in the top tab row as the main window shows
// them (股票 and 期货 with anchors, a web tab without), the stock page shot in
// each of its states (7, 1, 2, 3, 4, 5, 8) with made-up data for 浦发银行 and
// saved to build/artifacts/ to be looked at, with probes of the tab row and of
// the shown child filling the page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <QFontInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "BondPageFixture.h"
#include "DVBond.h"
#include "DVBondChartPage.h"
#include "DVF10Page.h"
#include "DVKDetail.h"
#include "DVTDPPage.h"
#include "DVTSPPage.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "DVTopTab.h"
#include "DVTopTabBarStyle.h"
#include "TabAnchorButton.h"
#include "TabBar.h"
#include "TopPageFixture.h"
#include "TopTabProbes.h"
#include "WidgetTestSupport.h"

namespace TopPageScreens_test {

namespace {

using namespace TopPageTest;
using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Each tab state has a fill and a pen, and the anchor image has one telling colour for each state.
// All are looked up as exact pixel values in the shot.
const QColor SELECTED_FILL(230, 230, 230);
const QColor SELECTED_PEN(255, 60, 60);
const QColor NORMAL_FILL(0, 0, 0);
const QColor NORMAL_PEN(0, 255, 255);
const QColor ANCHOR_SELECTED(20, 70, 180);
const QColor ANCHOR_NOT_SELECTED(128, 128, 128);
const SecurityID_t BOND(SH, "010107");

// Sixty day bars, a morning of minutes, ticks and an F10 item for the stock.
void giveData(DVSecurity& s)
{
    // The previous close of the fixture's quote is the base of all the prices below, so bars,
    // minutes and ticks lie in the same range as the quote shown beside them.
    RTData_t rt;
    s.GetRTData(rt);
    const double close = rt.block.stock.prevClose;
    std::list<DayData_t> bars;
    for (int d = 0; d < 60; ++d) {
        DayData_t bar;
        bar.date = 20231201 + (d / 28) * 100 + d % 28;
        const double base = close * (0.9 + 0.08 * std::sin(d / 6.0) + d * 0.001);
        bar.open = base;
        // The factor runs through -1.2%, 0 and +1.2%, so falling, flat and rising candles follow
        // one another.
        bar.close = base * (1 + ((d % 3) - 1) * 0.012);
        // High and low are taken from the larger and the smaller of open and close, which keeps
        // the body of the candle inside its shadow whichever way the day went.
        bar.high = std::max(bar.open, bar.close) * 1.01;
        bar.low = std::min(bar.open, bar.close) * 0.99;
        bar.volume = 200000 + 15000 * (d % 7);
        // The amount counts 100 shares for one unit of volume.
        bar.amount = bar.volume * base * 100;
        // Putting each later day in front leaves the newest bar first.
        bars.push_front(bar);
    }
    s.AddKData(bars, 0, true);
    std::list<TSPData_t> points;
    int total = 0;
    for (int m = 0; m < 90; ++m) {
        TSPData_t p;
        p.price = close * (1 + 0.02 * std::sin(m / 9.0));
        p.average = close * (1 + 0.005 * std::sin(m / 20.0));
        p.volume = 800 + 37 * (m % 11);
        // The total is a true running sum, 800, 1637, 2511 for the first three minutes, so it
        // never falls.
        total += p.volume;
        p.totalVolume = total;
        points.push_back(p);
    }
    s.SetTSPData(points);
    std::list<TDPData_t> ticks;
    for (int t = 0; t < 60; ++t) {
        TDPData_t tick;
        tick.price = close + 0.01 * (t % 9);
        tick.volume = 10 + t * 3;
        // Minutes from midnight: the ticks run from 570 (9:30) to 629 (10:29), one a minute.
        tick.time = static_cast<uint16_t>(570 + t);
        tick.direction = t % 2;
        ticks.push_back(tick);
    }
    s.SetTDPData(ticks);
    F10Item item;
    item.title = L"公司概况";
    // The text below is stored for the same item that the list names, so the F10 page has both an
    // entry and its content.
    s.SetF10List({item});
    s.SetF10Text(item, L"浦发银行：上海浦东发展银行股份有限公司。");
}

// Builds the tab row inside the harness's window by hand and leaves the stock tab current with its
// block set. The tests still have to call show() before they take a shot. The widgets have Qt
// parents, so the raw pointers here own nothing.
class TopPageScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }

    void SetUp() override
    {
        DVSecurity* pf = f.pool.Pool().GetSecurity(PF);
        ASSERT_NE(pf, nullptr);
        giveData(*pf);
        // The fixture's one bond, with its record and a quote.
        auto* bond = dynamic_cast<DVBond*>(f.pool.Pool().GetSecurity(BOND));
        // The cast gives null both when the pool has no such code and when the security is not a
        // bond.
        ASSERT_NE(bond, nullptr);
        BondInfo_t record;
        record.name = L"二一国债";
        record.code = L"010107";
        record.market = SH;
        record.status = BondInfo_t::STATUS_NORMAL;
        record.couponRate = 4.26;
        record.issueDate = L"20210701";
        record.listingDate = L"20210710";
        record.maturityDate = L"20310701";
        bond->SetBondInfo(record);
        // The quote is dated with the same day the fixed clock shows, so it counts as today's.
        bond->UpdateRTData(BondPageTest::ServerQuote(BOND, 99.2, 99.4, 99.3), BondPageTest::TODAY);
        // The tab row in a frame of the main window.
        frame = new QWidget(&f.harness->Window());
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(0, 0, 0, 0);
        tabs = new DVTopTab(frame);
        layout->addWidget(tabs->lineEditStack());
        // The stretch gives the tabs all the height that the line edits above them leave over.
        layout->addWidget(tabs, 1);
        stock = addTerminalTab(&f.harness->Stock(), QStringLiteral("股票"));
        futures = addTerminalTab(&f.harness->Futures(), QStringLiteral("期货"));
        auto* webPage = new QLabel(QStringLiteral("web page"));
        web = tabs->addTab(webPage, QStringLiteral("上海证券交易所网站首页"));
        // Every tab added here is followed by a placeholder in the line edit stack, the web tab
        // included, so the two stay equal in number.
        tabs->addPlaceholderLineEdit();
        tabs->setCurrentIndex(stock);
        // Relies on the harness's window having a stacked layout. The frame must become its
        // current widget, or the window would go on showing another of its pages.
        auto* stack = static_cast<QStackedLayout*>(f.harness->Window().layout());
        stack->addWidget(frame);
        stack->setCurrentWidget(frame);
        f.harness->Window().resize(1100, 720);
        f.harness->Stock().SetBlockList(f.pool.StockIds());
    }

    // Adds a page with an anchor at the right end of its tab. The anchors are kept in the order of
    // the calls, so the futures anchor is the last one, which the futures test depends on.
    int addTerminalTab(QWidget* page, const QString& title)
    {
        const int index = tabs->addTab(page, title);
        tabs->addPlaceholderLineEdit();
        auto* anchor = new TabAnchorButton(tabs);
        tabs->SetTabButton(index, QTabBar::RightSide, anchor);
        anchors.push_back(anchor);
        return index;
    }

    QRect tabRect(int index) const
    {
        // The tab bar gives the rectangle in its own coordinates, while the shot is of the whole
        // window, so the corner has to be mapped before pixels are probed.
        const QRect local = tabs->tabBar()->tabRect(index);
        return QRect(tabs->tabBar()->mapTo(&f.harness->Window(), local.topLeft()), local.size());
    }

    void expectTab(const QImage& image, int index, bool selected)
    {
        const QRect r = tabRect(index);
        const QColor fill = selected ? SELECTED_FILL : NORMAL_FILL;
        const QColor pen = selected ? SELECTED_PEN : NORMAL_PEN;
        SCOPED_TRACE("tab " + std::to_string(index));
        // Three pixels in from the corner is past the border line and before the text, so the fill
        // shows there.
        EXPECT_EQ(PixelAt(image, r.left() + 3, r.top() + 3), fill);
        EXPECT_EQ(PixelAt(image, r.left() + r.width() / 2, r.top()), pen) << "top";
        EXPECT_EQ(PixelAt(image, r.left(), r.top() + r.height() / 2), pen) << "left";
        EXPECT_EQ(PixelAt(image, r.right(), r.top() + r.height() / 2), pen) << "right";
        // The selected tab has no line at its bottom and runs on into the page, so the fill is
        // expected where the other tabs have the pen.
        EXPECT_EQ(PixelAt(image, r.left() + 3, r.bottom() - 1), selected ? fill : pen) << "bottom";
        // The border is left out, and so is the room for the anchor. In a tab 100 wide the text is
        // looked for in x 1 to 82, and the anchor's room below is x 83 to 98, with the border at
        // 99.
        EXPECT_GT(TopTabProbes::InkIn(image, QRect(r.left() + 1, r.top() + 1, r.width() - 18, r.height() - 3), selected),
                  0);
        // The web tab has no anchor, so its text may use the whole width.
        if (index != web) {
            const QRect end(r.right() - 16, r.top() + 1, 16, r.height() - 3);
            EXPECT_EQ(TopTabProbes::InkIn(image, end, selected), 0) << "no text in the anchor's room";
        }
    }

    void expectAnchors(const QImage& image, int current)
    {
        for (TabAnchorButton* anchor : anchors) {
            // An anchor's geometry is relative to the tab bar, so its centre can be used to ask
            // which tab it sits on.
            const bool selected = tabs->tabBar()->tabAt(anchor->geometry().center()) == current;
            const QRect r(anchor->mapTo(&f.harness->Window(), QPoint(0, 0)), anchor->size());
            // Exactly one of the two colours must be present: the wrong image fails, and so does
            // an anchor that draws both or neither.
            EXPECT_EQ(HasPixel(image, r, ANCHOR_SELECTED), selected);
            EXPECT_EQ(HasPixel(image, r, ANCHOR_NOT_SELECTED), !selected);
        }
        EXPECT_EQ(qobject_cast<TabAnchorButton*>(tabs->tabBar()->tabButton(web, QTabBar::RightSide)), nullptr);
    }

    // The shot of a state: the state's child alone, filling the page.
    QImage shootState(int state, const std::string& name)
    {
        // Takes no part in reaching the state: the caller must have brought the page there first.
        // The checks are not fatal ones because those cannot be used in a function that returns a
        // value.
        DVTopPageBase& page = f.Page(0);
        EXPECT_EQ(page.State(), state);
        const std::vector<QWidget*> shown = f.harness->VisibleChildren(0);
        EXPECT_EQ(shown.size(), 1u);
        QWidget* child = page.PageOfState(state);
        // Runs the event loop for a moment, so that pending layouts and paints are done before the
        // shot.
        QTest::qWait(150);
        const QImage image = WidgetTestSupport::ShootWindow(f.harness->Window(), name);
        EXPECT_FALSE(image.isNull()) << name;
        // The child's geometry is relative to the page, so being equal to the page's rectangle
        // means it fills it without a margin.
        EXPECT_EQ(child->geometry(), page.rect()) << name;
        EXPECT_TRUE(child->isVisible()) << name;
        return image;
    }

    void show()
    {
        f.harness->Window().move(40, 30);
        f.harness->Window().show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.harness->Window()));
    }

    // Declared before the pool so that the time is already fixed when the fixture is built and
    // filled, and stays fixed until the fixture is gone.
    TestSupport::ScopedFixedClock clock{BondPageTest::TODAY, 10, 0};
    Fixture f;
    QWidget* frame = nullptr;
    DVTopTab* tabs = nullptr;
    std::vector<TabAnchorButton*> anchors;
    // The indexes stay -1 until SetUp has added the tabs; the helpers compare them with the tab
    // being checked.
    int stock = -1;
    int futures = -1;
    int web = -1;
};

// One page is led through its states with the keys and signals a user would cause. The order
// matters, as each state is reached from the one before.
TEST_F(TopPageScreens, StockPageInEachState)
{
    // The pixel and font checks are meant for a real X display; on another Qt platform this says
    // so at once.
    EXPECT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    show();
    DVTopPageStock& page = f.harness->Stock();
    const QImage list = shootState(7, "top_page_7_list");
    expectTab(list, stock, true);
    expectTab(list, futures, false);
    expectTab(list, web, false);
    expectAnchors(list, stock);
    EXPECT_EQ(QFontInfo(TopTabFont()).family(), WidgetTestSupport::SimSunFace());
    // The page's boxes in the catalogue.
    EXPECT_EQ(DVTopPageStock::tr("No relation security!"), QStringLiteral("没有关联品种！"));
    EXPECT_EQ(DVTopPageStock::tr("Print bond interest info failed!"), QStringLiteral("债券利息信息输出失败！"));

    // Stands for choosing a row in the list, without depending on where the stock is in it.
    emit page.QuoteListPage()->SecuritySelected_SIGNAL(PF);
    shootState(1, "top_page_1_timeshare");
    QTest::keyClick(page.TSPPage(), Qt::Key_F5);
    shootState(2, "top_page_2_kline");
    QTest::keyClick(page.TSPPage(), Qt::Key_F10);
    const QImage f10 = shootState(3, "top_page_3_f10");
    EXPECT_EQ(page.F10Page()->Security(), f.pool.Pool().GetSecurity(PF));
    // Escape returns to the K-line chart and F5 switches to the time-share chart, from which F1
    // opens the trade detail.
    QTest::keyClick(page.F10Page(), Qt::Key_Escape);
    QTest::keyClick(page.TSPPage(), Qt::Key_F5);
    QTest::keyClick(page.TSPPage(), Qt::Key_F1);
    shootState(4, "top_page_4_trade_detail");
    QTest::keyClick(page.TDPPage(), Qt::Key_Escape);
    // F5 goes to the K-line chart first, so that the same F1 now opens the K detail.
    QTest::keyClick(page.TSPPage(), Qt::Key_F5);
    QTest::keyClick(page.TSPPage(), Qt::Key_F1);
    shootState(5, "top_page_5_k_detail");
    // The bond list is reached through the slot and not by a key. It then gets a block with the
    // one bond, and the notification makes it take up the quote.
    page.ALLBOND_SLOT();
    page.SetBlockList({BOND});
    page.RTNotify_SLOT();
    const QImage bonds = shootState(8, "top_page_8_bonds");
    expectTab(bonds, stock, true);
}

// A press on the futures anchor selects the futures page, which shows its
// quote list, and swaps the anchor images.
TEST_F(TopPageScreens, FuturesTabByItsAnchor)
{
    show();
    // The click position is in the anchor's own coordinates, hence rect() and not geometry().
    QTest::mouseClick(anchors.back(), Qt::LeftButton, {}, anchors.back()->rect().center());
    EXPECT_EQ(tabs->currentIndex(), futures);
    f.harness->Futures().SetBlockList(f.pool.FuturesIds());
    QTest::qWait(150);
    const QImage image = WidgetTestSupport::ShootWindow(f.harness->Window(), "top_page_futures_list");
    ASSERT_FALSE(image.isNull());
    expectTab(image, stock, false);
    expectTab(image, futures, true);
    expectAnchors(image, futures);
    // Fatal, because the next line takes the first element and an empty list has none.
    ASSERT_EQ(f.harness->VisibleChildren(1).size(), 1u);
    EXPECT_EQ(f.harness->VisibleChildren(1).front(), f.Page(1).PageOfState(7));
}

} // namespace

} // namespace TopPageScreens_test
