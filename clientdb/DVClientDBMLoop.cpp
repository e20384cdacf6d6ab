/*
 * Carries out one blocking request to a form service and puts the answer in the shared tree or
 * sheet. HandleMessage copies the request out of the message and passes it to TreeRequest or
 * ContentRequest. Both connect, send, read the reply's 4-byte length, check it and only then
 * receive the rest. A tree reply must fit m_buffer whole; a content reply may be longer, and its
 * remaining text goes straight into the sheet's own buffer. The request mutex is held across the
 * exchange because the socket and m_buffer are reused by the next one.
 */
#include "DVClientDBMLoop.h"

#include <algorithm>
#include <cstring>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "CommonFunction.h"
#include "ELException.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "ProgramStatics.h"
#include "SocketClient.h"

// Reply texts are UTF-16LE and go straight into the sheet's char16_t buffer.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the sheet takes UTF-16LE bytes as they come");

namespace {

constexpr std::string_view LogTag = "DVClientDBMLoop";

constexpr const char* FAILED_TEXT = "Failed when ask client database tree!";
constexpr const char* ZERO_TEXT = "Receive zero package when ask client database tree!";
constexpr const char* FORMAT_TEXT = "Receive package format wrong!";

// A name as the log shows it: code page 936, at most 1,024 bytes.
std::string logNameOf(const std::wstring& name)
{
    char buffer[1024];
    CommonFunction::WStrToGBK(name, buffer, sizeof(buffer));
    return std::string(buffer);
}

} // namespace

DVClientDBMLoop::DVClientDBMLoop(ClientDBTree* tree, ClientDBSheet* sheet, ELThread* mainLoop)
    : m_owner(mainLoop), m_tree(tree), m_sheet(sheet), m_socket(std::make_unique<SocketClient>())
{
    (void)m_owner;
    std::string error;
    // The returned port is stored even when an error text comes with it; the error is only logged.
    m_port.store(ClientDBReplies::ServicePort(error));
    if (!error.empty())
        ELLOG_ERROR(error);
}

// Defined here because the header only forward-declares SocketClient, and unique_ptr needs the
// complete type to delete it.
DVClientDBMLoop::~DVClientDBMLoop() = default;

void DVClientDBMLoop::Run() { ProcessMessages(); }

bool DVClientDBMLoop::HandleMessage(ELThreadMessage& message)
{
    // Lock order is m_handlerMutex, then m_requestMutex inside the request. The two request
    // methods are public and can be called without this lock, so they take the second one
    // themselves.
    std::lock_guard<std::mutex> handler(m_handlerMutex);
    ELLOG_DEBUG("Deal message " << MessageName(static_cast<unsigned>(message.code)));
    if (message.code != CDB_ASK_TREE && message.code != CDB_ASK_CONTENT)
        return true;
    auto* payload = static_cast<ClientDBRequest*>(message.data);
    if (payload == nullptr) {
        ELLOG_ERROR(MessageName(static_cast<unsigned>(message.code)) << " without its request");
        return false;
    }
    // The copy must come before Release: afterwards the pool may hand the same object to another
    // sender. Clearing message.data keeps the message from pointing at it.
    const ClientDBRequest request = *payload;
    PayloadPool<ClientDBRequest>().Release(payload);
    message.data = nullptr;
    if (message.code == CDB_ASK_TREE)
        return TreeRequest(request.server);
    return ContentRequest(request.server, request.database, request.sheet);
}

bool DVClientDBMLoop::connectTo(const std::string& address)
{
    if (m_socket->Connect(address, static_cast<unsigned>(m_port.load())) >= 0)
        return true;
    return closeWith(std::string("Connect to client database ") + address + " failed!");
}

// One receive may bring fewer bytes than asked, so this loops. With have 4 and want 100 it asks
// for 96; if 60 arrive, have becomes 64 and it asks for 36. When have already equals want it
// returns All without touching the socket, which ContentRequest relies on for short replies.
DVClientDBMLoop::Got DVClientDBMLoop::receiveUpTo(char* into, std::size_t have, std::size_t want)
{
    while (have < want) {
        const std::size_t ask = std::min(want - have, ClientDBReplies::BLOCK_SIZE);
        const int got = m_socket->Receive(into + have, static_cast<int>(ask), true);
        if (got <= 0)
            return Got::Closed;
        have += static_cast<std::size_t>(got);
    }
    return Got::All;
}

bool DVClientDBMLoop::closeWith(const std::string& line)
{
    ELLOG_ERROR(line);
    m_socket->Close();
    return false;
}

bool DVClientDBMLoop::moreBytesWaiting() { return m_socket->BytesWaiting() > 0; }

bool DVClientDBMLoop::TreeRequest(const std::string& address)
{
    std::lock_guard<std::mutex> exchange(m_requestMutex);
    if (!connectTo(address))
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer);
    uint32_t total = 0;
    try {
        const std::string request = ClientDBReplies::TreeRequest();
        m_socket->Send(request.data(), static_cast<int>(request.size()));
        // The length counts its own four bytes, so the second receive starts at offset 4 and runs
        // up to total: for a total of 100, another 96 bytes.
        if (receiveUpTo(m_buffer, 0, 4) != Got::All) {
            return closeWith(ZERO_TEXT);
        }
        total = ClientDBReplies::ReadTotal(bytes);
        // Must stand before the second receive. The upper bound keeps that receive inside
        // m_buffer; the lower one ensures that the kind at offset 4 belongs to this reply and is
        // not left from an earlier one.
        if (total < ClientDBReplies::TREE_HEADER || total > ClientDBReplies::BLOCK_SIZE) {
            return closeWith(std::string(FORMAT_TEXT) + " Tree reply of " + std::to_string(total) + " bytes");
        }
        if (receiveUpTo(m_buffer, 4, total) != Got::All) {
            return closeWith(ZERO_TEXT);
        }
        // Bytes beyond the stated length mean that length and stream disagree, so the reply is
        // refused, not cut to size.
        if (moreBytesWaiting()) {
            return closeWith(std::string(FORMAT_TEXT) + " Bytes after the tree reply's " + std::to_string(total));
        }
    } catch (const ELException&) {
        return closeWith(FAILED_TEXT);
    }
    // The whole reply is in m_buffer now, so the failures below have no connection to close and
    // only log.
    m_socket->Close();
    int32_t kind = 0;
    std::memcpy(&kind, m_buffer + 4, sizeof(kind));
    if (kind != ClientDBReplies::TREE_KIND) {
        ELLOG_ERROR(FORMAT_TEXT);
        return false;
    }
    // Parsed into a local first, so a malformed reply leaves the server's earlier entry in the
    // shared tree as it was.
    ClientDBDatabases databases;
    std::string error;
    if (!ClientDBReplies::ParseTree(bytes, total, databases, error)) {
        ELLOG_ERROR(FORMAT_TEXT << " " << error);
        return false;
    }
    m_tree->SetServerTree(address, databases);
    return true;
}

bool DVClientDBMLoop::ContentRequest(const std::string& address, const std::wstring& database,
                                     const std::wstring& sheet)
{
    std::lock_guard<std::mutex> exchange(m_requestMutex);
    m_sheet->Clear();
    std::string request;
    if (!ClientDBReplies::ContentRequest(database, sheet, request)) {
        ELLOG_ERROR("Names of " << request.size() << " bytes do not fit into one request: " << logNameOf(database)
                                << " " << logNameOf(sheet));
        return false;
    }
    if (!connectTo(address))
        return false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(m_buffer);
    ClientDBReplies::ContentHead head;
    std::size_t first = 0;
    std::string error;
    try {
        m_socket->Send(request.data(), static_cast<int>(request.size()));
        if (receiveUpTo(m_buffer, 0, 4) != Got::All) {
            return closeWith(ZERO_TEXT);
        }
        const uint32_t total = ClientDBReplies::ReadTotal(bytes);
        // The service answers a workbook it does not have with the bare header.
        if (total == ClientDBReplies::CONTENT_HEADER) {
            return closeWith("Asked sheet not exist!");
        }
        if (total < ClientDBReplies::CONTENT_HEADER || total > ClientDBReplies::MAX_CONTENT_TOTAL) {
            return closeWith(std::string(FORMAT_TEXT) + " Content reply of " + std::to_string(total) + " bytes");
        }
        // A reply of up to one block is received whole here. Of a longer one the first block is
        // taken, and the remaining text stays on the socket until the sheet has room for it.
        first = std::min<std::size_t>(total, ClientDBReplies::BLOCK_SIZE);
        if (receiveUpTo(m_buffer, 4, first) != Got::All) {
            return closeWith(ZERO_TEXT);
        }
    } catch (const ELException&) {
        return closeWith(FAILED_TEXT);
    }
    // Header and names are checked before the sheet's write lock is taken. The rest of the text
    // may still be on its way, so failures here have to close the connection.
    if (!ClientDBReplies::ParseContentHead(bytes, first, head, error)
        || !ClientDBReplies::CheckContentShape(head, error)) {
        return closeWith(std::string(FORMAT_TEXT) + " " + error);
    }
    // The reply repeats the names it answers for. Without this comparison another sheet's cells
    // could be stored under the requested names.
    if (head.database != database || head.sheet != sheet) {
        return closeWith(std::string("Receive wrong sheet: ") + logNameOf(head.database) + " " + logNameOf(head.sheet));
    }

    // From here to UnlockWrite there must be no early return: failures only clear ok, so that the
    // lock is released and the socket closed on every path. Readers of the sheet wait while the
    // remaining text is received.
    SheetContent& content = m_sheet->LockForWrite();
    m_sheet->SetNames(address, database, sheet);
    content.rows = 0;
    content.columns = 0;
    // Everything after the names is text, two bytes to a unit. With a 20-byte header, 10 bytes of
    // names and a total of 50, textStart is 30, which leaves 20 bytes or 10 units.
    const std::size_t textBytes = head.total - head.textStart;
    const auto chars = static_cast<int32_t>(textBytes / 2);
    bool ok = content.Reserve(chars);
    if (!ok) {
        ELLOG_ERROR("Failed allocate memory!");
    } else {
        auto* text = reinterpret_cast<char*>(content.text);
        // The part of the text that came with the head is copied, and receiving continues right
        // behind it. If the whole reply was in the first block, inFirst equals textBytes and
        // nothing more is received.
        const std::size_t inFirst = first - head.textStart;
        if (inFirst > 0)
            std::memcpy(text, m_buffer + head.textStart, inFirst);
        try {
            if (receiveUpTo(text, inFirst, textBytes) != Got::All) {
                ELLOG_ERROR(ZERO_TEXT);
                ok = false;
            } else if (moreBytesWaiting()) {
                ELLOG_ERROR(FORMAT_TEXT << " Bytes after the content reply's " << head.total);
                ok = false;
            }
        } catch (const ELException&) {
            ELLOG_ERROR(FAILED_TEXT);
            ok = false;
        }
        if (ok && !ClientDBReplies::IndexContent(content, head, chars, error)) {
            ELLOG_ERROR(FORMAT_TEXT << " " << error);
            ok = false;
        }
    }
    // The texts went to the first `chars` units only.
    m_sheet->UnlockWrite(chars);
    m_socket->Close();
    return ok;
}
