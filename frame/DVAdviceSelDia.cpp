/*
 * Lets the user choose a date range or ask for everything. The check box is the deciding state:
 * the slot uses it to grey out the date fields, Sure_SLOT to skip the date test, and the getters
 * to return empty strings in place of dates. The getters read the live widgets, so the dialog must
 * outlive the caller's use of them.
 */
#include "DVAdviceSelDia.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

// The default begin date and also the lower limit that Sure_SLOT applies to both fields.
const QDate FIRST_ADVICE_DATE(2009, 1, 1);
// Used for the fields' display and for the returned text, so callers get what the user saw, such
// as "2009-01-01".
const QString ADVICE_DATE_FORMAT = QStringLiteral("yyyy-MM-dd");

} // namespace

// Starts with the widest range, from the first date to today, and with the box unchecked, so both
// date fields begin enabled.
DVAdviceSelDia::DVAdviceSelDia(QWidget* parent)
    : DVECDiag(parent), m_begin(new QDateEdit(FIRST_ADVICE_DATE, this)), m_end(new QDateEdit(QDate::currentDate(), this)),
      m_checkAll(new QCheckBox(tr("check all"), this))
{
    m_begin->setDisplayFormat(ADVICE_DATE_FORMAT);
    m_end->setDisplayFormat(ADVICE_DATE_FORMAT);
    auto* beginLabel = new QLabel(tr("Begin:"), this);
    beginLabel->setBuddy(m_begin);
    auto* endLabel = new QLabel(tr("End:"), this);
    endLabel->setBuddy(m_end);
    const SureCancel buttons = AddSureCancel(&DVAdviceSelDia::Sure_SLOT, &DVAdviceSelDia::Cancel_SLOT);
    connect(m_checkAll, &QCheckBox::stateChanged, this, &DVAdviceSelDia::CheckBChanged_SLOT);

    auto* layout = new QGridLayout(this);
    layout->addWidget(beginLabel, 0, 0);
    layout->addWidget(m_begin, 0, 1, 1, 2);
    layout->addWidget(endLabel, 1, 0);
    layout->addWidget(m_end, 1, 1, 1, 2);
    layout->addWidget(m_checkAll, 2, 0, 1, 2);
    layout->addItem(new QSpacerItem(1, 1, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 0);
    layout->addWidget(buttons.sure, 3, 1);
    layout->addWidget(buttons.cancel, 3, 2);
    setWindowTitle(tr("Check advice"));
}

QString DVAdviceSelDia::BeginDate() const
{
    // The box is asked first because a greyed-out field still holds its date, which must not be
    // returned as a limit.
    return m_checkAll->isChecked() ? QString() : m_begin->date().toString(ADVICE_DATE_FORMAT);
}

QString DVAdviceSelDia::EndDate() const
{
    return m_checkAll->isChecked() ? QString() : m_end->date().toString(ADVICE_DATE_FORMAT);
}

void DVAdviceSelDia::Sure_SLOT()
{
    // The first date itself passes, although the message says "later". With the box checked the
    // dates are not used, so they are not tested.
    if (!m_checkAll->isChecked() && (m_begin->date() < FIRST_ADVICE_DATE || m_end->date() < FIRST_ADVICE_DATE)) {
        QMessageBox::critical(this, tr("error"), tr("Date should be later than 2009-01-01!"), QMessageBox::Ok,
                              QMessageBox::NoButton);
        return;
    }
    Confirm();
}

void DVAdviceSelDia::Cancel_SLOT()
{
    Dismiss();
}

void DVAdviceSelDia::CheckBChanged_SLOT(int state)
{
    // A partially checked state would change nothing. Disabling keeps the dates, so unchecking the
    // box brings back the range chosen before.
    if (state == Qt::Unchecked || state == Qt::Checked) {
        m_begin->setEnabled(state == Qt::Unchecked);
        m_end->setEnabled(state == Qt::Unchecked);
    }
}
