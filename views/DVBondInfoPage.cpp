/*
 * Passes the chosen bond to the quote panel and turns the buttons into signals or dialogs. The two
 * chart slots send the bond's identifier and hide the window, while the record and the calculator
 * open over it and leave it showing. SetBond comes first, since the chart signals and the record
 * need a bond.
 */
#include "DVBondInfoPage.h"

#include <QKeyEvent>
#include <QVBoxLayout>

#include "BondDialogs.h"
#include "BondPageConstants.h"
#include "DVBond.h"
#include "DVBondQuote.h"

DVBondInfoPage::DVBondInfoPage(QWidget* parent)
    : DVDynPage(parent),
      m_quote(new DVBondQuote(this)),
      m_box(new QDialogButtonBox(Qt::Horizontal, this)),
      m_rtChart(new QPushButton(tr("&RTChart"), this)),
      m_baseInfo(new QPushButton(tr("&BaseInfo"), this)),
      m_calIR(new QPushButton(tr("&CalIR"), this))
{
    // Qt needs the type registered under this name to carry it as an argument through a queued
    // connection.
    qRegisterMetaType<SecurityID_s>("SecurityID_s");
    m_rtChart->setDefault(true);
    // Buttons of this role trigger neither accepted nor rejected of the box, so each one's clicked
    // signal is connected below.
    m_box->addButton(m_rtChart, QDialogButtonBox::ActionRole);
    m_box->addButton(m_baseInfo, QDialogButtonBox::ActionRole);
    m_box->addButton(m_calIR, QDialogButtonBox::ActionRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_quote);
    layout->addWidget(m_box);
    setWindowTitle(tr("Drovane"));
    setFixedSize(BondPageConstants::INFO_WINDOW_SIZE);
    setFocusPolicy(Qt::NoFocus);
    connect(m_rtChart, &QPushButton::clicked, this, &DVBondInfoPage::RTChart);
    connect(m_baseInfo, &QPushButton::clicked, this, &DVBondInfoPage::Edit);
    connect(m_calIR, &QPushButton::clicked, this, &DVBondInfoPage::CalIR);
}

DVBondInfoPage::~DVBondInfoPage() = default;

void DVBondInfoPage::SetBond(DVBond* bond)
{
    Q_ASSERT(bond);
    // Without asserts, a null leaves the previous bond in both the window and the panel.
    if (!bond)
        return;
    m_bond = bond;
    m_quote->SetBond(bond);
}

void DVBondInfoPage::Refresh() { m_quote->Refresh(); }

void DVBondInfoPage::RTChart()
{
    if (m_bond) {
        emit RTChart_SIGNAL(m_bond->GetSecurityID());
    }
    // Hides even when no bond was set and nothing was emitted.
    hide();
}

void DVBondInfoPage::KChart()
{
    if (m_bond) {
        emit KChart_SIGNAL(m_bond->GetSecurityID());
    }
    hide();
}

void DVBondInfoPage::Edit()
{
    if (!m_bond || !m_dialogs)
        return;
    BondInfo_t record;
    m_bond->GetBondInfo(record);
    m_dialogs->ShowRecord(this, record);
}

void DVBondInfoPage::CalIR()
{
    if (m_dialogs)
        m_dialogs->RunCalculator(this, m_bond);
}

void DVBondInfoPage::keyPressEvent(QKeyEvent* event)
{
    // Only hides, so the bond and the computed cells are kept.
    if (event->key() == Qt::Key_Escape && isVisible()) {
        hide();
        event->accept();
        return;
    }
    event->ignore();
}
