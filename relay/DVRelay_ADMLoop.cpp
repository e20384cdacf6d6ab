/*
 * Turns loop messages into calls on the form service this loop owns: the initial message requests
 * a log stream and starts listening, the exit message stops it.
 */
#include "DVRelay_ADMLoop.h"

#include <ostream>

#include "DVRelay_ADAt.h"
#include "DVRelay_LoopMessages.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_ADMLoop";
} // namespace

DVRelay_ADMLoop::DVRelay_ADMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop)
    : m_masterLoop(masterLoop), m_service(std::make_unique<DVRelay_ADAt>(tree, sheet, masterLoop))
{
    serializeHandler();
}

// Covers destruction without an exit message; after one, Stop finds the service not started and
// returns at once.
DVRelay_ADMLoop::~DVRelay_ADMLoop() { m_service->Stop(); }

void DVRelay_ADMLoop::Run() { ProcessMessages(); }

bool DVRelay_ADMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << DVRelay_MessageName(message.code));
    switch (message.code) {
    case MAINLOOP_INITIAL:
        // The start does not depend on the answer: the service keeps a failed start's line until a
        // stream is set.
        if (m_masterLoop != nullptr)
            m_masterLoop->PostMessage(GUIMLOOP_GET_ADLOG_STREAM, 0, nullptr);
        m_service->Start();
        break;
    case MAINLOOP_PROGRAM_EXIT:
        m_service->Stop();
        break;
    case GUIMLOOP_SET_ADLOG_STREAM:
        // Once let go (the exit chain, before the window goes), a stream
        // answer still on its way from the start is not taken.
        if (message.data == nullptr)
            m_logDetached = true;
        // Null still passes after a detach; nothing here resets the flag, so later streams are
        // dropped.
        if (message.data == nullptr || !m_logDetached)
            m_service->SetLogStream(static_cast<std::wostream*>(message.data));
        break;
    default:
        break;
    }
    return true;
}
