#pragma once
// The main window as the top pages see it, for their tests: a parent widget,
// both top pages built in the window's order (constructor, quote list page,
// bond page, time-share page, F10 page, detail pages, the quick search on the
// side's holder, layout, first quote list), the holders and the loop
// registered on g_GlobalConfig, and the notifications that reach the loop
// relayed to the pages as queued calls, as the GUI loop and the window relay
// them. The registrations are undone by the destructor.
// Threads: GUI thread only (the loop's observer queues onto it).
//
//   ViewFixturePool fixture;
//   TopPageHarness harness(TopPageHarness::FixtureParts(fixture));
//   harness.Stock().ShowSecurity(SecurityID_t(SH, "600000"));

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "GlobalConfigHolder.h"
#include "SecurityID_t.h"

class DVFutuGenInfoHolder;
class DVGeneralInfoHolder;
class DVKBGhost;
class DVRelationHolder;
class DVSecurityPool;
class DVTopPageBase;
class DVTopPageFutures;
class DVTopPageStock;
class DVTradeTimeHolder;
class QStackedLayout;
class QWidget;
class RecordingLoop;
class ViewFixturePool;

class TopPageHarness final
{
public:
    struct Parts
    {
        DVSecurityPool* pool = nullptr;
        DVGeneralInfoHolder* stocks = nullptr;
        DVFutuGenInfoHolder* futures = nullptr;
        DVRelationHolder* relation = nullptr;
        // Null: the harness starts a loop of its own.
        RecordingLoop* loop = nullptr;
        // The quick search's background and the bond file's folder.
        std::wstring appDir;
        bool bondPage = true;
        // False stops before ShowQuoteList (the pages then show nothing).
        bool showQuoteList = true;
    };
    static Parts FixtureParts(ViewFixturePool& fixture);

    explicit TopPageHarness(const Parts& parts);
    ~TopPageHarness();
    TopPageHarness(const TopPageHarness&) = delete;
    TopPageHarness& operator=(const TopPageHarness&) = delete;

    QWidget& Window() { return *m_window; }
    DVTopPageStock& Stock() { return *m_stock; }
    DVTopPageFutures& Futures() { return *m_futures; }
    DVTopPageBase& Page(int side);
    DVKBGhost& Ghost(int side) { return *m_ghosts[side == 0 ? 0 : 1]; }
    RecordingLoop& Loop() { return *m_loop; }
    // The window shows the page of the side (a stacked layout holds both).
    void ShowSide(int side);

    // A queued call of the slot, as the window relays a notification.
    void Relay(int side, void (DVTopPageBase::*slot)());
    // RTNotify_SLOT of the side's page, queued.
    void RelayRT(int side);
    void RelayBlockList(int side, const std::list<SecurityID_t>& ids);
    // Runs the events queued so far.
    void Flush();

    // The page's children that are shown, in child order.
    std::vector<QWidget*> VisibleChildren(int side);
    CurrentSecurity Recorded(int side) const;

private:
    void relayMessage(int code, int value, const SecurityID_t& id, const std::list<SecurityID_t>& ids);

    std::unique_ptr<RecordingLoop> m_ownLoop;
    RecordingLoop* m_loop;
    std::unique_ptr<DVTradeTimeHolder> m_times;
    std::unique_ptr<QWidget> m_window;
    QStackedLayout* m_stack = nullptr;
    DVTopPageStock* m_stock = nullptr;
    DVTopPageFutures* m_futures = nullptr;
    DVKBGhost* m_ghosts[2] = {nullptr, nullptr};
};
