/*
 * Shows a window of the quote list in a fixed set of reusable row objects under a header, and
 * handles selection, paging, sort requests and the context menu. SetSecurities stores the entries
 * and signals FreshStock_SLOT, which has RefreshRows bind the rows to the pool's securities from
 * m_offset on. PageUp and PageDown move m_offset inside the entries and signal when more are
 * needed. m_currentRow counts the shown rows from 1, with 0 for none. m_listMutex guards m_entries
 * and m_offset and is not held while a signal is emitted, since a directly connected slot may call
 * back in here.
 */
#include "DVSecurityTreeView.h"

#include <algorithm>
#include <vector>

#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QWheelEvent>

#include "AppPathConstants.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "DVSelfDefBlockHolder.h"
#include "GlobalConfigHolder.h"
#include "Logger.h"
#include "PaintRecord.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSecurityTreeView";
constexpr int LIST_PLACE = 7;

// The list as drawn: its place in the window, the header's titles, columns
// and sort mark, then each row's texts.
QString paintedList(const QWidget& view, DVHeaderLine& header, const std::vector<DVSecurityLine*>& rows)
{
    const QPoint at = view.mapTo(view.window(), QPoint(0, 0));
    QString text = QStringLiteral("view %1 %2 %3 %4\nsort %5 %6\nheader")
                       .arg(at.x()).arg(at.y()).arg(view.width()).arg(view.height())
                       .arg(header.SortKind()).arg(header.SortMarkDown() ? QStringLiteral("down") : QStringLiteral("up"));
    QString columns = QStringLiteral("columns");
    for (const DVLineBase::Cell& cell : header.Layout()) {
        text += QLatin1Char('\t') + header.ColumnText(cell.kind);
        columns += QStringLiteral("\t%1 %2").arg(qRound(cell.x)).arg(qRound(cell.width));
    }
    text += QStringLiteral("\n%1\nheaderrow %2 %3\n").arg(columns).arg(qRound(header.Rect().top()))
                .arg(qRound(header.Rect().height()));
    for (const DVSecurityLine* row : rows) {
        if (row->PaintedTexts().empty())
            continue;
        text += QStringLiteral("row");
        for (const QString& cell : row->PaintedTexts())
            text += QLatin1Char('\t') + cell;
        text += QLatin1Char('\n');
    }
    return text;
}

} // namespace

DVSecurityTreeView::DVSecurityTreeView(DVSecurityPool* pool, QWidget* parent) : DVSWidget_RM(parent), m_pool(pool)
{
    Init();
}

DVSecurityTreeView::DVSecurityTreeView(DVSecurityPool* pool, const std::list<QuoteListRow>& entries,
                                       QWidget* parent)
    : DVSWidget_RM(parent), m_pool(pool)
{
    Init();
    SetSecurities(entries);
}

DVSecurityTreeView::~DVSecurityTreeView() = default;

void DVSecurityTreeView::Init()
{
    qRegisterMetaType<SecurityID_s>("SecurityID_s");
    m_font = ViewConstants::TreeViewFont();
    m_rowsPerPage = 0;
    m_currentRow = 1;
    m_offset = 0;
    m_header = std::make_unique<DVHeaderLine>(this);
    for (int i = 0; i < ViewConstants::MAX_LIST_ROWS; ++i) {
        // The rows are made once and later only rebound. They get no QObject parent, so m_rows is
        // their only owner; the view is just what they paint on.
        m_rows.push_back(std::make_unique<DVSecurityLine>(this));
        m_rows.back()->SetSerial(i + 1);
    }
    // Within one thread this runs the slot at once, so SetSecurities returns with the rows already
    // bound; from another thread Qt queues it.
    connect(this, &DVSecurityTreeView::FreshStock_SIGNAL, this, &DVSecurityTreeView::FreshStock_SLOT);
    connect(m_header.get(), &DVHeaderLine::ItemPressed_SIGNAL, this, &DVSecurityTreeView::HeaderItemPressed_SLOT);
    setFocusPolicy(Qt::StrongFocus);
}

void DVSecurityTreeView::Notify(const SecurityID_t&, int) {}

void DVSecurityTreeView::SetSide(int side)
{
    m_side = side;
}

void DVSecurityTreeView::SetStyleKind(int styleKind)
{
    m_header->SetStyleKind(styleKind);
    for (auto& row : m_rows)
        row->SetStyleKind(styleKind);
}

void DVSecurityTreeView::SetColumns(const std::list<ShowItem_e>& columns)
{
    m_columns = columns;
    m_header->SetColumns(columns);
    for (auto& row : m_rows)
        row->SetColumns(columns);
}

void DVSecurityTreeView::SetSecurities(const std::list<QuoteListRow>& entries)
{
    {
        // Entries and offset change under one lock, so no reader pairs the new list with an old
        // offset.
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_entries = entries;
        m_offset = 0;
    }
    emit FreshStock_SIGNAL();
}

void DVSecurityTreeView::SetFont(const QFont& font)
{
    m_font = font;
}

void DVSecurityTreeView::SetClock(DVSecurityLine::Clock clock)
{
    for (auto& row : m_rows)
        row->SetClock(clock);
}

int DVSecurityTreeView::DataRowsPerPage() const
{
    return m_rowsPerPage - 1;
}

void DVSecurityTreeView::ResetSortMark()
{
    m_header->ResetSortMark();
}

void DVSecurityTreeView::SetColumnOffset(int offset)
{
    m_header->SetColumnOffset(offset);
    for (auto& row : m_rows)
        row->SetColumnOffset(offset);
}

int DVSecurityTreeView::Offset() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_offset;
}

double DVSecurityTreeView::RowHeight() const
{
    return ViewConstants::ROW_HEIGHT_FACTOR * QFontMetrics(m_font).height();
}

// The header takes one row of the page. With 30 rows per page, 100 entries and offset 87, only 13
// entries are left, so the result is 13.
int DVSecurityTreeView::ShownRows() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    const int left = static_cast<int>(m_entries.size()) - m_offset;
    return std::max(0, std::min(m_rowsPerPage - 1, left));
}

bool DVSecurityTreeView::entriesEmpty() const
{
    std::lock_guard<std::mutex> lock(m_listMutex);
    return m_entries.empty();
}

void DVSecurityTreeView::FreshStock_SLOT()
{
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_offset = 0;
    }
    RefreshRows();
    SyncCurrentSecurity();
}

void DVSecurityTreeView::StockDataChanged_SLOT(DVSecurityLine*)
{
    update();
}

// Kinds with a display-only bit cannot be sorted by. For the others the view only passes the
// request on and does not reorder its rows.
void DVSecurityTreeView::HeaderItemPressed_SLOT(DVLineBase::ShowItem_e kind)
{
    if (kind & ShowItem::DISPLAY_ONLY_MASK)
        return;
    emit SortByItem_SIGNAL(kind);
}

void DVSecurityTreeView::RefreshRows()
{
    {
        // The scope ends before ShownRows and entriesEmpty are called below, as both lock this
        // same non-recursive mutex.
        std::lock_guard<std::mutex> lock(m_listMutex);
        auto entry = m_entries.begin();
        for (int skip = 0; skip < m_offset && entry != m_entries.end(); ++skip)
            ++entry;
        std::size_t i = 0;
        for (; entry != m_entries.end() && i < m_rows.size(); ++entry, ++i) {
            DVSecurityLine& row = *m_rows[i];
            DVSecurity* security = m_pool ? m_pool->GetSecurity(entry->id) : nullptr;
            // An entry the pool cannot give shows as an empty row with its
            // serial, never as the security the row showed before.
            if (!security) {
                row.SetSecurity(nullptr);
                row.SetSerial(entry->serial);
                continue;
            }
            // Rebinding marks a row fresh, which suppresses its change highlight for one paint, so
            // a row that already shows this id is left alone.
            if (!row.Security() || row.Security()->GetSecurityID() != entry->id) {
                row.SetSecurity(security);
                row.SetColumns(m_columns);
                row.SetSerial(entry->serial);
            }
        }
        for (; i < m_rows.size(); ++i)
            m_rows[i]->SetSecurity(nullptr);
    }
    // A shorter window or a lower widget leaves the current row on the last
    // shown one; an empty window (a page move in flight) keeps it for the next.
    const int n = ShownRows();
    if (!entriesEmpty() && m_currentRow > n) {
        selectCurrent(false);
        // A current row of 20 with 13 shown moves to 13. In a very low widget n can be 0, which
        // means no current row.
        m_currentRow = n;
        selectCurrent(true);
    }
    update();
}

DVSecurity* DVSecurityTreeView::currentSecurity() const
{
    if (m_currentRow < 1 || m_currentRow > static_cast<int>(m_rows.size()))
        return nullptr;
    return m_rows[static_cast<std::size_t>(m_currentRow - 1)]->Security();
}

// Row 0 is passed over. Callers switch the mark off, change m_currentRow and switch it on again;
// otherwise two rows would look selected.
void DVSecurityTreeView::selectCurrent(bool selected)
{
    if (m_currentRow >= 1 && m_currentRow <= static_cast<int>(m_rows.size()))
        m_rows[static_cast<std::size_t>(m_currentRow - 1)]->SetSelected(selected);
}

// Writes the current row's security to the global configuration, but only while the list is the
// recorded place of this side. With no current row the first row stands in; an empty row leaves
// the record as it is.
void DVSecurityTreeView::SyncCurrentSecurity()
{
    int place = 0;
    SecurityID_t recorded;
    g_GlobalConfig.GetCurSecurity(m_side, place, recorded);
    if (place != LIST_PLACE)
        return;
    DVSecurity* security = currentSecurity();
    if (m_currentRow == 0)
        security = m_rows[0]->Security();
    if (!security)
        return;
    const SecurityID_t id = security->GetSecurityID();
    if (id != recorded)
        g_GlobalConfig.SetCurSecurity(m_side, LIST_PLACE, id);
}

void DVSecurityTreeView::resizeEvent(QResizeEvent* event)
{
    const double h = RowHeight();
    const int rows = std::min(ViewConstants::MAX_LIST_ROWS, static_cast<int>(frameGeometry().height() / h));
    // Set before RefreshRows, which uses it to count the shown rows. Fractions are cut: a height
    // of 610 with rows of 20 gives 30, the header and 29 data rows.
    m_rowsPerPage = std::max(0, rows);
    if (event->oldSize().height() != event->size().height())
        RefreshRows();
    m_header->SetRect(QRectF(0, 0, width(), h));
    // One data row more than ShownRows can count gets a rectangle: with height 610 and rows of 20
    // the thirtieth starts at 600 and is cut by the lower edge.
    for (int i = 0; i < m_rowsPerPage; ++i)
        m_rows[static_cast<std::size_t>(i)]->SetRect(QRectF(0, (i + 1) * h, width(), h));
}

void DVSecurityTreeView::paintEvent(QPaintEvent*)
{
    // Each row opens its own painter on this widget, which Qt permits only inside paintEvent and
    // one at a time, so no other painter may be open here.
    m_header->Paint();
    m_cellTips = m_header->Tips();
    for (int i = 0; i < m_rowsPerPage; ++i) {
        m_rows[static_cast<std::size_t>(i)]->Paint();
        m_cellTips.Append(m_rows[static_cast<std::size_t>(i)]->Tips());
    }
    if (PaintRecord::Enabled()) {
        std::vector<DVSecurityLine*> painted;
        for (int i = 0; i < m_rowsPerPage; ++i)
            painted.push_back(m_rows[static_cast<std::size_t>(i)].get());
        PaintRecord::Write("quotelist", paintedList(*this, *m_header, painted));
    }
}

void DVSecurityTreeView::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible() || entriesEmpty()) {
        event->ignore();
        SyncCurrentSecurity();
        return;
    }
    const int n = ShownRows();
    switch (event->key()) {
    case Qt::Key_Escape:
        if (m_currentRow != 0) {
            selectCurrent(false);
            m_currentRow = 0;
            update();
        }
        SetSecurity(nullptr);
        break;
    case Qt::Key_Up:
        // Up from the first row or from none goes to the last shown row, and Down from the last
        // goes to the first; the arrows do not turn the page.
        if (m_currentRow >= 2) {
            selectCurrent(false);
            --m_currentRow;
            selectCurrent(true);
        } else {
            selectCurrent(false);
            m_currentRow = n;
            if (n >= 1)
                selectCurrent(true);
        }
        SetSecurity(currentSecurity());
        update();
        break;
    case Qt::Key_Down:
        selectCurrent(false);
        // With no row shown (a widget lower than two rows) there is none to go to.
        m_currentRow = m_currentRow < n ? m_currentRow + 1 : (n >= 1 ? 1 : 0);
        selectCurrent(true);
        SetSecurity(currentSecurity());
        update();
        break;
    case Qt::Key_PageUp:
        PageUp();
        break;
    case Qt::Key_PageDown:
        PageDown();
        break;
    default:
        event->ignore();
        break;
    }
    SyncCurrentSecurity();
}

void DVSecurityTreeView::keyReleaseEvent(QKeyEvent* event)
{
    // Enter acts on release; its press falls to the default branch of keyPressEvent and is ignored
    // there.
    if (!isVisible() || entriesEmpty() || (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    DVSecurity* security = currentSecurity();
    SetSecurity(security);
    if (!security) {
        ELLOG_ERROR("In block tree view, enter key select NULL stock!");
        return;
    }
    emit SecuritySelected_SIGNAL(security->GetSecurityID());
}

void DVSecurityTreeView::wheelEvent(QWheelEvent* event)
{
    // One wheel notch is 120 units: 240 turns two pages up, -120 one page down, and less than a
    // notch turns none.
    const int steps = event->angleDelta().y() / 120;
    if (steps > 0) {
        for (int i = 0; i < steps; ++i)
            PageUp();
    } else {
        for (int i = 0; i < -steps; ++i)
            PageDown();
    }
    SyncCurrentSecurity();
}

int DVSecurityTreeView::rowAt(double y) const
{
    const double h = RowHeight();
    if (h <= 0 || y < 0)
        return 0;
    // Rows count from the header as 0: with a height of 20, y 45 gives row 2. A row beyond the
    // maximum also gives 0, which takeRowPress refuses.
    const int row = static_cast<int>(y / h);
    return row <= ViewConstants::MAX_LIST_ROWS ? row : 0;
}

bool DVSecurityTreeView::takeRowPress(QMouseEvent* event)
{
    // Only the shown rows take a press: below them there is nothing to
    // choose, and the rows end at the hundredth.
    const int row = rowAt(event->localPos().y());
    if (row < 1 || row > ShownRows()) {
        event->ignore();
        return false;
    }
    selectCurrent(false);
    m_currentRow = row;
    selectCurrent(true);
    return true;
}

void DVSecurityTreeView::mousePressEvent(QMouseEvent* event)
{
    if (m_header->MousePress(event))
        return;
    if (!takeRowPress(event))
        return;
    SetSecurity(currentSecurity());
    SyncCurrentSecurity();
    if (event->button() == Qt::RightButton && currentSecurity())
        showMenu();
    update();
}

// The caller must make sure that there is a current security, as mousePressEvent does.
void DVSecurityTreeView::showMenu()
{
    DVSecurity* security = currentSecurity();
    m_menu->clear();
    m_menu->addAction(m_tspAction);
    m_menu->addAction(m_kAction);
    m_menu->addAction(m_tdpAction);
    m_menu->addSeparator();
    m_menu->addAction(m_f10Action);
    if (!security->IsFuturesKind())
        m_menu->addAction(m_googleAction);
    m_menu->addSeparator();
    m_menu->addAction(m_addSelfDefAction);
    m_menu->addAction(m_delSelfDefAction);
    bool member = false;
    if (DVSelfDefBlockHolder* holder = g_GlobalConfig.GetSelfDefBlockHolder()) {
        const SecurityID_t id = security->GetSecurityID();
        const std::wstring& name = AppPathConstants::SelfDefBlockName;
        member = holder->Contains(0, name, id) || holder->Contains(1, name, id);
    }
    m_addSelfDefAction->setEnabled(!member);
    m_delSelfDefAction->setEnabled(member);
    // Not exec: the menu runs in the window's own event loop.
    m_menu->popup(QCursor::pos());
}

void DVSecurityTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt sends a double click in place of the second press, so the header is offered it here to
    // take part in fast clicking.
    if (m_header->MousePress(event))
        return;
    if (!takeRowPress(event))
        return;
    DVSecurity* security = currentSecurity();
    SetSecurity(security);
    if (security)
        emit SecuritySelected_SIGNAL(security->GetSecurityID());
    update();
}

void DVSecurityTreeView::PageUp()
{
    if (entriesEmpty())
        return;
    const int b = m_rowsPerPage - 1;
    int offset;
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        offset = m_offset;
    }
    // With 29 data rows and offset 10 this window holds only 10 rows above the page, so 19 more
    // are asked for and the page starts at 0. From offset 58 it just moves to 29.
    if (offset < b) {
        emit PageMinus_SIGNAL(static_cast<uint>(b - offset));
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_offset = 0;
    } else {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_offset -= b;
    }
    RefreshRows();
}

void DVSecurityTreeView::PageDown()
{
    if (entriesEmpty() || !parentWidget())
        return;
    const int b = m_rowsPerPage - 1;
    std::unique_lock<std::mutex> lock(m_listMutex);
    const int count = static_cast<int>(m_entries.size());
    // With 100 entries and 29 data rows the offset goes 0, 29, 58, 87, each move being signalled.
    // At 87 the page reaches past the entries, so after the signal the offset returns to 0.
    if (m_offset + b < count) {
        m_offset += b;
        const int offset = m_offset;
        // Unlocked for the signal, because a slot that calls SetSecurities takes the same mutex
        // and would hang. The entries may differ afterwards, hence the fresh size below.
        lock.unlock();
        emit PagePlus_SIGNAL(static_cast<uint>(offset));
        lock.lock();
        if (offset + b >= static_cast<int>(m_entries.size()))
            m_offset = 0;
    } else {
        // Fewer entries than one request holds are taken as the end of the list, so the page
        // stays.
        if (count < m_rowsPerRequest)
            return;
        const int offset = m_offset;
        lock.unlock();
        emit PagePlus_SIGNAL(static_cast<uint>(offset));
        lock.lock();
        m_offset = 0;
    }
    lock.unlock();
    RefreshRows();
}
