#pragma once
// What a security reads of the program around it: the server clock, the
// trading-session holder, the capital changes, the price-adjustment option and
// the trading date. The program's entry sets them once at start-up from the
// configuration holder; tests set their own. Getters and setters may be called
// from any thread. The registered objects are not owned and must outlive every
// security that may use them.

class CapitalChangeSource;
class DVTradeTimeHolder;
class ServerClock;

namespace SecurityContext {

// Null restores the local clock.
void SetClock(const ServerClock* clock);
const ServerClock& Clock();

// Null until set; securities then see no sessions.
void SetTradeTimeHolder(const DVTradeTimeHolder* holder);
const DVTradeTimeHolder* GetTradeTimeHolder();

// Null until set; day bars then stay unadjusted.
void SetCapitalChanges(const CapitalChangeSource* source);
const CapitalChangeSource* GetCapitalChanges();

// The chart option asking for day bars adjusted for capital changes.
void SetReha(bool on);
bool IsReha();

// The current trading date, yyyymmdd (0 until set).
void SetTradeDate(int date);
int GetTradeDate();

} // namespace SecurityContext
