/*
 * Receives the loop's messages and hands each known one to the spreadsheet operator it owns. Relay
 * requests bring the lock's change count in the message value and, where they need one, a pooled
 * payload in its data. The handler returns that payload to its pool once the operator is done with
 * it. The boolean result matters for the two commands whose sender wants the outcome.
 */
#include "DVSheet_AIMLoop.h"

#include "ClientDBRequest.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSheet_AIMLoop";

} // namespace

DVSheet_AIMLoop::DVSheet_AIMLoop(ELThread* master, sheetapp::Dispatch* application, ClientDBSheet* sheet,
                                 DVSheet_ExcelOperator::BlockSource block, const std::string& copiesBase)
    : m_operator(std::make_unique<DVSheet_ExcelOperator>(master, application, sheet, std::move(block), copiesBase))
{
    serializeHandler();
}

DVSheet_AIMLoop::~DVSheet_AIMLoop() { m_operator->Stop(); }

void DVSheet_AIMLoop::Run() { ProcessMessages(); }

bool DVSheet_AIMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    const auto changes = static_cast<uint32_t>(message.value);
    switch (message.code) {
    case AIMLOOP_GET_WORKBOOKS:
        m_operator->GetWorkbooks(changes);
        return true;
    case AIMLOOP_GET_WORKSHEETS: {
        auto* name = static_cast<std::wstring*>(message.data);
        if (name == nullptr) {
            ELLOG_ERROR("AIMLOOP_GET_WORKSHEETS without its name");
            return true;
        }
        m_operator->GetWorksheets(*name, changes);
        // Released only after the call, since the operator reads the name by reference; the pool
        // may hand it out again from here on.
        PayloadPool<std::wstring>().Release(name);
        return true;
    }
    case AIMLOOP_GET_CONTENT:
    case AIMLOOP_CREATE_WORKBS: {
        auto* request = static_cast<ClientDBRequest*>(message.data);
        if (request == nullptr) {
            ELLOG_ERROR(MessageName(static_cast<unsigned>(message.code)) << " without its request");
            // Without a request, a content message still counts as handled, while a create command
            // reports failure to its sender.
            return message.code == AIMLOOP_GET_CONTENT;
        }
        // Stays true for a content request, whose outcome is not reported through the return
        // value.
        bool result = true;
        if (message.code == AIMLOOP_GET_CONTENT)
            m_operator->GetContent(*request, changes);
        else
            result = m_operator->CreateWorkbooks(request->server, request->database);
        PayloadPool<ClientDBRequest>().Release(request);
        return result;
    }
    case AIMLOOP_START_MONITOR:
        // The master posts this only for a new registration: after a broken
        // link the scan still runs, and the new relay hears the first pass's
        // WORKBOOK_CHANGE all the same.
        if (!m_operator->IsRunning())
            m_operator->Start();
        else
            m_operator->ForgetSnapshot();
        return true;
    case AIMLOOP_STOP_MONITOR:
        // The destructor calls Stop again, so it has to bear being called on a scan already
        // stopped.
        m_operator->Stop();
        return true;
    case AIMLOOP_SYN_DB:
        return m_operator->SynDB();
    // Codes not listed above are ignored and reported as handled.
    default:
        return true;
    }
}
