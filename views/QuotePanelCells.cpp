#include "QuotePanelCells.h"

#include <cmath>
#include <limits>

#include <QPainter>
#include <QWidget>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "QuoteViewStyles.h"

namespace QuotePanelCells {

Source Source::Of(const DVSecurity& security)
{
    Source source;
    source.id = security.GetSecurityID();
    security.GetRTData(source.rt);
    source.kind = security.GetKind();
    source.market = security.GetMarket();
    source.decimals = security.GetPriceDecimals();
    source.avgMinuteVolume = security.GetAvgMinuteVolume();
    return source;
}

void Paint(QPainter& painter, const Cells& cells, CellText::Tips* tips)
{
    if (tips)
        tips->Clear();
    for (const Cell& cell : cells) {
        painter.setPen(cell.colour);
        CellText::Draw(painter, cell.rect, cell.align, cell.text, tips);
    }
}

QFont Font(int points)
{
    QFont font(ViewConstants::ViewFontFamily());
    font.setPointSize(points);
    return font;
}

void PaintRecord(QWidget& panel, std::mutex& lock, DVSecurity* const& security, int points,
                 const std::function<Cells(const RTData_t&, int w, int h)>& cells, CellText::Tips* tips)
{
    QPainter painter(&panel);
    std::lock_guard<std::mutex> guard(lock);
    if (!security)
        return;
    painter.setFont(Font(points));
    RTData_t rt;
    security->GetRTData(rt);
    Paint(painter, cells(rt, panel.frameGeometry().width(), panel.frameGeometry().height()), tips);
}

QString Dash()
{
    return QStringLiteral("--");
}

bool NearZero(double value)
{
    return value > -EPS && value < EPS;
}

double Reference(const RTData_t& rt, int kind)
{
    return kind <= 20 ? rt.block.stock.prevClose : rt.block.futures.refPrice2;
}

QColor UpDown(double value, double reference)
{
    if (value - reference > EPS)
        return ViewConstants::UpColour();
    if (reference - value > EPS)
        return ViewConstants::DownColour();
    return ViewConstants::NeutralColour();
}

QString Price(double value, int decimals)
{
    if (!std::isfinite(value))
        return Dash();
    return QString::fromStdString(CommonFunction::DoubleToStr(value, decimals));
}

int64_t Whole64(double value)
{
    if (std::isnan(value))
        return 0;
    // 2^63 as a double: the first value beyond the range.
    constexpr double LIMIT = 9223372036854775808.0;
    if (value >= LIMIT)
        return std::numeric_limits<int64_t>::max();
    if (value <= -LIMIT)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

int32_t Whole32(double value)
{
    const int64_t whole = Whole64(value);
    if (whole > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (whole < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(whole);
}

QString CountText(double value, const QString& wan)
{
    if (!std::isfinite(value))
        return Dash();
    const int64_t whole = Whole64(value);
    if (whole > 1000000)
        return QString::number(whole / 10000) + wan;
    return QString::number(whole);
}

bool Divide(double a, double b, double& out)
{
    if (!std::isfinite(b) || NearZero(b))
        return false;
    out = a / b;
    return std::isfinite(out);
}

void ApplyKind(QWidget& panel, bool visible, int fixedHeight)
{
    if (fixedHeight > 0)
        panel.setFixedHeight(fixedHeight);
    if (visible && panel.isHidden())
        panel.show();
    else if (!visible && !panel.isHidden())
        panel.hide();
}

bool NotifyConcerns(const DVSecurity* shown, const SecurityID_t& id, int kind, bool ticks)
{
    if (!shown || !(kind == 0 || kind == 4 || (ticks && kind == 3)))
        return false;
    return shown->GetSecurityID() == id;
}

} // namespace QuotePanelCells
