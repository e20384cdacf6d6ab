/*
 * Draws one security's price and volume by trading minute, with optional plugin overlays, and lets
 * the mouse edit either curve in the editing modes. Each paint of a security reloads m_points and
 * computes m_scale, draws grid, title and lines from them, and then lets the overlays paint. The
 * mouse handlers rely on what the last paint left: the stored areas decide which overlay entries
 * the menu gets, and the scale turns a pixel into a price or volume. m_securityMutex is held
 * during painting, menu building and editing, so the helpers called there must not lock it.
 */
#include "DVTSPAQuantity.h"

#include "DrawerLookup.h"

#include <cmath>

#include <QAction>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "DVDrawerConfig.h"
#include "DVSecurity.h"
#include "DVTradeTimeHolder.h"
#include "DVWPluginHolder.h"
#include "DrawerInterfaces.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "QuoteViewStyles.h"

using TSPChart::Layout;
using TSPChart::NO_PRICE;

namespace {

constexpr int LABEL_HEIGHT = 12;
constexpr int QUANTITY_LABEL_CHAR_WIDTH = 10;
constexpr int TITLE_HEIGHT = 20;

QString text(const std::string& s)
{
    return StrToQStr(s);
}

// A line through the points' values where a value at or below NO_PRICE
// stands for "none": the last value seen (from `start`) bridges the gap.
template <typename Value>
void drawBridgedLine(QPainter& painter, const std::vector<TSPData_t>& points, const Layout& layout,
                     const TSPChart::Scale& scale, Value value)
{
    // Until a value has been seen the line runs at the scale's centre. With centre 9 and the
    // values none, 10, none, 12 the segments are 9 to 10, 10 to 10 and 10 to 12.
    double last = scale.centre;
    // Written as i + 1 < size() because size() - 1 would wrap round for an empty vector. Points
    // beyond the session's minutes are not drawn.
    for (std::size_t i = 0; i + 1 < points.size() && static_cast<int>(i) < layout.Minutes(); ++i) {
        const double a = value(points[i]);
        const double b = value(points[i + 1]);
        const bool hasA = a > NO_PRICE;
        const bool hasB = b > NO_PRICE;
        const double y1 = hasA ? a : last;
        const double y2 = hasB ? b : (hasA ? a : last);
        if (hasB)
            last = b;
        painter.drawLine(QPointF(layout.X(static_cast<int>(i)), scale.PriceY(y1)),
                         QPointF(layout.X(static_cast<int>(i) + 1), scale.PriceY(y2)));
    }
}

// Tells whether an average is close enough to its price to be drawn: at price 10 it must lie
// between 1 and 15. DrawLines uses it only when the security is not futures.
bool averageDrawable(const TSPData_t& p)
{
    return 0.1 * p.price <= p.average && p.average <= 1.5 * p.price;
}

} // namespace

DVTSPAQuantity::DVTSPAQuantity(QWidget* parent) : DVSWidget_RM(parent)
{
    InitChart();
}

DVTSPAQuantity::DVTSPAQuantity(DVSecurity* security, QWidget* parent) : DVSWidget_RM(parent)
{
    InitChart();
    // Comes after InitChart so that the actions exist first. Inside a constructor the call reaches
    // this class's SetSecurity, even when a derived object is being built.
    SetSecurity(security);
}

DVTSPAQuantity::~DVTSPAQuantity() = default;

// Creates two pairs of actions with the same texts, one for the price overlay and one for the
// volume overlay. They stay separate because each pair has its own slots and BuildMenu adds at
// most one pair at a time.
void DVTSPAQuantity::InitChart()
{
    m_selDrawerAction = new QAction(tr("SelDrawer"), this);
    m_showDrawerAction = new QAction(tr("DrawerShow"), this);
    m_selVolDrawerAction = new QAction(tr("SelDrawer"), this);
    m_showVolDrawerAction = new QAction(tr("DrawerShow"), this);
    for (QAction* show : {m_showDrawerAction, m_showVolDrawerAction}) {
        show->setCheckable(true);
        show->setChecked(true);
    }
    connect(m_selDrawerAction, &QAction::triggered, this, &DVTSPAQuantity::Drawer_Sel_SLOT);
    connect(m_showDrawerAction, &QAction::triggered, this, &DVTSPAQuantity::Drawer_Show_SLOT);
    connect(m_selVolDrawerAction, &QAction::triggered, this, &DVTSPAQuantity::Drawer_Sel_Vol_SLOT);
    connect(m_showVolDrawerAction, &QAction::triggered, this, &DVTSPAQuantity::Drawer_Show_Vol_SLOT);
}

// Looks the overlay up by key on each call instead of keeping a pointer. It returns null unless
// the object offers both interfaces, which lets callers use the result of either cast without
// testing it again.
QObject* DVTSPAQuantity::PriceDrawer() const
{
    const DVWPluginHolder* host = g_GlobalConfig.GetPluginHolder();
    QObject* root = host ? host->GetDrawer(m_priceKey) : nullptr;
    return root && qobject_cast<IGenDrawer*>(root) && qobject_cast<ITSPDrawer*>(root) ? root : nullptr;
}

// Works like PriceDrawer but demands ITSPVolDrawer, so a price overlay under the volume key is
// treated as no overlay.
QObject* DVTSPAQuantity::VolumeDrawer() const
{
    const DVWPluginHolder* host = g_GlobalConfig.GetPluginHolder();
    QObject* root = host ? host->GetDrawer(m_volumeKey) : nullptr;
    return root && qobject_cast<IGenDrawer*>(root) && qobject_cast<ITSPVolDrawer*>(root) ? root : nullptr;
}

// Converts m_points into the structure the overlays take, so ComputeScale must have loaded the
// points first. Note the two pairings whose names differ: firstValue is taken from unused32 and
// lastValue from bidPrice.
std::vector<TSPDrawerPoint> DVTSPAQuantity::DrawerPoints() const
{
    std::vector<TSPDrawerPoint> out;
    out.reserve(m_points.size());
    for (const TSPData_t& p : m_points) {
        TSPDrawerPoint d{};
        d.price = p.price;
        d.average = p.average;
        d.volume = p.volume;
        d.totalVolume = p.totalVolume;
        d.openInterest = p.openInterest;
        d.firstValue = p.unused32;
        d.lastValue = p.bidPrice;
        out.push_back(d);
    }
    return out;
}

// Takes over the stored overlay keys and visibility for one market kind. Without a configuration
// the present ones stay in force, and the repaint is requested either way.
void DVTSPAQuantity::LoadDrawerSel(int marketKind)
{
    if (DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig()) {
        m_priceKey = config->GetTSPDrawer(marketKind);
        m_volumeKey = config->GetTSPVolDrawer(marketKind);
        m_priceShown = config->IsTSPDrawerShown(marketKind);
        m_volumeShown = config->IsTSPVolDrawerShown(marketKind);
    }
    update();
}

// The leading :: is needed: the member's name hides the free function, and without it the call
// would look for a matching member. The member pointer selects which tree of overlays is offered.
bool DVTSPAQuantity::SelectDrawer(DrawerKey& chosen, bool volume)
{
    return ::SelectDrawer(this, volume ? &DVWPluginHolder::TSPVolDrawerTree : &DVWPluginHolder::TSPDrawerTree,
                          "DVTSPAQuantity", chosen);
}

void DVTSPAQuantity::Drawer_Sel_SLOT()
{
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (!m_security || !config)
        return;
    DrawerKey chosen;
    if (SelectDrawer(chosen, false))
        m_priceKey = chosen;
    // Runs even when nothing was chosen; the unchanged key is then written again under the present
    // market kind.
    config->SetTSPDrawer(m_priceKey, MarketKind());
}

void DVTSPAQuantity::Drawer_Show_SLOT()
{
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (!m_security || !config)
        return;
    // Qt flips a checkable action before it emits triggered, so isChecked() already gives the new
    // state here.
    m_priceShown = m_showDrawerAction->isChecked();
    config->SetTSPDrawerShown(m_priceShown, MarketKind());
}

void DVTSPAQuantity::Drawer_Sel_Vol_SLOT()
{
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (!m_security || !config)
        return;
    DrawerKey chosen;
    if (SelectDrawer(chosen, true))
        m_volumeKey = chosen;
    config->SetTSPVolDrawer(m_volumeKey, MarketKind());
}

void DVTSPAQuantity::Drawer_Show_Vol_SLOT()
{
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    if (!m_security || !config)
        return;
    // The volume overlay has its own flag and its own configuration entry, so hiding it leaves the
    // price overlay as it was.
    m_volumeShown = m_showVolDrawerAction->isChecked();
    config->SetTSPVolDrawerShown(m_volumeShown, MarketKind());
}

void DVTSPAQuantity::SetSecurity(DVSecurity* security)
{
    // The base locks the mutex and releases it on return, so the lock must not be held by whoever
    // calls this.
    DVSWidget_RM::SetSecurity(security);
    if (!security)
        return;
    PaneTitle title;
    title.text = WStrToQStr(security->GetName());
    title.colour = ViewConstants::NeutralColour();
    title.font = ViewConstants::TSPTitleFont();
    // Replaces the whole list, so the previous security's name does not remain beside the new one.
    m_titles = {title};
    update();
}

// Only kinds 0, 2 and 4 for the shown security cause a repaint. No data is taken over here,
// because paintEvent loads it again.
void DVTSPAQuantity::Notify(const SecurityID_t& id, int kind)
{
    if (m_security && (kind == 0 || kind == 2 || kind == 4) && m_security->GetSecurityID() == id)
        update();
}

void DVTSPAQuantity::SetMode(int mode)
{
    m_mode = mode;
    // The editing modes follow the mouse without a button held.
    setMouseTracking(mode != MODE_LIVE);
    update();
}

// Stores a copy without asking for a repaint; the list takes effect with the next paint.
void DVTSPAQuantity::SetPointList1(const std::list<double>& prices)
{
    m_prices = prices;
}

void DVTSPAQuantity::SetPointList2(const std::list<unsigned>& volumes)
{
    m_volumes = volumes;
}

void DVTSPAQuantity::ClearPointLists()
{
    m_prices.clear();
    m_volumes.clear();
}

// Date 0 selects the live data in ComputeScale; any other value makes it ask for that day's
// history. No repaint is requested here.
void DVTSPAQuantity::SetHistoryDate(int date)
{
    m_historyDate = date;
}

// Dereferences m_security, so callers must have checked it for null.
bool DVTSPAQuantity::IsFutures() const
{
    return m_security->GetKind() >= 21;
}

// Returns 0 when there is no holder or no session table. mouseMoveEvent takes 0 as having no time
// axis and ignores the event.
int DVTSPAQuantity::Minutes() const
{
    const DVTradeTimeHolder* holder = g_GlobalConfig.GetTradeTimeHolder();
    const TradeTimeTable* sessions = holder ? holder->GetSessions(m_security) : nullptr;
    return sessions ? sessions->TotalMinutes() : 0;
}

// Loads the points and the reference price, asks the visible overlays how much room they need, and
// fits the scale to all of it. The overlays must be calculated before ComputeLiveScale, since
// their ranges are part of its input. Needs a security, and the mutex held by paintEvent.
void DVTSPAQuantity::ComputeScale(int minutes)
{
    double reference = 0;
    if (m_historyDate == 0) {
        RTData_t record;
        m_security->GetRTData(record);
        m_security->GetTSPData(m_points);
        // The futures' previous settlement sits where the quote list reads it.
        reference = IsFutures() ? record.block.futures.refPrice2 : record.block.stock.prevClose;
    } else if (!m_security->GetHistoryTSPList(m_historyDate, reference, m_points)) {
        // A failed history request may have left something in the outputs, so both are reset and
        // nothing of it is drawn.
        m_points.clear();
        reference = 0;
    }
    TSPChart::LiveInput in;
    in.points = &m_points;
    in.reference = reference;
    in.futures = IsFutures();
    in.priceDecimals = m_security->GetPriceDecimals();
    // Without an axis the overlays have no slots to compute for.
    QObject* priceDrawer = m_priceShown && minutes > 0 ? PriceDrawer() : nullptr;
    QObject* volumeDrawer = m_volumeShown && minutes > 0 ? VolumeDrawer() : nullptr;
    if (priceDrawer || volumeDrawer) {
        // Both overlays get a pointer to this one local vector, which is valid only until the end
        // of this block.
        const std::vector<TSPDrawerPoint> points = DrawerPoints();
        if (priceDrawer) {
            qobject_cast<IGenDrawer*>(priceDrawer)->SetWidget(this);
            auto* drawer = qobject_cast<ITSPDrawer*>(priceDrawer);
            drawer->Calculate(&points, minutes, reference, in.priceDecimals);
            // Both limits start at the reference, so an overlay that writes neither adds no range
            // beyond that price.
            double low = reference;
            double high = reference;
            drawer->GetRange(&low, &high);
            in.overlays.price = std::make_pair(low, high);
        }
        if (volumeDrawer) {
            qobject_cast<IGenDrawer*>(volumeDrawer)->SetWidget(this);
            auto* drawer = qobject_cast<ITSPVolDrawer*>(volumeDrawer);
            drawer->Calculate(&points, minutes, in.priceDecimals);
            // Starts at 0, so an overlay that reports nothing hands on a volume maximum of 0.
            double high = 0;
            drawer->GetRange(&high);
            in.overlays.volume = high;
        }
    }
    m_scale = TSPChart::ComputeLiveScale(in, height());
}

// The counterpart of ComputeScale for the editing modes. It loads the live points, since DrawLines
// still shows them for a curve that has no edited values, and passes both edited lists along so
// the scale can take them into account.
void DVTSPAQuantity::ComputeEditScale()
{
    RTData_t record;
    m_security->GetRTData(record);
    m_security->GetTSPData(m_points);
    TSPChart::EditInput in;
    in.points = &m_points;
    in.prices = &m_prices;
    in.volumes = &m_volumes;
    in.mode = m_mode;
    in.previousClose = record.block.stock.prevClose;
    m_scale = TSPChart::ComputeEditScale(in, height());
}

// The order matters: the scale comes first because grid labels, lines and overlays all read
// m_scale. Without a security it returns before drawing anything.
void DVTSPAQuantity::paintEvent(QPaintEvent*)
{
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    const DVTradeTimeHolder* holder = g_GlobalConfig.GetTradeTimeHolder();
    const TradeTimeTable* sessions = holder ? holder->GetSessions(m_security) : nullptr;
    const int minutes = sessions ? sessions->TotalMinutes() : 0;
    if (m_mode == MODE_LIVE)
        ComputeScale(minutes);
    else
        ComputeEditScale();
    const Layout layout(width(), height(), minutes);
    // DrawGrid fills the labels only when the layout can draw, so clearing them here keeps those
    // of an earlier paint from surviving.
    m_labels.clear();
    {
        QPainter painter(this);
        if (layout.CanDraw())
            DrawGrid(painter, layout, sessions);
        DrawTitle(painter);
        if (layout.CanDraw())
            DrawLines(painter, layout);
    }
    // The overlays paint with painters of their own, after ours has ended.
    if (minutes <= 0)
        return;
    const QRectF priceArea = layout.PriceArea();
    const QRectF volumeArea = layout.VolumeArea();
    if (m_priceShown) {
        // Looked up again rather than passed on from ComputeScale, which also runs only in live
        // mode.
        if (QObject* root = PriceDrawer())
            qobject_cast<ITSPDrawer*>(root)->Paint(&priceArea, m_scale.priceScale);
    }
    if (m_volumeShown) {
        if (QObject* root = VolumeDrawer())
            qobject_cast<ITSPVolDrawer*>(root)->Paint(&volumeArea, m_scale.volumeScale);
    }
}

// Draws the horizontal rows, then a vertical line at the start of each session segment, then the
// labels beside the rows. sessions must not be null, and m_scale must already be computed.
void DVTSPAQuantity::DrawGrid(QPainter& painter, const Layout& layout, const TradeTimeTable* sessions)
{
    const int w = layout.Width();
    const int h = layout.Height();
    QPen pen(ViewConstants::TSPGridColour(), 1, Qt::SolidLine);
    for (int k = 0; k < Layout::GridLineCount(); ++k) {
        pen.setWidth(Layout::GridLineWidth(k));
        painter.setPen(pen);
        const double y = layout.RowY(k);
        painter.drawLine(QPointF(TSPChart::LEFT_MARGIN, y), QPointF(w - TSPChart::RIGHT_MARGIN, y));
    }

    painter.setFont(ViewConstants::TSPLabelFont());
    pen.setWidth(1);
    // Counts the minutes of the segments already passed. Segments of 30, 30 and 60 minutes put
    // their lines at minutes 0, 30 and 60.
    int m = 0;
    for (const TradeTimeSegment& entry : sessions->Records()) {
        const double x = layout.X(m);
        pen.setStyle(entry.dotted ? Qt::DotLine : Qt::SolidLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, h - TSPChart::BOTTOM_MARGIN), QPointF(x, TSPChart::TOP_MARGIN));
        if (!entry.label.empty()) {
            const int length = static_cast<int>(entry.label.size());
            painter.setPen(ViewConstants::TSPTimeLabelColour());
            // Centres the label's box on the line: five characters give a box 50 wide that starts
            // 25 to the left of x.
            painter.drawText(QRectF(x - (QUANTITY_LABEL_CHAR_WIDTH * length) / 2, h - TSPChart::BOTTOM_MARGIN,
                                    QUANTITY_LABEL_CHAR_WIDTH * length, TSPChart::BOTTOM_MARGIN),
                             Qt::AlignTop | Qt::AlignHCenter, text(entry.label));
        }
        // Added after drawing, so that a segment's line stands at its beginning and not at its
        // end.
        m += static_cast<int>(entry.minutes);
    }

    m_labels = TSPChart::GridLabels(m_scale, m_security->GetPriceDecimals());
    for (std::size_t k = 0; k < m_labels.size(); ++k) {
        const TSPChart::GridLabel& label = m_labels[k];
        // Label k belongs to grid row k, so GridLabels has to return them in row order. Each box
        // reaches 6 above and 6 below its row.
        const double y = layout.RowY(static_cast<int>(k));
        painter.setPen(label.colour);
        painter.drawText(QRectF(0, y - LABEL_HEIGHT / 2, TSPChart::LEFT_MARGIN, LABEL_HEIGHT),
                         Qt::AlignVCenter | Qt::AlignRight, label.left);
        // A null string means there is no text for the right side; an empty but non-null one would
        // still be drawn.
        if (!label.right.isNull())
            painter.drawText(QRectF(w - TSPChart::RIGHT_MARGIN, y - LABEL_HEIGHT / 2, TSPChart::RIGHT_MARGIN,
                                    LABEL_HEIGHT),
                             Qt::AlignVCenter | Qt::AlignLeft, label.right);
    }
}

void DVTSPAQuantity::DrawTitle(QPainter& painter)
{
    int x = TSPChart::LEFT_MARGIN;
    for (const PaneTitle& title : m_titles) {
        painter.setPen(title.colour);
        painter.setFont(title.font);
        // Measured with the painter's current font, so setFont has to come first. The width then
        // moves x on, placing the next text directly behind this one.
        const int width = painter.boundingRect(QRect(), Qt::TextSingleLine, title.text).width();
        painter.drawText(QRect(x, 0, width, TITLE_HEIGHT), Qt::AlignBottom | Qt::AlignLeft, title.text);
        x += width;
    }
    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    // The legend follows the stored setting for the market kind, while the overlay itself follows
    // m_priceShown.
    if (!config || !config->IsTSPDrawerShown(MarketKind()))
        return;
    QObject* root = PriceDrawer();
    const QList<LegendItem>* legend = root ? qobject_cast<ITSPDrawer*>(root)->Legend() : nullptr;
    if (!legend)
        return;
    // The copy keeps the items alive and unchanged for the loop, whatever happens to the overlay's
    // own list.
    const QList<LegendItem> items = *legend;
    painter.setFont(ViewConstants::TSPTitleFont());
    for (const LegendItem& item : items) {
        const int width = painter.boundingRect(QRect(), Qt::TextSingleLine, item.text).width();
        // Stops at the first item that does not fit, even if a later one would: in a widget 300
        // wide, an item of 60 at x 250 would end at 310, past 299. this-> is needed because the
        // local width hides the method.
        if (x + width > this->width() - 1)
            break;
        painter.setPen(item.colour);
        painter.drawText(QRect(x, 0, width, TITLE_HEIGHT), Qt::AlignBottom | Qt::AlignLeft, item.text);
        x += width;
    }
}

// Draws the average line, the price line and the volume bars, in that order, so later ones lie on
// top. Depending on the mode, price and volume come from the loaded points or from the edited
// lists.
void DVTSPAQuantity::DrawLines(QPainter& painter, const Layout& layout)
{
    // Kept for BuildMenu, which compares the click position with these two areas.
    m_priceArea = layout.PriceArea().toRect();
    m_volumeArea = layout.VolumeArea().toRect();
    const std::vector<TSPData_t> points(m_points.begin(), m_points.end());
    const int n = layout.Minutes();
    const int h = layout.Height();
    const bool futures = IsFutures();

    if (m_mode == MODE_LIVE && m_scale.volumeTotal != 0 && points.size() > 2) {
        painter.setPen(QPen(ViewConstants::VolumeColour(), 1, Qt::SolidLine));
        if (futures) {
            drawBridgedLine(painter, points, layout, m_scale, [](const TSPData_t& p) { return p.average; });
        } else {
            for (std::size_t i = 0; i + 1 < points.size() && static_cast<int>(i) < n; ++i) {
                // A segment is left out when either end fails the test, which leaves a gap instead
                // of a bridge. At price 10 with averages 9.9, 0 and 10.1, neither segment is
                // drawn.
                if (!averageDrawable(points[i]) || !averageDrawable(points[i + 1]))
                    continue;
                painter.drawLine(QPointF(layout.X(static_cast<int>(i)), m_scale.PriceY(points[i].average)),
                                 QPointF(layout.X(static_cast<int>(i) + 1), m_scale.PriceY(points[i + 1].average)));
            }
        }
    }

    painter.setPen(QPen(ViewConstants::NeutralColour(), 1, Qt::SolidLine));
    // The loaded prices are also used while volumes are edited, as long as no edited prices exist,
    // so the volume editor still has a price curve above it.
    if ((m_mode == MODE_LIVE || (m_mode == MODE_VOLUMES && m_prices.empty())) && points.size() > 2) {
        drawBridgedLine(painter, points, layout, m_scale, [](const TSPData_t& p) { return p.price; });
    } else if (!m_prices.empty()) {
        double previous = m_prices.front();
        int j = 0;
        for (double c : m_prices) {
            if (j >= 1) {
                if (c > NO_PRICE && previous < NO_PRICE)
                    painter.drawLine(QPointF(layout.X(j), m_scale.PriceY(m_scale.centre)),
                                     QPointF(layout.X(j + 1), m_scale.PriceY(c)));
                if (previous > NO_PRICE)
                    painter.drawLine(QPointF(layout.X(j), m_scale.PriceY(previous)),
                                     QPointF(layout.X(j + 1), m_scale.PriceY(c)));
            }
            if (c > NO_PRICE)
                previous = c;
            ++j;
        }
    }

    // Without a volume maximum there is no scale: no bars.
    if (!(m_scale.volumeScale > 0))
        return;
    painter.setPen(QPen(ViewConstants::VolumeColour(), 1, Qt::SolidLine));
    const double bottom = h - TSPChart::BOTTOM_MARGIN;
    auto bar = [&](int i, uint32_t volume) {
        const double x = layout.X(i);
        painter.drawLine(QPointF(x, m_scale.VolumeY(h, volume)), QPointF(x, bottom));
    };
    // Mirrors the choice for prices: while prices are edited and no volumes are, the loaded
    // volumes are shown. Otherwise the bars come from m_volumes, and an empty list gives none.
    if (m_mode == MODE_LIVE || (m_mode == MODE_PRICES && m_volumes.empty())) {
        for (std::size_t i = 0; i < points.size() && static_cast<int>(i) < n; ++i)
            if (points[i].volume != 0)
                bar(static_cast<int>(i), static_cast<uint32_t>(points[i].volume));
    } else {
        int i = 0;
        for (unsigned volume : m_volumes) {
            // Values beyond the session's minutes have no slot on the axis, so the loop ends
            // there.
            if (i >= n)
                break;
            if (volume != 0)
                bar(i, volume);
            ++i;
        }
    }
}

// Rebuilds the menu for the place that was clicked. Needs a security and the mutex held, because
// IsFutures and AddSelfDefActions read m_security.
void DVTSPAQuantity::BuildMenu(const QPoint& pos)
{
    // The actions belong to the widget, so clearing the menu only detaches them and they can be
    // added again. The separators belong to the menu and are deleted.
    m_menu->clear();
    m_tspAction->setEnabled(false);
    m_menu->addAction(m_tspAction);
    m_menu->addAction(m_kAction);
    m_menu->addAction(m_tdpAction);
    m_menu->addSeparator();
    m_menu->addAction(m_f10Action);
    if (!IsFutures())
        m_menu->addAction(m_googleAction);
    m_menu->addSeparator();
    AddSelfDefActions();
    m_menu->addSeparator();

    DVDrawerConfig* config = g_GlobalConfig.GetDrawerConfig();
    auto overlay = [&](QAction* select, QAction* show, bool shown, QObject* root) {
        m_menu->addAction(select);
        m_menu->addAction(show);
        // setChecked emits toggled but not triggered, so aligning the tick with the setting does
        // not run the slot and write the configuration.
        show->setChecked(shown);
        IGenDrawer* drawer = root ? qobject_cast<IGenDrawer*>(root) : nullptr;
        // The submenu remains the overlay's property, as addMenu does not take ownership of it.
        if (QMenu* menu = drawer ? drawer->Menu() : nullptr)
            m_menu->addMenu(menu);
    };
    // A click outside both areas, such as on the title or the time labels, adds no overlay
    // entries.
    if (m_priceArea.contains(pos))
        overlay(m_selDrawerAction, m_showDrawerAction, config ? config->IsTSPDrawerShown(MarketKind()) : m_priceShown,
                PriceDrawer());
    else if (m_volumeArea.contains(pos))
        overlay(m_selVolDrawerAction, m_showVolDrawerAction,
                config ? config->IsTSPVolDrawerShown(MarketKind()) : m_volumeShown, VolumeDrawer());
}

void DVTSPAQuantity::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::RightButton)
        return;
    {
        // The lock ends with this block, before the menu is shown, because slots such as
        // AddSelfDef_SLOT lock the same mutex.
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (!m_security)
            return;
        BuildMenu(event->pos());
    }
    // The window's own event loop runs the menu.
    m_menu->popup(QCursor::pos());
}

// In an editing mode, turns the mouse position into a minute and a value and enters it into the
// edited list. It converts with the scale of the last paint, so the value matches what the user
// sees. Ignored events go on to the parent widget.
void DVTSPAQuantity::mouseMoveEvent(QMouseEvent* event)
{
    if (m_mode == MODE_LIVE) {
        event->ignore();
        return;
    }
    std::lock_guard<std::mutex> lock(m_securityMutex);
    const int n = m_security ? Minutes() : 0;
    const double x = event->pos().x();
    const double y = event->pos().y();
    const int w = width();
    const int h = height();
    // The test on w keeps the divisor w - 110 below greater than zero.
    if (n <= 0 || x < TSPChart::LEFT_MARGIN || x > w - TSPChart::RIGHT_MARGIN || w <= 110) {
        event->ignore();
        return;
    }
    const Layout layout(w, h, n);
    // With a width of 710 and 240 minutes, a point 300 to the right of the left margin gives 300 *
    // 240 / 600 = minute 120.
    const int j = static_cast<int>(std::trunc((x - TSPChart::LEFT_MARGIN) * n / (w - 110.0)));
    if (j < 0)
        return;
    if (m_mode == MODE_PRICES) {
        const double top = TSPChart::TOP_MARGIN;
        const double areaHeight = layout.PriceAreaHeight();
        const double c = m_scale.centre;
        const double r = m_scale.range;
        double value;
        // Above or below the price area the value is held at the scale's end. Inside it is linear
        // around the middle: with centre 10, range 2 and height 200, a point 50 below the top
        // gives 10 + 50 * 2 / 200 = 10.5.
        if (y < top)
            value = c + r / 2;
        else if (y > top + areaHeight)
            value = c - r / 2;
        else
            value = c + (top + areaHeight / 2 - y) * r / areaHeight;
        // Written as a negation so that NaN is turned away along with zero and negative prices.
        if (!(value > 0))
            return;
        TSPChart::EditList(m_prices, j, value, n);
    } else if (m_mode == MODE_VOLUMES) {
        const double top = TSPChart::TOP_MARGIN + layout.PriceAreaHeight();
        const double bottom = h - TSPChart::BOTTOM_MARGIN;
        const double v = m_scale.volumeMax;
        double value;
        // Measured upwards from the bottom: with a maximum of 5000 and a height of 100, a point 40
        // above the bottom gives 2000. Above the area the maximum is used.
        if (y < top)
            value = v;
        else if (y > bottom)
            value = 0;
        else
            value = (bottom - y) * v / layout.VolumeAreaHeight();
        // A value of 0, as below the bottom edge, changes nothing, so moving the mouse out
        // downwards does not erase the minute's volume.
        if (j >= n || !(value > 0))
            return;
        TSPChart::EditList(m_volumes, j, static_cast<unsigned>(value), n);
    }
    // Only schedules the paint, so paintEvent locks the mutex after this handler has released it.
    // A direct repaint() here would deadlock.
    update();
}

// Escape hides the chart only when it is a visible window of its own. Embedded in another widget
// it ignores the key, as it does all others, so that the parent can handle it.
void DVTSPAQuantity::keyPressEvent(QKeyEvent* event)
{
    if (isWindow() && isVisible() && event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    event->ignore();
}
