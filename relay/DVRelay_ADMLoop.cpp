// Placeholder until the form service lands: answers the chain and asks for
// its log stream, serves nothing.
#include "DVRelay_ADMLoop.h"

#include "DVRelay_LoopMessages.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_ADMLoop";
} // namespace

class DVRelay_ADAt
{
};

DVRelay_ADMLoop::DVRelay_ADMLoop(ClientDBTree*, ClientDBSheet*, ELThread* masterLoop) : m_masterLoop(masterLoop)
{
    serializeHandler();
}

DVRelay_ADMLoop::~DVRelay_ADMLoop() = default;

void DVRelay_ADMLoop::Run()
{
    ProcessMessages();
}

bool DVRelay_ADMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << DVRelay_MessageName(message.code));
    if (message.code == MAINLOOP_INITIAL)
        m_masterLoop->PostMessage(GUIMLOOP_GET_ADLOG_STREAM, 0, nullptr);
    return true;
}
