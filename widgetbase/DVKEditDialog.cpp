/*
 * Edits a working copy of one bar in linked text fields. A user's edit reaches a slot, which looks
 * for the field whose text differs from the one the last refresh recorded, reads it into m_bar and
 * calls Refresh() to rewrite the others from there. Those recorded texts are the shared state: a
 * mismatch means an edit not yet read, which FieldFinished() leaves alone and Sure refuses.
 * Refresh() must therefore follow each change of m_bar, the reference or the decimals.
 */
#include "DVKEditDialog.h"

#include <cmath>
#include <utility>

#include <QCloseEvent>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>

#include "CommonFunction.h"
#include "DecimalEntry.h"
#include "GUIFunction.h"

namespace {

constexpr int KEDIT_DEFAULT_DECIMALS = 2;
constexpr int KEDIT_PERCENT_DECIMALS = 2;

QString PriceText(double value, int decimals)
{
    switch (decimals) {
    case 1: return QString::fromStdString(CommonFunction::DoubleToStr1(value));
    case 3: return QString::fromStdString(CommonFunction::DoubleToStr3(value));
    default: return QString::fromStdString(CommonFunction::DoubleToStr2(value));
    }
}

QString TwoDecimals(double value)
{
    return QString::fromStdString(CommonFunction::DoubleToStr2(value));
}

// The range stays infinite, so only the form and the number of decimals are checked. The C locale
// keeps the point as decimal sign on any system, as ReadDecimalEntry() expects, and standard
// notation refuses "1e5".
QDoubleValidator* UnboundedValidator(int decimals, QObject* parent)
{
    auto* validator = new QDoubleValidator(parent);
    validator->setNotation(QDoubleValidator::StandardNotation);
    validator->setLocale(QLocale::c());
    validator->setDecimals(decimals);
    return validator;
}

} // namespace

DVKEditDialog::DVKEditDialog(const DayData_t& bar, const DayData_t& reference, int decimals, QWidget* parent)
    : QDialog(parent), m_bar(bar), m_reference(reference)
{
    setWindowTitle(tr("K Edit"));
    auto* layout = new QGridLayout(this);
    // The style's margins: at 0 the labels touched the window's left edge
    // and the "%" signs were cut at its right one.
    const int margin = style()->pixelMetric(QStyle::PM_LayoutLeftMargin);
    layout->setContentsMargins(margin, margin, margin, margin);
    auto addLabel = [&](int row, const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        layout->addWidget(label, row, 0);
    };
    m_day = new QLineEdit(this);
    m_day->setReadOnly(true);
    m_day->setValidator(new QIntValidator(m_day));
    addLabel(0, tr("Day"), m_day);
    layout->addWidget(m_day, 0, 1);

    // Same order as the Price enum with volume last; Sure and BarProblem() pick the name by that
    // index.
    m_labels = {tr("OpenPrice"), tr("dbHighPrice"), tr("dbLowPrice"), tr("dbClosePrice"), tr("dbVolume")};
    for (int i = 0; i <= PRICE_COUNT; ++i) {
        auto* value = new QLineEdit(this);
        m_values[i] = value;
        addLabel(i + 1, m_labels[i], value);
        layout->addWidget(value, i + 1, 1);
        // textEdited fires for the user's typing but not for setText(), so the rewriting in
        // Refresh() does not call the slots again.
        connect(value, &QLineEdit::textEdited, this, &DVKEditDialog::ValueTextChanged_SLOT);
        connect(value, &QLineEdit::editingFinished, this, &DVKEditDialog::FieldFinished);
        // Volume, the last row, has no percentage; the price fields get their validators from
        // SetDecimals() below.
        if (i == PRICE_COUNT) {
            value->setValidator(UnboundedValidator(KEDIT_PERCENT_DECIMALS, value));
            break;
        }
        auto* percent = new QLineEdit(this);
        percent->setValidator(UnboundedValidator(KEDIT_PERCENT_DECIMALS, percent));
        m_percents[i] = percent;
        layout->addWidget(percent, i + 1, 2);
        auto* sign = new QLabel(QStringLiteral("%"), this);
        sign->setMinimumWidth(sign->fontMetrics().horizontalAdvance(sign->text()) + 2);
        layout->addWidget(sign, i + 1, 3);
        connect(percent, &QLineEdit::textEdited, this, &DVKEditDialog::PercentTextChanged_SLOT);
        connect(percent, &QLineEdit::editingFinished, this, &DVKEditDialog::FieldFinished);
    }
    m_sure = new QPushButton(tr("Sure"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    layout->addWidget(m_sure, 6, 1);
    layout->addWidget(m_cancel, 6, 2);
    connect(m_sure, &QPushButton::clicked, this, &DVKEditDialog::Sure_SLOT);
    connect(m_cancel, &QPushButton::clicked, this, &DVKEditDialog::Cancel_SLOT);
    // Comes last because it refreshes and so needs every field to exist.
    SetDecimals(decimals);
}

void DVKEditDialog::SetBars(const DayData_t& bar, const DayData_t& reference)
{
    m_bar = bar;
    m_reference = reference;
    Refresh();
}

void DVKEditDialog::SetDecimals(int decimals)
{
    m_decimals = decimals >= 1 && decimals <= 3 ? decimals : KEDIT_DEFAULT_DECIMALS;
    for (int i = 0; i < PRICE_COUNT; ++i)
        m_values[i]->setValidator(UnboundedValidator(m_decimals, m_values[i]));
    Refresh();
}

// Maps a row to its member of m_bar, in the order of m_values; writing through the pointer changes
// the bar. The index must lie in 0 to PRICE_COUNT, the latter being volume.
double* DVKEditDialog::PriceOf(int which)
{
    double* prices[] = {&m_bar.open, &m_bar.high, &m_bar.low, &m_bar.close, &m_bar.volume};
    return prices[which];
}

// A reference with date 0 counts as absent, and a close near 0 in the edited bar switches the
// percentages off as well.
bool DVKEditDialog::PercentsUsable() const
{
    // A reference close of 0 has no percentage to show or to price from.
    return m_reference.date != 0 && std::fabs(m_bar.close) >= 0.0001 && std::fabs(m_reference.close) >= 0.0001;
}

void DVKEditDialog::Refresh(const QLineEdit* typing)
{
    // The field being typed in keeps its text and cursor: rewriting it would
    // turn "1" into "1.00" and refuse the next digit.
    auto write = [typing](QLineEdit* field, const QString& text) {
        if (field != typing)
            field->setText(text);
    };
    m_day->setText(QString::number(m_bar.date));
    for (int i = 0; i <= PRICE_COUNT; ++i) {
        write(m_values[i], i < PRICE_COUNT ? PriceText(*PriceOf(i), m_decimals) : TwoDecimals(m_bar.volume));
        // Read back from the field, so the one being typed in counts as read with the text it has:
        // after "1" the record is "1", not "1.00".
        m_shownValues[i] = m_values[i]->text();
    }
    const bool usable = PercentsUsable();
    for (int i = 0; i < PRICE_COUNT; ++i) {
        // With a reference close of 10, an open of 10.5 gives (10.5 - 10) / 10 * 100 = 5. Unusable
        // percentages are disabled with their old text, which is recorded below and so does not
        // look like an edit.
        m_percents[i]->setEnabled(usable);
        if (usable)
            write(m_percents[i], TwoDecimals((*PriceOf(i) - m_reference.close) / m_reference.close * 100));
        m_shownPercents[i] = m_percents[i]->text();
    }
}

bool DVKEditDialog::AllRead() const
{
    for (int i = 0; i <= PRICE_COUNT; ++i)
        if (m_values[i]->text() != m_shownValues[i])
            return false;
    for (int i = 0; i < PRICE_COUNT; ++i)
        if (m_percents[i]->isEnabled() && m_percents[i]->text() != m_shownPercents[i])
            return false;
    return true;
}

void DVKEditDialog::FieldFinished()
{
    // Leaving a field (or Enter) shows what was read in the dialog's format;
    // an unfinished text stays for Sure to refuse.
    if (AllRead())
        Refresh();
}

// The argument does not say which field was edited, so the texts are compared with the recorded
// ones. Until the text reads as a number, m_bar and the other fields stay as they are.
void DVKEditDialog::ValueTextChanged_SLOT(QString)
{
    for (int i = 0; i <= PRICE_COUNT; ++i) {
        const QString text = m_values[i]->text();
        if (text == m_shownValues[i])
            continue;
        // An unfinished text (empty, a lone sign or point) waits for more.
        double value = 0;
        if (!ReadDecimalEntry(text, value))
            return;
        *PriceOf(i) = value;
        Refresh(m_values[i]);
        return;
    }
}

// Only the resulting price is kept, not the percentage: with a reference close of 10, "5" gives
// (0.05 + 1) * 10 = 10.5.
void DVKEditDialog::PercentTextChanged_SLOT(QString)
{
    if (!PercentsUsable())
        return;
    for (int i = 0; i < PRICE_COUNT; ++i) {
        const QString text = m_percents[i]->text();
        if (text == m_shownPercents[i])
            continue;
        double percent = 0;
        if (!ReadDecimalEntry(text, percent))
            return;
        *PriceOf(i) = (percent / 100 + 1) * m_reference.close;
        Refresh(m_percents[i]);
        return;
    }
}

void DVKEditDialog::Sure_SLOT()
{
    // A field left unfinished would confirm a value the user no longer sees.
    for (int i = 0; i <= PRICE_COUNT; ++i) {
        if (m_values[i]->text() != m_shownValues[i]) {
            ShowEntryError(this, m_labels[i]);
            return;
        }
    }
    for (int i = 0; i < PRICE_COUNT; ++i) {
        if (m_percents[i]->isEnabled() && m_percents[i]->text() != m_shownPercents[i]) {
            ShowEntryError(this, m_labels[i] + QStringLiteral(" %"));
            return;
        }
    }
    // A bar whose open or close lies outside its low-high range cannot have
    // traded; it is never handed on to be served.
    const QString problem = BarProblem();
    if (!problem.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), problem);
        return;
    }
    // No field is exempt this time, so the one typed in last also takes the dialog's format.
    Refresh();
    m_confirmed = true;
    hide();
}

// With two decimals, a high of 10.00 and a close of 10.004 both round to 1000, so the close
// passes; 10.01 gives 1001 and is refused. Volume is not looked at.
QString DVKEditDialog::BarProblem() const
{
    const auto text = [this](double v) { return PriceText(v, m_decimals); };
    // Compared as shown: a price typed as a percentage may differ in a far decimal.
    const auto shown = [this](double v) { return std::round(v * std::pow(10.0, m_decimals)); };
    const double low = shown(m_bar.low), high = shown(m_bar.high);
    if (low > high)
        return tr("The low %1 is above the high %2.").arg(text(m_bar.low), text(m_bar.high));
    const std::pair<int, double> prices[] = {{OPEN, m_bar.open}, {CLOSE, m_bar.close}};
    for (const auto& [which, price] : prices) {
        if (shown(price) < low || shown(price) > high)
            return tr("%1 %2 lies outside the low %3 and the high %4: the open and the close must lie "
                      "between the low and the high.")
                .arg(m_labels[which], text(price), text(m_bar.low), text(m_bar.high));
    }
    return QString();
}

// m_bar keeps what was typed, so after Cancel GetBar() still returns the edits; only IsConfirmed()
// tells whether they count.
void DVKEditDialog::Cancel_SLOT()
{
    m_confirmed = false;
    hide();
}

void DVKEditDialog::reject()
{
    Cancel_SLOT();
}

void DVKEditDialog::closeEvent(QCloseEvent* event)
{
    m_confirmed = false;
    event->accept();
    QDialog::closeEvent(event);
}

void DVKEditDialog::showEvent(QShowEvent* event)
{
    m_confirmed = false;
    QDialog::showEvent(event);
}
