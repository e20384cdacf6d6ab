#pragma once
// The futures top page (market side 1): the futures quote list and the
// contracts' pages; Page Up and Page Down step within a contract's market.
// Threads: GUI thread only.

#include <list>

#include "DVTopPageBase.h"

class DVBlockQuoteFutures;

class DVTopPageFutures : public DVTopPageBase
{
    Q_OBJECT

public:
    static constexpr int FUTURES_BLOCK = 0xFF23;

    explicit DVTopPageFutures(QWidget* parent);
    ~DVTopPageFutures() override;

    void ShowQuoteList() override;
    void SetBlockList(const std::list<SecurityID_t>& ids) override;
    void CreateQuoteListPage() override;
    void BuildLayout() override;
    void HidePage(bool clearTimeShare) override;
    void ResetSelfDefBlock() override;
    QWidget* PageOfState(int state) const override;

    DVBlockQuoteFutures* QuoteListPage() const { return m_quoteListPage; }

public slots:
    virtual void RTNotify_SLOT();
    virtual void FURQUOTE_SLOT();
    void TspEscape_SLOT() override;
    void SecuritySelected_SLOT(SecurityID_s id) override;
    void SecurityChange_SLOT(DVTSPPage::SecurityShowChange change) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showList();

    DVBlockQuoteFutures* m_quoteListPage = nullptr;
};
