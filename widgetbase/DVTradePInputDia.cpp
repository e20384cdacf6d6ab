/*
 * Asks for two program paths, which live in the two entry fields alone: the setters write to them
 * and the getters read from them, with no copy in the dialog.
 */
#include "DVTradePInputDia.h"

#include <QGridLayout>
#include <QLabel>

#include "FILineEdit.h"

DVTradePInputDia::DVTradePInputDia(QWidget* parent) : DVECDiag(parent)
{
    setWindowTitle(tr("Setting"));
    m_stock = new FILineEdit(this);
    m_stock->SetExecutablesOnly(true);
    m_futures = new FILineEdit(this);
    m_futures->SetExecutablesOnly(true);
    auto* stockLabel = new QLabel(tr("Stock tradeP:"), this);
    stockLabel->setBuddy(m_stock);
    auto* futuresLabel = new QLabel(tr("Furtures tradeP:"), this);
    futuresLabel->setBuddy(m_futures);
    const SureCancel buttons = AddSureCancel(&DVTradePInputDia::Sure_SLOT, &DVTradePInputDia::Cancel_SLOT);

    // The shared LayOutFieldRow() holds a single field, so this dialog builds its own grid. The
    // paths span columns 1 and 2, with one button under each column.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stockLabel, 0, 0);
    layout->addWidget(m_stock, 0, 1, 1, 2);
    layout->addWidget(futuresLabel, 1, 0);
    layout->addWidget(m_futures, 1, 1, 1, 2);
    layout->addWidget(buttons.sure, 2, 1);
    layout->addWidget(buttons.cancel, 2, 2);
}

void DVTradePInputDia::SetStockTradeP(const QString& path)
{
    m_stock->SetText(path);
}

void DVTradePInputDia::SetFurTradeP(const QString& path)
{
    m_futures->SetText(path);
}

QString DVTradePInputDia::StockTradeP() const
{
    return m_stock->Text();
}

QString DVTradePInputDia::FurTradeP() const
{
    return m_futures->Text();
}

// Nothing needs storing here. After Cancel the getters still return the text in the fields, so a
// caller must check ExitCode() first.
void DVTradePInputDia::Sure_SLOT()
{
    Confirm();
}

void DVTradePInputDia::Cancel_SLOT()
{
    Dismiss();
}
