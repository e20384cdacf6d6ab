// Random keys, show requests, notifications and block lists on both top
// pages, good and bad identifiers mixed: after every event exactly one child
// is shown, it is the page of the state, the state is one of the page states
// and the recorded place equals it. DV_TOPPAGE_EVENTS sets the count.

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include <QKeyEvent>

#include "DVKBGhost.h"
#include "DVTopPageFutures.h"
#include "DVTopPageStock.h"
#include "TopPageFixture.h"

namespace TopPagesRandom_test {

namespace {

using namespace TopPageTest;

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__ itself, while Clang answers through __has_feature, which gets
// an #if of its own because a compiler without it could not parse the call.
#define DV_TOPPAGE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DV_TOPPAGE_SANITIZED 1
#endif
#endif

// 100,000 events take about half a minute here, ten times that under the
// sanitizers, whose CI run keeps to a few seconds; the variable asks more.
int eventCount()
{
    // Text that does not begin with a number gives 0, and the loop then runs no event at all.
    if (const char* text = std::getenv("DV_TOPPAGE_EVENTS"))
        return std::atoi(text);
#ifdef DV_TOPPAGE_SANITIZED
    return 3000;
#else
    return 100000;
#endif
}

// Each round draws a side, an identifier and a kind of event, carries the event out, hides the
// ghosts and then checks both pages.
TEST(TopPagesRandom, OneShownChildAndItsPlaceAlways)
{
    Fixture f;
    // Visible, so the pages take their keys, but not on a screen: the run
    // is about states, and painting would be nearly all of its cost.
    f.harness->Window().setAttribute(Qt::WA_DontShowOnScreen);
    f.harness->Window().show();
    // The seed is fixed and the draws never depend on what the pages do, so the event number in a
    // failure leads back to the same event on the next run. A longer run begins with the same
    // events as a shorter one. Adding, removing or reordering a pick changes everything after it.
    std::mt19937 random(20240307);
    // Gives 0 to n - 1. n must be above zero, as the remainder by zero is undefined.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const SecurityID_t ids[] = {PF,
                                ZS,
                                BY,
                                PA,
                                SH_INDEX,
                                SZ_INDEX,
                                CU,
                                AL,
                                IF,
                                SecurityID_t(SH, "010107"),
                                DVTopPageBase::RelationSwitchId(),
                                SecurityID_t(0, "600000"),
                                SecurityID_t(SH, ""),
                                SecurityID_t(SH, "123456"),
                                SecurityID_t(40, "600000")};
    const int nIds = static_cast<int>(std::size(ids));
    const int keys[] = {Qt::Key_F1,     Qt::Key_F3,       Qt::Key_F4,   Qt::Key_F5,   Qt::Key_F10,
                        Qt::Key_Escape, Qt::Key_PageUp,   Qt::Key_PageDown, Qt::Key_Return, Qt::Key_Home,
                        Qt::Key_End,    Qt::Key_Up,       Qt::Key_Down, Qt::Key_5,    Qt::Key_A,
                        Qt::Key_Question};
    // Runs parallel to keys, entry by entry: index 5 is Escape with "\x1b", index 8 Return with
    // "\r", index 13 the digit 5. A key added above needs its text at the same place here.
    const char* keyTexts[] = {"", "", "", "", "", "\x1b", "", "", "\r", "", "", "", "", "5", "a", "?"};
    // 6 is no page state, and neither are 0 and -1, though ShowPage below is asked for all three.
    const int valid[] = {1, 2, 3, 4, 5, 7, 8};
    const int n = eventCount();
    for (int i = 0; i < n; ++i) {
        const int side = pick(2);
        DVTopPageBase& page = f.Page(side);
        const SecurityID_t& id = ids[pick(nIds)];
        const int what = pick(8);
        switch (what) {
        case 0: {
            const int k = pick(static_cast<int>(std::size(keys)));
            // One key in four goes to the page itself, the others to the child that its state
            // names. Where there is no such child the page gets the key. sendEvent returns only
            // after delivery, so the event can live on the stack.
            QWidget* target = pick(4) == 0 ? &page : page.PageOfState(page.State());
            QKeyEvent event(QEvent::KeyPress, keys[k], Qt::NoModifier, QString::fromLatin1(keyTexts[k]));
            QCoreApplication::sendEvent(target ? target : &page, &event);
            break;
        }
        // Asks for -1 to 7, so bad page numbers are mixed with good ones; 8 is never asked for
        // here.
        case 1: page.ShowPage(pick(9) - 1, id); break;
        case 2: page.ShowSecurity(id); break;
        case 3: page.ShowHisK(20240300 + static_cast<unsigned long>(pick(8)), id); break;
        case 4:
            switch (pick(12)) {
            case 0: page.TSPShow_SLOT(id); break;
            case 1: page.KShow_SLOT(id); break;
            case 2: page.F10Show_SLOT(id); break;
            case 3: page.TDPShow_SLOT(id); break;
            case 4: page.KDShow_SLOT(id); break;
            case 5: page.F10Escape_SLOT(); break;
            case 6: page.TDPEscape_SLOT(); break;
            case 7: page.KDEscape_SLOT(); break;
            case 8: page.TspEscape_SLOT(); break;
            case 9: page.SecuritySelected_SLOT(id); break;
            // Both this argument and the mode below run from -1 to 2.
            case 10: page.SecurityChange_SLOT(pick(4) - 1); break;
            default: page.TSPModeChange_SLOT(pick(4) - 1); break;
            }
            break;
        case 5:
            switch (pick(8)) {
            case 0: page.KNotify_SLOT(); break;
            case 1: page.TSPNotify_SLOT(); break;
            case 2: page.IndiCalNotify_SLOT(); break;
            case 3: page.F10ListNotify_SLOT(); break;
            case 4: page.F10ItemNotify_SLOT(); break;
            case 5: page.FreshHisTSP_SLOT(); break;
            case 6: page.TDPNotify_SLOT(); break;
            default: f.harness->RelayRT(side); break;
            }
            break;
        case 6: {
            std::list<SecurityID_t> block;
            // Between none and five entries, drawn with repeats, so empty lists and duplicates
            // occur too.
            for (int m = pick(6); m > 0; --m)
                block.push_back(ids[pick(nIds)]);
            page.SetBlockList(block);
            break;
        }
        default: {
            // The futures side has a single command here; the table below holds members of the
            // stock page only.
            if (side == 1) {
                f.harness->Futures().FURQUOTE_SLOT();
                break;
            }
            DVTopPageStock& s = f.harness->Stock();
            void (DVTopPageStock::*commands[])() = {
                &DVTopPageStock::SHSZQUOTE_SLOT,   &DVTopPageStock::GOVBOND_SLOT,       &DVTopPageStock::CORBOND_SLOT,
                &DVTopPageStock::DIVBOND_SLOT,     &DVTopPageStock::ALLBOND_SLOT,       &DVTopPageStock::IRSBond_SLOT,
                &DVTopPageStock::IRMBond_SLOT,     &DVTopPageStock::IRRBond_SLOT,       &DVTopPageStock::NOFTBond_SLOT,
                &DVTopPageStock::BPFTBond_SLOT,    &DVTopPageStock::SPFTBond_SLOT,      &DVTopPageStock::BSPFTBond_SLOT,
                &DVTopPageStock::SortBSellBond_SLOT, &DVTopPageStock::SortBBuyBond_SLOT};
            (s.*commands[pick(static_cast<int>(std::size(commands)))])();
            // The file is synced to disk: now and then only.
            if (pick(256) == 0)
                s.PrintBondIn_SLOT();
            // One event in 16 is of this kind on the stock side, so 100,000 events give about 390
            // resets, against about 24 calls of the slot above.
            if (pick(16) == 0)
                s.ResetSelfDefBlock();
            break;
        }
        }
        // Both ghosts are hidden, whichever side the event went to, before the check and the next
        // event.
        for (int g : {0, 1})
            if (f.harness->Ghost(g).isVisible())
                f.harness->Ghost(g).hide();
        // Runs at events 0, 64, 128 and so on; the other 63 of each 64 are checked without a flush
        // just before.
        if (i % 64 == 0)
            f.harness->Flush();
        // Both pages are checked, not only the one acted on, so an event that disturbs the other
        // page shows at once.
        for (int s : {0, 1}) {
            DVTopPageBase& p = f.Page(s);
            const std::vector<QWidget*> shown = f.harness->VisibleChildren(s);
            const bool known = std::find(std::begin(valid), std::end(valid), p.State()) != std::end(valid);
            const int place = f.harness->Recorded(s).viewState;
            // The size is tested before front() is called, which is undefined on an empty vector.
            if (!known || shown.size() != 1 || shown.front() != p.PageOfState(p.State()) || place != p.State()) {
                ADD_FAILURE() << "event " << i << " (kind " << what << ") side " << s << ": state " << p.State()
                              << ", place " << place << ", " << shown.size() << " shown";
                // Stops at the first failure, since later events would start from a state already
                // broken and only repeat the report.
                return;
            }
        }
    }
    // With 100,000 events the last flush in the loop is at 99,968, so this one covers the 31
    // events after it, while the fixture still exists.
    f.harness->Flush();
}

} // namespace

#undef DV_TOPPAGE_SANITIZED

} // namespace TopPagesRandom_test
