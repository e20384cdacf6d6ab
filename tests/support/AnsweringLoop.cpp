/*
 * Offers each message to the subclass hook before the default handling, then gives the payload
 * back in either case, so a hook must not give it back itself.
 */
#include "AnsweringLoop.h"

#include "MessageCodes.h"
#include "MessageDataPool.h"

AnsweringLoop::AnsweringLoop(ELThread* mainLoop) : m_mainLoop(mainLoop)
{
    serializeHandler();
}

void AnsweringLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

bool AnsweringLoop::handleOwn(const ELThreadMessage&, bool&)
{
    return false;
}

bool AnsweringLoop::HandleMessage(ELThreadMessage& message)
{
    bool answer = true;
    if (!handleOwn(message, answer) && message.code == PROGRAM_EXIT)
        SetAbandon();
    MessageDataPools::GiveBack(message.data);
    return answer;
}
