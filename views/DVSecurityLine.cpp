/*
 * Paints one security as a row of the quote list and lights the cells whose text has changed.
 * Paint takes one snapshot of the record, walks the columns from Layout and compares each text
 * with the one kept from an earlier paint. The kept texts, change times and fitted texts are all
 * stored by column kind. SetSecurity marks the row fresh, so that the first paint for a newly set
 * security stores its texts without treating them as changes.
 */
#include "DVSecurityLine.h"

#include <chrono>
#include <optional>

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QWidget>

#include "DVSecurity.h"
#include "QuoteListCells.h"

namespace {

// A monotonic clock, so a change of the system time cannot stretch or cut the hold.
int64_t steadySeconds()
{
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// A value replacing one of these is a first value, not a change.
bool isBlank(const QString& text)
{
    return text == QLatin1String("--") || text == QLatin1String("0") || text == QLatin1String("0.00");
}

} // namespace

DVSecurityLine::DVSecurityLine(QWidget* paintWidget)
    : DVLineBase(paintWidget),
      m_selectionColour(ViewConstants::SelectionColour()),
      m_selectionLineColour(ViewConstants::SelectionLineColour()),
      m_changeColour(ViewConstants::ChangeColour()),
      m_hold(ViewConstants::CHANGE_HOLD_SECONDS),
      m_clock(steadySeconds)
{
}

DVSecurityLine::~DVSecurityLine() = default;

QString DVSecurityLine::Wan()
{
    return QCoreApplication::translate("DVSecurityLine", "W");
}

void DVSecurityLine::SetSecurity(DVSecurity* security)
{
    m_security = security;
    m_fresh = true;
}

void DVSecurityLine::SetSelected(bool selected)
{
    m_selected = selected;
}

void DVSecurityLine::SetSerial(int serial)
{
    m_serial = serial;
}

// An empty function falls back to the steady clock, as calling it would throw.
void DVSecurityLine::SetClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock(steadySeconds);
}

QString DVSecurityLine::textOf(const QuoteCellSource& source, ShowItem_e kind) const
{
    return QuoteListCells::Text(source, kind, m_serial, Wan());
}

QString DVSecurityLine::ColumnText(ShowItem_e kind)
{
    if (!m_security)
        return QStringLiteral("--");
    return textOf(QuoteCellSource::Of(*m_security), kind);
}

QColor DVSecurityLine::UpDownColour(ShowItem_e kind)
{
    if (!m_security)
        return ViewConstants::NeutralColour();
    return QuoteListCells::UpDownColour(QuoteCellSource::Of(*m_security), kind);
}

void DVSecurityLine::Paint()
{
    m_painted.clear();
    m_tips.Clear();
    // Returns before m_fresh is cleared, so the first paint that really draws still counts as
    // fresh.
    if (!m_paintWidget || !m_security || m_columns.empty() || !m_styles)
        return;
    const QuoteCellSource source = QuoteCellSource::Of(*m_security);
    const QString wan = Wan();
    QPainter painter(m_paintWidget);
    painter.setFont(m_font);
    const int dpi = m_paintWidget->logicalDpiX();
    // Built only when some cell's kept fit does not match, so a repaint of unchanged texts
    // measures nothing.
    std::optional<QFontMetricsF> metrics;
    if (m_selected) {
        painter.fillRect(m_rect, m_selectionColour);
        painter.setPen(QPen(m_selectionLineColour, 1));
        painter.drawLine(m_rect.bottomLeft(), m_rect.bottomRight());
    }
    const int64_t now = m_clock();
    for (const Cell& cell : Layout()) {
        const QRectF box(cell.x, m_rect.top(), cell.width, m_rect.height());
        if (cell.style->colourMode == ColumnStyle::FIXED_COLOUR)
            painter.setPen(cell.style->colour);
        else if (cell.style->colourMode == ColumnStyle::UP_DOWN_COLOUR)
            painter.setPen(QuoteListCells::UpDownColour(source, cell.kind));
        const QString text = QuoteListCells::Text(source, cell.kind, m_serial, wan);
        const auto last = m_lastTexts.find(cell.kind);
        if (last == m_lastTexts.end()) {
            m_lastTexts.emplace(cell.kind, text);
        } else if (last->second != text) {
            // From 10.50 to 10.52 the cell lights; from -- to 10.50 it does not, as the old text
            // was blank.
            if (!m_fresh && !isBlank(last->second)) {
                painter.fillRect(box, m_changeColour);
                m_changeTimes[cell.kind] = now;
            }
            last->second = text;
        } else if (!m_fresh) {
            const auto changed = m_changeTimes.find(cell.kind);
            // With a hold of 2 and a change at second 10, paints at 10 and 11 light the cell and
            // one at 12 does not. No timer is started here, so the light stays until that next
            // paint.
            if (changed != m_changeTimes.end() && now - changed->second < m_hold)
                painter.fillRect(box, m_changeColour);
        }
        Fit& fit = m_fits[cell.kind];
        // A new entry has dpi 0 and therefore does not match.
        if (fit.dpi != dpi || fit.width != box.width() || fit.text != text || fit.font != m_font) {
            if (!metrics)
                metrics.emplace(m_font, m_paintWidget);
            const CellText::Fitted shown = CellText::Fit(text, *metrics, box.width());
            fit = Fit{text, m_font, box.width(), dpi, shown.text, shown.cut, CellText::Gap(*metrics) / 2};
        }
        // As CellText::Draw does, from the kept fit.
        painter.drawText(box.adjusted(fit.side, 0, -fit.side, 0),
                         Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, fit.shown);
        if (fit.cut)
            m_tips.Add(box, text);
        m_painted.push_back(fit.shown);
    }
    m_fresh = false;
}
