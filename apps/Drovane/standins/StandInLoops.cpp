#include "StandInLoops.h"

#include "MessageCodes.h"
#include "PinyinTable.h"

DVSystemMLoop::DVSystemMLoop(PinyinTable* pinyin, DVUpdateChecker*, ELThread* mainLoop)
    : StandInLoop(mainLoop), m_pinyin(pinyin)
{
}

bool DVSystemMLoop::handleOwn(const ELThreadMessage& message, bool&)
{
    if (message.code != INIT_RUN_SYSTEM)
        return false;
    post(INIT_SYSTEM_STEP, 0);
    post(INIT_SYSTEM_STEP, 0);
    if (m_pinyin != nullptr)
        m_pinyin->Start();
    post(INIT_SYSTEM_STEP, 0);
    post(INIT_FINISH_SYSTEM, 1);
    post(INIT_SYSTEM_STEP, 0);
    return true;
}
