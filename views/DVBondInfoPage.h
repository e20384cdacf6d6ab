#pragma once
// The bond information window of the bond chart page: the quote panel above
// three buttons, "&RTChart" (the bond's time-share page, through the page's
// signal), "&BaseInfo" (its record, read-only) and "&CalIR" (the yield
// calculator). The page makes it a tool window and shows it for one bond.
// Threads: GUI thread only.

#include <QDialogButtonBox>
#include <QPushButton>

#include "DVDynPage.h"
#include "QuoteListRow.h"

class BondDialogs;
class DVBond;
class DVBondQuote;

class DVBondInfoPage final : public DVDynPage
{
    Q_OBJECT

public:
    explicit DVBondInfoPage(QWidget* parent);
    ~DVBondInfoPage() override;

    // Not owned; they outlive the window. REQUIRES: bond not null.
    void SetBond(DVBond* bond);
    DVBond* Bond() const { return m_bond; }
    void Refresh();
    // The dialogs the buttons open (not owned; null opens none).
    void SetDialogs(BondDialogs* dialogs) { m_dialogs = dialogs; }

    DVBondQuote* QuotePanel() const { return m_quote; }
    QPushButton* RTChartButton() const { return m_rtChart; }
    QPushButton* BaseInfoButton() const { return m_baseInfo; }
    QPushButton* CalIRButton() const { return m_calIR; }

signals:
    void DeleteCurrentBond();
    void RTChart_SIGNAL(SecurityID_s id);
    void KChart_SIGNAL(SecurityID_s id);

public slots:
    void RTChart();
    void KChart();
    void Edit();
    void CalIR();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DVBond* m_bond = nullptr;
    DVBondQuote* m_quote;
    QDialogButtonBox* m_box;
    QPushButton* m_rtChart;
    QPushButton* m_baseInfo;
    QPushButton* m_calIR;
    BondDialogs* m_dialogs = nullptr;
};
