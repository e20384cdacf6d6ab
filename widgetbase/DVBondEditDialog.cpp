/*
 * Shows a bond record in text fields and boxes and turns the edited fields back into a record.
 * SetBondInfo keeps a copy in m_record and fills the widgets from it; user edits then enable the
 * Modify button. Modify checks the numbers and dates and replaces m_record only when they all
 * pass, and Sure is Modify followed by accept. The Edit and Box enums index the widget arrays, and
 * their order also ties fields to record members, so enum and local arrays must change together.
 */
#include "DVBondEditDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "CellText.h"
#include "CommonFunction.h"
#include "DecimalEntry.h"
#include "GUIFunction.h"

namespace {

// The record's market codes run opposite to the box: code 1 (SZ) is entry 1, but code 2 (SH) is
// entry 0. SetBondInfo and Modify therefore translate instead of storing the index.
constexpr int BOND_MARKET_SZ = 1;
constexpr int BOND_MARKET_SH = 2;
// Entry order of the market box.
constexpr int BOND_ENTRY_SH = 0;
constexpr int BOND_ENTRY_SZ = 1;
constexpr const wchar_t* BOND_NO_DATE = L"00000000";

// Relies on the number fields being consecutive in Edit, as IsDateEdit relies on the dates coming
// last.
bool IsNumberEdit(DVBondEditDialog::Edit which)
{
    return which >= DVBondEditDialog::PUBLISH_PRICE && which <= DVBondEditDialog::BASE_INTEREST_RATE;
}

bool IsDateEdit(DVBondEditDialog::Edit which)
{
    return which >= DVBondEditDialog::PUBLISH_DATE;
}

// The index, or no entry at all, so a value without an entry is never shown
// (and then stored) as another one.
void SelectEntry(QComboBox* box, int index)
{
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

} // namespace

DVBondEditDialog::DVBondEditDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("Bond Edit"));
    auto* layout = new QGridLayout(this);
    auto addRow = [&](int row, const QString& text, QWidget* field) {
        auto* label = new QLabel(text, this);
        label->setBuddy(field);
        layout->addWidget(label, row, 0);
        layout->addWidget(field, row, 1);
    };
    auto addEdit = [&](int row, Edit which, const QString& text) {
        auto* edit = new QLineEdit(this);
        m_edits[which] = edit;
        m_labels[which] = text;
        if (IsNumberEdit(which))
            edit->setValidator(new BoundedDoubleValidator(-99999, 99999, 2, edit));
        // textEdited is raised by typing but not by setText, so filling the fields from a record
        // does not count as an edit.
        connect(edit, &QLineEdit::textEdited, this, &DVBondEditDialog::ContentModified_SLOT);
        CellText::TipWholeText(edit);
        addRow(row, text, edit);
    };
    auto addBox = [&](int row, Box which, const QString& text, const QStringList& entries) {
        auto* box = new QComboBox(this);
        box->addItems(entries);
        m_boxes[which] = box;
        // Connected after addItems: filling an empty box selects its first entry, and the slot
        // would then run while m_modify is still null.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DVBondEditDialog::SelectChanged_SLOT);
        addRow(row, text, box);
    };
    addEdit(0, NAME, tr("Name"));
    addEdit(1, SHORT_NAME, tr("ShortName"));
    addEdit(2, CODE, tr("Code"));
    addBox(3, MARKET, tr("Market"), {tr("SH"), tr("SZ")});
    addBox(4, TYPE, tr("Type"), {tr("National Bond"), tr("Enterprise Bond")});
    addEdit(5, PUBLISH_PRICE, tr("PublishPrice"));
    addEdit(6, PUBLISH_QUANTITY, tr("PublishQuantity"));
    addBox(7, INTEREST_WAY, tr("InterestWay"), {tr("Static"), tr("Dynamic")});
    addBox(8, PAY_RATE, tr("PayRate"), {tr("HalfYear"), tr("OneYear"), tr("ByEnd")});
    addEdit(9, PAY_PRICE, tr("PayPrice"));
    addEdit(10, INTEREST_RATE, tr("InterestRate"));
    addEdit(11, BASE_INTEREST_RATE, tr("Base InterestRate"));
    addEdit(12, PUBLISH_DATE, tr("PublishDate"));
    addEdit(13, ON_MARKET_DATE, tr("OnMarketDate"));
    addEdit(14, OFF_MARKET_DATE, tr("OffMarketDate"));

    m_edits[CODE]->setInputMask(QStringLiteral("000000"));
    m_edits[CODE]->setText(QStringLiteral("000000"));
    m_edits[CODE]->setCursorPosition(0);
    for (Edit date : {PUBLISH_DATE, ON_MARKET_DATE, OFF_MARKET_DATE}) {
        m_edits[date]->setInputMask(QStringLiteral("0000-00-00"));
        // The mask puts the digits in their places, so text() gives this back as 0000-00-00.
        m_edits[date]->setText(QStringLiteral("00000000"));
        m_edits[date]->setCursorPosition(0);
    }
    // Disabled for typing only: SetBondInfo still fills it and Modify still reads it.
    m_edits[BASE_INTEREST_RATE]->setEnabled(false);

    m_modify = new QPushButton(tr("Modify"), this);
    m_modify->setEnabled(false);
    m_sure = new QPushButton(tr("Sure"), this);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setDefault(true);
    // Modify and Sure share the first column side by side.
    auto* left = new QHBoxLayout;
    left->addWidget(m_modify);
    left->addWidget(m_sure);
    layout->addLayout(left, 15, 0);
    layout->addWidget(m_cancel, 15, 1);
    connect(m_modify, &QPushButton::clicked, this, &DVBondEditDialog::Modify);
    connect(m_sure, &QPushButton::clicked, this, &DVBondEditDialog::Sure);
    connect(m_cancel, &QPushButton::clicked, this, &DVBondEditDialog::Cancel);
}

// SetBondInfo may come before or after this, since disabled fields still take text from code and
// it leaves Modify disabled as well.
void DVBondEditDialog::SetReadOnly()
{
    for (QLineEdit* edit : m_edits)
        edit->setEnabled(false);
    for (QComboBox* box : m_boxes)
        box->setEnabled(false);
    m_modify->setEnabled(false);
    m_sure->setEnabled(false);
}

void DVBondEditDialog::SetBondInfo(const BondInfo_t& record)
{
    m_record = record;
    const std::wstring* texts[] = {&record.name, &record.shortName, &record.code};
    for (int i = NAME; i <= CODE; ++i)
        m_edits[i]->setText(WStrToQStr(*texts[i]));
    const double numbers[] = {record.issuePrice, record.issueQuantity, record.redemptionAmount, record.couponRate,
                              record.baseRate};
    // The array follows the Edit order: INTEREST_RATE is 6 and PUBLISH_PRICE 3, so it takes
    // numbers[3], the coupon rate.
    for (int i = PUBLISH_PRICE; i <= BASE_INTEREST_RATE; ++i)
        m_edits[i]->setText(WStrToQStr(CommonFunction::DoubleToWStr2(numbers[i - PUBLISH_PRICE])));
    // Stored as plain digits; the mask shows 20240131 as 2024-01-31.
    m_edits[PUBLISH_DATE]->setText(WStrToQStr(record.issueDate));
    m_edits[ON_MARKET_DATE]->setText(WStrToQStr(record.listingDate));
    m_edits[OFF_MARKET_DATE]->setText(WStrToQStr(record.maturityDate));
    // A long name shows its beginning.
    for (QLineEdit* edit : m_edits)
        edit->setCursorPosition(0);

    // A market code other than these two selects no entry, and Modify then leaves the code as it
    // is.
    SelectEntry(m_boxes[MARKET], record.market == BOND_MARKET_SZ   ? BOND_ENTRY_SZ
                                 : record.market == BOND_MARKET_SH ? BOND_ENTRY_SH
                                                                   : -1);
    SelectEntry(m_boxes[TYPE], record.category);
    SelectEntry(m_boxes[INTEREST_WAY], record.calcType);
    SelectEntry(m_boxes[PAY_RATE], record.payType);
    // Must stay last: the box changes above run SelectChanged_SLOT, which enables Modify although
    // the user has changed nothing.
    m_modify->setEnabled(false);
}

void DVBondEditDialog::ContentModified_SLOT(QString)
{
    m_modify->setEnabled(true);
}

void DVBondEditDialog::SelectChanged_SLOT(int)
{
    m_modify->setEnabled(true);
}

bool DVBondEditDialog::Modify()
{
    // All changes go into this copy, so a field refused halfway through the loop leaves m_record
    // as it was.
    BondInfo_t next = m_record;
    double* numbers[] = {&next.issuePrice, &next.issueQuantity, &next.redemptionAmount, &next.couponRate,
                         &next.baseRate};
    std::wstring* dates[] = {&next.issueDate, &next.listingDate, &next.maturityDate};
    // Only numbers and dates can be refused, so the loop starts after the three text fields. Each
    // index is made relative to its group: ON_MARKET_DATE is 9 and PUBLISH_DATE 8, which gives
    // dates[1], the listing date.
    for (int i = PUBLISH_PRICE; i <= OFF_MARKET_DATE; ++i) {
        const Edit which = static_cast<Edit>(i);
        const QString text = m_edits[i]->text();
        if (IsNumberEdit(which)) {
            // Still the stored value at this point, because next began as a copy of m_record.
            double& number = *numbers[i - PUBLISH_PRICE];
            // The text shown for the stored value keeps all of its digits.
            if (text == WStrToQStr(CommonFunction::DoubleToWStr2(number)))
                continue;
            if (!ReadDecimalEntry(text, number)) {
                ShowEntryError(this, m_labels[i]);
                return false;
            }
        } else if (IsDateEdit(which)) {
            // Stored as eight digits, as the bond files keep them; the mask's
            // separators are only for the eye.
            const std::wstring date = QStrToWStr(QString(text).remove(QLatin1Char('-')));
            // Unchanged, or the blank "00000000" of a field never filled.
            if (date == *dates[i - PUBLISH_DATE] || date == BOND_NO_DATE)
                continue;
            // An emptied field yields only the mask's dashes, so the date is empty here; it skips
            // the check and clears the stored date.
            if (!date.empty() && !IsBondDate(date)) {
                ShowEntryError(this, m_labels[i]);
                return false;
            }
            *dates[i - PUBLISH_DATE] = date;
        }
    }
    next.name = QStrToWStr(m_edits[NAME]->text());
    next.shortName = QStrToWStr(m_edits[SHORT_NAME]->text());
    next.code = QStrToWStr(m_edits[CODE]->text());

    const int market = m_boxes[MARKET]->currentIndex();
    if (market >= 0)
        next.market = market == BOND_ENTRY_SZ ? BOND_MARKET_SZ : BOND_MARKET_SH;
    int* entries[] = {&next.category, &next.calcType, &next.payType};
    // MARKET is left out because its entries need translating; for these three the index itself is
    // the stored value. PAY_RATE is 3 and TYPE 1, so it goes to entries[2], the pay type.
    for (int box = TYPE; box <= PAY_RATE; ++box) {
        const int index = m_boxes[box]->currentIndex();
        if (index >= 0)
            *entries[box - TYPE] = index;
    }
    // Reached only when no field was refused. The button stays disabled until the next edit.
    m_record = next;
    m_modify->setEnabled(false);
    return true;
}

void DVBondEditDialog::Sure()
{
    // After a refusal the dialog stays open with the text as typed, so the user can correct it.
    if (Modify())
        accept();
}

void DVBondEditDialog::Cancel()
{
    // Does not undo an earlier Modify: GetBondInfo still returns what that stored.
    reject();
}
