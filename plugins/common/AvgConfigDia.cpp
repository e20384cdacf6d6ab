/*
 * Runs the form in which a user sets the period, colour and name of each average line. The count
 * field decides how many rows are enabled, through LineNum_SLOT. An owner fills the form with
 * SetLines, shows it and reads it back with GetLines; m_accepted tells whether the user confirmed.
 * The buttons hide the dialog instead of destroying it, so its fields keep their contents for the
 * next showing.
 */
#include "AvgConfigDia.h"

#include <algorithm>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AvgLineFile.h"
#include "ColorLabel.h"

namespace {

// Qt's own lets a number above the top through as "intermediate" while it
// has no more digits than the top (6 for 1-5): refused here.
class AvgFieldValidator final : public QIntValidator
{
public:
    AvgFieldValidator(int bottom, int top, QObject* parent) : QIntValidator(bottom, top, parent) {}

    State validate(QString& input, int& position) const override
    {
        const State state = QIntValidator::validate(input, position);
        bool number = false;
        const int value = input.toInt(&number);
        // With a top of 5, typing 6 is Intermediate to Qt and becomes Invalid here. An empty field
        // is no number and stays Intermediate, so the user can still clear it and retype.
        return state == Intermediate && number && value > top() ? Invalid : state;
    }
};

} // namespace

AvgInputLine::AvgInputLine(QWidget* parent)
    : QWidget(parent), m_days(new QLineEdit(this)), m_swatch(new ColorLabel(this)), m_name(new QLineEdit(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_days, 1);
    layout->addWidget(m_swatch, 1);
    layout->addWidget(m_name, 1);
    m_days->setValidator(new AvgFieldValidator(AvgLineFile::MIN_PERIOD, AvgLineFile::MAX_PERIOD, m_days));
    connect(m_days, &QLineEdit::textChanged, this, &AvgInputLine::DaysChange_SLOT);
}

// Runs at every change of the period, by hand or by setText: 20 makes the name "MA20", replacing
// whatever name stood there.
void AvgInputLine::DaysChange_SLOT(const QString& text)
{
    m_name->setText(QStringLiteral("MA") + text);
}

void AvgInputLine::SetDays(int days)
{
    m_days->setText(QString::number(static_cast<unsigned>(days)));
}

void AvgInputLine::SetColor(const QColor& color)
{
    m_swatch->SetColor(color);
}

void AvgInputLine::SetName(const QString& name)
{
    m_name->setText(name);
}

void AvgInputLine::Clear()
{
    m_days->clear();
    m_swatch->Reset();
    // Last on purpose: clearing the period fires DaysChange_SLOT, which puts "MA" into the name.
    m_name->clear();
}

// Gives 0 for an empty field or text that is no integer.
int AvgInputLine::Days() const
{
    return m_days->text().toInt();
}

QColor AvgInputLine::Color() const
{
    return m_swatch->Color();
}

QString AvgInputLine::Name() const
{
    return m_name->text();
}

// The row maker is passed in so that each drawer gets its own row class. Rows and buttons belong
// to their Qt parents; m_rows only points to them.
AvgConfigDia::AvgConfigDia(int rows, const QString& countLabel, AvgInputLine* (*makeRow)(QWidget* parent))
    : QDialog(nullptr)
{
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(countLabel, this);
    m_countEdit = new QLineEdit(QStringLiteral("1"), this);
    m_countEdit->setValidator(new AvgFieldValidator(1, rows, m_countEdit));
    label->setBuddy(m_countEdit);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_countEdit, 0, 1);
    // Connected after the field received its "1", so the slot has not run yet; the loop below
    // enables just the first row to match.
    connect(m_countEdit, &QLineEdit::textChanged, this, &AvgConfigDia::LineNum_SLOT);

    auto* box = new QGroupBox(QStringLiteral("均线设置"), this);
    auto* boxGrid = new QGridLayout(box);
    boxGrid->addWidget(new QLabel(QStringLiteral("跨度"), box), 0, 0);
    boxGrid->addWidget(new QLabel(QStringLiteral("颜色"), box), 0, 1);
    boxGrid->addWidget(new QLabel(QStringLiteral("名称"), box), 0, 2);
    for (int i = 0; i < rows; ++i) {
        AvgInputLine* row = makeRow(box);
        boxGrid->addWidget(row, i + 1, 0, 1, 3);
        row->setEnabled(i == 0);
        m_rows.push_back(row);
    }
    // The box spans as many grid rows as there are lines, which puts the buttons below it: with
    // ten lines it takes 1 to 10 and they take 11.
    grid->addWidget(box, 1, 0, rows, 3);

    auto* restore = new QPushButton(QStringLiteral("恢复缺省"), this);
    auto* sure = new QPushButton(QStringLiteral("确定"), this);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    grid->addWidget(restore, rows + 1, 0);
    grid->addWidget(sure, rows + 1, 1);
    grid->addWidget(cancel, rows + 1, 2);
    // None is the default button: Enter in a field must not close the dialog.
    for (QPushButton* button : {restore, sure, cancel})
        button->setAutoDefault(false);
    connect(restore, &QPushButton::clicked, this, &AvgConfigDia::Restore_SLOT);
    connect(sure, &QPushButton::clicked, this, &AvgConfigDia::Sure_SLOT);
    connect(cancel, &QPushButton::clicked, this, &AvgConfigDia::Cancel_SLOT);
}

void AvgConfigDia::showEvent(QShowEvent* event)
{
    // Reset at each showing, so closing the window without the confirm button counts as not
    // accepted.
    m_accepted = false;
    QDialog::showEvent(event);
}

// Shows at most as many lines as there are rows; lines must hold at least that many entries.
void AvgConfigDia::SetLines(unsigned count, const AvgLine* lines)
{
    const unsigned n = std::min<unsigned>(count, static_cast<unsigned>(m_rows.size()));
    m_countEdit->setText(QString::number(n));
    // Called directly as well, because textChanged is not emitted when the count text stays the
    // same.
    LineNum_SLOT(m_countEdit->text());
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        AvgInputLine* row = m_rows[i];
        if (i < n) {
            row->setEnabled(true);
            // The period goes before the name: setting it rewrites the name to "MA" plus the
            // number, which would overwrite a stored name set earlier.
            row->SetDays(lines[i].days);
            row->SetColor(lines[i].color);
            row->SetName(lines[i].name);
        } else {
            row->Clear();
            row->setEnabled(false);
        }
    }
}

// Writes an entry for each row, disabled ones included, so the array needs room for the full row
// count.
void AvgConfigDia::GetLines(AvgLine* lines) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        lines[i] = AvgLine{m_rows[i]->Days(), m_rows[i]->Color(), m_rows[i]->Name()};
}

// An emptied count field reads as 0 and disables all rows; 12 in a ten-row dialog becomes 10.
void AvgConfigDia::LineNum_SLOT(const QString& text)
{
    // A programmatic setText bypasses the validator.
    m_lineCount = std::clamp(text.toInt(), 0, static_cast<int>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_rows[i]->setEnabled(static_cast<int>(i) < m_lineCount);
}

void AvgConfigDia::Sure_SLOT()
{
    // Only the counted rows are checked, as the others may be blank. The validator does not stop a
    // field from being left empty, so the first bad period gets the focus and the dialog stays
    // open.
    for (int i = 0; i < m_lineCount; ++i) {
        const int days = m_rows[static_cast<std::size_t>(i)]->Days();
        if (days < AvgLineFile::MIN_PERIOD || days > AvgLineFile::MAX_PERIOD) {
            m_rows[static_cast<std::size_t>(i)]->DaysEdit()->setFocus();
            return;
        }
    }
    m_accepted = true;
    hide();
}

void AvgConfigDia::Cancel_SLOT()
{
    m_accepted = false;
    hide();
}

// The dialog knows no settings file; whoever handles the signal has to supply the default lines.
void AvgConfigDia::Restore_SLOT()
{
    emit Restore_SIGNAL();
}
