#pragma once
// The futures top page's quote list: 19 columns, the futures exchanges on the
// bars, the user's futures blocks on bar 6. Hidden, it asks for the futures
// kind of no block, so the engine stops sending; its own parameters keep the
// block for the next show.
// Threads: GUI thread only.

#include "DVBlockQuoteBase.h"

class DVBlockQuoteFutures final : public DVBlockQuoteBase
{
    Q_OBJECT

public:
    static constexpr int FIRST_KIND = 0xFF23;
    static constexpr int NO_BLOCK_KIND = 0xFF39;

    DVBlockQuoteFutures(DVSecurityPool* pool, ELThread* mainLoop, QWidget* parent);
    ~DVBlockQuoteFutures() override;

    void SetBlock(int kind, int sortColumn, int sortOrder) override;
    void ReloadSelfDefBlocks() override;
    void DefineColumns() override;
    void DefineBlockBars() override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
};
