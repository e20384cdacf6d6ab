/*
 * Paints four index fields from the latest quote of the securities bound in the constructor. A
 * change reaches the screen in steps: DVStatusIndex::Notify calls EmitNeedFresh on its owner, the
 * signal runs NeedFresh_SLOT on the bar's thread, the slot schedules a paint, and paintEvent reads
 * the quotes afresh. No quote is stored in between, so a late paint still shows current values.
 */
#include "DVStatusBar.h"

#include <QPainter>
#include <QThread>

#include "CommonFunction.h"
#include "DVSecurity.h"
#include "DVSecurityPool.h"
#include "GUIFunction.h"
#include "QuoteViewStyles.h"

namespace {

struct FieldIndex
{
    const char* label;
    int market;
    const char* code;
};

// The position in this table is the field's index in m_fields and its place on the bar from the
// left. The labels are only marked for translation here; paintEvent translates them with tr().
constexpr FieldIndex FIELDS[DVStatusBar::FIELD_COUNT] = {
    {QT_TRANSLATE_NOOP("DVStatusBar", "SH"), SH, "999999"},
    {QT_TRANSLATE_NOOP("DVStatusBar", "SZ"), SZ, "399001"},
    {QT_TRANSLATE_NOOP("DVStatusBar", "HS"), SZ, "399300"},
    {QT_TRANSLATE_NOOP("DVStatusBar", "ZX"), SZ, "399005"},
};

// Start and width of the four texts, in hundredths of the field.
constexpr int PART_START[4] = {0, 15, 47, 69};
// Each part starts where the one before ends: 0+15=15, 15+32=47, 47+22=69, and 69+31 fills the
// field to 100.
constexpr int PART_WIDTH[4] = {15, 32, 22, 31};
constexpr double EQUAL_WITHIN = 0.00001;
constexpr double TURNOVER_UNIT = 100000000;

} // namespace

DVStatusIndex::DVStatusIndex() : DVSecurityWidget(nullptr) {}

void DVStatusIndex::Notify(const SecurityID_t& id, int)
{
    if (m_security && m_owner && m_security->GetSecurityID() == id)
        m_owner->EmitNeedFresh();
}

DVStatusBar::DVStatusBar(DVSecurityPool* pool, ELThread* loop, QWidget* parent)
    : QStatusBar(parent), m_font(ViewConstants::StatusBarFont()), m_pool(pool), m_loop(loop)
{
    (void)m_loop;  // kept for the main window's requests; the bar sends none
    // The fields must exist before the binding loop below calls SetSecurity on them.
    for (auto& field : m_fields) {
        field = std::make_unique<DVStatusIndex>();
        field->SetOwner(this);
    }
    setFont(m_font);
    // The default connection type queues the call when the signal is emitted from another thread,
    // which is what lets EmitNeedFresh be called from there.
    connect(this, &DVStatusBar::NeedFresh_SIGNAL, this, &DVStatusBar::NeedFresh_SLOT);
    SetBackColor(ViewConstants::PageBackColour());
    for (int i = 0; i < FIELD_COUNT && m_pool; ++i) {
        if (DVSecurity* security = m_pool->GetSecurity(SecurityID_t(FIELDS[i].market, FIELDS[i].code)))
            m_fields[i]->SetSecurity(security);
    }
}

DVStatusBar::~DVStatusBar() = default;

void DVStatusBar::EmitNeedFresh()
{
    emit NeedFresh_SIGNAL();
}

void DVStatusBar::SetBackColor(QColor colour)
{
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, colour);
    setPalette(palette);
    // paintEvent draws only lines and text, so the background colour shows only because Qt fills
    // the widget from the palette first.
    setAutoFillBackground(true);
}

DVSecurity* DVStatusBar::FieldSecurity(int field) const
{
    return field >= 0 && field < FIELD_COUNT ? m_fields[field]->Security() : nullptr;
}

void DVStatusBar::NeedFresh_SLOT()
{
    ++m_slotRuns;
    if (QThread::currentThread() != thread())
        ++m_slotRunsOffThread;
    // Only schedules a paint; Qt merges requests that arrive before it runs, so m_paints can stay
    // below m_slotRuns.
    update();
}

void DVStatusBar::paintEvent(QPaintEvent*)
{
    ++m_paints;
    const QRect r = contentsRect();
    const int w = r.width();
    QPainter painter(this);
    painter.setPen(QPen(ViewConstants::StatusBarFrameColour(), 1));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    for (int i = 1; i <= FIELD_COUNT; ++i) {
        const int x = i * w / FIELD_COUNT;
        painter.drawLine(x, r.top(), x, r.bottom());
    }
    painter.setFont(m_font);
    const int flags = Qt::AlignVCenter | Qt::AlignHCenter;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        DVSecurity* security = m_fields[i]->Security();
        if (!security)
            continue;
        RTData_t record;
        security->GetRTData(record);
        const double cur = record.lastPrice;
        const double prev = record.block.stock.prevClose;
        // The division is done in integers, as for the separators above, so texts and lines agree:
        // a width of 1002 puts field 1 at 250 and field 2 at 501.
        const double fieldX = i * w / FIELD_COUNT;
        const double fieldWidth = w / FIELD_COUNT;
        auto part = [&](int k) {
            return QRectF(fieldX + fieldWidth * PART_START[k] / 100, r.top(), fieldWidth * PART_WIDTH[k] / 100,
                          r.height());
        };
        // Value and change share this colour. A difference within EQUAL_WITHIN counts as
        // unchanged, so rounding noise in the doubles does not colour a flat index.
        const QColor move = cur > prev + EQUAL_WITHIN   ? ViewConstants::StatusBarUpColour()
                            : cur < prev - EQUAL_WITHIN ? ViewConstants::DownColour()
                                                        : ViewConstants::NeutralColour();
        painter.setPen(ViewConstants::NeutralColour());
        painter.drawText(part(0), flags, tr(FIELDS[i].label));
        painter.setPen(move);
        painter.drawText(part(1), flags, StrToQStr(CommonFunction::DoubleToStr2(cur)));
        painter.drawText(part(2), flags, StrToQStr(CommonFunction::DoubleToStr2(cur - prev)));
        painter.setPen(ViewConstants::NeutralColour());
        // An amount of 250000000 is divided by TURNOVER_UNIT and passed on as 2.5.
        painter.drawText(part(3), flags,
                         StrToQStr(CommonFunction::DoubleToStr1(record.block.stock.amount / TURNOVER_UNIT)) + tr("B"));
    }
}
