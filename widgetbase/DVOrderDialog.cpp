/*
 * Asks for a price and a quantity and hands them on only as a pair. Sure reads both texts into
 * locals, and the members change after both have passed, so a refused entry leaves the previous
 * pair intact.
 */
#include "DVOrderDialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>

#include "DecimalEntry.h"

DVOrderDialog::DVOrderDialog(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Order"));
    auto* priceLabel = new QLabel(tr("Price"), this);
    m_priceField = new QLineEdit(this);
    m_priceField->setValidator(new BoundedDoubleValidator(-99999, 99999, 2, m_priceField));
    priceLabel->setBuddy(m_priceField);
    auto* quantityLabel = new QLabel(tr("Quantity"), this);
    m_quantityField = new QLineEdit(this);
    m_quantityField->setValidator(new QIntValidator(m_quantityField));
    quantityLabel->setBuddy(m_quantityField);

    const SureCancel buttons = AddSureCancel(&DVOrderDialog::Sure, &DVOrderDialog::Cancel);
    buttons.sure->setDefault(true);
    // Otherwise Cancel would take over the Enter key from Sure while it has the focus.
    buttons.cancel->setAutoDefault(false);
    auto* box = new QDialogButtonBox(Qt::Horizontal, this);
    // With ActionRole the box emits no accepted or rejected signal; the clicks reach the dialog
    // through the connections made in AddSureCancel().
    box->addButton(buttons.sure, QDialogButtonBox::ActionRole);
    box->addButton(buttons.cancel, QDialogButtonBox::ActionRole);

    auto* layout = new QGridLayout(this);
    layout->addWidget(priceLabel, 0, 0);
    layout->addWidget(m_priceField, 0, 1);
    layout->addWidget(quantityLabel, 1, 0);
    layout->addWidget(m_quantityField, 1, 1);
    layout->addWidget(box, 2, 0, 1, 2);
}

void DVOrderDialog::Sure()
{
    // An order is sent on what is read here: half a number is no order.
    double price = 0;
    double quantity = 0;
    int pos = 0;
    QString quantityText = m_quantityField->displayText();
    if (!ReadDecimalEntry(m_priceField->displayText(), price)) {
        ShowEntryError(this, tr("Price"));
        return;
    }
    // The validator holds the quantity to a whole number in int range, and the reader converts it.
    // validate() takes its text by non-const reference, hence the local copy.
    if (m_quantityField->validator()->validate(quantityText, pos) != QValidator::Acceptable
        || !ReadDecimalEntry(quantityText, quantity)) {
        ShowEntryError(this, tr("Quantity"));
        return;
    }
    m_price = price;
    m_quantity = quantity;
    m_priceField->clear();
    m_quantityField->clear();
    Confirm();
}

void DVOrderDialog::Cancel()
{
    m_priceField->clear();
    m_quantityField->clear();
    Dismiss();
}
