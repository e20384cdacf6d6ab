/*
 * Builds an IPv4 entry out of four line edits and turns their texts into numbers and a dotted
 * address. Typing is steered in two places: the textEdited handler moves on after a third digit,
 * and the event filter takes the dot and Backspace before the field sees them. Fields() reads the
 * texts afresh at each call, so there is no second copy of the values to keep in step.
 * AddressOfFields needs only such an array, not the control.
 */
#include "IPAddressEdit.h"

#include <string>

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace {

// 0 to 255 without leading zeros beyond one digit, or nothing.
const QString FIELD_PATTERN = QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9][0-9]|[0-9])?$");

} // namespace

IPAddressEdit::IPAddressEdit(QWidget* parent) : QFrame(parent)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    // One validator serves all four fields. It refuses a key that cannot lead to a match: a 6
    // after "25", or a 1 after "0".
    auto* validator = new QRegularExpressionValidator(QRegularExpression(FIELD_PATTERN), this);
    for (int i = 0; i < FIELDS; ++i) {
        auto* field = new QLineEdit(this);
        field->setFrame(false);
        field->setAlignment(Qt::AlignCenter);
        field->setMaxLength(3);
        field->setValidator(validator);
        field->installEventFilter(this);
        m_fields[static_cast<std::size_t>(i)] = field;
        if (i + 1 < FIELDS) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            m_dots[static_cast<std::size_t>(i)] = dot;
        }
        // textEdited comes from the user's editing and not from setText, so filling a field by
        // program leaves the focus alone. "25" stays put because a third digit may follow; "250"
        // moves on, with the next field selected so that typing replaces its old value.
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() == 3 && i + 1 < FIELDS) {
                m_fields[static_cast<std::size_t>(i + 1)]->setFocus();
                m_fields[static_cast<std::size_t>(i + 1)]->selectAll();
            }
        });
    }
    setFocusProxy(m_fields[0]);
}

QLineEdit* IPAddressEdit::Field(int index) const
{
    Q_ASSERT(index >= 0 && index < FIELDS);
    return m_fields[static_cast<std::size_t>(index)];
}

std::array<int, IPAddressEdit::FIELDS> IPAddressEdit::Fields() const
{
    std::array<int, FIELDS> values{};
    for (int i = 0; i < FIELDS; ++i) {
        const QString text = m_fields[static_cast<std::size_t>(i)]->text();
        bool ok = false;
        // An empty text fails the conversion, so the field comes out as BLANK and not as 0.
        const int value = text.toInt(&ok);
        // The validator admits only 0-255 or nothing; a text set past it counts as blank.
        values[static_cast<std::size_t>(i)] = (ok && value >= 0 && value <= 255) ? value : BLANK;
    }
    return values;
}

int IPAddressEdit::FilledCount() const
{
    int filled = 0;
    // A typed 0 counts as filled: 10, blank, 0, blank gives 2.
    for (int value : Fields())
        filled += value != BLANK;
    return filled;
}

bool IPAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    int index = -1;
    for (int i = 0; i < FIELDS; ++i)
        if (watched == m_fields[static_cast<std::size_t>(i)])
            index = i;
    if (index < 0)
        return QFrame::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* field = m_fields[static_cast<std::size_t>(index)];
    if (key->text() == QLatin1String(".")) {
        if (index + 1 < FIELDS && !field->text().isEmpty()) {
            m_fields[static_cast<std::size_t>(index + 1)]->setFocus();
            m_fields[static_cast<std::size_t>(index + 1)]->selectAll();
        }
        // The dot is swallowed even where it moves nothing, in an empty field or the last one, so
        // it never becomes part of a field's text.
        return true;
    }
    if (key->key() == Qt::Key_Backspace && field->text().isEmpty() && index > 0) {
        QLineEdit* previous = m_fields[static_cast<std::size_t>(index - 1)];
        previous->setFocus();
        // The cursor goes behind the last digit with nothing selected; this key press deletes
        // nothing, the next one takes that digit.
        previous->end(false);
        return true;
    }
    return QFrame::eventFilter(watched, event);
}

void IPAddressEdit::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    layOut();
}

// Four equal fields with a narrow dot between each two, inside the frame.
void IPAddressEdit::layOut()
{
    const QRect inside = contentsRect();
    const int dotWidth = fontMetrics().horizontalAdvance(QLatin1Char('.')) + 2;
    // The division rounds down: 200 pixels with dots of 5 give (200 - 15) / 4 = 46 per field, and
    // the one pixel over stays free at the right.
    const int fieldWidth = (inside.width() - (FIELDS - 1) * dotWidth) / FIELDS;
    int x = inside.left();
    for (int i = 0; i < FIELDS; ++i) {
        m_fields[static_cast<std::size_t>(i)]->setGeometry(x, inside.top(), fieldWidth, inside.height());
        x += fieldWidth;
        if (i + 1 < FIELDS) {
            m_dots[static_cast<std::size_t>(i)]->setGeometry(x, inside.top(), dotWidth, inside.height());
            x += dotWidth;
        }
    }
}

std::string AddressOfFields(const std::array<int, IPAddressEdit::FIELDS>& fields)
{
    bool any = false;
    for (int value : fields) {
        // BLANK is -1, so it has to be exempted before the range test. One bad value rejects the
        // whole address.
        if (value != IPAddressEdit::BLANK && (value < 0 || value > 255))
            return {};
        any = any || value != IPAddressEdit::BLANK;
    }
    if (!any)
        return {};
    std::string address;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0)
            address += '.';
        address += std::to_string(fields[i] == IPAddressEdit::BLANK ? 0 : fields[i]);
    }
    return address;
}
