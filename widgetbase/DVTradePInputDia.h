#pragma once
// The paths of the stock and the futures trading programs. No check: the
// caller reads both texts after Sure.
// Threads: GUI thread only.

#include <QString>

#include "DVECDiag.h"

class FILineEdit;

class DVTradePInputDia final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVTradePInputDia(QWidget* parent);

    void SetStockTradeP(const QString& path);
    void SetFurTradeP(const QString& path);
    QString StockTradeP() const;
    QString FurTradeP() const;

public slots:
    void Sure_SLOT();
    void Cancel_SLOT();

private:
    FILineEdit* m_stock = nullptr;
    FILineEdit* m_futures = nullptr;
};
