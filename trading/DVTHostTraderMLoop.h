#pragma once
// The futures trading connector's loop: takes the THOSTTRADER_* requests
// that the interface loop sends synchronously through the main loop, keeps
// one session per account key (made at the key's first login, kept to the
// end) and calls it. Results and error texts land in the account's
// DVFTraderAccountData; the handler's bool says whether the request
// succeeded. Every payload goes back to its pool here, a login's password
// wiped first.
//
// Threads: HandleMessage on the sender's thread under the loop's handler
// lock, so futures requests of all accounts run one at a time. Its own
// thread only pumps.

#include <map>
#include <memory>

#include "DVTHostTraderSpi.h"
#include "ELThread.h"
#include "EPIFRequests.h"

// The request payloads, as the interface decoder builds them.
using THostLoginPar = FTraderLoginRequest;            // value; host, port, broker, investor, password
using THostOrderPar = FTraderOrderInsertRequest;      // handle, instrument, direction, offset, hedge, price, volume
using THostActionPar = FTraderOrderActionRequest;     // handle, order number (BrokerOrderSeq)
using THostVolumePar = FTraderMaxVolumeRequest;       // handle, instrument, direction, offset, hedge
using THostInstrumentPar = FTraderInstrumentRequest;  // handle, instrument, hedge
using THostSettlementPar = FTraderSettlementRequest;  // handle, trading day

class DVTHostTraderMLoop final : public ELThread
{
public:
    // Every session makes its API objects with `factory`. Lets the program's
    // futures account registry create account data.
    explicit DVTHostTraderMLoop(DVTHostTraderSpi::ApiFactory factory);
    // Releases every session's API object (threads joined) without a logout.
    ~DVTHostTraderMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // The session of a key, null when none; for tests, under no lock.
    DVTHostTraderSpi* TEST_Session(int key) const;

private:
    bool login(const THostLoginPar* par);
    bool request(DVTHostTraderSpi& session, const ELThreadMessage& message);

    const DVTHostTraderSpi::ApiFactory m_factory;
    std::map<int, std::unique_ptr<DVTHostTraderSpi>> m_sessions;  // under m_handlerMutex
};
