#include "DVSheet_SynDBMLoop.h"

#include "ClientDBSheet.h"
#include "CommonFunction.h"
#include "LocalCopyName.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVSheet_SynDBMLoop";

std::string synLogName(const std::wstring& name) { return CommonFunction::WStrToStr(name); }

} // namespace

DVSheet_SynDBMLoop::DVSheet_SynDBMLoop(ELThread* master, ClientDBSheet* sheet) : m_master(master), m_sheet(sheet)
{
    // Not serialised on purpose: the synchronise dialog sends ADDMONITOR while
    // it holds the sheet's request lock, and a pass takes that lock per entry;
    // a handler mutex around both would order the two locks both ways.
}

DVSheet_SynDBMLoop::~DVSheet_SynDBMLoop()
{
    std::lock_guard<std::mutex> lock(m_setMutex);
    m_entries.clear();
}

void DVSheet_SynDBMLoop::Run() { ProcessMessages(); }

bool DVSheet_SynDBMLoop::HandleMessage(ELThreadMessage& message)
{
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    auto* request = static_cast<ClientDBRequest*>(message.data);
    switch (message.code) {
    case SYNDBMLOOP_FRESH:
        Refresh();
        return true;
    case SYNDBMLOOP_ADDMONITOR:
    case AIMLOOP_WORKSHEET_CLOSE:
    case AIMLOOP_WORKBOOK_CLOSE:
        break;
    default:
        return true;
    }
    if (request == nullptr) {
        ELLOG_ERROR(MessageName(static_cast<unsigned>(message.code)) << " without its request");
        return true;
    }
    if (message.code == SYNDBMLOOP_ADDMONITOR)
        addMonitor(*request);
    else if (message.code == AIMLOOP_WORKSHEET_CLOSE)
        sheetClosed(request->database, request->sheet);
    else
        workbookClosed(request->database);
    PayloadPool<ClientDBRequest>().Release(request);
    return true;
}

void DVSheet_SynDBMLoop::addMonitor(const ClientDBRequest& request)
{
    std::wstring local;
    std::string error;
    // The worksheet side composed the same name when it made the copy; a name
    // it could not make has no copy to refresh.
    if (!LocalCopyName::Compose(request.database, request.server, &local, &error)) {
        ELLOG_ERROR("No local copy of " << synLogName(request.database) << " from " << request.server << ": " << error);
        return;
    }
    std::lock_guard<std::mutex> lock(m_setMutex);
    m_entries.emplace(request, std::move(local));
}

void DVSheet_SynDBMLoop::sheetClosed(const std::wstring& workbook, const std::wstring& sheet)
{
    std::lock_guard<std::mutex> lock(m_setMutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second == workbook && it->first.sheet == sheet)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void DVSheet_SynDBMLoop::workbookClosed(const std::wstring& workbook)
{
    std::lock_guard<std::mutex> lock(m_setMutex);
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->second == workbook)
            it = m_entries.erase(it);
        else
            ++it;
    }
}

void DVSheet_SynDBMLoop::Refresh()
{
    std::lock_guard<std::mutex> pass(m_refreshMutex);
    std::vector<ClientDBRequest> entries;
    {
        std::lock_guard<std::mutex> lock(m_setMutex);
        for (const auto& entry : m_entries)
            entries.push_back(entry.first);
    }
    for (const ClientDBRequest& entry : entries) {
        {
            // An entry closed during the pass is not refreshed again.
            std::lock_guard<std::mutex> lock(m_setMutex);
            if (m_entries.count(entry) == 0)
                continue;
        }
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        *request = entry;
        // The request lock keeps another fetch from replacing the sheet
        // between this fetch and its rewrite.
        m_sheet->LockRequest();
        // The fetching loop owns the request once it is delivered; a refused
        // send gives it back itself.
        if (m_master->SendMessage(CDB_ASK_CONTENT, 0, request))
            m_master->SendMessage(AIMLOOP_SYN_DB, 0, nullptr);
        m_sheet->UnlockRequest();
    }
}

std::vector<std::pair<ClientDBRequest, std::wstring>> DVSheet_SynDBMLoop::Entries() const
{
    std::lock_guard<std::mutex> lock(m_setMutex);
    return {m_entries.begin(), m_entries.end()};
}
