#pragma once
// The stock trading connector's loop: takes the THSTRADER_* requests that
// the interface loop sends synchronously through the main loop, keeps one
// broker session per account key and calls it. Results and error texts land
// in the account's DVSTraderAccountData; the handler's bool says whether the
// request succeeded. Every payload goes back to its pool here, a login's
// password wiped first.
//
// Threads: HandleMessage on the sender's thread (the interface loop's) under
// the loop's handler lock, so requests of all accounts run one at a time and
// a session is never used by two threads. Its own thread only pumps.

#include <functional>
#include <map>
#include <memory>

#include "ELThread.h"
#include "EPIFRequests.h"
#include "THSTraderSession.h"

// The request payloads, as the interface decoder builds them.
using THSLoginPar = STraderLoginRequest;        // value, server, account, third text, password
using THSDatePar = STraderDateRangeRequest;     // handle, begin date, end date
using THSOrderPar = STraderOrderRequest;        // handle, security, price, amount
using THSWithdrawPar = STraderWithdrawRequest;  // handle, security, contract number, order date

class DVTHSTraderMLoop final : public ELThread
{
public:
    using SessionFactory = std::function<std::unique_ptr<THSTraderSession>()>;

    // Each login gets a new session from `factory`. Lets the program's stock
    // account registry create account data.
    explicit DVTHSTraderMLoop(SessionFactory factory);
    // Logs every session out and deletes it.
    ~DVTHSTraderMLoop() override;

    void Run() override;
    bool HandleMessage(ELThreadMessage& message) override;

    // The session of a key, null when none; for tests, under no lock.
    THSTraderSession* TEST_Session(int key) const;

private:
    bool login(THSLoginPar* par);
    bool request(THSTraderSession& session, const ELThreadMessage& message);

    const SessionFactory m_factory;
    std::map<int, std::unique_ptr<THSTraderSession>> m_sessions;
};
