/*
 * Draws six company figures as three rows of two label and value pairs. SetSecurity and Notify
 * only decide whether the panel applies and whether a repaint is due; the figures are built afresh
 * in paintEvent. There the finance record and the latest quote are fetched under m_securityMutex,
 * Cells turns them into positioned texts, and Paint draws those. Cells uses no widget state but
 * the labels, so it can be called without painting.
 */
#include "DVFinanceInfo.h"

#include <cmath>
#include <mutex>

#include <QCoreApplication>
#include <QPainter>

#include "CommonFunction.h"
#include "DVBaseFinaHolder.h"
#include "DVSecurity.h"
#include "GlobalConfigHolder.h"
#include "PaintRecord.h"
#include "QuoteViewStyles.h"

using namespace QuotePanelCells;

DVFinanceInfo::DVFinanceInfo(QWidget* parent)
    : DVSecurityWidget(parent),
      m_labels{tr("Change"), tr("Equity"), tr("Assets"), tr("Circle"), tr("Income"), tr("PE(Dyn)")}
{
    setFixedHeight(HEIGHT);
}

void DVFinanceInfo::SetSecurity(DVSecurity* security)
{
    DVSecurityWidget::SetSecurity(security);
    // With null the kind test is skipped, as there is no security to ask; the base class alone
    // handles that case.
    if (security) {
        const int kind = security->GetKind();
        ApplyKind(*this, kind >= 1 && kind <= 5, 0);
    }
}

void DVFinanceInfo::Notify(const SecurityID_t& id, int kind)
{
    if (NotifyConcerns(m_security, id, kind, false))
        update();
}

// The limits are inclusive: 10000 is still printed plain, and 100000000 still counts in units of
// 10,000, giving 10000 of them. A negative or non-finite value gives the dash instead of a number.
QString DVFinanceInfo::SharesText(double v)
{
    if (!std::isfinite(v) || v < 0)
        return Dash();
    if (v <= 10000)
        return QString::number(Whole64(v));
    if (v <= 100000000)
        return QString::number(Whole64(v / 10000)) + tr("Wan");
    return QString::number(Whole64(v / 10000 / 10000)) + tr("Yi");
}

QuotePanelCells::Cells DVFinanceInfo::Cells(const RTData_t& rt, const std::optional<DBFField_t>& record, double w,
                                            double h) const
{
    // The dashes are the fallback for each figure: a value is replaced when its own division
    // succeeds, so one unusable input does not blank the others.
    QString values[6] = {Dash(), Dash(), Dash(), Dash(), Dash(), Dash()};
    QString income = m_labels[4];
    if (record) {
        const double total = record->values[TOTAL_SHARES];
        const double circulating = record->values[CIRCULATING_SHARES];
        const double assets = record->values[NET_ASSETS] / 10;
        const double profit = record->values[NET_PROFIT] / 10;
        const int month = static_cast<int>(record->reportMonth);
        double v = 0;
        if (Divide(rt.volume, circulating, v))
            values[0] = QString::fromStdString(CommonFunction::DoubleToStr2(v)) + tr("%");
        // The ratios use the share counts as stored; the factor 10000 is applied just for display.
        // A stored 25000 becomes 250000000 and is shown in units of 100,000,000.
        values[1] = SharesText(total * 10000);
        if (Divide(assets, total, v))
            values[2] = QString::fromStdString(CommonFunction::DoubleToStr2(v));
        values[3] = SharesText(circulating * 10000);
        if (Divide(profit, total, v))
            values[4] = QString::fromStdString(CommonFunction::DoubleToStr3(v));
        double yearly = 0;
        double perShare = 0;
        // The profit so far is stretched to twelve months, divided by the shares, and the price is
        // divided by the result. Profit 300 at month 3 gives 1200 a year; over 600 shares that is
        // 2 each, and a price of 30 gives 15. The && chain stops at the first failed division, so
        // no later step uses an unset value.
        if (Divide(profit * 12, month, yearly) && Divide(yearly, total, perShare) && Divide(rt.lastPrice, perShare, v))
            values[5] = QString::fromStdString(CommonFunction::DoubleToStr2(v));
        // Quarter ends add the quarter to the income label, so month 9 appends "(3)". Other months
        // leave the label as it is.
        if (month == 3 || month == 6 || month == 9 || month == 12)
            income += QLatin1Char('(') + QString::number(month / 3) + QLatin1Char(')');
    }
    QuotePanelCells::Cells cells;
    const QColor grey = ViewConstants::NeutralColour();
    const double rh = h / 3;
    for (int r = 0; r < 3; ++r) {
        const double y = r * rh;
        // Row r holds figures 2r and 2r+1, so the income label, index 4, falls in row 2. The first
        // value is w/5 wide, not w/4, which keeps a gap before the right half: at w = 200 it ends
        // at 90 and the next label starts at 100.
        cells.push_back(Cell{QRectF(0, y, w / 4, rh), r == 2 ? income : m_labels[2 * r], grey, LEFT});
        cells.push_back(Cell{QRectF(w / 4, y, w / 5, rh), values[2 * r], grey, RIGHT});
        cells.push_back(Cell{QRectF(w / 2, y, w / 4, rh), m_labels[2 * r + 1], grey, LEFT});
        cells.push_back(Cell{QRectF(3 * w / 4, y, w / 4, rh), values[2 * r + 1], grey, RIGHT});
    }
    return cells;
}

void DVFinanceInfo::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Taken before m_security is tested and held until the drawing ends, so the pointer tested is
    // the one used throughout.
    std::lock_guard<std::mutex> lock(m_securityMutex);
    if (!m_security)
        return;
    std::optional<DBFField_t> record;
    if (DVBaseFinaHolder* holder = g_GlobalConfig.GetBaseDBFHolder()) {
        DBFField_t found;
        if (holder->GetRecord(m_security->GetSecurityID(), found))
            record = found;
    }
    painter.setFont(Font(12));
    RTData_t rt;
    m_security->GetRTData(rt);
    const QuotePanelCells::Cells cells = Cells(rt, record, frameGeometry().width(), frameGeometry().height());
    Paint(painter, cells, &m_cellTips);
    if (::PaintRecord::Enabled()) {
        // One file per program: the terminal and the simulator show this
        // panel side by side in a desktop test.
        QString text = QStringLiteral("security %1\n").arg(QString::fromStdString(m_security->GetSecurityID().code));
        for (const QuotePanelCells::Cell& cell : cells)
            text += QStringLiteral("cell\t") + cell.text + QLatin1Char('\n');
        ::PaintRecord::Write(("financeinfo_" + QCoreApplication::applicationName().toStdString()).c_str(), text);
    }
}
