// The day information panel: its cells from a bar, the older bar, the cursor
// value and the kind as one table, bad dates that fail without throwing, the
// rows drawn for stocks and futures, and the fixed size.

#include <gtest/gtest.h>

#include <QTest>

#include "DVBaseFinaHolder.h"
#include "DVInfoPage.h"
#include "DVSecurity.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVInfoPage_test {

namespace {

// Prices above the older bar's close are expected in this colour, those below it in GREEN and
// equal ones in GREY. The cells are compared exactly, so these must match the page's values.
const QColor RED(255, 60, 60);
const QColor GREEN(0, 200, 0);

// The white labels, anti-aliased at their 12 pixels: a light grey pixel.
bool hasNearWhite(const QImage& image, const QRect& rect)
{
    // QRect's bottom() and right() are the last pixels inside the rectangle, hence the inclusive
    // bounds.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Equal channels rule out the coloured texts, and 200 is low enough for softened
            // edges. GREY passes too, so the caller's rectangle decides which text is looked for.
            if (c.red() >= 200 && c.red() == c.green() && c.green() == c.blue())
                return true;
        }
    return false;
}
const QColor GREY(230, 230, 230);
const QColor VOLUME(200, 200, 0);

DayData_t bar(double open, double high, double low, double close, double volume, double amount)
{
    DayData_t b;
    // The two dates differ by a day so that a test can tell which of them a cell shows.
    b.date = 20100104;
    b.tradeDate = 20100105;
    b.open = open;
    b.high = high;
    b.low = low;
    b.close = close;
    b.volume = volume;
    b.amount = amount;
    return b;
}

class InfoPage : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stock = fixture.Pool().GetSecurity(fixture.StockIds().front());
        // The first and last stock of the pool must be different securities: one gets a base
        // record below, the other has to stay without.
        unrecorded = fixture.Pool().GetSecurity(fixture.StockIds().back());
        futures = fixture.Pool().GetSecurity(fixture.FuturesIds().front());
        ASSERT_TRUE(stock && unrecorded && futures);
        DBFField_t record;
        record.values[6] = 1000;  // circulating share capital
        fina.SetRecord(stock->GetSecurityID(), record);
        // The global holder now points at a member of this fixture, so TearDown has to reset it
        // before the member is destroyed.
        g_GlobalConfig.SetBaseDBFHolder(&fina);
    }
    void TearDown() override { g_GlobalConfig.SetBaseDBFHolder(nullptr); }

    ViewFixturePool fixture;
    DVBaseFinaHolder fina{L"/nonexistent"};
    DVSecurity* stock = nullptr;
    DVSecurity* unrecorded = nullptr;
    DVSecurity* futures = nullptr;
};

TEST_F(InfoPage, CellsOfABar)
{
    // Fetched through the page's own tr(), so the expected units follow whatever translation is
    // loaded.
    const QString wan = DVInfoPage::tr("WAN");
    const QString yi = DVInfoPage::tr("YI");
    const QString pct = DVInfoPage::tr("%");
    // Its close of 10 is the reference for price colours and for the up extent.
    const DayData_t older = bar(9, 10, 8, 10, 1, 1);
    // Plays the part of a missing older bar. The up extent is then the full close, 10.30, and the
    // rate is "--" because there is nothing to divide by.
    const DayData_t zero;
    // Worked through: volume 123456789 / 100000000 is 1.23 yi, amount 12345 / 10000 is 1.23 wan.
    // The rise of 0.30 on 10 is 3.00%, and the sway is (10.5 - 9.5) / 10, or 10.00%. The divisor
    // is the open, which is why a bar opening at 0 shows "--".
    const DayData_t up = bar(10, 10.5, 9.5, 10.3, 123456789, 12345);
    // The volume of 9999 lies just below the step to wan and stays plain. With the recorded
    // capital of 1000, the change rate is 9999 / 1000 = 9.999, shown as 10.00.
    const DayData_t flat = bar(10.2, 10.4, 9.9, 10, 9999, 500);
    struct Case
    {
        const char* name;
        int security;  // 0 stock, 1 stock without record, 2 futures
        DayData_t bar;
        DayData_t older;
        double value;
        // Picks the format apart from the security: 21 shows the trading date, 7 gives three
        // decimals, and 23 keeps two.
        int kind;
        int cell;
        QString text;
        QColor colour;
    };
    const Case cases[] = {
        {"date without leading zeros", 0, up, older, 10, 1, 0, QStringLiteral("2010/1/4"), GREY},
        {"futures: the trading date", 2, up, older, 10, 21, 0, QStringLiteral("2010/1/5"), GREY},
        {"cursor value", 0, up, older, 10.256, 1, 1, QStringLiteral("10.26"), GREY},
        {"open at the previous close", 0, up, older, 10, 1, 2, QStringLiteral("10.00"), GREY},
        {"high", 0, up, older, 10, 1, 3, QStringLiteral("10.50"), RED},
        {"low", 0, up, older, 10, 1, 4, QStringLiteral("9.50"), GREEN},
        {"close at the previous close", 0, flat, older, 10, 1, 5, QStringLiteral("10.00"), GREY},
        {"volume in yi", 0, up, older, 10, 1, 6, QStringLiteral("1.23") + yi, VOLUME},
        {"amount in wan", 0, up, older, 10, 1, 7, QStringLiteral("1.23") + wan, GREY},
        {"9,999 plain", 0, flat, older, 10, 1, 6, QStringLiteral("9999.00"), VOLUME},
        {"up extent", 0, up, older, 10, 1, 8, QStringLiteral("0.30(3.00%)"), RED},
        {"flat up extent", 0, flat, older, 10, 1, 8, QStringLiteral("0.00(0.00%)"), GREY},
        {"sway extent", 0, up, older, 10, 1, 9, QStringLiteral("10.00%"), GREY},
        {"change rate", 0, flat, older, 10, 1, 10, QStringLiteral("10.00") + pct, GREY},
        {"no base record", 1, flat, older, 10, 1, 10, QStringLiteral("--"), GREY},
        // 1000 ten-thousand circulating shares at the close of 10.30; not the turnover.
        {"circulating value", 0, up, older, 10, 1, 11, QStringLiteral("1.03") + yi, GREY},
        {"circulating value without a record", 1, up, older, 10, 1, 11, QStringLiteral("--"), GREY},
        {"oldest bar: prices red", 0, up, zero, 10, 1, 2, QStringLiteral("10.00"), RED},
        {"oldest bar: no rate", 0, up, zero, 10, 1, 8, QStringLiteral("10.30(--%)"), RED},
        {"warrant: three decimals", 0, up, older, 10, 7, 5, QStringLiteral("10.300"), RED},
        {"money exchange keeps two", 2, up, older, 10, 23, 5, QStringLiteral("10.30"), RED},
        {"open 0: no sway", 0, bar(0, 1, 0.5, 1, 1, 1), older, 1, 1, 9, QStringLiteral("--"), GREY},
    };
    // The order must follow the numbers used in Case::security.
    DVSecurity* securities[] = {stock, unrecorded, futures};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DVInfoPage page(nullptr);
        // The security comes before the bar, since the rate and the circulating value depend on
        // its base record.
        page.SetSecurity(securities[c.security]);
        EXPECT_TRUE(page.SetDayData(c.bar, c.older, c.value, c.kind));
        EXPECT_EQ(page.CellAt(c.cell).text, c.text);
        EXPECT_EQ(page.CellAt(c.cell).colour, c.colour);
        // ShownDay() answers the bar's date even for futures, whose first cell shows the trading
        // date instead.
        EXPECT_EQ(page.ShownDay(), c.bar.date);
    }
}

TEST_F(InfoPage, BadDatesFailWithoutThrowing)
{
    // Month 13 reports the same year message as 0, a negative number and 99999999.
    const std::pair<int, const char*> dates[] = {
        {0, "get year wrong!"}, {20231301, "get year wrong!"}, {-5, "get year wrong!"}, {99999999, "get year wrong!"}};
    for (const auto& [date, text] : dates) {
        SCOPED_TRACE(date);
        DVInfoPage page(nullptr);
        page.SetSecurity(stock);
        DayData_t b = bar(10, 11, 9, 10.5, 100, 100);
        b.date = date;
        // Has to exist before SetDayData, or the error it looks for would already be gone.
        TestSupport::LogCapture log;
        // A bad date makes the call answer false, yet the bar is still taken over: the date cell
        // becomes "--", the prices are filled in, and ShownDay() gives back the bad number
        // unchanged.
        EXPECT_FALSE(page.SetDayData(b, bar(9, 10, 8, 10, 1, 1), 10, 1));
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, std::string("Input DayData_s pointer is in wrong format ") + text));
        EXPECT_EQ(page.CellAt(0).text, QStringLiteral("--"));
        EXPECT_EQ(page.CellAt(5).text, QStringLiteral("10.50")) << "the other cells come from this bar";
        EXPECT_EQ(page.ShownDay(), date);
    }
}

TEST_F(InfoPage, SizeRowsAndKeys)
{
    DVInfoPage page(nullptr);
    EXPECT_EQ(page.size(), QSize(156, 206));
    EXPECT_EQ(page.sizeHint(), QSize(156, 206));
    EXPECT_EQ(page.PageWidth(), 156.0);
    EXPECT_EQ(page.PageHeight(), 206.0);
    EXPECT_EQ(page.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(page.LabelAt(6, false), DVInfoPage::tr("Volume"));
    EXPECT_EQ(page.LabelAt(6, true), DVInfoPage::tr("Quan"));
    EXPECT_EQ(page.LabelAt(10, true), QString()) << "futures show ten rows";

    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    const QImage empty = page.grab().toImage();
    EXPECT_FALSE(WidgetTestSupport::HasPixel(empty, empty.rect(), QColor(255, 255, 255)))
        << "no security: nothing drawn";

    // Twelve equal rows share the height, about 17.17 pixels each. The last stock row, 11, starts
    // at pixel 188 and the last futures row, 9, at 154.
    const double h = 206.0 / 12;
    // The same page shows the stock first and the futures second, so the last two rows must also
    // be free of what the stock left there.
    for (bool isFutures : {false, true}) {
        SCOPED_TRACE(isFutures ? "futures" : "stock");
        page.SetSecurity(isFutures ? futures : stock);
        page.SetDayData(bar(10, 11, 9, 10.5, 100, 100), bar(9, 10, 8, 10, 1, 1), 10, isFutures ? 21 : 1);
        const QImage image = page.grab().toImage();
        const int lastRow = isFutures ? 9 : 11;
        EXPECT_TRUE(hasNearWhite(image, QRect(0, int(lastRow * h), 40, int(h)))) << "the last label row";
        if (isFutures) {
            // Starts one pixel below the edge of row 10: int(171.67) + 1 = 172, and 34 pixels down
            // to the bottom.
            EXPECT_FALSE(WidgetTestSupport::HasPixel(image, QRect(0, int(10 * h) + 1, 156, 206 - int(10 * h) - 1),
                                                     QColor(255, 255, 255)))
                << "rows 10 and 11 stay empty";
        }
    }
    // A key event starts out accepted, so finding it not accepted shows that the page ignored it.
    // The page has no parent here that could take it instead.
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
    QCoreApplication::sendEvent(&page, &key);
    EXPECT_FALSE(key.isAccepted()) << "keys are left to the parent";
}

} // namespace

} // namespace DVInfoPage_test
