#pragma once
// The payload steps both quote loops take for the real-time requests: the
// identifier list of a monitor add or delete, and the one identifier of a
// real-time fill turned into a pooled list. A request without its payload is
// refused by the caller; these only log it under the caller's tag.
// Any thread; the payloads belong to the caller until released.

#include <list>
#include <string_view>

#include "ELThread.h"
#include "SecurityID_t.h"

namespace QuoteLoopRequests {

// The list a monitor add or delete carries; null (logged) without one.
std::list<SecurityID_t>* MonitorIds(const ELThreadMessage& message, std::string_view LogTag);
// A pooled list holding the fill request's identifier alone; the request's
// payload goes back to its pool. Null (logged) without one.
std::list<SecurityID_t>* TakeOneId(const ELThreadMessage& message, std::string_view LogTag);
// Empties the list and gives it back to its pool.
void ReleaseIds(std::list<SecurityID_t>* ids);

} // namespace QuoteLoopRequests
