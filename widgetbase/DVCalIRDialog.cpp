/*
 * Turns a typed price into a yield through the bond set by SetBond. Each change of the price text
 * runs PriceChanged_SLOT, which leaves the shown yield alone when there is no bond or no readable
 * price. The dialog hides instead of closing for good, and hideEvent restores the defaults for the
 * next run.
 */
#include "DVCalIRDialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "DVBond.h"
#include "DecimalEntry.h"
#include "GUIFunction.h"

namespace {
const QString CALIR_DEFAULT_PRICE = QStringLiteral("100");
const QString CALIR_DEFAULT_YIELD = QStringLiteral("0");
} // namespace

DVCalIRDialog::DVCalIRDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(tr("CalIR"));
    auto* priceLabel = new QLabel(tr("Price"), this);
    m_price = new QLineEdit(this);
    m_price->setValidator(new BoundedDoubleValidator(0, 900, 2, m_price));
    m_price->setText(CALIR_DEFAULT_PRICE);
    priceLabel->setBuddy(m_price);
    auto* yieldLabel = new QLabel(tr("IR(%)"), this);
    m_yield = new QLineEdit(this);
    m_yield->setEnabled(false);
    m_yield->setText(CALIR_DEFAULT_YIELD);
    yieldLabel->setBuddy(m_yield);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setDefault(true);
    m_cancel->setAutoDefault(true);

    auto* layout = new QGridLayout(this);
    layout->addWidget(priceLabel, 0, 0);
    layout->addWidget(m_price, 0, 1);
    layout->addWidget(yieldLabel, 1, 0);
    layout->addWidget(m_yield, 1, 1);
    layout->addWidget(m_cancel, 2, 1);

    connect(m_price, &QLineEdit::textChanged, this, &DVCalIRDialog::PriceChanged_SLOT);
    connect(m_cancel, &QPushButton::clicked, this, &DVCalIRDialog::Cancel);
}

void DVCalIRDialog::SetBond(DVBond* bond)
{
    m_bond = bond;
    if (!m_bond)
        return;
    setWindowTitle(tr("CalIR: ") + StrToQStr(m_bond->GetCode()));
    // Setting a bond changes no price text and so raises no textChanged; the yield for the price
    // already shown is computed here.
    if (!m_price->text().isEmpty())
        PriceChanged_SLOT(m_price->text());
}

void DVCalIRDialog::Cancel()
{
    hide();
}

void DVCalIRDialog::PriceChanged_SLOT(QString qstrContent)
{
    if (!m_bond || qstrContent.isEmpty())
        return;
    // An unfinished text (a lone point) keeps the last yield: it is no price.
    double price = 0;
    // Needed besides the validator, which lets intermediate texts stand while the user is typing.
    if (!ReadDecimalEntry(qstrContent, price))
        return;
    // Six significant digits: 3.1415926 would show as 3.14159.
    m_yield->setText(QString::number(m_bond->CalIRFromPrice(price), 'g', 6));
}

void DVCalIRDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    m_price->setFocus();
}

void DVCalIRDialog::hideEvent(QHideEvent* event)
{
    // The price first: its change recomputes the yield, which is then reset.
    m_price->setText(CALIR_DEFAULT_PRICE);
    // With a bond set, the line above has just written the yield for the default price, so this
    // order is what leaves 0 on show.
    m_yield->setText(CALIR_DEFAULT_YIELD);
    QDialog::hideEvent(event);
}

void DVCalIRDialog::keyPressEvent(QKeyEvent* event)
{
    // Accepted here so that Escape does not travel on to the parent, as the ignored keys below do.
    if (event->key() == Qt::Key_Escape) {
        if (isVisible())
            hide();
        event->accept();
        return;
    }
    // Return must not press the default button: everything else goes up.
    event->ignore();
}
