/*
 * Turns one day's bar into coloured text cells and paints them beside their labels. SetDayData
 * does all the arithmetic and schedules a repaint; paintEvent only draws what is stored. Both hold
 * m_securityMutex while they use the security. All twelve cells are filled whatever the kind, and
 * the painter decides from the security's kind whether twelve stock rows or ten futures rows
 * appear.
 */
#include "DVInfoPage.h"

#include <cmath>
#include <mutex>

#include <QKeyEvent>
#include <QPainter>

#include "DVBaseFinaHolder.h"
#include "DVSecurity.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "QuoteViewStyles.h"

namespace {

constexpr std::string_view LogTag = "DVInfoPage";

constexpr int FONT_POINT_SIZE = 10;
constexpr int LABEL_WIDTH = 40;
constexpr int VALUE_MARGIN = 50;
constexpr int CIRCULATING_FIELD = 6;
const QString DASH = QStringLiteral("--");

} // namespace

DVInfoPage::DVInfoPage(QWidget* parent)
    : DVSecurityWidget(parent),
      m_labelColour(255, 255, 255),
      m_stockLabels{tr("Date"), tr("Value"), tr("Open"), tr("High"), tr("Low"), tr("Close"), tr("Volume"),
                    tr("Quantum"), tr("UpExtent"), tr("SwayExtent"), tr("ChangeRate"), tr("CirQuantity")},
      m_futuresLabels{tr("Date"), tr("Value"), tr("Open"), tr("High"), tr("Low"), tr("Close"), tr("Quan"),
                      tr("Posi"), tr("UpExtent"), tr("SwayExtent")}
{
    m_font.setFamily(ViewConstants::ViewFontFamily());
    m_font.setPointSize(FONT_POINT_SIZE);
    setFixedSize(WIDTH, HEIGHT);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::NoFocus);
}

DVInfoPage::~DVInfoPage() = default;

QSize DVInfoPage::sizeHint() const
{
    return QSize(WIDTH, HEIGHT);
}

// The figures come in through SetDayData alone, so a notification has nothing to change here.
void DVInfoPage::Notify(const SecurityID_t&, int) {}

void DVInfoPage::keyPressEvent(QKeyEvent* event)
{
    // An ignored key goes on to the parent widget.
    event->ignore();
}

QString DVInfoPage::LabelAt(int row, bool futures) const
{
    if (futures)
        return row >= 0 && row < FUTURES_ROWS ? m_futuresLabels[static_cast<std::size_t>(row)] : QString();
    return row >= 0 && row < STOCK_ROWS ? m_stockLabels[static_cast<std::size_t>(row)] : QString();
}

bool DVInfoPage::SetDayData(const DayData_t& bar, const DayData_t& previousBar, double value, int kind)
{
    using DetailCells::Cell;
    using DetailCells::CompareColour;
    std::lock_guard<std::mutex> lock(m_securityMutex);
    // Stays false without a security, a holder or a record; cells 10 and 11 then show the dash.
    bool hasRecord = false;
    DBFField_t record;
    if (m_security) {
        if (DVBaseFinaHolder* holder = g_GlobalConfig.GetBaseDBFHolder())
            hasRecord = holder->GetRecord(m_security->GetSecurityID(), record);
    }
    m_shownBar = bar;
    m_shownKind = kind;

    const QColor neutral = ViewConstants::NeutralColour();
    std::string failedPart;
    // Kinds above 20 show the trade date, the others the bar's own date. An empty failedPart
    // afterwards means that the date was parsed.
    QString date = DetailCells::SlashDateText(kind > 20 ? bar.tradeDate : bar.date, failedPart);
    const bool dateOk = failedPart.empty();
    if (!dateOk) {
        ELLOG_ERROR("Input DayData_s pointer is in wrong format get " << failedPart << " wrong!");
        date = DASH;
    }
    // Only the panel's price format: kind 23 keeps two decimals here.
    auto price = [kind](double v) { return DetailCells::PriceText(v, kind, false); };
    // The previous close is the reference for the colours of the four prices and of the change.
    const double p = previousBar.close;
    const QString wan = tr("WAN");
    const QString yi = tr("YI");
    m_cells[0] = Cell{date, neutral};
    m_cells[1] = Cell{price(value), neutral};
    m_cells[2] = Cell{price(bar.open), CompareColour(bar.open, p)};
    m_cells[3] = Cell{price(bar.high), CompareColour(bar.high, p)};
    m_cells[4] = Cell{price(bar.low), CompareColour(bar.low, p)};
    m_cells[5] = Cell{price(bar.close), CompareColour(bar.close, p)};
    m_cells[6] = Cell{DetailCells::AmountText(bar.volume, wan, yi), ViewConstants::VolumeColour()};
    m_cells[7] = Cell{DetailCells::AmountText(bar.amount, wan, yi), neutral};
    // Without a previous close (the oldest bar) the change has no rate.
    const QString rate =
        std::fabs(p) > 1e-12 ? DetailCells::Fixed2((bar.close - p) / p * 100) : DASH;
    // With a previous close of 10 and a close of 10.5 the change is 0.5 and the rate 5 percent.
    // Without a rate the brackets hold the dash and the percent sign.
    m_cells[8] = Cell{DetailCells::Fixed2(bar.close - p) + QLatin1Char('(') + rate + QStringLiteral("%)"),
                      CompareColour(bar.close, p)};
    // The sway is measured against the day's open, not the previous close: high 10.6, low 9.9 and
    // open 10 give 0.7 * 100 / 10 = 7 percent. A zero open gives the dash instead of a division by
    // zero.
    const QString sway = std::fabs(bar.open) > 1e-12
                             ? DetailCells::Fixed2((bar.high - bar.low) * 100 / bar.open) + QLatin1Char('%')
                             : DASH;
    m_cells[9] = Cell{sway, neutral};
    const double circulating = record.values[CIRCULATING_FIELD];
    // The quotient is shown as a percentage without a factor of 100: volume 50000 over circulating
    // 20000 reads 2.5 percent. The test above zero also keeps the division valid.
    m_cells[10] = Cell{hasRecord && circulating > 0 ? DetailCells::Fixed2(bar.volume / circulating) + tr("%") : DASH,
                       neutral};
    // The value of the circulating shares (held in ten thousands) at the day's
    // close; the turnover is in its own row.
    m_cells[11] = Cell{hasRecord && circulating > 0 ? DetailCells::AmountText(circulating * 10000 * bar.close, wan, yi)
                                                    : DASH,
                       neutral};
    update();
    return dateOk;
}

void DVInfoPage::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends the painter and releases the mutex before the base class handles
        // the same event.
        QPainter painter(this);
        std::lock_guard<std::mutex> lock(m_securityMutex);
        if (m_security) {
            const bool futures = m_security->GetKind() > 20;
            const int rows = futures ? FUTURES_ROWS : STOCK_ROWS;
            // Futures use the stock row height too, 206 / 12 or about 17.2 pixels, so their ten
            // rows leave the bottom of the panel empty.
            const double h = static_cast<double>(HEIGHT) / STOCK_ROWS;
            const int width = frameGeometry().width();
            painter.setFont(m_font);
            for (int i = 0; i < rows; ++i) {
                painter.setPen(QPen(m_labelColour, m_penWidth));
                painter.drawText(QRectF(0, i * h, LABEL_WIDTH, h), Qt::AlignRight | Qt::AlignTop,
                                 LabelAt(i, futures));
                const DetailCells::Cell& cell = m_cells[static_cast<std::size_t>(i)];
                painter.setPen(QPen(cell.colour, m_penWidth));
                // The value box starts at 40 and is the width less 50 wide, so in a panel 156 wide
                // the texts end at 146, 10 pixels from the edge.
                painter.drawText(QRectF(LABEL_WIDTH, i * h, width - VALUE_MARGIN, h), Qt::AlignRight | Qt::AlignTop,
                                 cell.text);
            }
        }
    }
    DVSecurityWidget::paintEvent(event);
}
