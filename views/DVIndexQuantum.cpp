/*
 * Shows a market's turnover split into seven categories. The first two come from the A-share and
 * B-share indices, the other five from the record of the market's main index. Showing the panel
 * subscribes the two share indices at the quote loop, and hiding or destroying it ends that;
 * m_subscribed keeps the two messages in pairs. Painting reads all three securities from the pool.
 */
#include "DVIndexQuantum.h"

#include <list>
#include <mutex>

#include <QPainter>

#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "ELThread.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVIndexQuantum::DVIndexQuantum(ELThread* loop, DVSecurityPool* pool, QWidget* parent)
    : DVSecurityWidget(parent), m_loop(loop), m_pool(pool)
{
    InitLabels();
}

// Covers a panel destroyed while still shown. After a hide the flag is already false and nothing
// more is posted.
DVIndexQuantum::~DVIndexQuantum()
{
    Unsubscribe();
}

void DVIndexQuantum::InitLabels()
{
    m_labels = {tr("AStock_Quan"), tr("BStock_Quan"), tr("GovBond_Quan"), tr("Fund_Quan"),
                tr("Warrant_Quan"), tr("Bond_Quan"),  tr("Other_Quan")};
}

void DVIndexQuantum::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    if (security)
        ApplyKind(*this, security->GetKind() == 6, 0);
}

void DVIndexQuantum::Notify(const SecurityID_t& id, int kind)
{
    // Only kinds 0 and 4 lead to a repaint. The two share indices count besides the shown one,
    // because rows 0 and 1 display their amounts.
    if (!m_security || (kind != 0 && kind != 4))
        return;
    if (id == AShareIndex() || id == BShareIndex() || id == m_security->GetSecurityID())
        update();
}

void DVIndexQuantum::showEvent(QShowEvent*)
{
    Subscribe();
}

void DVIndexQuantum::hideEvent(QHideEvent*)
{
    Unsubscribe();
}

// Posted, not sent: the quote loop's handler may be busy for seconds, and the
// queue keeps the order of the changes.
void DVIndexQuantum::post(int code)
{
    // Tested before a list is acquired, so none is taken from the pool without a message to carry
    // it.
    if (!m_loop)
        return;
    std::list<SecurityID_t>* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // A pooled list may still hold ids from earlier use, hence the clear. After PostMessage this
    // method no longer touches the list, as the receiver works with it on the loop's side.
    ids->clear();
    ids->push_back(AShareIndex());
    ids->push_back(BShareIndex());
    m_loop->PostMessage(code, 0, ids);
}

void DVIndexQuantum::Subscribe()
{
    // Repeated show events must not add the same monitors twice. The flag is set even when the
    // loop is null, so Subscribed() tells the panel's state, not the loop's answer.
    if (m_subscribed)
        return;
    post(RTMONITOR_ADD_SECURITYMONITOR);
    m_subscribed = true;
}

void DVIndexQuantum::Unsubscribe()
{
    if (!m_subscribed)
        return;
    post(RTMONITOR_DEL_SECURITYMONITOR);
    m_subscribed = false;
}

std::optional<SecurityID_t> DVIndexQuantum::MainIndexOf(int market)
{
    if (market == SH)
        return SecurityID_t(SH, "999999");
    if (market == SZ)
        return SecurityID_t(SZ, "399001");
    return std::nullopt;
}

QuotePanelCells::Cells DVIndexQuantum::Cells(const RTData_t& main, const RTData_t& aShares, const RTData_t& bShares,
                                             int w, int h) const
{
    const double c = main.lastPrice;
    const RTStockBlock& m = main.block.stock;
    // Five categories are carried in order book prices as an offset from the last price. With c =
    // 3000 and a slot price of 3000.5, the amount is 0.5 * 100 * 10000 = 500000. The slots are not
    // in row order: they follow m_labels, so neither list may be sorted alone.
    const double values[7] = {aShares.block.stock.amount,
                              bShares.block.stock.amount,
                              (m.bid[2].price - c) * 100 * 10000,
                              (m.bid[0].price - c) * 100 * 10000,
                              (m.ask[0].price - c) * 100 * 10000,
                              (m.bid[1].price - c) * 100 * 10000,
                              (m.ask[1].price - c) * 100 * 10000};
    QuotePanelCells::Cells cells;
    const int rh = h / 7;
    const QString wan = tr("wan");
    for (int r = 0; r < 7; ++r) {
        cells.push_back(Cell{QRectF(0, r * rh, w / 3, rh), m_labels[static_cast<size_t>(r)],
                             ViewConstants::NeutralColour(), LEFT});
        cells.push_back(Cell{QRectF(w / 3, r * rh, w * 2 / 3, rh), CountText(values[r], wan),
                             ViewConstants::VolumeColour(), RIGHT});
    }
    return cells;
}

void DVIndexQuantum::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security || !m_pool)
        return;
    // The shown index serves only to pick the market; the figures come from that market's main
    // index, whichever index is shown. A market without one leaves the panel undrawn.
    const std::optional<SecurityID_t> mainId = MainIndexOf(m_security->GetMarket());
    if (!mainId)
        return;
    DVSecurity* main = m_pool->GetSecurity(*mainId);
    DVSecurity* aShares = m_pool->GetSecurity(AShareIndex());
    DVSecurity* bShares = m_pool->GetSecurity(BShareIndex());
    // All three are needed. If one is not in the pool, nothing is drawn rather than a table with
    // missing rows.
    if (!main || !aShares || !bShares)
        return;
    RTData_t m, a, b;
    main->GetRTData(m);
    aShares->GetRTData(a);
    bShares->GetRTData(b);
    painter.setFont(Font(11));
    Paint(painter, Cells(m, a, b, frameGeometry().width(), frameGeometry().height()), &m_cellTips);
}
