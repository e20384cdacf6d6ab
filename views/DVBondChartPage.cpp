/*
 * Draws the bonds of a block as points, with time to maturity across and yield upwards, and opens
 * an info window for the bond a user picks. SetBlockList swaps in the list under a mutex, and
 * painting, picking, searching and export each work on a copy from CopyList. Bonds are looked up
 * in the pool afresh from their ids each time. Painting also leaves two results for later: the
 * point rectangles that a double click searches and the largest yield that sets the next scale.
 */
#include "DVBondChartPage.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "BondDialogs.h"
#include "BondInterestFile.h"
#include "BondPageConstants.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "DVBond.h"
#include "DVBondFilterMeta.h"
#include "DVBondInfoPage.h"
#include "DVSecurityPool.h"
#include "ELThread.h"
#include "GUIFunction.h"
#include "Logger.h"
#include "PaintRecord.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "QuoteRecords.h"
#include "StockPayloadPools.h"
#include "ViewInfoBox.h"

namespace {

constexpr std::string_view LogTag = "DVBondChartPage";
using namespace BondPageConstants;

// The block the page asks for until the top page chooses one.
constexpr int FIRST_BLOCK_KIND = 0xFF08;
constexpr int EVERY_BOND_FILTER = 3;

} // namespace

DVBondChartPage::DVBondChartPage(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent)
    : DVDynPage(parent),
      m_tickLength(TICK_LENGTH),
      m_leftMargin(LEFT_MARGIN),
      m_bottomMargin(BOTTOM_MARGIN),
      m_axisPenWidth(AXIS_PEN_WIDTH),
      m_yieldCap(YIELD_CAP),
      m_axisColour(AxisColour()),
      m_termMarks{{10, tr("6month")}, {20, tr("1year")},  {30, tr("3year")},
                  {40, tr("5year")},  {50, tr("7year")},  {60, tr("10year")},
                  {70, tr("15year")}, {80, tr("20year")}, {90, tr("30year")}},
      m_mainLoop(mainLoop),
      m_pointDiameter(POINT_DIAMETER),
      m_pool(pool),
      m_infoPage(new DVBondInfoPage(this)),
      m_filter(BondFilterByIndex(EVERY_BOND_FILTER))
{
    static_assert(TERM_MARK_COUNT == 10, "nine marks");
    // Only stored here; the first request goes out with showEvent.
    m_blockPar.blockKind = FIRST_BLOCK_KIND;
    m_crossHair.penWidth = CROSS_HAIR_PEN_WIDTH;
    m_crossHair.colour = CrossHairColour();
    // Key events go to the widget with the focus, so without this a click on the chart would not
    // make Escape reach keyPressEvent.
    setFocusPolicy(Qt::ClickFocus);
    // As a tool window the info page floats on its own although it is a child, and Qt still
    // deletes it with this page.
    m_infoPage->setWindowFlags(Qt::Tool);
    m_infoPage->hide();
    connect(m_infoPage, &DVBondInfoPage::RTChart_SIGNAL, this, &DVBondChartPage::RTChart_SLOT);
}

DVBondChartPage::~DVBondChartPage()
{
    ELLOG_DEBUG("DVBondChartPage destructed!");
}

void DVBondChartPage::post(int code)
{
    if (m_mainLoop)
        m_mainLoop->PostMessage(code, 0, nullptr);
}

// The kind is stored before the loop is checked, so it is kept even when nothing can be posted,
// and showEvent sends it again.
void DVBondChartPage::SetBlockKind(int kind)
{
    m_blockPar.blockKind = kind;
    if (!m_mainLoop)
        return;
    BlockPar* par = BlockParPool().Acquire();
    *par = m_blockPar;
    m_mainLoop->PostMessage(BLOCK_SETPAR, 0, par);
}

void DVBondChartPage::SetBlockList(const std::list<SecurityID_t>& ids)
{
    // The copy is made before the lock is taken. The guard is destroyed first, so the old list,
    // now in copy, is freed after the unlock and the mutex is held for the swap alone.
    std::list<SecurityID_t> copy(ids);
    std::lock_guard<TimedMutex> guard(m_listMutex);
    m_bondList.swap(copy);
}

void DVBondChartPage::SetYieldSide(int side)
{
    if (side == m_yieldSide)
        return;
    m_yieldSide = side;
    update();
}

// With a null filter DrawBonds accepts each bond and uses the plain point colour.
void DVBondChartPage::SetFilter(int selector)
{
    m_filter = BondFilterByIndex(selector);
    update();
}

void DVBondChartPage::SetDialogs(BondDialogs* dialogs)
{
    m_dialogs = dialogs;
    m_infoPage->SetDialogs(dialogs);
}

void DVBondChartPage::RTChart_SLOT(SecurityID_s id) { emit RTChart_SIGNAL(id); }

// Waits at most LIST_LOCK_MS, so a stuck holder of the mutex cannot freeze the caller for good. On
// false, out is unchanged and the caller gives up its work. Callers use the copy without holding
// the lock.
bool DVBondChartPage::CopyList(std::list<SecurityID_t>& out)
{
    std::unique_lock<TimedMutex> guard(m_listMutex, std::defer_lock);
    if (!guard.try_lock_for(std::chrono::milliseconds(LIST_LOCK_MS))) {
        ELLOG_ERROR("DeadLock!");
        return false;
    }
    out = m_bondList;
    return true;
}

// Null when there is no pool, when the pool returns null for the id, or when the security is not a
// DVBond; callers must check.
DVBond* DVBondChartPage::BondOf(const SecurityID_t& id)
{
    return m_pool ? dynamic_cast<DVBond*>(m_pool->GetSecurity(id)) : nullptr;
}

void DVBondChartPage::OpenBond(DVBond* bond)
{
    m_infoPage->SetBond(bond);
    // An info page that is already open only changes its bond and stays where the user moved it;
    // centring is for a hidden one.
    if (m_infoPage->isHidden()) {
        CenterWidget(this, m_infoPage, true);
        m_infoPage->show();
    }
}

// Uses the largest yield that the previous DrawBonds left, since the axes are drawn before the
// bonds are read.
void DVBondChartPage::ComputeScale() { m_scale.Compute(m_largestYield, height()); }

void DVBondChartPage::DrawAxes(QPainter& painter)
{
    const int w = width();
    const int base = height() - m_bottomMargin;
    painter.setPen(QPen(m_axisColour, m_axisPenWidth, Qt::SolidLine));
    painter.drawLine(QPointF(m_leftMargin, 0), QPointF(m_leftMargin, base));
    // Pixels between two grid marks. With a step of 0.5 and 100 pixels per unit this is 50, so
    // mark 3 is labelled 1.5 and lies 150 pixels above the base line.
    const double rowHeight = m_scale.step * m_scale.pixelsPerUnit;
    for (int r = 0; r < m_scale.gridCount; ++r) {
        const double y = base - r * rowHeight;
        painter.drawLine(QPointF(m_leftMargin, y), QPointF(m_leftMargin + m_tickLength, y));
        painter.drawText(QRectF(0, y - rowHeight / 2, m_leftMargin, rowHeight),
                         Qt::AlignRight | Qt::AlignHCenter | Qt::AlignVCenter,
                         StrToQStr(CommonFunction::DoubleToStr2(r * m_scale.step)));
    }
    painter.drawLine(QPointF(m_leftMargin, base), QPointF(w, base));
    for (const TermMark& mark : m_termMarks) {
        // The position is a percentage of the plot width right of the margin: with a margin of 50
        // and a width of 850, position 40 falls at x = 450 - 80 = 370. BondTermFraction must
        // follow the same spacing, or points and labels disagree.
        const double x = m_leftMargin + (w - m_leftMargin) * mark.position / 100;
        painter.drawLine(QPointF(x, base), QPointF(x, base - m_tickLength));
        painter.drawText(QRectF(x - 25, base, 50, m_bottomMargin), Qt::AlignTop | Qt::AlignHCenter, mark.label);
    }
}

void DVBondChartPage::DrawCrossHair(QPainter& painter)
{
    painter.setPen(QPen(m_crossHair.colour, m_crossHair.penWidth));
    const int base = height() - m_bottomMargin;
    painter.drawLine(QPointF(m_crossHair.x, 0), QPointF(m_crossHair.x, base));
    painter.drawLine(QPointF(m_leftMargin, m_crossHair.y), QPointF(width(), m_crossHair.y));
}

void DVBondChartPage::DrawBondPoint(QPainter& painter, const SecurityID_t& id, double fraction, double yield,
                                    const QColor& colour)
{
    const double x = m_leftMargin + (width() - m_leftMargin) * fraction;
    // A yield above the cap is drawn at the cap, so one extreme bond cannot leave the chart: with
    // a cap of 10, a yield of 12 sits at 10.
    const double y = (height() - m_bottomMargin) - std::min(yield, m_yieldCap) * m_scale.pixelsPerUnit;
    const double r = m_pointDiameter / 2;
    painter.setBrush(QBrush(colour, Qt::SolidPattern));
    painter.drawEllipse(QPointF(x, y), r, r);
    // Keyed by id, so a repaint replaces the bond's rectangle with its new place. It matches the
    // drawn circle, which makes the visible point the area to click.
    m_hitRects[id] = QRectF(x - r, y - r, m_pointDiameter, m_pointDiameter);
}

void DVBondChartPage::DrawBonds(QPainter& painter)
{
    m_largestYield = 0;
    std::list<SecurityID_t> ids;
    if (!CopyList(ids))
        return;
    QColor colour = PointColour();
    QString drawn;
    int points = 0;
    for (const SecurityID_t& id : ids) {
        DVBond* bond = BondOf(id);
        if (!bond)
            continue;
        if (m_filter) {
            // The filter judges the bond it was last given, so this must come before Accept and
            // Colour.
            m_filter->SetSecurity(bond);
            if (!m_filter->Accept())
                continue;
            colour = m_filter->Colour();
        }
        const double yield = m_yieldSide == 1 ? bond->GetBuyIR() : bond->GetSellIR();
        // A yield that is not a number has no place on the chart.
        if (!std::isfinite(yield))
            continue;
        // Capped like the points, so the scale need not reach beyond the cap. The start value 0
        // means that negative yields never count.
        if (m_largestYield < yield)
            m_largestYield = std::min(yield, m_yieldCap);
        // A negative yield would fall below the base line and gets no point; a yield of 0 is drawn
        // on the line.
        if (yield < 0)
            continue;
        DrawBondPoint(painter, id, BondTermFraction(bond->GetDaysToMaturity()), yield, colour);
        if (PaintRecord::Enabled()) {
            drawn += QStringLiteral("point %1 %2 %3\n").arg(id.market).arg(QString::fromStdString(id.code)).arg(yield);
            ++points;
        }
    }
    if (PaintRecord::Enabled())
        PaintRecord::Write("bondchart", QStringLiteral("points %1\n").arg(points) + drawn);
    // The filter is shared and outlives this paint; the pool may drop a bond
    // before the next one, so the filter keeps none.
    if (m_filter)
        m_filter->SetSecurity(nullptr);
}

void DVBondChartPage::paintEvent(QPaintEvent* event)
{
    // Each step below has its own scope, because a widget takes only one active painter at a time
    // and the previous one must end first. It also gives each step fresh pens and brushes. Bonds
    // come last and so cover the cross hair.
    ComputeScale();
    {
        QPainter painter(this);
        DrawAxes(painter);
    }
    if (m_crossHair.shown && m_crossHair.mode == WhitePos_s::MODE_MOUSE) {
        QPainter painter(this);
        DrawCrossHair(painter);
    }
    {
        QPainter painter(this);
        DrawBonds(painter);
    }
    DVDynPage::paintEvent(event);
}

void DVBondChartPage::showEvent(QShowEvent* event)
{
    ELLOG_DEBUG("DVBondChartPage show event");
    // Sends the block again before BLOCK_RUN, so that the block is named ahead of the order to
    // run.
    SetBlockKind(m_blockPar.blockKind);
    post(BLOCK_RUN);
    DVDynPage::showEvent(event);
}

void DVBondChartPage::hideEvent(QHideEvent* event)
{
    ELLOG_DEBUG("DVBondChartPage hide event");
    post(BLOCK_PAUSE);
    DVDynPage::hideEvent(event);
}

void DVBondChartPage::CrossHairOff()
{
    m_crossHair.shown = false;
    m_crossHair.mode = WhitePos_s::MODE_MOUSE;
    m_crossHair.barIndex = 0;
    m_crossHair.x = 0;
    m_crossHair.y = 0;
    // Without tracking, Qt sends move events only while a button is held, so a chart without a
    // cross hair is spared the rest.
    setMouseTracking(false);
    update();
}

// Tries one meaning after another: close an open info page, open the bond under the pointer,
// switch the cross hair off, switch it on at the pointer.
void DVBondChartPage::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (m_infoPage->isVisible()) {
        m_infoPage->hide();
        return;
    }
    const QPointF p = event->localPos();
    for (const auto& [id, rect] : m_hitRects) {
        if (!rect.contains(p))
            continue;
        std::list<SecurityID_t> ids;
        // The rectangles date from the last paint, and the list may have changed since. A bond no
        // longer listed or no longer in the pool is not opened, and the click then counts for the
        // cross hair.
        if (CopyList(ids) && std::find(ids.begin(), ids.end(), id) != ids.end()) {
            if (DVBond* bond = BondOf(id)) {
                m_selected = id;
                OpenBond(bond);
                return;
            }
        }
        break;
    }
    if (m_crossHair.shown) {
        CrossHairOff();
        return;
    }
    m_crossHair.shown = true;
    m_crossHair.mode = WhitePos_s::MODE_MOUSE;
    m_crossHair.x = event->pos().x();
    m_crossHair.y = event->pos().y();
    setMouseTracking(true);
    update();
}

void DVBondChartPage::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_crossHair.shown) {
        DVDynPage::mouseMoveEvent(event);
        return;
    }
    m_crossHair.mode = WhitePos_s::MODE_MOUSE;
    const QPoint p = event->pos();
    // Each coordinate is checked on its own, so with the pointer below the base line the vertical
    // line still follows while the horizontal one stays at its last place in the plot.
    if (p.x() > m_leftMargin)
        m_crossHair.x = p.x();
    if (p.y() < height() - m_bottomMargin)
        m_crossHair.y = p.y();
    update();
}

void DVBondChartPage::keyPressEvent(QKeyEvent* event)
{
    if (!isVisible() || event->key() != Qt::Key_Escape) {
        event->ignore();
        return;
    }
    // Escape stays here: the top page must not leave the bond page for it.
    event->accept();
    // One press closes one thing, the info page before the cross hair.
    if (m_infoPage->isVisible())
        m_infoPage->hide();
    else if (m_crossHair.shown)
        CrossHairOff();
}

// The info page is closed even if the user then cancels the question. The list is copied after the
// answer, so the search runs on the list as it is then. Only the code is compared, and the first
// match wins whatever its market.
void DVBondChartPage::FindBond()
{
    if (m_infoPage->isVisible())
        m_infoPage->hide();
    if (!m_dialogs)
        return;
    std::string code;
    if (!m_dialogs->AskCode(this, code))
        return;
    std::list<SecurityID_t> ids;
    if (!CopyList(ids))
        return;
    const auto it = std::find_if(ids.begin(), ids.end(), [&](const SecurityID_t& id) { return id.code == code; });
    DVBond* bond = it == ids.end() ? nullptr : BondOf(*it);
    if (!bond) {
        ViewInfoBox::Show(this, tr("Info"), tr("Bond not found!"));
        return;
    }
    OpenBond(bond);
}

// Exports the whole block list, without the chart's filter, and skips ids that have no bond in the
// pool. False means that the list could not be locked in time or the file was not written; only
// the second case leaves the path in the log.
bool DVBondChartPage::PrintBondInterest(const std::wstring& path)
{
    std::list<SecurityID_t> ids;
    if (!CopyList(ids))
        return false;
    std::vector<BondInterestLine> lines;
    for (const SecurityID_t& id : ids) {
        DVBond* bond = BondOf(id);
        if (!bond)
            continue;
        BondInterestLine line;
        line.market = bond->GetMarket();
        line.name = bond->GetName();
        line.code = bond->GetCode();
        BondInfo_t info;
        bond->GetBondInfo(info);
        line.maturityDate = info.maturityDate;
        line.daysToMaturity = bond->GetDaysToMaturity();
        RTData_t quote;
        bond->GetRTData(quote);
        line.buyPrice = quote.bidPrice;
        line.sellPrice = quote.askPrice;
        line.buyIR = bond->GetBuyIR();
        line.sellIR = bond->GetSellIR();
        lines.push_back(std::move(line));
    }
    // Without a pool BondOf finds nothing, so the 0 then goes with an empty set of lines.
    const int irType = m_pool ? m_pool->GetBondIRType() : 0;
    std::string error;
    if (!WriteBondInterestFile(CodePage::WideToUTF8(path), BondInterestText(std::move(lines), irType), error)) {
        ELLOG_ERROR("Bond interest file " << CodePage::WideToUTF8(path) << " not written: " << error);
        return false;
    }
    return true;
}
