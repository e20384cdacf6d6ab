#include "DVRelay_ADAt.h"

#include <arpa/inet.h>

#include <cstring>
#include <sstream>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CodePage.h"
#include "DVRelay_LoopMessages.h"
#include "ELEnvir.h"
#include "ELException.h"
#include "ELThread.h"
#include "Logger.h"
#include "ProgramStatics.h"
#include "SocketClient.h"

namespace {

constexpr std::string_view LogTag = "DVRelay_ADAt";
const std::wstring SETTINGS_GROUP = L"Software\\Drovane\\DVRelay";

std::wstring wide(const std::string& text) { return CodePage::UTF8ToWide(text); }

bool isIPv4(const std::string& text)
{
    in_addr address {};
    return ::inet_pton(AF_INET, text.c_str(), &address) == 1;
}

} // namespace

DVRelay_ADAt::DVRelay_ADAt(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* masterLoop)
    : m_tree(tree), m_sheet(sheet), m_masterLoop(masterLoop), m_server(std::make_unique<SocketClient>())
{
    m_server->ConnectReceived([this](const std::string& peer) { OnConnection(peer); });
}

DVRelay_ADAt::~DVRelay_ADAt() { Stop(); }

DVRelay_ADAt::Access DVRelay_ADAt::ReadAccess()
{
    Access access;
    std::wstring value;
    if (ELEnvir::GetRegistryString(SETTINGS_GROUP, L"BindAddress", value) && !value.empty()) {
        const std::string address = CodePage::WideToUTF8(value);
        if (isIPv4(address))
            access.bindAddress = address;
        else
            ELLOG_ERROR("BindAddress is not an IPv4 address, 127.0.0.1 kept: " << address);
    }
    value.clear();
    if (ELEnvir::GetRegistryString(SETTINGS_GROUP, L"AllowedClients", value)) {
        std::istringstream list(CodePage::WideToUTF8(value));
        std::string item;
        while (std::getline(list, item, ',')) {
            const auto first = item.find_first_not_of(" \t");
            if (first == std::string::npos)
                continue;
            item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
            if (isIPv4(item))
                access.allowedClients.insert(item);
            else
                ELLOG_ERROR("AllowedClients entry is not an IPv4 address, left out: " << item);
        }
    }
    return access;
}

int DVRelay_ADAt::ServicePort()
{
    std::string error;
    const int port = ClientDBReplies::ServicePort(error);
    if (!error.empty())
        ELLOG_ERROR(error);
    return port;
}

void DVRelay_ADAt::Start()
{
    if (m_started)
        return;
    if (!m_portSet)
        m_port = ServicePort();
    std::string bindAddress;
    {
        std::lock_guard<std::mutex> lock(m_accessMutex);
        if (!m_accessSet)
            m_access = ReadAccess();
        bindAddress = m_access.bindAddress;
    }
    m_server->SetListenPort(m_port);
    m_server->SetBindAddress(bindAddress);
    m_server->SetTimeout(m_timeouts.requestMs);
    // Bound here, not on the listener's thread, so a taken port is a failed
    // start the window and the log show, not a silent refusal of clients.
    const int error = m_server->OpenListener();
    if (error != 0) {
        const std::wstring line = L"Listen failed on " + wide(bindAddress) + L":" + std::to_wstring(m_port)
                                  + L", " + wide(std::strerror(error));
        {
            std::lock_guard<std::mutex> lock(m_logMutex);
            m_startFailure = line;
        }
        log(line, Logger::LOG_ERROR);
        return;
    }
    m_server->Start();
    m_started = true;
}

void DVRelay_ADAt::TEST_SetAccess(const Access& access)
{
    std::lock_guard<std::mutex> lock(m_accessMutex);
    m_access = access;
    m_accessSet = true;
}

void DVRelay_ADAt::Stop()
{
    if (!m_started)
        return;
    m_started = false;
    m_server->Stop();
}

void DVRelay_ADAt::SetLogStream(std::wostream* stream)
{
    std::lock_guard<std::mutex> lock(m_logMutex);
    m_log = stream;
    // The page comes after the start: a failed one is shown there too.
    if (m_log != nullptr && !m_startFailure.empty()) {
        writeLine(m_startFailure, Logger::LOG_ERROR);
        m_startFailure.clear();
    }
}

void DVRelay_ADAt::log(const std::wstring& line, uint32_t level)
{
    // The program's log folder keeps the service's lines too: the page is
    // gone with the window, and a session without one still has them.
    ELLOG(level, CodePage::WideToUTF8(line));
    std::lock_guard<std::mutex> lock(m_logMutex);
    writeLine(line, level);
}

void DVRelay_ADAt::writeLine(const std::wstring& line, uint32_t level)
{
    if (m_log == nullptr)
        return;
    // A log page's own stream takes its lock and its line header.
    if (auto* page = dynamic_cast<Logger::WLoggerStream*>(m_log))
        Logger::WriteStatement(*page, LogTag, level, std::wstring_view(line));
    else
        *m_log << line << std::endl;
}

void DVRelay_ADAt::OnConnection(const std::string& peerAddress)
{
    bool allowed = false;
    {
        std::lock_guard<std::mutex> lock(m_accessMutex);
        allowed = m_access.allowedClients.count(peerAddress) > 0;
    }
    if (!allowed) {
        // Closed unread: the listener closes the connection when this returns.
        log(L"Client refused: " + wide(peerAddress), Logger::LOG_WARNNING);
        return;
    }
    log(L"客户端连入：" + wide(peerAddress));
    FormServiceWire::FormRequest request;
    FormServiceWire::RequestState state = FormServiceWire::RequestState::Incomplete;
    switch (receiveRequest(request, state)) {
    case Received::Request: serveRequest(state, request); break;
    case Received::Ignored: break;
    case Received::Failed: log(L"接收数据包出错！"); break;
    }
    m_server->SetTimeout(m_timeouts.requestMs);
}

DVRelay_ADAt::Received DVRelay_ADAt::receiveRequest(FormServiceWire::FormRequest& request,
                                                    FormServiceWire::RequestState& state)
{
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole request, so a client trickling bytes holds
    // the service no longer than one that sends nothing.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_timeouts.requestMs);
    std::memset(m_buffer, 0, sizeof(m_buffer));
    std::size_t have = 0;
    for (;;) {
        state = FormServiceWire::ParseRequest(m_buffer, have, request);
        if (state == FormServiceWire::RequestState::Ignored)
            return Received::Ignored;
        if (state != FormServiceWire::RequestState::Incomplete)
            return Received::Request;
        if (have == sizeof(m_buffer))
            return Received::Failed;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Received::Failed;
        m_server->SetTimeout(static_cast<int>(left));
        int got = 0;
        try {
            got = m_server->Receive(reinterpret_cast<char*>(m_buffer) + have, static_cast<int>(sizeof(m_buffer) - have),
                                    true);
        } catch (const ELException&) {
            return Received::Failed;
        }
        if (got <= 0)
            return Received::Failed;
        have += static_cast<std::size_t>(got);
    }
}

void DVRelay_ADAt::serveRequest(FormServiceWire::RequestState state, const FormServiceWire::FormRequest& request)
{
    m_server->SetTimeout(m_timeouts.requestMs);
    if (state == FormServiceWire::RequestState::Tree)
        serveTree();
    else
        serveContent(request);
}

bool DVRelay_ADAt::sendAll(const void* data, std::size_t size)
{
    try {
        m_server->Send(static_cast<const char*>(data), static_cast<int>(size));
        return true;
    } catch (const ELException&) {
        log(L"发送数据包出错！");
        return false;
    }
}

void DVRelay_ADAt::sendEmptyReply()
{
    sendAll(m_buffer, FormServiceWire::WriteEmptyContentReply(m_buffer));
}

void DVRelay_ADAt::serveTree()
{
    log(L"请求数据库结构");
    const ClientDBEntries& entries = m_tree->LockTree();
    const FormServiceWire::TreeReply reply = FormServiceWire::WriteTreeReply(m_buffer, entries);
    m_tree->UnlockTree();
    if (reply.workbooksCut > 0) {
        log(L"Tree reply cut: " + std::to_wstring(reply.workbooksCut) + L" workbooks left out",
            Logger::LOG_WARNNING);
    }
    log(L"发送数据库结构");
    sendAll(m_buffer, reply.total);
}

void DVRelay_ADAt::serveContent(const FormServiceWire::FormRequest& request)
{
    const std::wstring asked = request.database + L" " + request.sheet;
    log(L"请求表单内容：" + asked);
    m_tree->LockTree();
    const int32_t id = m_tree->FindDatabaseId(request.database);
    m_tree->UnlockTree();
    if (id == 0) {
        log(L"表单（" + request.database + L"）不存在！");
        sendEmptyReply();
        return;
    }

    // Held to the end of the reply, so a refetch by the window cannot
    // replace the sheet between this fetch and its sending.
    m_sheet->LockRequest();
    // Emptied first: a fetch that fails in any way (no answer, the add-in's
    // lock not taken, a refused table) then leaves names that differ from
    // the request, and the sheet held before is never sent for it.
    m_sheet->Clear();
    bool fetched = false;
    if (DVRelay_NamePair* names = DVRelay_PairPool().Acquire()) {
        names->first = request.database;
        names->second = request.sheet;
        // The add-in loop gives the pair back.
        fetched = m_masterLoop != nullptr && m_masterLoop->SendMessage(AIMLOOP_CONTENT_GET, id, names);
    }
    std::wstring database;
    std::wstring sheet;
    const SheetContent& cells = m_sheet->LockCells(database, sheet);
    // Names still empty: nothing arrived (the master loop does not pass
    // the add-in loop's result back).
    if (!fetched || (database.empty() && sheet.empty())) {
        log(L"Fetch failed, empty reply: " + asked);
        sendEmptyReply();
    } else if (database != request.database || sheet != request.sheet) {
        log(L"Fetched sheet has other names, empty reply: " + database + L" " + sheet);
        sendEmptyReply();
    } else {
        log(L"发送表单内容：" + database + L" " + sheet);
        const FormServiceWire::ContentSend sent = FormServiceWire::SendContentReply(
            m_buffer, cells, database, sheet,
            [this](const void* data, std::size_t size) { return sendAll(data, size); });
        if (sent == FormServiceWire::ContentSend::NamesTooLong) {
            log(L"Sheet names longer than one block, empty reply: " + asked);
            sendEmptyReply();
        }
    }
    m_sheet->UnlockCells();
    m_sheet->UnlockRequest();
}
