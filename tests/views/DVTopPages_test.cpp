// The top pages over their real child pages and the view fixture pool: the
// state machine as one table, a scripted run against a trace written by hand,
// the keys, the notification routing and the stock page's bond menu.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include "BlockPar.h"
#include "DVBlockQuoteFutures.h"
#include "DVBlockQuoteStock.h"
#include "DVBondChartPage.h"
#include "DVF10Page.h"
#include "DVKBGhost.h"
#include "DVKDetail.h"
#include "DVSecurityPool.h"
#include "DVSecurityTreeView.h"
#include "DVTDPPage.h"
#include "DVTSPPage.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "TopPageFixture.h"
#include "WidgetTestSupport.h"

namespace DVTopPages_test {

namespace {

using namespace TopPageTest;
using Step = std::function<void(Fixture&)>;
using Base = DVTopPageBase;

DVTopPageStock& stock(Fixture& f)
{
    return f.harness->Stock();
}

// The key goes straight to the given widget, so the result doesn't depend on which widget has the
// focus. The code is an int so that tables and loops can hold it.
void key(QWidget* target, int code)
{
    QTest::keyClick(target, static_cast<Qt::Key>(code));
}

// Moves the stock page to a state with a security, the time-share page left
// in a mode (1 time-share, 0 K-line).
Step at(int state, const SecurityID_t& id = PF, int mode = 1, int side = 0)
{
    // The step keeps copies of the arguments, because it runs long after at() has returned, on
    // whichever fixture is passed to it.
    return [=](Fixture& f) {
        Base& page = f.Page(side);
        // A K-line chart is shown first so that the chart's mode is 0 when the switch moves on.
        // For example at(7, PF, 0) runs KShow_SLOT and then the list command: the list is shown,
        // and the mode stays 0 for the next choice.
        if (mode == 0)
            page.KShow_SLOT(id);
        // A state without a case leaves the page where it is. The move starts from the state the
        // fixture is already in, so tests that share one fixture go from state to state.
        switch (state) {
        case 1: page.TSPShow_SLOT(id); break;
        case 2: page.KShow_SLOT(id); break;
        case 3: page.F10Show_SLOT(id); break;
        case 4: page.TDPShow_SLOT(id); break;
        case 5: page.KDShow_SLOT(id); break;
        case 7:
            // The list command has a different slot on each side, so it can't be called through
            // the base page.
            if (side == 0)
                stock(f).SHSZQUOTE_SLOT();
            else
                f.harness->Futures().FURQUOTE_SLOT();
            break;
        // State 8 is reached on the stock page whatever side says, so callers must not ask for it
        // on the futures side.
        case 8: stock(f).GOVBOND_SLOT(); break;
        default: break;
        }
    };
}

Step then(Step first, Step second)
{
    // Both steps are copied into the new one and run in order. Calls can be nested:
    // then(then(at(8), list), sel(PA)) shows the bonds, then the list, then a chart.
    return [=](Fixture& f) {
        first(f);
        second(f);
    };
}

// Negative, so it can't be mistaken for one of the places 1 to 8 that the rows expect.
constexpr int NO_RECORD = -1;

// One experiment: setup brings a new fixture to the starting point, event is the single action
// under test, and the other fields are what must hold afterwards. The recorded place and the mode
// switches cover the event alone, not the setup.
struct TransitionRow
{
    const char* name;
    Step setup;
    Step event;
    int state;
    int place;               // NO_RECORD: nothing recorded
    SecurityID_t recorded;   // the recorded identifier (empty for the lists)
    SecurityID_t timeShare;  // the time-share page's security afterwards
    // 1 is time-share and 0 is K-line, as in at(). It is checked in the list and detail states
    // too, because the next chart opens in this mode.
    int mode;                // the time-share page's mode afterwards
    // Counted from ModeChange_SIGNAL. A K-line request from time-share gives 1; a new security in
    // the same mode gives 0.
    int modeCalls;           // mode switches of the time-share page during the event
    SecurityID_t detail;     // the shown detail page's security (states 3 to 5)
    // Text of the one message box expected. The empty default means that no box may appear, so
    // most rows leave it out.
    const char* box = "";
};

// A default-constructed identifier. In a row it means no security on that page, or the empty
// identifier recorded with a list.
const SecurityID_t NONE;

// Reading one row, "K-line: time-share of it": at(2) shows the K-line chart of PF, so the mode is
// 0. The event asks for the time-share chart of the same security. Expected are state 1, place 1
// recorded with PF, PF still on the chart, mode 1 and exactly one mode switch. No detail page is
// shown, so the last field is NONE.
std::vector<TransitionRow> transitionRows()
{
    // These helpers turn an identifier into a step. SecuritySelected_SLOT names no chart: the page
    // picks state 1 or 2 from the mode in use, so the same selection gives 1 after at(1) and 2
    // after at(2).
    auto sel = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().SecuritySelected_SLOT(id); }; };
    // This slot and the next one name the chart they want, so they can switch the mode. Asking for
    // what is already shown must neither record nor switch.
    auto tsp = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().TSPShow_SLOT(id); }; };
    auto kshow = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().KShow_SLOT(id); }; };
    // Entering F10 from a chart clears the chart's security, while the two details below leave it
    // in place. Hence the time-share column is NONE after F10 but PF after F1.
    auto f10 = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().F10Show_SLOT(id); }; };
    // In state 4 the same slot with another security only swaps the detail page's security: the
    // row expects ZS as detail and nothing recorded, because the state didn't change.
    auto tdp = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().TDPShow_SLOT(id); }; };
    auto kd = [](SecurityID_t id) { return [=](Fixture& f) { f.Page().KDShow_SLOT(id); }; };
    // Kinds 1 to 5 lead to the states of the same number. The rows with 0 and 6 lie just outside
    // that range and expect no change at all.
    auto showPage = [](int kind, SecurityID_t id) { return [=](Fixture& f) { f.Page().ShowPage(kind, id); }; };
    // The time-share page takes the keys in both state 1 and state 2, so the meaning of a key
    // depends on the mode: F1 gives state 4 from time-share and state 5 from K-line.
    auto keyOn = [](int code) { return [=](Fixture& f) { key(f.Page().TSPPage(), code); }; };
    // Escape is sent to the page that is shown, and each of these pages has its own way back. From
    // a chart it leads to the list shown last, 7 or 8; from a detail page it leads to the chart in
    // its last mode.
    Step escTsp = [](Fixture& f) { key(f.Page().TSPPage(), Qt::Key_Escape); };
    Step escF10 = [](Fixture& f) { key(f.Page().F10Page(), Qt::Key_Escape); };
    Step escTdp = [](Fixture& f) { key(f.Page().TDPPage(), Qt::Key_Escape); };
    Step escKd = [](Fixture& f) { key(f.Page().KDetailPage(), Qt::Key_Escape); };
    Step list = [](Fixture& f) { stock(f).SHSZQUOTE_SLOT(); };
    Step bonds = [](Fixture& f) { stock(f).CORBOND_SLOT(); };
    // The signal is emitted, rather than the slot called, so the row also covers the connection
    // between the list page and the top page.
    Step listChoice = [](Fixture& f) { emit stock(f).QuoteListPage()->SecuritySelected_SIGNAL(ZS); };
    // For a row that checks what its setup left behind. The record is marked between setup and
    // event, so such a row must expect NO_RECORD.
    Step nothing = [](Fixture&) {};
    // name, setup, event, state, place, recorded, time-share, mode, mode calls, detail
    return {
        {"list: show list again", at(7), list, 7, NO_RECORD, NONE, NONE, 1, 0, NONE},
        {"list: time-share", at(7), tsp(PF), 1, 1, PF, PF, 1, 0, NONE},
        {"list: K-line", at(7), kshow(PF), 2, 2, PF, PF, 0, 1, NONE},
        {"list: F10", at(7), f10(PF), 3, 3, PF, NONE, 1, 0, PF},
        {"list: trade detail", at(7), tdp(PF), 4, 4, PF, NONE, 1, 0, PF},
        {"list: K detail", at(7), kd(PF), 5, 5, PF, NONE, 1, 0, PF},
        {"list: bond block", at(7), bonds, 8, 8, NONE, NONE, 1, 0, NONE},
        {"list: choice after start, time-share", at(7), listChoice, 1, 1, ZS, ZS, 1, 0, NONE},
        {"list: choice uses the last mode", at(7, PF, 0), listChoice, 2, 2, ZS, ZS, 0, 0, NONE},
        {"time-share: the same again does nothing", at(1), tsp(PF), 1, NO_RECORD, NONE, PF, 1, 0, NONE},
        {"time-share: another security", at(1), tsp(ZS), 1, 1, ZS, ZS, 1, 0, NONE},
        {"time-share: K-line of it", at(1), kshow(PF), 2, 2, PF, PF, 0, 1, NONE},
        {"K-line: the same again does nothing", at(2), kshow(PF), 2, NO_RECORD, NONE, PF, 0, 0, NONE},
        {"K-line: time-share of it", at(2), tsp(PF), 1, 1, PF, PF, 1, 1, NONE},
        {"time-share: selection keeps the state", at(1), sel(ZS), 1, 1, ZS, ZS, 1, 0, NONE},
        {"K-line: selection keeps the state", at(2), sel(ZS), 2, 2, ZS, ZS, 0, 0, NONE},
        {"time-share: selection of the same", at(1), sel(PF), 1, NO_RECORD, NONE, PF, 1, 0, NONE},
        {"time-share: F5", at(1), keyOn(Qt::Key_F5), 2, 2, PF, PF, 0, 1, NONE},
        {"K-line: F5", at(2), keyOn(Qt::Key_F5), 1, 1, PF, PF, 1, 1, NONE},
        {"time-share: F1 is the trade detail", at(1), keyOn(Qt::Key_F1), 4, 4, PF, PF, 1, 0, PF},
        {"K-line: F1 is the K detail", at(2), keyOn(Qt::Key_F1), 5, 5, PF, PF, 0, 0, PF},
        {"time-share: F10 clears the chart", at(1), keyOn(Qt::Key_F10), 3, 3, PF, NONE, 1, 0, PF},
        {"time-share: Escape to the list", at(1), escTsp, 7, 7, NONE, NONE, 1, 0, NONE},
        {"time-share: Escape back to the bonds", then(at(8), sel(PA)), escTsp, 8, 8, NONE, NONE, 1, 0, NONE},
        {"bonds, list, chart: Escape to the list", then(then(at(8), list), sel(PA)), escTsp, 7, 7, NONE, NONE, 1, 0,
         NONE},
        {"F10: the same does nothing", at(3), f10(PF), 3, NO_RECORD, NONE, NONE, 1, 0, PF},
        {"F10: another security records nothing", at(3), f10(ZS), 3, NO_RECORD, NONE, NONE, 1, 0, ZS},
        {"F10: Escape to the chart", at(3), escF10, 1, 1, PF, PF, 1, 0, NONE},
        {"F10: Escape to the K-line chart", at(3, PF, 0), escF10, 2, 2, PF, PF, 0, 0, NONE},
        {"trade detail: Escape", at(4), escTdp, 1, 1, PF, PF, 1, 0, NONE},
        {"K detail: Escape", at(5, PF, 0), escKd, 2, 2, PF, PF, 0, 0, NONE},
        {"trade detail: the chart kept its security", then(at(1), tdp(PF)), nothing, 4, NO_RECORD, NONE, PF, 1, 0,
         PF},
        {"K detail from the chart keeps it", at(2), kd(ZS), 5, 5, ZS, PF, 0, 0, ZS},
        {"trade detail: another security", at(4), tdp(ZS), 4, NO_RECORD, NONE, NONE, 1, 0, ZS},
        {"trade detail: selection shows the chart", at(4), sel(ZS), 1, 1, ZS, ZS, 1, 0, NONE},
        {"F10 escape outside its state", at(4), [](Fixture& f) { f.Page().F10Escape_SLOT(); }, 4, NO_RECORD, NONE,
         NONE, 1, 0, PF},
        {"trade detail escape outside its state", at(5), [](Fixture& f) { f.Page().TDPEscape_SLOT(); }, 5,
         NO_RECORD, NONE, NONE, 1, 0, PF},
        {"time-share escape outside its state", at(3), [](Fixture& f) { f.Page().TspEscape_SLOT(); }, 3, NO_RECORD,
         NONE, NONE, 1, 0, PF},
        {"ShowPage 1", at(7), showPage(1, ZS), 1, 1, ZS, ZS, 1, 0, NONE},
        {"ShowPage 2", at(7), showPage(2, ZS), 2, 2, ZS, ZS, 0, 1, NONE},
        {"ShowPage 3", at(1), showPage(3, ZS), 3, 3, ZS, NONE, 1, 0, ZS},
        {"ShowPage 4", at(1), showPage(4, ZS), 4, 4, ZS, PF, 1, 0, ZS},
        {"ShowPage 5", at(1), showPage(5, ZS), 5, 5, ZS, PF, 1, 0, ZS},
        {"ShowPage 0", at(1), showPage(0, ZS), 1, NO_RECORD, NONE, PF, 1, 0, NONE},
        {"ShowPage 6", at(1), showPage(6, ZS), 1, NO_RECORD, NONE, PF, 1, 0, NONE},
        {"ShowHisK", at(7), [](Fixture& f) { f.Page().ShowHisK(20240306, ZS); }, 2, 2, ZS, ZS, 0, 1, NONE},
        {"relation switch", at(1), sel(Base::RelationSwitchId()), 1, 1, PA, PA, 1, 0, NONE},
        {"relation switch from the list", then(at(1), list), sel(Base::RelationSwitchId()), 1, 1, PA, PA, 1, 0, NONE},
        {"relation switch to an unknown code", at(1, ZS), sel(Base::RelationSwitchId()), 1, NO_RECORD, NONE, ZS, 1,
         0, NONE, "Info: No relation security!"},
        {"relation switch without a group", at(2, BY), sel(Base::RelationSwitchId()), 2, NO_RECORD, NONE, BY, 0, 0,
         NONE, "Info: No relation security!"},
        {"bonds: a list choice", at(8), sel(PF), 1, 1, PF, PF, 1, 0, NONE},
        {"bonds: F10", at(8), f10(PF), 3, 3, PF, NONE, 1, 0, PF},
        {"bonds: back to the list", at(8), list, 7, 7, NONE, NONE, 1, 0, NONE},
    };
}

TEST(TopPageStates, TransitionTable)
{
    for (const TransitionRow& row : transitionRows()) {
        SCOPED_TRACE(row.name);
        // A new fixture for each row, so neither the mode nor the last list can leak from one row
        // into the next and the rows can be reordered.
        Fixture f;
        f.Show();
        Base& page = f.Page();
        row.setup(f);
        // Marking has to follow the setup, which records places of its own. An event that records
        // nothing then leaves the sentinel in place, even where a repeated record would have
        // looked the same as the old one.
        f.Mark();
        // Created after the setup so that its mode switches aren't counted. The row "K-line: the
        // same again does nothing" expects 0 although at(2) has just switched once.
        QSignalSpy modes(page.TSPPage(), &DVTSPPage::ModeChange_SIGNAL);
        row.event(f);
        EXPECT_EQ(page.State(), row.state);
        const std::vector<QWidget*> shown = f.harness->VisibleChildren(0);
        // Exactly one child may be visible. The check is fatal because front() on an empty vector
        // is undefined; a failure here also ends the test before the remaining rows run.
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front(), page.PageOfState(row.state)) << shown.front()->metaObject()->className();
        const CurrentSecurity recorded = f.harness->Recorded(0);
        if (row.place == NO_RECORD) {
            EXPECT_EQ(recorded.viewState, SENTINEL_PLACE);
            EXPECT_EQ(recorded.code, SENTINEL.code);
        } else {
            EXPECT_EQ(recorded.viewState, row.place);
            EXPECT_EQ(recorded.market, row.recorded.market);
            EXPECT_EQ(recorded.code, row.recorded.code);
        }
        // Checked in every state, since the chart can hold a security while it is hidden: after
        // the K detail of ZS is opened from a chart of PF, the chart still has PF.
        EXPECT_EQ(Fixture::IdOf(page.TSPPage()->Security()), row.timeShare);
        EXPECT_EQ(page.TSPPage()->Mode(), row.mode);
        EXPECT_EQ(modes.count(), row.modeCalls);
        switch (row.state) {
        case 3: EXPECT_EQ(Fixture::IdOf(page.F10Page()->Security()), row.detail); break;
        case 4: EXPECT_EQ(Fixture::IdOf(page.TDPPage()->Security()), row.detail); break;
        case 5: EXPECT_EQ(Fixture::IdOf(page.KDetailPage()->Security()), row.detail); break;
        default: break;
        }
        // The first character tells whether a box is expected. An unexpected box fails the row
        // just as a missing one does.
        EXPECT_EQ(f.boxes.size(), *row.box ? 1u : 0u);
        // The count above is a non-fatal check, so the list may still be empty here and front()
        // needs the guard.
        if (*row.box && !f.boxes.empty()) {
            EXPECT_EQ(f.boxes.front(), QString::fromUtf8(row.box));
        }
        // This leaves states 3 to 5, where the current security is that of the detail page even if
        // the chart holds another one.
        if (row.state != 1 && row.state != 2 && row.state != 7 && row.state != 8) {
            EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), row.detail);
        }
    }
}

// Before the first ShowQuoteList no child is shown; the relation switch
// without a security does nothing, and the first list records place 7.
TEST(TopPageStates, BeforeTheFirstList)
{
    // With false the fixture doesn't show the first list, which leaves both pages in state 0. The
    // other tests start in state 7.
    Fixture f(false);
    f.Show();
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        EXPECT_EQ(f.Page(side).State(), 0);
        EXPECT_TRUE(f.harness->VisibleChildren(side).empty());
        EXPECT_EQ(f.Page(side).CurrentSecurity(), nullptr);
        // With no security at all the switch must stay silent. The check of f.boxes below would
        // catch the "No relation security!" box, which does appear when a security is shown that
        // has no relation.
        if (side == 0)
            f.Page(side).SecuritySelected_SLOT(Base::RelationSwitchId());
        f.Page(side).TspEscape_SLOT();
        f.Page(side).F10Escape_SLOT();
        EXPECT_EQ(f.Page(side).State(), 0);
        EXPECT_TRUE(f.harness->VisibleChildren(side).empty());
    }
    EXPECT_TRUE(f.boxes.empty());
    f.harness->Stock().ShowQuoteList();
    f.harness->Futures().ShowQuoteList();
    for (int side : {0, 1}) {
        EXPECT_EQ(f.Page(side).State(), 7);
        EXPECT_EQ(f.harness->Recorded(side).viewState, 7);
        EXPECT_EQ(f.harness->Recorded(side).code, "");
        ASSERT_EQ(f.harness->VisibleChildren(side).size(), 1u);
    }
    BlockPar par;
    f.harness->Stock().QuoteListPage()->GetBlockPar(par);
    EXPECT_EQ(par.blockKind, 6);
    // The same object is filled again, so the second check also shows that the futures page
    // overwrites the stock page's kind.
    f.harness->Futures().QuoteListPage()->GetBlockPar(par);
    EXPECT_EQ(par.blockKind, 0xFF23);
}

// A scripted run on the stock page, each step's state, shown child and record
// against the trace in tests/fixtures/views/toppage_trace.txt.
TEST(TopPageStates, ScriptedRunMatchesTheTrace)
{
    // One fixture serves the whole run, so each step starts from the state the previous one left.
    // Inserting or removing a step changes what the later ones do.
    Fixture f;
    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    std::ostringstream trace;
    // Adds one line: the step, the state, the class of the shown child, and the recorded place
    // with market and code. A "?" in place of the class means that not exactly one child was
    // visible. The record isn't marked between steps, so a step that records nothing repeats the
    // previous record.
    auto note = [&](const char* step) {
        const CurrentSecurity r = f.harness->Recorded(0);
        const std::vector<QWidget*> shown = f.harness->VisibleChildren(0);
        trace << step << " | " << page.State() << " | "
              << (shown.size() == 1 ? shown.front()->metaObject()->className() : "?") << " | " << r.viewState << " "
              << r.market << ":" << r.code << "\n";
    };
    auto tspKey = [&](int code) { key(page.TSPPage(), code); };
    note("ShowQuoteList");
    emit page.QuoteListPage()->SecuritySelected_SIGNAL(PF);
    note("list choice 600000");
    tspKey(Qt::Key_F5);
    note("F5");
    // F5 has switched the chart to K-line, so this F1 opens the K detail and the next Escape must
    // go to that page.
    tspKey(Qt::Key_F1);
    note("F1");
    key(page.KDetailPage(), Qt::Key_Escape);
    note("Escape");
    tspKey(Qt::Key_F10);
    note("F10");
    key(page.F10Page(), Qt::Key_Escape);
    note("Escape");
    // The chart came back from F10 in K-line mode, so this F5 returns to time-share. The following
    // F1 therefore opens the trade detail, not the K detail as before.
    tspKey(Qt::Key_F5);
    note("F5");
    tspKey(Qt::Key_F1);
    note("F1");
    key(page.TDPPage(), Qt::Key_Escape);
    note("Escape");
    tspKey(Qt::Key_PageDown);
    note("Page Down");
    // The index keys are handled by the top page itself, so they are sent there and not to the
    // chart.
    key(&page, Qt::Key_F3);
    note("F3");
    key(&page, Qt::Key_F4);
    note("F4");
    // No bond list has been shown yet, so Escape from the chart leads to the quote list.
    tspKey(Qt::Key_Escape);
    note("Escape");
    page.GOVBOND_SLOT();
    note("government bonds");
    emit page.BondPage()->RTChart_SIGNAL(PA);
    note("bond chart choice 000001");
    static_cast<Base&>(page).SecuritySelected_SLOT(Base::RelationSwitchId());
    note("relation switch");
    // The bond page was the last list shown, so this Escape leads back to state 8 where the
    // earlier one led to 7.
    tspKey(Qt::Key_Escape);
    note("Escape");
    page.ShowPage(3, ZS);
    note("show page 3 600036");
    page.ShowPage(2, ZS);
    note("show page 2 600036");
    page.SHSZQUOTE_SLOT();
    note("quote list command");
    // The run is compared as one text, so any change to the steps, their names or the line format
    // needs the same change in the trace file.
    EXPECT_EQ(trace.str(), TestSupport::ReadFile(TestSupport::FixturePath("views/toppage_trace.txt")));
}

// The focus reasons of the widgets that take the focus, as they arrive.
class FocusReasons final : public QObject
{
public:
    // A filter on the application sees the events of all widgets, so the test needn't know
    // beforehand which one will take the focus.
    FocusReasons() { qApp->installEventFilter(this); }
    ~FocusReasons() override { qApp->removeEventFilter(this); }
    // In order of arrival, so the front entry is the first widget that got the focus. The pointers
    // are only borrowed.
    std::vector<std::pair<QWidget*, Qt::FocusReason>> seen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Native window objects receive FocusIn as well and aren't widgets, so the type test must
        // come before the cast.
        if (event->type() == QEvent::FocusIn && watched->isWidgetType())
            seen.emplace_back(static_cast<QWidget*>(watched), static_cast<QFocusEvent*>(event)->reason());
        return false;
    }
};

TEST(TopPageStates, ShowEventFocusesTheStatePage)
{
    Fixture f;
    f.Show();
    // Focus events are delivered only in an active window. Without the wait below, nothing might
    // be recorded and the focus checks would fail.
    f.harness->Window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&f.harness->Window()));
    struct Case
    {
        int side;
        Step reach;
    };
    // The cases share one fixture, and each starts from the state of the one before. The futures
    // page is checked separately after the loop.
    const Case cases[] = {
        {0, at(7)}, {0, at(1)}, {0, at(2)}, {0, at(3)}, {0, at(4)}, {0, at(5)}, {0, at(8)},
    };
    for (const Case& c : cases) {
        c.reach(f);
        SCOPED_TRACE(f.Page(c.side).State());
        f.Page(c.side).hide();
        // The focus is moved off the page first, so that showing it has to bring the focus back.
        // If it were already there, no FocusIn would arrive.
        f.harness->Window().setFocus();
        // Created only now, so that the setFocus() call above isn't among the recorded events.
        FocusReasons reasons;
        f.Page(c.side).show();
        QCoreApplication::processEvents();
        // This is the child the window would give the focus to, and it is set even while the
        // window is inactive. The futures check below can therefore do without waiting for events.
        QWidget* focus = f.harness->Window().focusWidget();
        QWidget* expected = f.Page(c.side).PageOfState(f.Page(c.side).State());
        ASSERT_NE(focus, nullptr);
        // The page may hand the focus on to a widget inside it, so a descendant is accepted as
        // well.
        EXPECT_TRUE(focus == expected || expected->isAncestorOf(focus)) << focus->metaObject()->className();
        ASSERT_FALSE(reasons.seen.empty());
        // Only the first entry has to carry this reason; a page that passes the focus on may add
        // others after it.
        EXPECT_EQ(reasons.seen.front().second, Qt::ActiveWindowFocusReason);
    }
    f.harness->ShowSide(1);
    f.Page(1).hide();
    f.Page(1).show();
    QWidget* focus = f.harness->Window().focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_TRUE(f.harness->Futures().QuoteListPage()->isAncestorOf(focus)
                || focus == f.harness->Futures().QuoteListPage());
}

// Keys: a digit or letter opens the quick search in the main window's
// bottom right corner with the text searched; others pass on.
TEST(TopPageKeys, QuickSearchAndIndexKeys)
{
    Fixture f;
    f.Show();
    struct Row
    {
        int side;
        int key;
        const char* text;
        bool opens;
        bool accepted;
        int state;
        SecurityID_t shown;
    };
    // The text and the key are given separately, because the search must receive the character as
    // typed: "a" and "Z" keep their case. F3 and F4 show an index on the stock side and are left
    // unaccepted on the futures side.
    const Row rows[] = {
        {0, Qt::Key_5, "5", true, true, 7, NONE},
        {0, Qt::Key_A, "a", true, true, 7, NONE},
        {0, Qt::Key_Z, "Z", true, true, 7, NONE},
        {1, Qt::Key_C, "c", true, true, 7, NONE},
        {0, Qt::Key_Question, "?", false, false, 7, NONE},
        {0, Qt::Key_Space, " ", false, false, 7, NONE},
        {0, Qt::Key_F3, "", false, true, 1, SH_INDEX},
        {0, Qt::Key_F4, "", false, true, 1, SZ_INDEX},
        {1, Qt::Key_F3, "", false, false, 7, NONE},
        {1, Qt::Key_F4, "", false, false, 7, NONE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.side) + " " + row.text + " " + std::to_string(row.key));
        f.harness->ShowSide(row.side);
        Base& page = f.Page(row.side);
        // The F3 and F4 rows leave the stock page in state 1, so it goes back to the list before
        // each row. No futures row leaves state 7.
        if (row.side == 0)
            f.harness->Stock().SHSZQUOTE_SLOT();
        DVKBGhost& ghost = f.harness->Ghost(row.side);
        // The visibility checked below must come from this row's key alone.
        ghost.hide();
        QKeyEvent event(QEvent::KeyPress, row.key, Qt::NoModifier, QString::fromLatin1(row.text));
        // A new key event counts as accepted. With the flag cleared, it is set afterwards only if
        // a widget really took the key.
        event.setAccepted(false);
        QCoreApplication::sendEvent(&page, &event);
        EXPECT_EQ(event.isAccepted(), row.accepted);
        EXPECT_EQ(ghost.isVisible(), row.opens);
        if (row.opens) {
            // QRect::right() and bottom() are the last pixel inside the rectangle, not the edge
            // after it. For a window at 0 that is 1000 wide, right() is 999, so a search box 200
            // wide starts at 799.
            const QRect window = f.harness->Window().geometry();
            EXPECT_EQ(ghost.geometry(), QRect(window.right() - ghost.width(), window.bottom() - ghost.height(),
                                              DVKBGhost::WIDTH, DVKBGhost::HEIGHT));
            EXPECT_EQ(ghost.TypedText(), row.text);
            EXPECT_EQ(ghost.LineEdit()->text(), QString::fromLatin1(row.text));
            EXPECT_EQ(ghost.windowModality(), Qt::ApplicationModal);
            ghost.hide();
        }
        EXPECT_EQ(page.State(), row.state);
        // An empty code marks the rows that expect no security.
        if (!row.shown.code.empty()) {
            EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), row.shown);
        }
    }
}

// Page Up and Page Down on the time-share page step through the market's
// code table (stocks) or the market's contracts (futures), wrapping.
TEST(TopPageKeys, PageUpAndDownStep)
{
    Fixture f;
    f.Show();
    // The reference is used only between lock and unlock, so the identifiers needed later are
    // copied out before the table is released. Table A gives the SH codes here and table B the SZ
    // codes.
    const std::vector<GeneralInfo>& table = f.pool.Stocks().LockTableA(__FILE__, __LINE__);
    const SecurityID_t first(SH, table.front().code);
    const SecurityID_t second(SH, table[1].code);
    const SecurityID_t last(SH, table.back().code);
    f.pool.Stocks().UnlockTableA(__FILE__, __LINE__);
    // If first and last were the same, wrapping couldn't be told from not moving.
    ASSERT_NE(first, last);
    const std::vector<GeneralInfo>& tableB = f.pool.Stocks().LockTableB(__FILE__, __LINE__);
    const SecurityID_t szFirst(SZ, tableB.front().code);
    const SecurityID_t szLast(SZ, tableB.back().code);
    f.pool.Stocks().UnlockTableB(__FILE__, __LINE__);
    struct Row
    {
        int side;
        SecurityID_t from;
        int key;
        SecurityID_t to;
    };
    // Each table is tested at both ends: Page Down on the last entry gives the first, and Page Up
    // on the first gives the last. Rows with the same identifier on both sides expect the key to
    // leave the security as it was.
    const Row rows[] = {
        {0, last, Qt::Key_PageDown, first},    {0, first, Qt::Key_PageUp, last},
        {0, first, Qt::Key_PageDown, second},  {0, second, Qt::Key_PageUp, first},
        {0, szLast, Qt::Key_PageDown, szFirst}, {0, szFirst, Qt::Key_PageUp, szLast},
        {1, CU, Qt::Key_PageDown, AL},         {1, RU, Qt::Key_PageDown, CU},
        {1, CU, Qt::Key_PageUp, RU},           {1, IF, Qt::Key_PageDown, IF},
        {0, CU, Qt::Key_PageDown, CU},  // a futures contract on the stock page: no table
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.from.code + (row.key == Qt::Key_PageDown ? " down" : " up"));
        f.harness->ShowSide(row.side);
        Base& page = f.Page(row.side);
        page.ShowSecurity(row.from);
        // Fatal, because a row that expects no movement would prove nothing if the starting
        // security had never been shown.
        ASSERT_EQ(Fixture::IdOf(page.TSPPage()->Security()), row.from);
        key(page.TSPPage(), row.key);
        EXPECT_EQ(Fixture::IdOf(page.TSPPage()->Security()), row.to);
        EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), row.to);
        EXPECT_EQ(page.State(), 1);
        EXPECT_EQ(f.harness->Recorded(row.side).code, row.to.code);
    }
}

// Which child repaints for a notification in a state: counted paint events
// of each child page and its descendants.
class PaintCounter final : public QObject
{
public:
    explicit PaintCounter(DVTopPageBase& page)
    {
        // Only the direct children are pages. Each gets a zero entry here, and the paints of
        // everything inside it are added to that entry.
        for (QWidget* child : page.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            m_counts[child] = 0;
            watch(child, child);
        }
    }
    void Reset()
    {
        for (auto& entry : m_counts)
            entry.second = 0;
    }
    // The children that painted.
    std::vector<QWidget*> Painted() const
    {
        std::vector<QWidget*> out;
        // The map is ordered by pointer, so the result tells which pages painted but not in which
        // order.
        for (const auto& entry : m_counts)
            if (entry.second > 0)
                out.push_back(entry.first);
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A paint of a nested widget counts for the page that contains it. The lookup can't miss,
        // because watch() stores the owner before it installs the filter.
        if (event->type() == QEvent::Paint)
            ++m_counts[m_owner[watched]];
        return false;
    }

private:
    // findChildren() without options goes through all levels, so one call covers the whole page.
    // It sees only widgets that exist at that moment: those created later aren't counted, though
    // the page's own paints still are.
    void watch(QWidget* widget, QWidget* owner)
    {
        m_owner[widget] = owner;
        widget->installEventFilter(this);
        for (QWidget* child : widget->findChildren<QWidget*>())
            if (!m_owner.count(child)) {
                m_owner[child] = owner;
                child->installEventFilter(this);
            }
    }
    std::map<QWidget*, int> m_counts;
    std::map<QObject*, QWidget*> m_owner;
};

TEST(TopPageNotify, OnlyTheShownPageOfAMatchingStateRepaints)
{
    using Slot = void (*)(Fixture&, int side);
    struct SlotCase
    {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing and
        // receive the fixture and the side as arguments.
        Slot call;
        // In any state not listed here, no page may paint at all.
        std::vector<int> repaintIn;  // the states whose page repaints
        bool stockOnly = false;
    };
    const SlotCase cases[] = {
        {"KNotify", [](Fixture& f, int s) { f.Page(s).KNotify_SLOT(); }, {1, 2, 5}},
        {"TSPNotify", [](Fixture& f, int s) { f.Page(s).TSPNotify_SLOT(); }, {1, 2}},
        {"IndiCalNotify", [](Fixture& f, int s) { f.Page(s).IndiCalNotify_SLOT(); }, {1, 2}},
        // In states 1 and 2 it repaints the past day's window, a window of
        // its own that is closed here: no child page paints.
        {"FreshHisTSP", [](Fixture& f, int s) { f.Page(s).FreshHisTSP_SLOT(); }, {}},
        {"TDPNotify", [](Fixture& f, int s) { f.Page(s).TDPNotify_SLOT(); }, {1, 2, 4}},
        {"F10ListNotify", [](Fixture& f, int s) { f.Page(s).F10ListNotify_SLOT(); }, {3}},
        {"F10ItemNotify", [](Fixture& f, int s) { f.Page(s).F10ItemNotify_SLOT(); }, {3}},
        {"RTNotify",
         [](Fixture& f, int s) {
             // RTNotify_SLOT is called on the concrete page of each side. State 3 is absent from
             // its list: real-time data must not repaint the F10 page.
             if (s == 0)
                 f.harness->Stock().RTNotify_SLOT();
             else
                 f.harness->Futures().RTNotify_SLOT();
         },
         {1, 2, 4, 5, 7, 8}},
    };
    Fixture f;
    f.Show();
    for (int side : {0, 1}) {
        f.harness->ShowSide(side);
        Base& page = f.Page(side);
        const SecurityID_t id = side == 0 ? PF : CU;
        // Created for each side, since it watches the children of one page.
        PaintCounter counter(page);
        for (int state : {1, 2, 3, 4, 5, 7, 8}) {
            // The futures side has no bond state, and at(8) would move the stock page instead.
            if (side == 1 && state == 8)
                continue;
            at(state, id, 1, side)(f);
            ASSERT_EQ(page.State(), state);
            // An F10 list that the next notification builds buttons from.
            if (state == 3 && page.CurrentSecurity()) {
                F10Item item;
                item.title = L"公司概况";
                item.index = 0;
                page.CurrentSecurity()->SetF10List({item});
            }
            for (const SlotCase& slot : cases) {
                SCOPED_TRACE(std::string(slot.name) + " side " + std::to_string(side) + " state "
                             + std::to_string(state));
                // Paints of the state change settle first: a quiet 30 ms.
                for (int quiet = 0; quiet < 100; ++quiet) {
                    // Each pass clears the counts, lets events run for 30 ms and stops once
                    // nothing has painted. After 100 passes, about 3 seconds, the test goes on
                    // even if the page hasn't become quiet.
                    counter.Reset();
                    QTest::qWait(30);
                    if (counter.Painted().empty())
                        break;
                }
                counter.Reset();
                slot.call(f, side);
                // A repaint requested with update() is only queued, so the events have to run
                // before the counts mean anything.
                QCoreApplication::processEvents();
                const std::vector<QWidget*> painted = counter.Painted();
                const bool expected
                    = std::find(slot.repaintIn.begin(), slot.repaintIn.end(), state) != slot.repaintIn.end();
                if (expected) {
                    // One page and no more: a second page painting along with the right one is a
                    // failure too.
                    ASSERT_EQ(painted.size(), 1u);
                    EXPECT_EQ(painted.front(), page.PageOfState(state));
                } else {
                    // The message is built only when the check fails, and then the vector isn't
                    // empty, so front() is valid.
                    EXPECT_TRUE(painted.empty()) << painted.front()->metaObject()->className();
                }
            }
        }
    }
}

// SHSZQUOTE and FURQUOTE in state 7 do nothing; elsewhere they show the list.
TEST(TopPageNotify, QuoteCommandsInTheListState)
{
    Fixture f;
    f.Show();
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        f.harness->ShowSide(side);
        f.Mark(side);
        if (side == 0)
            f.harness->Stock().SHSZQUOTE_SLOT();
        else
            f.harness->Futures().FURQUOTE_SLOT();
        // The sentinel is still there, so the command recorded nothing although the state it asks
        // for is 7.
        EXPECT_EQ(f.harness->Recorded(side).viewState, SENTINEL_PLACE);
        EXPECT_EQ(f.Page(side).State(), 7);
        f.Page(side).ShowSecurity(side == 0 ? PF : CU);
        if (side == 0)
            f.harness->Stock().SHSZQUOTE_SLOT();
        else
            f.harness->Futures().FURQUOTE_SLOT();
        EXPECT_EQ(f.Page(side).State(), 7);
        EXPECT_EQ(f.harness->Recorded(side).viewState, 7);
        // Going back to the list also takes the security off the chart.
        EXPECT_EQ(f.Page(side).TSPPage()->Security(), nullptr);
    }
}

// The block lists reach the list page in state 7 and the bond page in 8.
TEST(TopPageNotify, BlockListsGoToTheShownList)
{
    Fixture f;
    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    const std::list<SecurityID_t> ids = {PF, ZS, PA};
    page.SetBlockList(ids);
    EXPECT_EQ(page.QuoteListPage()->LastList(), ids);
    page.ShowSecurity(PF);
    // This list arrives while a chart is shown. It must be dropped, not kept for the list page,
    // which still has the three identifiers from before.
    page.SetBlockList({BY});
    EXPECT_EQ(page.QuoteListPage()->LastList(), ids) << "not in state 1";
    page.GOVBOND_SLOT();
    // This one comes through the harness's relay instead of a direct call, so it is flushed before
    // anything is checked.
    f.harness->RelayBlockList(0, {SecurityID_t(SH, "010107")});
    f.harness->Flush();
    EXPECT_EQ(page.QuoteListPage()->LastList(), ids);
    // What reached the bond page is read from its printed file: the code 010107 can be there only
    // if the list got through.
    const std::wstring path = WidePath(f.dir.file("bonds.txt"));
    ASSERT_TRUE(page.BondPage()->PrintBondInterest(path));
    EXPECT_NE(TestSupport::ReadFile(f.dir.file("bonds.txt")).find("010107"), std::string::npos);
}

// A real-time notice in the list state repaints the rows, which belong to the
// list view, a child of the list page: the page's repaint alone left them
// on the values they first showed.
TEST(TopPageNotify, RealTimeRepaintsTheRowsOfTheShownList)
{
    class RowPaints final : public QObject
    {
    public:
        int count = 0;

    protected:
        bool eventFilter(QObject*, QEvent* event) override
        {
            count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    };
    Fixture f;
    f.Show();
    for (int side : {0, 1}) {
        SCOPED_TRACE(side);
        f.harness->ShowSide(side);
        at(7, side == 0 ? PF : CU, 1, side)(f);
        ASSERT_EQ(f.Page(side).State(), 7);
        // The filter goes on the list view itself, because a paint of the surrounding page
        // wouldn't show that the rows were redrawn.
        auto* rows = f.Page(side).PageOfState(7)->findChild<DVSecurityTreeView*>();
        ASSERT_NE(rows, nullptr);
        RowPaints paints;
        rows->installEventFilter(&paints);
        // The paints of the state change settle first.
        QTest::qWait(100);
        // Cleared right before the notice, so that any count above 0 in the wait below comes after
        // it.
        paints.count = 0;
        if (side == 0)
            f.harness->Stock().RTNotify_SLOT();
        else
            f.harness->Futures().RTNotify_SLOT();
        // The repaint may come later through the event loop, so the test waits for up to 2 seconds
        // instead of checking at once.
        EXPECT_TRUE(WidgetTestSupport::WaitUntil([&] { return paints.count > 0; }, 2000));
        rows->removeEventFilter(&paints);
    }
}

// The bond menu: the block slots enter state 8 (in 8 only the kind changes),
// leaving 8 disables the menu, the rate slots set the pool's type, and the
// interest file goes to the application folder with its box.
TEST(TopPageBonds, BondMenu)
{
    Fixture f;
    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    QSignalSpy menu(&page, &DVTopPageStock::EnableBondMenu_SIGNAL);
    RecordingLoop& loop = f.harness->Loop();
    // The loop records on its own thread: wait for the newest post to carry the kind.
    auto posted = [&](int kind) {
        // The predicate is given all messages recorded so far, and the wait gives up after 5
        // seconds.
        return loop.WaitFor(
            [kind](const std::vector<RecordedMessage>& all) {
                // Searches from the newest message back and lets the first BLOCK_SETPAR decide. An
                // older post with the wanted kind doesn't count, which matters because each kind
                // is posted more than once in this test.
                for (auto m = all.rbegin(); m != all.rend(); ++m)
                    if (m->code == BLOCK_SETPAR)
                        return PayloadOf<BlockPar>(*m).blockKind == kind;
                return false;
            },
            5000);
    };
    struct Row
    {
        void (DVTopPageStock::*slot)();
        int kind;
    };
    const Row rows[] = {{&DVTopPageStock::GOVBOND_SLOT, 0xFF04},
                        {&DVTopPageStock::CORBOND_SLOT, 0xFF07},
                        {&DVTopPageStock::DIVBOND_SLOT, 0xFF0A},
                        {&DVTopPageStock::ALLBOND_SLOT, 0xFF0B}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        // From the list: the whole entry into state 8.
        page.SHSZQUOTE_SLOT();
        page.ShowSecurity(PF);
        page.SHSZQUOTE_SLOT();
        // The moves above may have signalled the menu themselves, so the spy is emptied just
        // before the slot under test.
        menu.clear();
        (page.*row.slot)();
        EXPECT_EQ(page.State(), 8);
        EXPECT_TRUE(posted(row.kind));
        ASSERT_EQ(menu.count(), 1);
        EXPECT_EQ(menu.at(0).at(0).toBool(), true);
        EXPECT_EQ(f.harness->Recorded(0).viewState, 8);
        EXPECT_EQ(f.harness->Recorded(0).code, "");
        ASSERT_EQ(f.harness->VisibleChildren(0), std::vector<QWidget*>{page.BondPage()});
        // In state 8: the kind only.
        const Row& other = rows[(&row - rows + 1) % 4];
        // The record is marked and the spy emptied first, so the checks below show that another
        // bond kind in state 8 neither records a place nor signals the menu again. The other kind
        // is the next row, and the last row wraps to the first: (3 + 1) % 4 is 0.
        f.Mark();
        menu.clear();
        (page.*other.slot)();
        EXPECT_TRUE(posted(other.kind));
        EXPECT_EQ(menu.count(), 0);
        EXPECT_EQ(f.harness->Recorded(0).viewState, SENTINEL_PLACE);
        // Leaving 8.
        page.ShowSecurity(PF);
        // The spy has been empty since before the change of kind, so this single signal comes from
        // leaving the bond page.
        ASSERT_EQ(menu.count(), 1);
        EXPECT_EQ(menu.at(0).at(0).toBool(), false);
        EXPECT_EQ(page.LastListPage(), 1);
    }

    const struct
    {
        void (DVTopPageStock::*slot)();
        int type;
    } rates[] = {{&DVTopPageStock::IRRBond_SLOT, 2}, {&DVTopPageStock::IRSBond_SLOT, 0},
                 {&DVTopPageStock::IRMBond_SLOT, 1}, {&DVTopPageStock::IRSBond_SLOT, 0}};
    // The order matters: 0 is expected right after 2 and again right after 1, so a slot that did
    // nothing would leave the old value and fail.
    for (const auto& rate : rates) {
        (page.*rate.slot)();
        EXPECT_EQ(f.pool.Pool().GetBondIRType(), rate.type);
    }
    const struct
    {
        void (DVTopPageStock::*slot)();
        int side;
    } sides[] = {{&DVTopPageStock::SortBBuyBond_SLOT, 1}, {&DVTopPageStock::SortBSellBond_SLOT, 0}};
    for (const auto& side : sides) {
        (page.*side.slot)();
        EXPECT_EQ(page.BondPage()->YieldSide(), side.side);
    }

    // The loop above ended on a chart. The bond page has to be shown again, because a block list
    // reaches it only in state 8.
    page.GOVBOND_SLOT();
    page.SetBlockList({SecurityID_t(SH, "010107")});
    f.boxes.clear();
    page.PrintBondIn_SLOT();
    const std::string path = f.dir.path() + "/BondInterest.dat";
    // Fatal, because the next line reads the first box.
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0], QStringLiteral("Info: Print bond interest info to file ") + QString::fromStdString(path));
    EXPECT_NE(TestSupport::ReadFile(path).find("010107"), std::string::npos);
    // A folder that cannot take the file.
    g_GlobalConfig.SetAppDir(WidePath(f.dir.path() + "/no/such/folder"));
    // The folder now set doesn't exist, so the file can't be created. The old box is removed so
    // that the count covers only the second attempt.
    f.boxes.clear();
    page.PrintBondIn_SLOT();
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0], QStringLiteral("Info: Print bond interest info failed!"));
    EXPECT_EQ(page.State(), 8);
}

// Without a bond page the bond slots change nothing and the file fails.
TEST(TopPageBonds, WithoutABondPage)
{
    // The first argument keeps the initial list, and the second leaves out the bond page.
    Fixture f(true, false);
    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    ASSERT_EQ(page.BondPage(), nullptr);
    page.GOVBOND_SLOT();
    page.NOFTBond_SLOT();
    page.FindBond_SLOT();
    page.SortBBuyBond_SLOT();
    EXPECT_EQ(page.State(), 7);
    page.PrintBondIn_SLOT();
    ASSERT_EQ(f.boxes.size(), 1u);
    EXPECT_EQ(f.boxes[0], QStringLiteral("Info: Print bond interest info failed!"));
    // With no bond page, Escape from a chart can only lead to the quote list.
    page.ShowSecurity(PF);
    key(page.TSPPage(), Qt::Key_Escape);
    EXPECT_EQ(page.State(), 7);
}

// Identifiers that the pool cannot give, and empty ones, change nothing.
TEST(TopPageBadInput, UnknownAndEmptyIdentifiers)
{
    Fixture f;
    f.Show();
    // Each entry fails in its own way: market 0, an empty code, a code the market doesn't have, an
    // unknown market with a real code, and a futures contract that isn't listed.
    const SecurityID_t bad[] = {SecurityID_t(0, "600000"), SecurityID_t(SH, ""), SecurityID_t(SH, "123456"),
                                SecurityID_t(40, "600000"), SecurityID_t(SH_FUTURES, "zz9999")};
    for (int side : {0, 1}) {
        f.harness->ShowSide(side);
        for (int start : {7, 1, 3}) {
            Base& page = f.Page(side);
            const SecurityID_t good = side == 0 ? PF : CU;
            if (start == 7) {
                if (side == 0)
                    f.harness->Stock().SHSZQUOTE_SLOT();
                else
                    f.harness->Futures().FURQUOTE_SLOT();
            } else if (start == 1) {
                page.ShowSecurity(good);
            } else {
                page.F10Show_SLOT(good);
            }
            // The pointers are taken once, before the bad identifiers are tried, so a change made
            // by any of them shows up in the comparisons below.
            DVSecurity* current = page.CurrentSecurity();
            DVSecurity* chart = page.TSPPage()->Security();
            for (const SecurityID_t& id : bad) {
                SCOPED_TRACE(std::to_string(side) + " " + std::to_string(start) + " " + std::to_string(id.market)
                             + ":" + id.code);
                f.Mark(side);
                // All five kinds are valid, so if nothing happens it is the identifier that was
                // refused and not the kind.
                for (int kind = 1; kind <= 5; ++kind)
                    page.ShowPage(kind, id);
                page.ShowSecurity(id);
                page.SecuritySelected_SLOT(id);
                page.ShowHisK(20240306, id);
                page.TSPShow_SLOT(id);
                page.KDShow_SLOT(id);
                EXPECT_EQ(page.State(), start);
                EXPECT_EQ(page.CurrentSecurity(), current);
                EXPECT_EQ(page.TSPPage()->Security(), chart);
                EXPECT_EQ(f.harness->Recorded(side).viewState, SENTINEL_PLACE);
                EXPECT_EQ(f.harness->VisibleChildren(side).size(), 1u);
            }
        }
    }
}

// Stepping where there is no table: the security not in it, an empty table.
TEST(TopPageBadInput, SteppingWithoutATable)
{
    Fixture f;
    f.Show();
    DVTopPageStock& page = f.harness->Stock();
    page.ShowSecurity(PF);
    // Refill the Shanghai list without 600000: the security is no longer in its table.
    std::list<GeneralInfo> rest;
    // The entries are copied while the lock is held. The copy is needed because the lists are
    // emptied further down.
    const std::list<GeneralInfo>& sh = f.pool.Stocks().LockSHList(__FILE__, __LINE__);
    for (const GeneralInfo& info : sh)
        if (info.code != PF.code)
            rest.push_back(info);
    f.pool.Stocks().UnlockSHList(__FILE__, __LINE__);
    std::list<GeneralInfo> sz;
    const std::list<GeneralInfo>& szList = f.pool.Stocks().LockSZList(__FILE__, __LINE__);
    sz.assign(szList.begin(), szList.end());
    f.pool.Stocks().UnlockSZList(__FILE__, __LINE__);
    // This empties both markets. Only the Shanghai entries are put back at first, which gives the
    // second half of the test its empty Shenzhen table.
    f.pool.Stocks().ClearCodeLists();
    f.pool.Stocks().AppendSHCodeList(rest);
    // The indexes are rebuilt after the list has changed and before the position is looked up.
    f.pool.Stocks().BuildIndex1();
    f.pool.Stocks().BuildIndex2();
    PositionRange position;
    f.pool.Stocks().FindPosition(PF.code, DVGeneralInfoHolder::LIST_SH, position);
    // Confirms that the code is really gone; otherwise the keys below would only test normal
    // stepping.
    ASSERT_TRUE(position.Empty());
    for (int k : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        key(page.TSPPage(), k);
        EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), PF);
    }
    // Shenzhen now has an empty table.
    page.ShowSecurity(PA);
    // The security can still be shown although its code list is empty, so the keys below meet a
    // valid security with nothing to step through.
    ASSERT_EQ(Fixture::IdOf(page.CurrentSecurity()), PA);
    for (int k : {Qt::Key_PageDown, Qt::Key_PageUp}) {
        key(page.TSPPage(), k);
        EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), PA);
    }
    // Out of range change values keep the security.
    static_cast<Base&>(page).SecurityChange_SLOT(7);
    EXPECT_EQ(Fixture::IdOf(page.CurrentSecurity()), PA);
    f.pool.Stocks().AppendSZCodeList(sz);
}

} // namespace

} // namespace DVTopPages_test
