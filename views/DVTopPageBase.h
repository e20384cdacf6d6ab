#pragma once
// A top page: the content of one tab of the main window for one market side
// (0 stock, 1 futures). It owns its hidden child pages (time-share, F10,
// trade detail, K detail, quote list and, on the stock page, the bond chart),
// shows exactly one of them at a time as its state, moves between them on
// keys, child signals and the main window's requests, repaints the shown one
// on a relayed notification and records the side's current security in the
// global configuration holder. It posts no data request of its own.
//
// An identifier the security pool cannot give changes nothing: the state,
// the recorded place and every child page stay as they were.
//
// Threads: GUI thread only. The pool, the loop and the holders come from
// g_GlobalConfig and must outlive the page.

#include <initializer_list>

#include <QWidget>

#include "DVTSPPage.h"
#include "QuoteListRow.h"
#include "SecurityID_t.h"

class DVBlockQuoteBase;
class DVF10Page;
class DVKBGhost;
class DVKDetail;
class DVSecurity;
class DVTDPPage;

class DVTopPageBase : public QWidget
{
    Q_OBJECT

public:
    // The page states, also the places recorded with the current security.
    enum State {
        NONE = 0,
        TIME_SHARE = 1,
        K_LINE = 2,
        F10 = 3,
        TRADE_DETAIL = 4,
        K_DETAIL = 5,
        QUOTE_LIST = 7,
        BOND_CHART = 8,
    };

    // Relation switch: the general-information entry that steps the stock
    // page to the next related security.
    static SecurityID_t RelationSwitchId() { return SecurityID_t(2, "30"); }

    explicit DVTopPageBase(QWidget* parent);
    ~DVTopPageBase() override;

    virtual void ShowQuoteList() = 0;
    virtual void SetBlockList(const std::list<SecurityID_t>& ids) = 0;
    virtual DVSecurity* CurrentSecurity();
    virtual void CreateQuoteListPage() = 0;
    virtual void CreateTSPPage();
    virtual void CreateF10Page();
    virtual void CreateDetailPages();
    // Not owned: its parent is the main window.
    virtual void SetKBGhost(DVKBGhost* ghost);
    virtual void BuildLayout() = 0;
    virtual void HidePage(bool clearTimeShare) = 0;
    virtual void ShowSecurity(SecurityID_t id);
    virtual void ShowPage(int kind, const SecurityID_t& id);
    virtual void ShowHisK(unsigned long date, const SecurityID_t& id);
    virtual DVKBGhost* KBGhost();
    virtual void ResetSelfDefBlock() = 0;

    // For the main window and tests.
    int State() const { return m_state; }
    int Side() const { return m_side; }
    int LastListPage() const { return m_lastListPage; }
    const SecurityID_t& RequestedId() const { return m_requestedId; }
    DVTSPPage* TSPPage() const { return m_tspPage; }
    DVF10Page* F10Page() const { return m_f10Page; }
    DVTDPPage* TDPPage() const { return m_tdpPage; }
    DVKDetail* KDetailPage() const { return m_kDetail; }
    // The child page of a state; null for a state without one.
    virtual QWidget* PageOfState(int state) const;

signals:
    void TSPShow_SIGNAL();
    void KShow_SIGNAL();
    void HisTSPShow_SIGNAL(ulong date);
    void F10Show_SIGNAL();
    void TDPShow_SIGNAL();
    void KDShow_SIGNAL();

public slots:
    virtual void KNotify_SLOT();
    virtual void TSPNotify_SLOT();
    virtual void IndiCalNotify_SLOT();
    virtual void F10ListNotify_SLOT();
    virtual void F10ItemNotify_SLOT();
    virtual void FreshHisTSP_SLOT();
    virtual void TDPNotify_SLOT();
    virtual void TspEscape_SLOT() = 0;
    virtual void TSPShow_SLOT(const SecurityID_s& id);
    virtual void TSPShow_SLOT();
    virtual void KShow_SLOT(const SecurityID_s& id);
    virtual void KShow_SLOT();
    virtual void HisTSPShow_SLOT(ulong date);
    virtual void F10Show_SLOT(const SecurityID_s& id);
    virtual void F10Show_SLOT();
    virtual void TDPShow_SLOT(const SecurityID_s& id);
    virtual void TDPShow_SLOT();
    virtual void KDShow_SLOT(const SecurityID_s& id);
    virtual void KDShow_SLOT();
    virtual void F10Escape_SLOT();
    virtual void TDPEscape_SLOT();
    virtual void KDEscape_SLOT();
    virtual void TSPModeChange_SLOT(DVTSPPage::TSPMode mode);
    virtual void SecuritySelected_SLOT(SecurityID_s id) = 0;
    virtual void SecurityChange_SLOT(DVTSPPage::SecurityShowChange change) = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override;

    // The pool's security of the identifier; null, logged, when it has none.
    DVSecurity* takeSecurity(const SecurityID_t& id) const;
    bool isCurrent(const SecurityID_t& id) const;
    // SetCurSecurity of the side with the current security (or, empty, with
    // the empty identifier).
    void recordPlace(int place, bool empty = false);
    // The child gets the keyboard focus as a window's activation gives it.
    static void focusPage(QWidget* page);
    void focusStatePage();
    // The time-share page in a mode (1 time-share, 0 K-line): the show slots.
    void showChart(const SecurityID_t& id, int mode);
    // The F10 page and the two detail pages: the shared steps of their slots.
    void showDetail(const SecurityID_t& id, int state, bool clearTimeShare);
    // Hides the page of a state that every top page has.
    void hideCommonPage(bool clearTimeShare);
    void escapeTo(int state);
    // The time-share page in states 1 and 2, else the page of the detail
    // state given (NONE: no other), with update().
    void repaintChartOr(int detailState);
    // A real-time notification: the shown page of any state repaints.
    void repaintForRealTime();
    // The box layout (reused when there is one), margin 0, the pages in order.
    void layOutPages(std::initializer_list<QWidget*> pages);
    // The list page with its first block: state 7, place 7, last list page 0.
    void enterList(DVBlockQuoteBase* list, int blockKind);
    // The list page shown and focused as it was: state 7, place 7.
    void showListPage(DVBlockQuoteBase* list);

    SecurityID_t m_requestedId;
    int m_lastListPage = 0;
    int m_state = NONE;
    DVKBGhost* m_kbGhost = nullptr;
    DVSecurity* m_currentSecurity = nullptr;
    DVTSPPage* m_tspPage = nullptr;
    DVF10Page* m_f10Page = nullptr;
    DVTDPPage* m_tdpPage = nullptr;
    DVKDetail* m_kDetail = nullptr;
    int m_side = 0;
};
