/*
 * Answers true to each message unless handleOwn of a subclass claims it and sets another answer;
 * an unclaimed PROGRAM_EXIT abandons the loop.
 */
#include "StandInLoop.h"

#include "MessageCodes.h"
#include "MessageDataPool.h"

StandInLoop::StandInLoop(ELThread* mainLoop) : m_mainLoop(mainLoop)
{
    serializeHandler();
}

void StandInLoop::Run()
{
    ProcessMessages();
    ELThread::Run();
}

bool StandInLoop::handleOwn(const ELThreadMessage&, bool&)
{
    return false;
}

bool StandInLoop::HandleMessage(ELThreadMessage& message)
{
    bool answer = true;
    if (!handleOwn(message, answer) && message.code == PROGRAM_EXIT)
        SetAbandon();
    // Runs for claimed messages too, so handleOwn must neither keep nor release the payload.
    MessageDataPools::GiveBack(message.data);
    return answer;
}
