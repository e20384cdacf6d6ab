/*
 * Keeps one window of a security block on screen and turns user actions into requests for another.
 * Clicks on bars and column headers and paging signals change m_blockPar, clear the rows and post
 * a copy of the parameters to the main loop; the answer arrives later through SetSecurityList. A
 * variant must call Construct from its own constructor, because its overrides supply the columns
 * and bars. The bars are not child widgets, so the page paints them, places them and passes mouse
 * presses to them itself.
 */
#include "DVBlockQuoteBase.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include "DVSelfDefBlockHolder.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "Logger.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "StockPayloadPools.h"

namespace {

constexpr std::string_view LogTag = "DVBlockQuoteBase";
// The user's blocks: their kind is the same for every block; the name tells
// them apart.
constexpr int STOCK_USER_BLOCK = 0xFF20;
constexpr int FUTURES_USER_BLOCK = 0xFF3A;
constexpr int FIXED_COLUMNS = 3;

} // namespace

DVBlockQuoteBase::DVBlockQuoteBase(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent)
    : DVSWidget_RM(parent),
      m_listView(new DVSecurityTreeView(pool, this)),
      m_mainLoop(mainLoop),
      m_bars{DVBlockBar(nullptr), DVBlockBar(nullptr), DVBlockBar(nullptr), DVBlockBar(nullptr),
             DVBlockBar(nullptr), DVBlockBar(nullptr)}
{
    m_blockPar.rowCount = ROWS_PER_REQUEST;
    m_listView->SetRowsPerRequest(ROWS_PER_REQUEST);
}

DVBlockQuoteBase::~DVBlockQuoteBase()
{
    ELLOG_DEBUG("DVBlockQuoteBase destructed!");
}

void DVBlockQuoteBase::Notify(const SecurityID_t&, int) {}

// The base constructor cannot do this work, since a virtual call made there would not reach the
// variant's DefineColumns and DefineBlockBars. The columns must be defined before InitBlockPar,
// which hands them to the list view and takes the scroll range from their count.
void DVBlockQuoteBase::Construct(int styleKind, int firstKind)
{
    m_listView->SetStyleKind(styleKind);
    DefineColumns();
    DefineBlockBars();
    InitBlockPar(firstKind, 0, 0);
    BuildLayout();
    setMouseTracking(true);
}

void DVBlockQuoteBase::InitBlockPar(int kind, int sortColumn, int sortOrder)
{
    m_blockPar.blockKind = kind;
    m_blockPar.sortColumn = sortColumn;
    m_blockPar.sortOrder = sortOrder;
    m_blockPar.firstRow = 0;
    m_blockPar.rowCount = ROWS_PER_REQUEST;
    m_listView->SetColumns(m_columns);
    connect(m_listView, &DVSecurityTreeView::PagePlus_SIGNAL, this, &DVBlockQuoteBase::PagePlus_SLOT);
    connect(m_listView, &DVSecurityTreeView::PageMinus_SIGNAL, this, &DVBlockQuoteBase::PageMinus_SLOT);
    connect(m_listView, &DVSecurityTreeView::SortByItem_SIGNAL, this, &DVBlockQuoteBase::SortTypeChanged_SLOT);
    connect(m_listView, &DVSecurityTreeView::SecuritySelected_SIGNAL, this,
            &DVBlockQuoteBase::SecuritySelected_SLOT);
    m_scrollBar = new QScrollBar(Qt::Horizontal, this);
    // The fixed columns do not count as scroll steps: 25 columns give a range of 0 to 22.
    m_scrollBar->setRange(0, static_cast<int>(m_columns.size()) - FIXED_COLUMNS);
    connect(m_scrollBar, &QScrollBar::valueChanged, this, &DVBlockQuoteBase::ScrollValueChanged_SLOT);
}

void DVBlockQuoteBase::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_listView);
    // Keeps a strip free below the list for the painted bars and the scroll bar.
    layout->addSpacing(ViewConstants::BLOCK_BAR_HEIGHT);
    m_listView->setGeometry(0, 0, width(), height() - ViewConstants::BLOCK_BAR_HEIGHT);
}

void DVBlockQuoteBase::setBars(const std::array<std::list<BlockEntry>, BAR_COUNT>& entries)
{
    m_barEntries = entries;
    for (std::size_t k = 0; k < m_bars.size(); ++k) {
        m_bars[k].SetPaintWidget(this);
        m_bars[k].SetBlocks(m_barEntries[k], 0);
        m_group.AddBar(&m_bars[k]);
    }
    // The unique connection keeps a repeated call from running BlockChanged_SLOT twice for one
    // signal.
    connect(&m_group, &DVBlockBarGroup::BlockChanged_SIGNAL, this, &DVBlockQuoteBase::BlockChanged_SLOT,
            Qt::UniqueConnection);
}

// Each entry gets the same id, so only the name says which user block it stands for. Without a
// holder the bar ends up with no entries.
void DVBlockQuoteBase::reloadUserBar(int list, int id)
{
    std::list<BlockEntry> entries;
    if (DVSelfDefBlockHolder* holder = g_GlobalConfig.GetSelfDefBlockHolder()) {
        std::list<std::wstring> names;
        holder->GetBlockNames(list, names);
        for (auto it = names.rbegin(); it != names.rend(); ++it)
            entries.push_back(BlockEntry{id, QString::fromStdWString(*it)});
    }
    m_barEntries[BAR_COUNT - 1] = entries;
    m_bars[BAR_COUNT - 1].SetBlocks(entries, 0);
}

void DVBlockQuoteBase::SetSide(int side)
{
    m_side = side;
    m_listView->SetSide(side);
}

void DVBlockQuoteBase::SetSecurityList(const std::list<SecurityID_t>& ids)
{
    ELLOG_DEBUG(ids);
    m_lastList = ids;
    std::list<QuoteListRow> rows;
    // Numbering continues across windows: with firstRow at 64 the first row shown is 65.
    int serial = m_blockPar.firstRow + 1;
    for (const SecurityID_t& id : ids)
        rows.push_back(QuoteListRow{serial++, id});
    m_listView->SetSecurities(rows);
}

void DVBlockQuoteBase::UpdateList()
{
    m_listView->update();
}

void DVBlockQuoteBase::post(int code)
{
    if (m_mainLoop)
        m_mainLoop->PostMessage(code, 0, nullptr);
}

// The queue gets a copy, so later changes to m_blockPar cannot alter a request already posted. The
// loop is checked before Acquire so that no pool object is taken without a receiver.
void DVBlockQuoteBase::postBlockPar(int kind)
{
    if (!m_mainLoop)
        return;
    BlockPar* par = BlockParPool().Acquire();
    *par = m_blockPar;
    par->blockKind = kind;
    m_mainLoop->PostMessage(BLOCK_SETPAR, 0, par);
}

void DVBlockQuoteBase::setBlockValues(int kind, int sortColumn, int sortOrder)
{
    m_blockPar.blockKind = kind;
    m_blockPar.sortColumn = sortColumn;
    m_blockPar.sortOrder = sortOrder;
    postBlockPar();
    m_listView->ResetSortMark();
    // The loop stops before bar 6, whose entries share one kind and so cannot be found by it.
    for (std::size_t k = 0; k + 1 < m_bars.size(); ++k) {
        const int index = m_bars[k].IndexOfBlock(kind);
        if (index >= 0)
            m_bars[k].SetCurrent(true, static_cast<unsigned>(index));
    }
}

void DVBlockQuoteBase::ChangeBlock(int kind, const std::wstring& name, int sortColumn, int sortOrder)
{
    // The name is compared too, because two user blocks have the same kind and would otherwise
    // look like no change.
    if (kind == m_blockPar.blockKind && sortColumn == m_blockPar.sortColumn && sortOrder == m_blockPar.sortOrder
        && name == m_blockPar.blockName)
        return;
    if (kind != m_blockPar.blockKind)
        m_listView->ResetSortMark();
    m_blockPar.blockKind = kind;
    m_blockPar.blockName = name;
    m_blockPar.sortColumn = sortColumn;
    m_blockPar.sortOrder = sortOrder;
    // A row position in the old block or sorting means nothing in the new one. The rows are
    // cleared so that old ones do not stay up until the answer comes, and posting is last because
    // it copies the finished parameters.
    m_blockPar.firstRow = 0;
    m_listView->SetSecurities({});
    postBlockPar();
}

void DVBlockQuoteBase::BlockChanged_SLOT(DVBlockBar* bar, uint index)
{
    if (!bar)
        return;
    const int id = bar->BlockIdAt(static_cast<int>(index));
    // A second click on an ordinary block ends here and keeps its sorting, which ChangeBlock would
    // reset to 0, 0. User blocks must pass, as an equal id may still mean another name.
    if (id == m_blockPar.blockKind && id != STOCK_USER_BLOCK && id != FUTURES_USER_BLOCK)
        return;
    ChangeBlock(id, bar->BlockNameAt(static_cast<int>(index)).toStdWString(), 0, 0);
}

// A new column starts with order 1, and further clicks on it alternate: 1, 2, 1. Through
// ChangeBlock each of them also returns to the first row.
void DVBlockQuoteBase::SortTypeChanged_SLOT(SortType_e column)
{
    int order = 1;
    if (column == m_blockPar.sortColumn)
        order = m_blockPar.sortOrder == 1 ? 2 : 1;
    ChangeBlock(m_blockPar.blockKind, m_blockPar.blockName, column, order);
}

void DVBlockQuoteBase::PagePlus_SLOT(uint rows)
{
    m_blockPar.firstRow = static_cast<uint16_t>(m_blockPar.firstRow + rows);
    m_listView->SetSecurities({});
    postBlockPar();
}

// The comparison comes before the subtraction so that the row number cannot wrap below zero. With
// rows at 64, firstRow 128 becomes 64 and firstRow 30 becomes 0; at 0 nothing is posted.
void DVBlockQuoteBase::PageMinus_SLOT(uint rows)
{
    if (m_blockPar.firstRow >= rows)
        m_blockPar.firstRow = static_cast<uint16_t>(m_blockPar.firstRow - rows);
    else if (m_blockPar.firstRow > 0)
        m_blockPar.firstRow = 0;
    else
        return;
    m_listView->SetSecurities({});
    postBlockPar();
}

void DVBlockQuoteBase::SecuritySelected_SLOT(SecurityID_s id)
{
    emit SecuritySelected_SIGNAL(id);
}

void DVBlockQuoteBase::ScrollValueChanged_SLOT(int value)
{
    if (value < static_cast<int>(m_columns.size()) - FIXED_COLUMNS) {
        m_listView->SetColumnOffset(value);
        update();
        m_listView->update();
    }
}

void DVBlockQuoteBase::focusInEvent(QFocusEvent*)
{
    m_listView->setFocus();
}

// The first bar that takes the press ends the search. A press no bar wants is ignored, so Qt
// offers it to the parent widget.
void DVBlockQuoteBase::mousePressEvent(QMouseEvent* event)
{
    for (DVBlockBar& bar : m_bars)
        if (bar.MousePress(event))
            return;
    event->ignore();
}

void DVBlockQuoteBase::paintEvent(QPaintEvent*)
{
    const QRect listRect(0, 0, width(), height() - ViewConstants::BLOCK_BAR_HEIGHT);
    // The list view, a child, paints after the page in the same pass.
    if (m_listView->geometry() != listRect)
        m_listView->setGeometry(listRect);
    for (DVBlockBar& bar : m_bars)
        bar.Paint();
}

// Six bars and the scroll bar share the width in sevenths: at 700 pixels bar 6 starts at 500 and
// the scroll bar at 600.
void DVBlockQuoteBase::resizeEvent(QResizeEvent*)
{
    const double w = width(), h = height();
    const int barHeight = m_bars[0].Height();
    for (std::size_t k = 0; k < m_bars.size(); ++k)
        m_bars[k].SetRect(QRectF(k * w / 7, h - barHeight, w / 7, barHeight));
    if (m_scrollBar)
        m_scrollBar->setGeometry(QRectF(6 * w / 7, h - barHeight, w / 7, barHeight).toRect());
}
