/*
 * Unpacks the identifier payloads of loop messages into lists, so that a fill for one security can
 * be handled like a monitor request for many. MonitorIds hands on the message's own list, while
 * TakeOneId swaps the single identifier for a pooled list; ReleaseIds ends the use of either.
 */
#include "QuoteLoopRequests.h"

#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"

namespace QuoteLoopRequests {

std::list<SecurityID_t>* MonitorIds(const ELThreadMessage& message, std::string_view LogTag)
{
    auto* ids = static_cast<std::list<SecurityID_t>*>(message.data);
    if (ids == nullptr)
        ELLOG_WARN("No securities in " << MessageName(static_cast<unsigned>(message.code)));
    return ids;
}

std::list<SecurityID_t>* TakeOneId(const ELThreadMessage& message, std::string_view LogTag)
{
    auto* id = static_cast<SecurityID_t*>(message.data);
    if (id == nullptr) {
        ELLOG_WARN("No security in " << MessageName(static_cast<unsigned>(message.code)));
        return nullptr;
    }
    auto* ids = PayloadPool<std::list<SecurityID_t>>().Acquire();
    // Copied before the release below, after which the identifier may be reused.
    ids->assign(1, *id);
    PayloadPool<SecurityID_t>().Release(id);
    return ids;
}

void ReleaseIds(std::list<SecurityID_t>* ids)
{
    ids->clear();
    PayloadPool<std::list<SecurityID_t>>().Release(ids);
}

} // namespace QuoteLoopRequests
