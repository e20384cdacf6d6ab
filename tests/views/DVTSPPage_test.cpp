// The time-share page over recording chart stand-ins: the messages of each
// change of security and mode as one table of exact sequences against the
// recording loop, every payload back in its pool; the keys as a table; the
// layout rules, the chart swap and what the page asks of its charts.

#include <gtest/gtest.h>

#include <sstream>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include "DVFinanceInfo.h"
#include "DVIndexDetail.h"
#include "DVIndexQuantum.h"
#include "DVQuote.h"
#include "DVSecurity.h"
#include "DVSubmitRate.h"
#include "DVSummaryInfo.h"
#include "DVTDP.h"
#include "DVTSPPage.h"
#include "DVTitle.h"
#include "DVUpLowNum.h"
#include "DetailFixtures.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingCharts.h"
#include "RecordingLoop.h"
#include "TSPPageFixture.h"
#include "WidgetTestSupport.h"

namespace DVTSPPage_test {

using namespace TSPPageFixture;

namespace {

// One message as the loop received it: code, value and the payload in words.
struct Msg
{
    // These three fields are what the tables compare. Whether a message was sent or posted is
    // checked apart, in messagesOf.
    int code;
    int value;
    // Empty for a message without data, and "?" for data whose type the loop was not told to keep.
    std::string payload;
    bool operator==(const Msg& o) const { return code == o.code && value == o.value && payload == o.payload; }
};

// GoogleTest finds this function through the namespace of Msg and uses it when a comparison fails,
// so it has to stay beside the type.
void PrintTo(const Msg& m, std::ostream* os)
{
    *os << MessageName(m.code) << "(" << m.value << ", " << m.payload << ")";
}

std::string words(const SecurityID_t& id)
{
    return std::to_string(id.market) + " " + id.code;
}

// The brackets keep a list of one identifier distinct from a bare identifier, so the tables also
// check which type was posted. A size above 1 means something already follows the opening bracket,
// so the comma comes before the second entry and later ones; an empty list gives "[]".
std::string words(const std::list<SecurityID_t>& ids)
{
    std::string text = "[";
    for (const SecurityID_t& id : ids)
        text += (text.size() > 1 ? ", " : "") + words(id);
    return text + "]";
}

const SecurityID_t STOCK2(SH, "600004");  // one day bar
// The bar counts 1, 2 and 3 lie around the limits at which daily bars are asked for. A change of
// security in K-line mode asks with 1 bar and not with 2; a change of mode still asks with 2 and
// not with 3.
const SecurityID_t STOCK3(SH, "600009");  // three day bars

class TSPPageTest : public ::testing::Test
{
protected:
    // The loop is started and told its payload types before the page exists, so the first message
    // the page posts can already be recorded in full.
    void SetUp() override
    {
        AddShareIndices(fixture);
        ASSERT_TRUE(loop.Start());
        // The subscription messages carry a list of identifiers, and the requests in the next loop
        // a single one. A code registered with the wrong type, or not at all, would show up as "?"
        // in the comparisons.
        for (int code : {RTMONITOR_ADD_SECURITYMONITOR, RTMONITOR_DEL_SECURITYMONITOR, FUR_RTMONITOR_ADD_SECURITYMONITOR,
                         FUR_RTMONITOR_DEL_SECURITYMONITOR})
            loop.KeepPayload<std::list<SecurityID_t>>(code);
        for (int code : {FILLER_RT, FILLER_K, FILLER_TSPPACKAGE, FUR_FILLER_TSP, FUR_FILLER_TDP, FUR_FILLER_K})
            loop.KeepPayload<SecurityID_t>(code);
        futuresId = fixture.FuturesIds().front();
        // The bars are marked neither complete nor final here; the tests that need complete bars
        // call SetKReady themselves.
        security(STOCK)->AddKData(DetailFixtures::Bars(2), 0, true);
        security(STOCK2)->AddKData(DetailFixtures::Bars(1), 0, true);
        security(STOCK3)->AddKData(DetailFixtures::Bars(3), 0, true);
        // The factory gives the page recording charts that write to the shared log, so the tests
        // can read the calls without drawing anything.
        page = std::make_unique<DVTSPPage>(&loop, &fixture.Pool(), false, nullptr, RecordingChartFactory(log));
        page->resize(1024, 700);
        page->show();
    }
    void TearDown() override
    {
        // The order matters. The page's destructor still posts the ends of its subscriptions, and
        // the drain waits until the loop has taken them. Counting earlier would find payloads on
        // their way and report them as lost.
        page.reset();
        drain();
        EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u) << "every identifier back in its pool";
        EXPECT_EQ(PayloadPool<std::list<SecurityID_t>>().InUse(), 0u) << "every list back in its pool";
    }

    // An empty code gives a null pointer, so the tables can write "no security" as an identifier
    // like the others.
    DVSecurity* security(const SecurityID_t& id) { return id.code.empty() ? nullptr : fixture.Pool().GetSecurity(id); }

    // Waits until everything posted so far has reached the loop.
    void drain()
    {
        // A new token for each call keeps a marker recorded by an earlier drain from ending this
        // wait. The marker is posted last, so once it has arrived the messages posted before it
        // have arrived too.
        const int token = ++m_token;
        loop.PostMessage(DetailFixtures::MARKER, token, nullptr);
        ASSERT_TRUE(loop.WaitFor(
            [token](const std::vector<RecordedMessage>& all) {
                return std::any_of(all.begin(), all.end(), [token](const RecordedMessage& m) {
                    return m.code == DetailFixtures::MARKER && m.value == token;
                });
            },
            5000));
    }
    int m_token = 0;

    template <typename Action>
    std::vector<Msg> messagesOf(Action action)
    {
        // Without this first drain a message from the preparation could arrive after Clear and be
        // counted as the action's own. The drain after the action waits for the last message it
        // posted.
        drain();
        loop.Clear();
        action();
        drain();
        std::vector<Msg> out;
        for (const RecordedMessage& m : loop.Messages()) {
            // The markers come from drain and not from the page, so they are left out of the
            // result.
            if (m.code == DetailFixtures::MARKER)
                continue;
            std::string payload;
            // The stored type decides the wording: a list with brackets, a single identifier
            // without. Data of another kind becomes "?", which matches no expected entry.
            if (const auto* ids = std::any_cast<std::list<SecurityID_t>>(&m.payload))
                payload = words(*ids);
            else if (const auto* id = std::any_cast<SecurityID_t>(&m.payload))
                payload = words(*id);
            else if (m.hadData)
                payload = "?";
            EXPECT_FALSE(m.sync) << MessageName(m.code) << " is posted, never sent";
            out.push_back(Msg{m.code, m.value, payload});
        }
        return out;
    }

    // Declared before the page, the pool, the loop and the log are destroyed after it.
    ViewFixturePool fixture;
    RecordingLoop loop;
    // Shared by the page's charts and the tests: the charts write their calls here, and the tests
    // also use it to set a cursor day and to fire the day callback.
    std::shared_ptr<ChartLog> log = std::make_shared<ChartLog>();
    std::unique_ptr<DVTSPPage> page;
    SecurityID_t futuresId;
};

TEST_F(TSPPageTest, MessagesOfEachChangeOfSecurity)
{
    const SecurityID_t NONE(0, "");
    const SecurityID_t F = fixture.FuturesIds().front();
    const std::string s = words(STOCK), s2 = words(STOCK2), f = words(F), i = words(SH_INDEX);
    const std::string sl = "[" + s + "]", fl = "[" + f + "]", il = "[" + i + "]";
    // The order of the two indices counts, because the lists are compared as text.
    const std::string shares = words(std::list<SecurityID_t>{A_INDEX, B_INDEX});
    struct Case
    {
        const char* name;
        SecurityID_t shown, next;
        // 1 for time-share, 0 for K-line.
        int mode;
        std::vector<Msg> expected;
    };
    // The common order is: end the old subscription, start the new one, then ask for data. Futures
    // use their own codes, add a flush after subscribing, and in time-share mode ask with two
    // messages where a stock needs one package. The turnover panel's message comes last in both
    // directions. Setting the same security again, or none after none, posts nothing.
    const Case cases[] = {
        {"the same security again", STOCK, STOCK, 1, {}},
        {"the same security again in K-line mode", STOCK, STOCK, 0, {}},
        {"none to none", NONE, NONE, 1, {}},
        {"a stock, time-share", NONE, STOCK, 1,
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, sl}, {FILLER_TSPPACKAGE, 0, s}}},
        {"a stock with 2 bars, K-line", NONE, STOCK, 0,
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, sl}, {FILLER_RT, 0, s}}},
        {"a stock with 1 bar, K-line", NONE, STOCK2, 0,
         {{RTMONITOR_ADD_SECURITYMONITOR, 0, "[" + s2 + "]"}, {FILLER_RT, 0, s2}, {FILLER_K, 0, s2}}},
        {"stock to futures", STOCK, F, 1,
         {{RTMONITOR_DEL_SECURITYMONITOR, 0, sl},
          {FUR_RTMONITOR_ADD_SECURITYMONITOR, 0, fl},
          {FUR_RTMONITOR_FLUSHCHANGE, 0, ""},
          {FUR_FILLER_TSP, 0, f},
          {FUR_FILLER_TDP, 0, f}}},
        {"stock to futures without bars, K-line", STOCK, F, 0,
         {{RTMONITOR_DEL_SECURITYMONITOR, 0, sl},
          {FUR_RTMONITOR_ADD_SECURITYMONITOR, 0, fl},
          {FUR_RTMONITOR_FLUSHCHANGE, 0, ""},
          {FUR_FILLER_K, 0, f}}},
        {"futures to stock", F, STOCK, 1,
         {{FUR_RTMONITOR_DEL_SECURITYMONITOR, 0, fl}, {RTMONITOR_ADD_SECURITYMONITOR, 0, sl}, {FILLER_TSPPACKAGE, 0, s}}},
        {"stock to none", STOCK, NONE, 1, {{RTMONITOR_DEL_SECURITYMONITOR, 0, sl}}},
        {"futures to none", F, NONE, 0, {{FUR_RTMONITOR_DEL_SECURITYMONITOR, 0, fl}}},
        {"stock to the index: the turnover panel subscribes", STOCK, SH_INDEX, 1,
         {{RTMONITOR_DEL_SECURITYMONITOR, 0, sl},
          {RTMONITOR_ADD_SECURITYMONITOR, 0, il},
          {FILLER_TSPPACKAGE, 0, i},
          {RTMONITOR_ADD_SECURITYMONITOR, 0, shares}}},
        {"the index to a stock: the turnover panel unsubscribes", SH_INDEX, STOCK, 1,
         {{RTMONITOR_DEL_SECURITYMONITOR, 0, il},
          {RTMONITOR_ADD_SECURITYMONITOR, 0, sl},
          {FILLER_TSPPACKAGE, 0, s},
          {RTMONITOR_DEL_SECURITYMONITOR, 0, shares}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Into the mode with some security, then to the shown one.
        page->SetSecurity(security(STOCK3));
        page->SetMode(c.mode);
        // A wrong mode would make the expected messages below meaningless, so the test stops here.
        ASSERT_EQ(page->Mode(), c.mode);
        page->SetSecurity(security(c.shown));
        // The messages of the steps above are drained and cleared inside messagesOf, so the
        // comparison covers this one change of security.
        EXPECT_EQ(messagesOf([&] { page->SetSecurity(security(c.next)); }), c.expected);
        EXPECT_EQ(page->Security(), security(c.next));
        page->SetSecurity(nullptr);
        page->SetMode(1);
    }
}

TEST_F(TSPPageTest, MessagesOfEachChangeOfMode)
{
    const std::string s = words(STOCK), f = words(futuresId);
    QSignalSpy modes(page.get(), &DVTSPPage::ModeChange_SIGNAL);
    // 2 bars, not complete: the K-line chart asks for them.
    page->SetSecurity(security(STOCK));
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), (std::vector<Msg>{{FILLER_K, 0, s}}));
    // The page is in K-line mode already, so neither a message nor a signal follows.
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), std::vector<Msg>{}) << "the same mode: nothing";
    EXPECT_EQ(messagesOf([&] { page->SetMode(1); }), (std::vector<Msg>{{FILLER_TSPPACKAGE, 0, s}}));
    // Complete bars, or three of them: nothing to ask.
    security(STOCK)->SetKReady(true, 0);
    // STOCK still has its 2 bars, for which the first change to K-line asked. Now that they are
    // marked complete, it does not ask.
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), std::vector<Msg>{});
    page->SetMode(1);
    page->SetSecurity(security(STOCK3));
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), std::vector<Msg>{});
    page->SetMode(1);
    // Futures.
    page->SetSecurity(security(futuresId));
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), (std::vector<Msg>{{FUR_FILLER_K, 0, f}}));
    // Going back to time-share asks for data again, for futures with two messages in this order.
    EXPECT_EQ(messagesOf([&] { page->SetMode(1); }),
              (std::vector<Msg>{{FUR_FILLER_TSP, 0, f}, {FUR_FILLER_TDP, 0, f}}));
    // Four rounds to K-line and back: STOCK twice, STOCK3 once and the futures once. The repeated
    // SetMode(0) and the changes of security add nothing.
    EXPECT_EQ(modes.count(), 8);
    // Without a security the mode stays and nothing is said.
    page->SetSecurity(nullptr);
    // Cleared so that the count below concerns the ignored call alone.
    modes.clear();
    EXPECT_EQ(messagesOf([&] { page->SetMode(0); }), std::vector<Msg>{});
    EXPECT_EQ(page->Mode(), 1);
    EXPECT_EQ(modes.count(), 0);
}

TEST_F(TSPPageTest, TheIndexPanelSubscribesOnceWhileShown)
{
    const std::string shares = words(std::list<SecurityID_t>{A_INDEX, B_INDEX});
    std::vector<Msg> all;
    // The panel appears with the first index, stays through the second and goes with the stock, so
    // four changes of security should give one subscription and one end. The futures step checks
    // that the end is not posted again.
    for (const SecurityID_t& id : {SH_INDEX, SZ_INDEX, STOCK, futuresId}) {
        const std::vector<Msg> step = messagesOf([&] { page->SetSecurity(security(id)); });
        all.insert(all.end(), step.begin(), step.end());
    }
    const auto count = [&](int code) {
        // The page's own subscriptions use the same codes, so the payload is compared too, to pick
        // out those of the panel.
        return std::count_if(all.begin(), all.end(), [&](const Msg& m) { return m.code == code && m.payload == shares; });
    };
    EXPECT_EQ(count(RTMONITOR_ADD_SECURITYMONITOR), 1);
    EXPECT_EQ(count(RTMONITOR_DEL_SECURITYMONITOR), 1);
    // Shown and hidden twice more by hand: still one message each way.
    EXPECT_EQ(messagesOf([&] {
                  // The last step left the panel hidden. The first show changes its state and
                  // subscribes; the second finds it shown and posts nothing. Hiding it below works
                  // the same way.
                  page->IndexQuantum()->show();
                  page->IndexQuantum()->show();
              }),
              (std::vector<Msg>{{RTMONITOR_ADD_SECURITYMONITOR, 0, shares}}));
    EXPECT_EQ(messagesOf([&] {
                  page->IndexQuantum()->hide();
                  page->IndexQuantum()->hide();
              }),
              (std::vector<Msg>{{RTMONITOR_DEL_SECURITYMONITOR, 0, shares}}));
}

TEST_F(TSPPageTest, TheDestructorEndsTheSubscriptions)
{
    page->SetSecurity(security(SH_INDEX));
    const std::string shares = words(std::list<SecurityID_t>{A_INDEX, B_INDEX});
    // Both subscriptions are open here, the page's own for the index and the panel's for the two
    // share indices, and they end in that order. TearDown then resets an empty pointer, which does
    // nothing.
    EXPECT_EQ(messagesOf([&] { page.reset(); }),
              (std::vector<Msg>{{RTMONITOR_DEL_SECURITYMONITOR, 0, "[" + words(SH_INDEX) + "]"},
                                {RTMONITOR_DEL_SECURITYMONITOR, 0, shares}}));
}

TEST_F(TSPPageTest, Keys)
{
    QSignalSpy escape(page.get(), &DVTSPPage::Escape_SIGNAL);
    QSignalSpy f10(page.get(), &DVTSPPage::F10_SIGNAL);
    QSignalSpy tdp(page.get(), &DVTSPPage::TDP_SIGNAL);
    QSignalSpy kd(page.get(), &DVTSPPage::KD_SIGNAL);
    QSignalSpy change(page.get(), &DVTSPPage::SecurityChange_SIGNAL);
    QSignalSpy mode(page.get(), &DVTSPPage::ModeChange_SIGNAL);
    struct Case
    {
        int key;
        bool withSecurity;
        int mode;
        bool visible;
        // Names the one signal the key may cause. The loop checks every spy against it, so an
        // extra signal fails the case as surely as a missing one.
        const char* signal;  // "escape", "f10", "tdp", "kd", "up", "down", "mode" or ""
        bool accepted;
    };
    // A visible page accepts its own keys even when there is nothing to do: F1, F10 and F5 without
    // a security give no signal but are taken. F1 gives tdp in time-share mode and kd in K-line
    // mode. Other keys, and every key sent to a hidden page, are left unaccepted.
    const Case cases[] = {
        {Qt::Key_Escape, true, 1, true, "escape", true},
        {Qt::Key_Escape, false, 1, true, "escape", true},
        {Qt::Key_PageUp, true, 1, true, "up", true},
        {Qt::Key_PageDown, true, 0, true, "down", true},
        {Qt::Key_F1, true, 1, true, "tdp", true},
        {Qt::Key_F1, true, 0, true, "kd", true},
        {Qt::Key_F1, false, 1, true, "", true},
        {Qt::Key_F10, true, 0, true, "f10", true},
        {Qt::Key_F10, false, 1, true, "", true},
        {Qt::Key_F5, true, 1, true, "mode", true},
        {Qt::Key_F5, true, 0, true, "mode", true},
        {Qt::Key_F5, false, 1, true, "", true},
        {Qt::Key_A, true, 1, true, "", false},
        {Qt::Key_Home, true, 1, true, "", false},
        {Qt::Key_Escape, true, 1, false, "", false},
        {Qt::Key_F1, true, 0, false, "", false},
        {Qt::Key_F5, true, 1, false, "", false},
        {Qt::Key_PageDown, true, 1, false, "", false},
    };
    for (const Case& c : cases) {
        // The cases have no names, so the trace shows the index, taken from the distance between
        // the reference and the start of the array.
        SCOPED_TRACE(std::to_string(&c - cases));
        page->show();
        // The security comes before the mode, since the mode cannot change without one, and is
        // removed afterwards where the case wants none. Visibility is set last.
        page->SetSecurity(security(STOCK));
        page->SetMode(c.mode);
        if (!c.withSecurity)
            page->SetSecurity(nullptr);
        page->setVisible(c.visible);
        // The preparation changes the mode and may emit signals, so the spies are emptied just
        // before the key.
        for (QSignalSpy* spy : {&escape, &f10, &tdp, &kd, &change, &mode})
            spy->clear();
        // A new event counts as accepted, so the flag is cleared first; it can then be true only
        // if the page took the key. Sending the event directly also reaches a page that is hidden
        // and could not have the focus.
        QKeyEvent event(QEvent::KeyPress, c.key, Qt::NoModifier);
        event.setAccepted(false);
        QCoreApplication::sendEvent(page.get(), &event);
        EXPECT_EQ(event.isAccepted(), c.accepted);
        const std::string signal = c.signal;
        EXPECT_EQ(escape.count(), signal == "escape" ? 1 : 0);
        EXPECT_EQ(f10.count(), signal == "f10" ? 1 : 0);
        EXPECT_EQ(tdp.count(), signal == "tdp" ? 1 : 0);
        EXPECT_EQ(kd.count(), signal == "kd" ? 1 : 0);
        EXPECT_EQ(mode.count(), signal == "mode" ? 1 : 0);
        EXPECT_EQ(change.count(), signal == "up" || signal == "down" ? 1 : 0);
        if (signal == "up" || signal == "down") {
            // The argument gives the direction: 0 for page up, 1 for page down.
            EXPECT_EQ(change.front().front().toInt(), signal == "up" ? 0 : 1);
        }
        if (signal == "tdp" || signal == "kd" || signal == "f10") {
            // These three signals carry the identifier of the security shown, so one check serves
            // them all.
            QSignalSpy& spy = signal == "tdp" ? tdp : signal == "kd" ? kd : f10;
            EXPECT_EQ(spy.front().front().value<SecurityID_s>(), STOCK);
        }
        if (signal == "mode") {
            // F5 switches to the other mode, from 1 to 0 or from 0 to 1.
            EXPECT_EQ(page->Mode(), c.mode == 0 ? 1 : 0);
        }
        page->SetMode(1);
    }
}

TEST_F(TSPPageTest, F5TwiceKeepsTheChartWidth)
{
    QSignalSpy mode(page.get(), &DVTSPPage::ModeChange_SIGNAL);
    page->SetSecurity(security(STOCK));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // 700 + 323 and the one-pixel handle make up the 1024 pixels of the page. The split is set by
    // hand so that the widths to be kept are not simply the ones the page starts with.
    page->ChartRow()->setSizes({700, 323});
    // Lets pending layout work finish before the widths are read; the same is done after each swap
    // below.
    QCoreApplication::processEvents();
    const int width = page->TimeShareChart()->width();
    const QList<int> sizes = page->ChartRow()->sizes();
    QTest::keyClick(page.get(), Qt::Key_F5);
    EXPECT_EQ(page->Mode(), 0);
    EXPECT_TRUE(page->TimeShareChart()->isHidden());
    EXPECT_FALSE(page->KLineChart()->isHidden());
    // The K-line chart takes the first place in the splitter. The time-share chart leaves it,
    // which is why its index is -1, but becomes a child of the page again, so it still has an
    // owner while hidden.
    EXPECT_EQ(page->ChartRow()->indexOf(page->KLineChart()), 0);
    EXPECT_EQ(page->ChartRow()->indexOf(page->TimeShareChart()), -1);
    EXPECT_EQ(page->TimeShareChart()->parentWidget(), page.get());
    QCoreApplication::processEvents();
    // Exchanging a widget in a splitter can redistribute the space, so the whole list of sizes is
    // compared as well as the width of the chart.
    EXPECT_EQ(page->ChartRow()->sizes(), sizes);
    EXPECT_EQ(page->KLineChart()->width(), width);
    QTest::keyClick(page.get(), Qt::Key_F5);
    EXPECT_EQ(page->Mode(), 1);
    EXPECT_EQ(mode.count(), 2);
    // The signal carries the new mode: 0 after the first key, 1 after the second.
    EXPECT_EQ(mode.at(0).front().toInt(), 0);
    EXPECT_EQ(mode.at(1).front().toInt(), 1);
    EXPECT_EQ(page->ChartRow()->indexOf(page->TimeShareChart()), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(page->ChartRow()->sizes(), sizes);
    EXPECT_EQ(page->TimeShareChart()->width(), width);
    EXPECT_TRUE(page->KLineChart()->isHidden());
    // The K-line chart was reset once when it came in.
    EXPECT_EQ(std::count(log->calls.begin(), log->calls.end(), "kline.ResetShow"), 1);
}

TEST_F(TSPPageTest, ChartsGetTheSecurityAndTheForwardedCalls)
{
    // Drops what the construction of the page may have logged.
    log->calls.clear();
    page->SetSecurity(security(STOCK));
    // Both charts get the security, the hidden K-line chart first, so a later swap finds it
    // already set.
    EXPECT_EQ(log->calls, (std::vector<std::string>{"kline.SetSecurity 600000", "tsp.SetSecurity 600000"}));
    EXPECT_EQ(page->Title()->Text().left(6), QStringLiteral("600000"));
    log->calls.clear();
    // The drawing selection goes to both charts, while the chart mode and the point lists go to
    // the time-share chart alone. ChartMode is a setting of that chart and separate from the
    // page's Mode, which stays 1 here.
    page->LoadDrawerSel(1);
    page->SetChartMode(3);
    EXPECT_EQ(page->ChartMode(), 3);
    // The log notes the length of a list and not its values, hence 2 and 3 in the expected lines.
    page->SetPointList1({1.0, 2.0});
    page->SetPointList2({1, 2, 3});
    page->ClearPointLists();
    page->Notify(STOCK, 7);  // K-line chart hidden: not repainted
    EXPECT_EQ(log->calls, (std::vector<std::string>{"kline.LoadDrawerSel 1", "tsp.LoadDrawerSel 1", "tsp.SetMode 3",
                                                    "tsp.SetPointList1 2", "tsp.SetPointList2 3",
                                                    "tsp.ClearPointLists"}));
    // Past days only through a visible K-line chart and for a stored bar.
    const unsigned long day = static_cast<unsigned long>(DetailFixtures::BarAt(1).date);
    page->ShowHisTSP(day);
    page->JumpToDay(day);
    // Brings the K-line chart into view, and the log is then cleared of the calls made by the
    // swap.
    page->SetMode(0);
    log->calls.clear();
    // STOCK has no bar for this day, so no call is logged. The stored day that follows moves the
    // chart to its bar first and then shows the past day, which gives two lines for one call.
    page->ShowHisTSP(20990101);
    page->ShowHisTSP(day);
    page->JumpToDay(day);
    page->RepaintHisTSP();
    // With the K-line chart visible even an empty identifier leads to a repaint, so the identifier
    // does not have to match the security shown.
    page->Notify(SecurityID_t(), 0);
    EXPECT_EQ(log->calls, (std::vector<std::string>{"kline.JumpToDay " + std::to_string(day), "kline.ShowHisTSP",
                                                    "kline.JumpToDay " + std::to_string(day), "kline.RepaintHisTSP",
                                                    "kline.RepaintAll"}));
    log->cursorDay = 20240105;
    EXPECT_EQ(page->CursorDay(), 20240105u);
    QSignalSpy days(page.get(), &DVTSPPage::SelectDay_SIGNAL);
    ASSERT_TRUE(log->daySelected);
    // Calls the callback that the chart was given, as if a day had been chosen in it. The page has
    // to turn it into its own signal with the same day.
    log->daySelected(20240104);
    ASSERT_EQ(days.count(), 1);
    EXPECT_EQ(days.front().front().value<ulong>(), 20240104ul);
}

TEST_F(TSPPageTest, LayoutRules)
{
    EXPECT_FALSE(page->Flag());
    // Built with no loop and with the flag set. It gets no security, and is used to check the flag
    // and the starting mode.
    DVTSPPage simulated(nullptr, &fixture.Pool(), true, nullptr, RecordingChartFactory(log));
    EXPECT_TRUE(simulated.Flag());
    EXPECT_EQ(simulated.Mode(), 1);
    EXPECT_EQ(page->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(page->palette().color(QPalette::Window), QColor(0, 0, 0));
    // Both splitters follow the same rules, so a change to one has to be made to the other as
    // well.
    for (QSplitter* splitter : {page->ChartRow(), page->RightColumn()}) {
        EXPECT_EQ(splitter->handleWidth(), 1);
        EXPECT_FALSE(splitter->childrenCollapsible());
        EXPECT_TRUE(splitter->autoFillBackground());
        EXPECT_EQ(splitter->palette().color(QPalette::Window), QColor(128, 0, 0));
        EXPECT_EQ(splitter->frameStyle(), 0);
    }
    EXPECT_EQ(page->ChartRow()->widget(0), page->TimeShareChart());
    EXPECT_EQ(page->ChartRow()->widget(1), page->RightColumn());
    // The two charts share one minimum, so exchanging them does not change how far the row can
    // shrink. With the handle and the right column the row needs at least 360 + 1 + 230 = 591
    // pixels.
    EXPECT_EQ(page->TimeShareChart()->minimumSize(), QSize(360, 330));
    EXPECT_EQ(page->KLineChart()->minimumSize(), QSize(360, 330));
    EXPECT_TRUE(page->KLineChart()->isHidden());
    // The order from top to bottom, with the ask book above the bid book.
    const std::vector<QWidget*> column{page->Title(),      page->IndexQuantum(), page->IndexDetail(), page->UpLowNum(),
                                       page->SubmitRate(), page->AskBook(),      page->BidBook(),     page->Summary(),
                                       page->Finance(),    page->Ticks()};
    // Stops the test if the count is wrong, because widget() gives a null pointer for an index
    // past the end.
    ASSERT_EQ(page->RightColumn()->count(), 10);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(page->RightColumn()->widget(i), column[static_cast<size_t>(i)]) << i;
        EXPECT_EQ(column[static_cast<size_t>(i)]->minimumWidth(), 230) << i;
    }
    EXPECT_EQ(page->RightColumn()->minimumWidth(), 230);
    EXPECT_EQ(page->AskBook()->Side(), 2);
    EXPECT_EQ(page->BidBook()->Side(), 1);
    // The page has no security yet, so the three panels above start out hidden.
    EXPECT_TRUE(page->IndexQuantum()->isHidden());
    EXPECT_TRUE(page->IndexDetail()->isHidden());
    EXPECT_TRUE(page->UpLowNum()->isHidden());
    // Equal minimum and maximum heights fix these six panels, so extra height can only go to the
    // other four: the two books, the summary and the ticks.
    for (auto [widget, height] : {std::pair<QWidget*, int>{page->Title(), 27}, {page->IndexQuantum(), 136},
                                  {page->IndexDetail(), 212}, {page->UpLowNum(), 22}, {page->SubmitRate(), 20},
                                  {page->Finance(), 59}}) {
        EXPECT_EQ(widget->minimumHeight(), height);
        EXPECT_EQ(widget->maximumHeight(), height);
    }
}

} // namespace

} // namespace DVTSPPage_test
