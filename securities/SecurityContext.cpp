/*
 * Keeps the program-wide clock, trade-time holder, capital-change source and two settings in
 * atomics behind plain setters and getters. The pointers are not owned: an object must outlive its
 * use by readers, or be replaced first. Until a clock is set, Clock() gives the machine's local
 * time.
 */
#include "SecurityContext.h"

#include <atomic>
#include <cstdio>

#include "ServerClock.h"

namespace {

std::atomic<const ServerClock*> g_clock{nullptr};
std::atomic<const DVTradeTimeHolder*> g_tradeTimeHolder{nullptr};
std::atomic<const CapitalChangeSource*> g_capitalChanges{nullptr};
std::atomic<bool> g_reha{false};
std::atomic<int> g_tradeDate{0};

const ServerClock& localClock()
{
    static const LocalServerClock clock;
    return clock;
}

} // namespace

int LocalServerClock::GetDate() const
{
    const std::tm now = GetTm();
    // tm_year counts from 1900 and tm_mon from 0: 130, 0 and day 2 give 20300102.
    return (now.tm_year + 1900) * 10000 + (now.tm_mon + 1) * 100 + now.tm_mday;
}

std::tm LocalServerClock::GetTm() const
{
    const std::time_t now = std::time(nullptr);
    std::tm broken{};
    // Fills the caller's own struct, where localtime would share a static one between threads.
    localtime_r(&now, &broken);
    return broken;
}

unsigned short LocalServerClock::GetMinuteOfDay() const
{
    const std::tm now = GetTm();
    return static_cast<unsigned short>(now.tm_hour * 60 + now.tm_min);
}

std::string LocalServerClock::GetTimeText() const { return FormatTime(GetTm()); }

std::string ServerClock::FormatTime(const std::tm& time)
{
    char text[16];
    // The remainders bound each field's width, so the text fits the buffer.
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d", time.tm_hour % 100, time.tm_min % 100, time.tm_sec % 100);
    return text;
}

namespace SecurityContext {

void SetClock(const ServerClock* clock) { g_clock = clock; }

const ServerClock& Clock()
{
    // Loaded once, so the pointer tested is the pointer used.
    const ServerClock* clock = g_clock.load();
    return clock ? *clock : localClock();
}

void SetTradeTimeHolder(const DVTradeTimeHolder* holder) { g_tradeTimeHolder = holder; }
const DVTradeTimeHolder* GetTradeTimeHolder() { return g_tradeTimeHolder.load(); }

void SetCapitalChanges(const CapitalChangeSource* source) { g_capitalChanges = source; }
const CapitalChangeSource* GetCapitalChanges() { return g_capitalChanges.load(); }

void SetReha(bool on) { g_reha = on; }
bool IsReha() { return g_reha.load(); }

void SetTradeDate(int date) { g_tradeDate = date; }
int GetTradeDate() { return g_tradeDate.load(); }

} // namespace SecurityContext
