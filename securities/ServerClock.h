#pragma once
// The server time as the securities see it: today's trading date and the
// broken-down time. The program's server-time object implements it; tests set
// a fixed one. Implementations are called from the quote threads and must be
// safe to call from any thread.

#include <ctime>

class ServerClock
{
public:
    virtual ~ServerClock() = default;
    // Today's date by server time, yyyymmdd.
    virtual int GetDate() const = 0;
    // The current server time (years since 1900, months from 0).
    virtual std::tm GetTm() const = 0;
};

// The local clock, the answer before the server time is known.
class LocalServerClock final : public ServerClock
{
public:
    int GetDate() const override;
    std::tm GetTm() const override;
};
