#pragma once
// The stock top page's quote list: 25 columns, the stock blocks on the bars,
// the user's stock blocks on bar 6. Shown, it asks for its block and lets the
// block run; hidden, it pauses it.
// Threads: GUI thread only.

#include "DVBlockQuoteBase.h"

class DVBlockQuoteStock final : public DVBlockQuoteBase
{
    Q_OBJECT

public:
    static constexpr int FIRST_KIND = 6;

    DVBlockQuoteStock(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent);
    ~DVBlockQuoteStock() override;

    void SetBlock(int kind, int sortColumn, int sortOrder) override;
    void ReloadSelfDefBlocks() override;
    void DefineColumns() override;
    void DefineBlockBars() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
