#pragma once
// The simulator's master loop: owns the quote server loop and the GUI loop,
// starts them in this order and stops them in reverse, and routes every
// internal message between the window, the quote server loop and the GUI
// loop. What the reused time-share page asks of a real quote engine is
// absorbed here, its payloads given back.
//
// Threads: the router takes no lock; it only forwards and releases. A sent
// message runs the target's handler on the sender's thread.

#include <memory>
#include <string>

#include "ELThread.h"

class DVBlockInfoParser;
class DVGeneralInfoHolder;
class DVSecurityPool;
class DVVSQuoteMLoop;
class QuoteforgeWindow;
class SecurityPoolAccessImpl;
class StockInfoSourceImpl;
class StockQuoteConfigImpl;

class Quoteforge_MMLoop final : public ELThread
{
public:
    // Builds the quote server loop (listening on 127.0.0.1, port 7709 or
    // DV_LOCAL_QUOTE_PORT when set) and the GUI loop over the window. None
    // of the arguments is owned.
    Quoteforge_MMLoop(const std::wstring& appDir, DVSecurityPool* pool, DVBlockInfoParser* blockParser,
                      DVGeneralInfoHolder* holder, QuoteforgeWindow* window);
    // Routes to loops made elsewhere (tests); they are started and stopped
    // here but not owned.
    Quoteforge_MMLoop(ELThread* quoteLoop, ELThread* guiLoop);
    // REQUIRES: stopped. Deletes the GUI loop, then the quote server loop.
    ~Quoteforge_MMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override { return DealMessage(message); }
    bool DealMessage(ELThreadMessage& message);

    // The port the server listens on once started.
    static int ListenPort();
    // Null when the loops were given.
    DVVSQuoteMLoop* QuoteLoop() const { return m_ownQuoteLoop.get(); }

private:
    bool forward(ELThread* target, int code, const ELThreadMessage& message, int value, void* data);

    std::wstring m_appDir;
    std::unique_ptr<SecurityPoolAccessImpl> m_poolAccess;
    std::unique_ptr<StockInfoSourceImpl> m_infoSource;
    std::unique_ptr<StockQuoteConfigImpl> m_quoteConfig;
    std::unique_ptr<DVVSQuoteMLoop> m_ownQuoteLoop;
    std::unique_ptr<ELThread> m_ownGuiLoop;
    ELThread* m_quoteLoop = nullptr;
    ELThread* m_guiLoop = nullptr;
};
