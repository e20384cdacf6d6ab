#pragma once
// One bond's reference record field by field. In view mode only Cancel can
// be used; otherwise Modify (and Sure) write the fields back into the
// dialog's own copy of the record. A number or a date that is not complete
// is refused with a box and writes nothing; a number the user left as shown
// keeps its stored precision; a box without an entry keeps its value.
// GUI thread only.

#include <array>

#include <QDialog>

#include "DVBondInfo.h"

class QComboBox;
class QLineEdit;
class QPushButton;

class DVBondEditDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit DVBondEditDialog(QWidget* parent);

    void SetReadOnly();
    void SetBondInfo(const BondInfo_t& record);
    BondInfo_t GetBondInfo() const { return m_record; }

    // The fields in record order, for callers that check what is shown.
    enum Edit { NAME, SHORT_NAME, CODE, PUBLISH_PRICE, PUBLISH_QUANTITY, PAY_PRICE, INTEREST_RATE,
                BASE_INTEREST_RATE, PUBLISH_DATE, ON_MARKET_DATE, OFF_MARKET_DATE, EDIT_COUNT };
    enum Box { MARKET, TYPE, INTEREST_WAY, PAY_RATE, BOX_COUNT };
    QLineEdit* EditField(Edit which) const { return m_edits[which]; }
    QComboBox* BoxField(Box which) const { return m_boxes[which]; }
    QPushButton* ModifyButton() const { return m_modify; }
    QPushButton* SureButton() const { return m_sure; }
    QPushButton* CancelButton() const { return m_cancel; }

public slots:
    void ContentModified_SLOT(QString);
    void SelectChanged_SLOT(int);
    // False (with a box, the record untouched) when a field holds no value.
    bool Modify();
    void Sure();
    void Cancel();

private:
    BondInfo_t m_record;
    std::array<QLineEdit*, EDIT_COUNT> m_edits{};
    std::array<QComboBox*, BOX_COUNT> m_boxes{};
    std::array<QString, EDIT_COUNT> m_labels;
    QPushButton* m_modify = nullptr;
    QPushButton* m_sure = nullptr;
    QPushButton* m_cancel = nullptr;
};
