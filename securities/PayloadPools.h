#pragma once
// The program's message payload pools, one per payload type, reached by type:
//
//   SecurityID_t* id = PayloadPool<SecurityID_t>().Acquire();
//
// They live here because this is the lowest library that sees their types;
// a payload type of a higher library moves the list up to where it is seen.
// Built before main, after the loggers, the used-numbers set and the pool
// registry of ProgramStatics.h and before the configuration holder, in the
// order of the list; destroyed in reverse. Any thread.

#include <list>
#include <string>
#include <utility>

#include "ClientDBRequest.h"
#include "GUILoopRequests.h"
#include "MessageDataPool.h"
#include "SecurityID_t.h"

// A new payload type joins with one line here, in the order of the program's
// table of payloads.
using ProgramPayloadPools = PayloadPoolSet<
    SecurityID_t,
    std::list<SecurityID_t>,
    std::wstring,
    AppendLogRequest,
    AdviceRequest,
    ClientDBRequest,
    std::pair<std::wstring, std::wstring>>;  // the relay's workbook and worksheet names

ProgramPayloadPools& ProgramPools();

template <typename T>
MessageDataPool<T>& PayloadPool()
{
    return ProgramPools().Get<T>();
}

namespace ProgramStatics {
// Builds the pools; the chain of ProgramStatics.h calls it just before it
// builds the configuration holder.
void BuildPayloadPools();
} // namespace ProgramStatics
