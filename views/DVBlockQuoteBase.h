#pragma once
// A quote list page: one block of securities in the list view, six block
// bars along the bottom and a scroll bar for the columns. The page neither
// sorts nor cuts the block: it posts its BlockPar to the main message loop as
// BLOCK_SETPAR and shows the windows the block engine sends back
// (SetSecurityList, handed over by the top page).
// Threads: GUI thread only; requests leave through the loop's queue.

#include <array>
#include <list>

#include "BlockPar.h"
#include "DVBlockBar.h"
#include "DVSWidget_RM.h"
#include "DVSecurityTreeView.h"
#include "QuoteListRow.h"

class DVSecurityPool;
class ELThread;
class QScrollBar;

class DVBlockQuoteBase : public DVSWidget_RM
{
    Q_OBJECT

public:
    static constexpr int ROWS_PER_REQUEST = 64;
    static constexpr int BAR_COUNT = 6;

    ~DVBlockQuoteBase() override;

    void Notify(const SecurityID_t& id, int kind) override;

    virtual void SetBlock(int kind, int sortColumn, int sortOrder) = 0;
    virtual void ReloadSelfDefBlocks() = 0;
    virtual void DefineColumns() = 0;
    virtual void DefineBlockBars() = 0;

    void SetSide(int side);
    void SetSecurityList(const std::list<SecurityID_t>& ids);
    int RowsPerRequest() const { return ROWS_PER_REQUEST; }
    void GetBlockPar(BlockPar& out) const { out = m_blockPar; }
    void UpdateList();

    // For the top page and tests.
    DVSecurityTreeView* ListView() const { return m_listView; }
    QScrollBar* ScrollBar() const { return m_scrollBar; }
    DVBlockBar* Bar(int index) { return &m_bars[static_cast<std::size_t>(index)]; }
    DVBlockBarGroup& BarGroup() { return m_group; }
    const std::list<ShowItem_e>& Columns() const { return m_columns; }
    const std::list<SecurityID_t>& LastList() const { return m_lastList; }

signals:
    void SecuritySelected_SIGNAL(SecurityID_s id);

public slots:
    void BlockChanged_SLOT(DVBlockBar* bar, uint index);
    void SortTypeChanged_SLOT(SortType_e column);
    void PagePlus_SLOT(uint rows);
    void PageMinus_SLOT(uint rows);
    void SecuritySelected_SLOT(SecurityID_s id);
    void ScrollValueChanged_SLOT(int value);

protected:
    // The pool and the loop are not owned and outlive the page; a null loop
    // drops the requests.
    DVBlockQuoteBase(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent);

    // The construction steps that need the variant: call from its constructor.
    void Construct(int styleKind, int firstKind);
    void InitBlockPar(int kind, int sortColumn, int sortOrder);
    void BuildLayout();
    void ChangeBlock(int kind, const std::wstring& name, int sortColumn, int sortOrder);
    // Stores the values, posts, and makes the block current on bars 1 to 5.
    void setBlockValues(int kind, int sortColumn, int sortOrder);
    // Bar 6 from the user's blocks of the list, newest first.
    void reloadUserBar(int list, int id);
    // A pooled copy of the parameters, with the kind given (or the page's).
    void postBlockPar(int kind);
    void postBlockPar() { postBlockPar(m_blockPar.blockKind); }
    void post(int code);
    void setBars(const std::array<std::list<BlockEntry>, BAR_COUNT>& entries);

    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    std::list<ShowItem_e> m_columns;
    DVSecurityTreeView* m_listView;
    QScrollBar* m_scrollBar = nullptr;
    BlockPar m_blockPar;
    ELThread* m_mainLoop;
    std::list<SecurityID_t> m_lastList;
    int m_side = 0;
    std::array<DVBlockBar, BAR_COUNT> m_bars;
    std::array<std::list<BlockEntry>, BAR_COUNT> m_barEntries;
    DVBlockBarGroup m_group;
};
