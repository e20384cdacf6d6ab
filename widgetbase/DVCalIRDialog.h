#pragma once
// The bond pages' yield calculator: the user types a clean price per 100 of
// par and sees the bond's annual yield in percent, recomputed at every
// keystroke. Hiding it resets the price to 100 and the yield to 0.
// GUI thread only. The bond is not owned and must outlive the dialog's run.

#include <QDialog>

class DVBond;
class QLineEdit;
class QPushButton;

class DVCalIRDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit DVCalIRDialog(QWidget* parent);

    // Null is accepted: no yield is computed until a bond is set.
    void SetBond(DVBond* bond);

    QLineEdit* PriceField() const { return m_price; }
    QLineEdit* YieldField() const { return m_yield; }

public slots:
    void Cancel();
    void PriceChanged_SLOT(QString qstrContent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    DVBond* m_bond = nullptr;
    QLineEdit* m_price = nullptr;
    QLineEdit* m_yield = nullptr;
    QPushButton* m_cancel = nullptr;
};
