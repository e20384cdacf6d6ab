/*
 * Runs the add-in side of the relay as a message loop: it opens and stops the channel, hands log
 * streams to the master and passes requests on to the coder. Answers do not come back through this
 * loop; the decoder reads them on the master's thread and posts to the master loop. Content
 * requests are the exception in that the handler blocks until the coder knows the outcome. Set-up
 * and teardown order matter, because the coder and the decoder hold plain pointers to the master.
 */
#include "DVRelay_AIMLoop.h"

#include <cstdlib>
#include <ostream>
#include <sstream>
#include <vector>

#include "DVRelay_AICoder.h"
#include "DVRelay_AIDecoder.h"
#include "DVRelay_LoopMessages.h"
#include "ProgramStatics.h"
#include "RelayChannelNames.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_AIMLoop";
} // namespace

// The fields are collected first and assigned only when all seven are good, so a refusal leaves
// the outputs untouched. "100,200,50,3,10,400,500" gives quitPasses 3, replyMs 400 and lockWaitMs
// 500.
bool DVRelay_ParseTestTimeouts(const std::string& text, DVRelay_Master::Timeouts& timeouts, int& lockWaitMs)
{
    std::vector<int> values;
    std::istringstream in(text);
    std::string field;
    while (std::getline(in, field, ',')) {
        char* end = nullptr;
        const long value = std::strtol(field.c_str(), &end, 10);
        // "12a" fails because parsing stops at the "a". An empty field needs its own test, as
        // strtol stops at its terminator just as after a good number. The upper limit also keeps
        // the cast to int in range.
        if (field.empty() || *end != '\0' || value <= 0 || value > 600000)
            return false;
        values.push_back(static_cast<int>(value));
    }
    if (values.size() != 7)
        return false;
    timeouts.sendMs = values[0];
    timeouts.lockMs = values[1];
    timeouts.liveCheckMs = values[2];
    timeouts.quitPasses = values[3];
    timeouts.quitSleepMs = values[4];
    timeouts.replyMs = values[5];
    lockWaitMs = values[6];
    return true;
}

const char* const DVRelay_AIMLoop::SHARED_MEMORY_NAME = "DV_SharedMemory_Trans";
const char* const DVRelay_AIMLoop::QUEUE_PREFIX = "DV_MessageQue_Trans_";

// Members are built in the order the class declares them, so the master exists before the coder,
// and both before the decoder.
DVRelay_AIMLoop::DVRelay_AIMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop)
    : m_masterLoop(masterLoop), m_tree(tree), m_sheet(sheet), m_master(std::make_unique<DVRelay_Master>()),
      m_coder(std::make_unique<DVRelay_AICoder>(m_master.get())),
      m_decoder(std::make_unique<DVRelay_AIDecoder>(m_master.get(), tree, sheet, masterLoop, m_coder.get())),
      m_shmName(SHARED_MEMORY_NAME), m_queuePrefix(QUEUE_PREFIX)
{
    serializeHandler();
    if (const char* text = std::getenv("DV_TEST_RELAY_TIMEOUTS")) {
        DVRelay_Master::Timeouts timeouts;
        int lockWaitMs = 0;
        if (DVRelay_ParseTestTimeouts(text, timeouts, lockWaitMs))
            TEST_SetTimeouts(timeouts, lockWaitMs);
        else
            ELLOG_ERROR("DV_TEST_RELAY_TIMEOUTS not understood, ignored: " << text);
    }
}

DVRelay_AIMLoop::~DVRelay_AIMLoop()
{
    m_master->SetLogSink(nullptr);
    // The master's thread calls into the decoder, so it must have stopped before the decoder is
    // deleted.
    m_master->Stop();
    m_decoder.reset();
    m_coder.reset();
    m_master.reset();
}

void DVRelay_AIMLoop::TEST_SetChannel(const std::string& sharedMemoryName, const std::string& queuePrefix)
{
    m_shmName = sharedMemoryName;
    m_queuePrefix = queuePrefix;
}

// The reply wait is part of the master's timeouts; the separate number goes to the coder as its
// lock wait.
void DVRelay_AIMLoop::TEST_SetTimeouts(const DVRelay_Master::Timeouts& master, int lockWaitMs)
{
    m_master->TEST_SetTimeouts(master);
    m_coder->TEST_SetLockWaitMs(lockWaitMs);
}

void DVRelay_AIMLoop::Run()
{
    ProcessMessages();
}

// Gives false when the channel cannot be opened or a content request brings no matching answer;
// failures of the list requests show only in the log.
bool DVRelay_AIMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << DVRelay_MessageName(message.code));
    const auto id = static_cast<unsigned>(message.value);
    switch (message.code) {
    case MAINLOOP_INITIAL:
        if (!m_master->Open(m_shmName, m_queuePrefix))
            return false;
        // Only asks for the stream, which arrives later as GUIMLOOP_SET_AILOG_STREAM.
        m_masterLoop->PostMessage(GUIMLOOP_GET_AILOG_STREAM, 0, nullptr);
        m_master->Start();
        return true;
    case MAINLOOP_PROGRAM_EXIT:
        m_master->SetLogSink(nullptr);
        // The add-ins are given time to quit while the master still runs; after Stop nothing would
        // serve them.
        if (m_master->IsRunning())
            m_master->WaitClientsQuit();
        m_master->Stop();
        return true;
    case GUIMLOOP_SET_AILOG_STREAM:
        // Once let go (the exit chain, before the window goes), a stream
        // answer still on its way from the start is not taken.
        if (message.data == nullptr)
            m_logDetached = true;
        if (message.data == nullptr || !m_logDetached)
            m_master->SetLogSink(static_cast<std::wostream*>(message.data));
        return true;
    case AIMLOOP_WORKBOOK_GET:
        m_coder->AskWorkbooks(id);
        return true;
    case AIMLOOP_WORKSHEET_GET: {
        auto* workbook = static_cast<std::wstring*>(message.data);
        if (workbook == nullptr) {
            ELLOG_ERROR("AIMLOOP_WORKSHEET_GET without its workbook");
            return true;
        }
        m_coder->AskWorksheets(id, *workbook);
        // Released only after the request, which uses the string by reference.
        DVRelay_StringPool().Release(workbook);
        return true;
    }
    case AIMLOOP_CONTENT_GET: {
        auto* names = static_cast<DVRelay_NamePair*>(message.data);
        if (names == nullptr) {
            ELLOG_ERROR("AIMLOOP_CONTENT_GET without its names");
            return false;
        }
        // May block for the lock wait and then the reply wait, and other messages to this loop
        // wait as long.
        const bool answered = m_coder->AskContent(id, names->first, names->second);
        DVRelay_PairPool().Release(names);
        return answered;
    }
    default:
        return true;
    }
}
