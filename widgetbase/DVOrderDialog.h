#pragma once
// Takes a price and a quantity. Sure acts only when both fields hold a
// complete number (else a box, the dialog stays open and nothing is
// stored); the fields are emptied after Sure and Cancel, and the values of
// the last Sure stay readable. ExitCode() is 0 only after Sure of this run.
// GUI thread only.

#include "DVECDiag.h"

class QLineEdit;

class DVOrderDialog final : public DVECDiag
{
    Q_OBJECT

public:
    explicit DVOrderDialog(QWidget* parent);

    double Price() const { return m_price; }
    double Quantity() const { return m_quantity; }

    QLineEdit* PriceField() const { return m_priceField; }
    QLineEdit* QuantityField() const { return m_quantityField; }

public slots:
    void Sure();
    void Cancel();

private:
    double m_price = 0;
    double m_quantity = 0;
    QLineEdit* m_priceField = nullptr;
    QLineEdit* m_quantityField = nullptr;
};
