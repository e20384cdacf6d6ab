#pragma once
// The server time as the securities and the quote fillers see it: today's
// trading date, the broken-down time, the minute of the day and the time as
// text. The program's server-time object implements it; tests set a fixed
// one. Implementations are called from the quote threads and must be safe to
// call from any thread.

#include <ctime>
#include <string>

class ServerClock
{
public:
    virtual ~ServerClock() = default;
    // Today's date by server time, yyyymmdd.
    virtual int GetDate() const = 0;
    // The current server time (years since 1900, months from 0).
    virtual std::tm GetTm() const = 0;
    // The minute of the day (570 is 9:30) that real-time records are stamped with.
    virtual unsigned short GetMinuteOfDay() const = 0;
    // The current server time as the text real-time records carry, "hh:mm:ss".
    virtual std::string GetTimeText() const = 0;

    // "hh:mm:ss" of a broken-down time.
    static std::string FormatTime(const std::tm& time);
};

// The local clock, the answer before the server time is known.
class LocalServerClock final : public ServerClock
{
public:
    int GetDate() const override;
    std::tm GetTm() const override;
    unsigned short GetMinuteOfDay() const override;
    std::string GetTimeText() const override;
};
