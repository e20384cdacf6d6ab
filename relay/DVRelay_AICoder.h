#pragma once
// The relay's requests to the spreadsheet add-ins over the relay channel,
// and the one exchange they open. An exchange is a request and its table
// answer; the relay holds the channel's segment lock for the add-in from the
// request until the answer has been read, so one exchange runs at a time
// over all add-ins.
//
//   coder.AskWorkbooks(id);                       // answer read by the decoder
//   if (coder.AskContent(id, L"行情.dvbook", L"Sheet1")) ... // sheet holds them
//
// The exchange ends when the decoder takes its answer, when the send fails,
// when the add-in leaves, or when the next request finds it older than the
// lock wait (a living add-in that never answers). A content request that
// times out keeps the lock (the add-in may still be writing) but drops the
// late answer.
//
// Threads: the requests run under the add-in loop's handler lock (its own
// thread, or a synchronous sender's); the exchange's operations from any
// thread.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "DVAI_InterMessage_t.h"

class DVRelay_Master;

class DVRelay_AIExchange final
{
public:
    enum class Outcome { None, Answered, Failed };

    // Opens one for the add-in, expecting the answer code; a content
    // exchange remembers the names asked for. REQUIRES: none open. Its
    // serial: what Close and OutcomeOf name it by.
    uint64_t Open(unsigned id, uint32_t answerCode, const std::wstring& workbook = {},
                  const std::wstring& worksheet = {});
    // No answer is awaited any more (reply wait over). The lock stays
    // taken: the add-in may still be writing; its late answer is dropped.
    void StopAccepting();
    // The decoder: whether an answer of this code from this add-in belongs
    // to the exchange holding the lock; true once. `late`: it came after the
    // reply wait, is dropped, and only the lock goes back. `serial`: the
    // exchange taken.
    bool Take(unsigned id, uint32_t code, bool& late, uint64_t& serial);
    // Whether the names of a content answer are the ones asked for.
    bool NamesAsked(const std::wstring& workbook, const std::wstring& worksheet);
    // The lock is given back (or gone): the exchange ends with this outcome.
    // Nothing when that exchange has ended already and another one is open.
    void Close(uint64_t serial, Outcome outcome);
    // Closes the add-in's exchange, if it holds the lock; true when it did.
    bool CloseFor(unsigned id);
    // Waits until no exchange holds the lock or the one holding it has
    // held it for lockWaitMs; the id of the one still holding, else 0.
    unsigned WaitFree(int lockWaitMs);
    // None while it is open; Failed for an exchange before the last one.
    Outcome OutcomeOf(uint64_t serial);

private:
    std::mutex m_mutex;
    std::condition_variable m_closed;
    bool m_holding = false;    // the lock is ours for m_id
    bool m_accepting = false;  // an answer is still awaited
    uint64_t m_serial = 0;     // of the last one opened
    unsigned m_id = 0;
    uint32_t m_answerCode = 0;
    std::wstring m_workbook;
    std::wstring m_worksheet;
    std::chrono::steady_clock::time_point m_openedAt{};
    Outcome m_outcome = Outcome::None;
};

class DVRelay_AICoder final
{
public:
    static constexpr std::size_t MAX_NAME = DVAI_InterMessage_t::TEXT_UNITS;  // 256
    static const char* const REQUESTER;                                       // "TRANSMIT_MASTER"

    // The master must outlive the coder.
    explicit DVRelay_AICoder(DVRelay_Master* master);

    void AskWorkbooks(unsigned id);
    void AskWorksheets(unsigned id, const std::wstring& workbook);
    // True when the add-in's answer for exactly these names was read within
    // the reply wait.
    bool AskContent(unsigned id, const std::wstring& workbook, const std::wstring& worksheet);

    DVRelay_AIExchange& Exchange() { return m_exchange; }
    // The add-in left: its open exchange ends at once (a waiter wakes).
    void ClientGone(unsigned id);

    // Tests: the lock wait after which the relay takes back its own
    // exchange's lock (the master's lockMs by default).
    void TEST_SetLockWaitMs(int ms) { m_lockWaitMs = ms; }

private:
    // Takes the segment lock for the add-in after ending a stale exchange of
    // our own; logs "Lock inter sema failed for ID(" on failure.
    bool takeLock(unsigned id);
    bool send(unsigned id, DVAI_InterMessage_t& message);

    DVRelay_Master* const m_master;
    DVRelay_AIExchange m_exchange;
    int m_lockWaitMs = 20000;
};
