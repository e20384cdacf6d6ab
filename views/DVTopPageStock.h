#pragma once
// The stock top page (market side 0): the Shanghai and Shenzhen quote list,
// the bond chart page when bonds are available, and the bond menu's commands.
// F3 and F4 show the two main indices. Threads: GUI thread only.

#include <list>
#include <memory>

#include "DVTopPageBase.h"

class BondDialogs;
class DVBlockQuoteStock;
class DVBondChartPage;

class DVTopPageStock : public DVTopPageBase
{
    Q_OBJECT

public:
    static constexpr int SHSZ_BLOCK = 6;
    static constexpr int GOV_BOND_BLOCK = 0xFF04;
    static constexpr int COR_BOND_BLOCK = 0xFF07;
    static constexpr int DIV_BOND_BLOCK = 0xFF0A;
    static constexpr int ALL_BOND_BLOCK = 0xFF0B;

    explicit DVTopPageStock(QWidget* parent);
    ~DVTopPageStock() override;

    void ShowQuoteList() override;
    void SetBlockList(const std::list<SecurityID_t>& ids) override;
    void CreateQuoteListPage() override;
    // The bond chart page with the terminal's dialogs.
    void CreateBondPage();
    void BuildLayout() override;
    void HidePage(bool clearTimeShare) override;
    void ResetSelfDefBlock() override;
    QWidget* PageOfState(int state) const override;

    DVBondChartPage* BondPage() const { return m_bondPage; }
    DVBlockQuoteStock* QuoteListPage() const { return m_quoteListPage; }

signals:
    void EnableBondMenu_SIGNAL(bool enable);

public slots:
    virtual void RTNotify_SLOT();
    virtual void SHSZQUOTE_SLOT();
    virtual void GOVBOND_SLOT();
    virtual void CORBOND_SLOT();
    virtual void DIVBOND_SLOT();
    virtual void ALLBOND_SLOT();
    virtual void IRSBond_SLOT();
    virtual void IRMBond_SLOT();
    virtual void IRRBond_SLOT();
    virtual void NOFTBond_SLOT();
    virtual void BPFTBond_SLOT();
    virtual void SPFTBond_SLOT();
    virtual void BSPFTBond_SLOT();
    virtual void SortBSellBond_SLOT();
    virtual void SortBBuyBond_SLOT();
    virtual void FindBond_SLOT();
    virtual void PrintBondIn_SLOT();
    void TspEscape_SLOT() override;

private slots:
    void SecuritySelected_SLOT(SecurityID_s id) override;
    void SecurityChange_SLOT(DVTSPPage::SecurityShowChange change) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void ShowBondBlock(int kind);
    void showList();
    void setBondIRType(int type);
    void setBondFilter(int selector);

    DVBondChartPage* m_bondPage = nullptr;
    DVBlockQuoteStock* m_quoteListPage = nullptr;
    std::unique_ptr<BondDialogs> m_bondDialogs;
};
