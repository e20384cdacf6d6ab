/*
 * Runs a stock trading session over one socket. Login connects, derives the keys from the server's
 * replies and goes through a fixed chain of exchanges; afterwards the query and order methods hand
 * this object to THSTradeOps. A request passes through SendRequest, BuildRequest and SendPacket,
 * and ReceivePacket leaves the answer in m_replyData for the checking and table methods. Failures
 * are reported as false or 0, usually with a text stored in the account data. Logout is where the
 * socket is closed, and a lost connection or failed login ends there too.
 */
#include "DVTHSTrader.h"

#include <cstring>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "DVSTraderAccountData.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "THSCipher.h"
#include "THSTradeOps.h"
#include "TradingErrorTexts.h"

namespace {

constexpr std::string_view LogTag = "DVTHSTrader";

// "host:port" names its port; a plain host keeps the protocol's port.
bool splitServer(const std::string& server, std::string& host, unsigned& port)
{
    // These defaults hold for a text without a colon: "host" gives that host and DEFAULT_PORT,
    // while "host:8002" goes on to give port 8002.
    host = server;
    port = DVTHSTrader::DEFAULT_PORT;
    const std::size_t colon = server.rfind(':');
    if (colon == std::string::npos)
        return true;
    const std::string digits = server.substr(colon + 1);
    // The limit of five digits keeps std::stoul from throwing on a huge number, and the digit
    // check rejects signs and blanks that it would accept. "host:" fails here as well.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(digits);
    // Five digits can still exceed the port range: 70000 passes the check above and is refused
    // here.
    if (value == 0 || value > 65535)
        return false;
    host = server.substr(0, colon);
    port = unsigned(value);
    // Refuses a text such as ":8002", which has a port but no host.
    return !host.empty();
}

} // namespace

// A configuration that fails to load is only logged; the caller gets a config object either way
// and is not told of the failure.
THSTradingConfig DVTHSTrader::LoadSiteConfig()
{
    THSTradingConfig config;
    std::string error;
    const std::string path = CodePage::WideToUTF8(g_GlobalConfig.GetAppDir() + AppPathConstants::TradingConfigFile);
    if (!LoadTHSTradingConfig(path, config, error))
        ELLOG_ERROR(error << "; the defaults are used");
    return config;
}

DVTHSTrader::DVTHSTrader(const THSTradingConfig& config)
    : m_config(config), m_receiveBuffer(THSWire::RECEIVE_BUFFER_INITIAL)
{
    // Only sets capacity aside; m_replyData stays empty until a reply is read.
    m_replyData.reserve(THSWire::REPLY_DATA_INITIAL);
    BuildLoginInfo();
}

DVTHSTrader::~DVTHSTrader()
{
    Logout();
    wipeKeyMaterial();
}

// Logout calls this too, so anything a login needs from these arrays must be written after its
// opening Logout.
void DVTHSTrader::wipeKeyMaterial()
{
    WipeSecret(m_sessionKey, sizeof m_sessionKey);
    WipeSecret(m_cipherKey, sizeof m_cipherKey);
    WipeSecret(m_cipherIV, sizeof m_cipherIV);
    WipeSecret(m_passwordDigest, sizeof m_passwordDigest);
    // The reply buffers held the deciphered key block.
    WipeSecret(m_receiveBuffer.data(), m_receiveBuffer.size());
    WipeSecret(m_replyData.data(), m_replyData.size());
}

// Also checks the password digest, which TEST_KeyMaterial leaves out of its bytes.
bool DVTHSTrader::TEST_KeyMaterialZero() const
{
    auto zero = [](const uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i])
                return false;
        return true;
    };
    return zero(m_sessionKey, sizeof m_sessionKey) && zero(m_cipherKey, sizeof m_cipherKey)
        && zero(m_cipherIV, sizeof m_cipherIV) && zero(m_passwordDigest, sizeof m_passwordDigest);
}

// Joins session key, cipher key and IV in that order, without separators.
std::vector<uint8_t> DVTHSTrader::TEST_KeyMaterial() const
{
    std::vector<uint8_t> out(m_sessionKey, m_sessionKey + sizeof m_sessionKey);
    out.insert(out.end(), m_cipherKey, m_cipherKey + sizeof m_cipherKey);
    out.insert(out.end(), m_cipherIV, m_cipherIV + sizeof m_cipherIV);
    return out;
}

// Runs once, from the constructor; Login saves the result across its reset of m_values instead of
// building it again.
void DVTHSTrader::BuildLoginInfo()
{
    std::string mac;
    if (CommonFunction::GetMACAddress(mac) != 0)
        mac.clear();  // no network card: the server takes an empty MAC
    m_values.loginInfo = THSPacket::BuildLoginInfo(m_config, mac);
}

// A clock set in m_clock replaces the system time, which makes the stamps in requests repeatable.
int DVTHSTrader::MakeTimeStamp() const
{
    return int(THSPacket::MakeTimeStamp(m_clock ? m_clock() : std::time(nullptr)));
}

void DVTHSTrader::Pause(int milliseconds)
{
    if (!m_skipPauses)
        ThreadSleep(unsigned(milliseconds));
}

// Leaves m_socket null by way of Logout, and SendRequest relies on that to notice a failed send.
// The error text survives, because Logout does not touch the account data.
void DVTHSTrader::connectionFailed(const std::string& why)
{
    m_connected = false;
    ELLOG_ERROR("Connection to " << m_serverAddress << " failed!" << (why.empty() ? "" : " ") << why);
    if (m_accountData)
        m_accountData->SetLastError(TradingErrorTexts::TradeConnectErrorText);
    Logout();
}

// Returns nothing, so callers learn of a failure from the state: a frame that cannot be built sets
// m_requestRefused and keeps the connection, while a missing socket or failed send ends the
// session.
void DVTHSTrader::SendPacket(const uint8_t* payload, int length)
{
    if (!payload || length <= 0)
        return;
    std::vector<uint8_t> frame;
    if (THSPacket::BuildFrame(payload, std::size_t(length), frame) != THSPacket::BuildStatus::Ok) {
        ELLOG_ERROR(m_logLabel << "Request of " << length << " bytes is too long!");
        if (m_accountData)
            m_accountData->SetLastError(TradingErrorTexts::TradeParameterErrorText);
        m_requestRefused = true;
        return;
    }
    if (!m_socket) {
        connectionFailed("no socket");
        return;
    }
    // Any exception from the socket is taken as a lost connection and goes no further up.
    try {
        m_socket->Send(reinterpret_cast<const char*>(frame.data()), int(frame.size()));
    } catch (...) {
        connectionFailed("while sending");
    }
}

// Sends its payload without the body, time stamp and signing steps of BuildRequest. A refusal
// stays in m_requestRefused until the ReceivePacket that follows turns it into false.
void DVTHSTrader::SendGreeting()
{
    std::vector<uint8_t> payload;
    if (THSPacket::BuildGreeting(m_config.greeting, m_values.account, payload) != THSPacket::BuildStatus::Ok) {
        m_requestRefused = true;
        return;
    }
    SendPacket(payload.data(), int(payload.size()));
    ++m_values.counter;
}

void DVTHSTrader::BuildBody(THSRequest& request) { request.body = THSPacket::BuildBody(request, m_values); }

// Expects request.body to be filled already, which is why SendRequest calls BuildBody first.
void DVTHSTrader::BuildRequest(THSRequest& request)
{
    std::vector<uint8_t> payload;
    const THSPacket::BuildStatus status =
        THSPacket::BuildPayload(request, m_values, uint32_t(MakeTimeStamp()), keys(), payload);
    // A refused request leaves before the counter is raised, so the next request uses the same
    // number.
    if (status != THSPacket::BuildStatus::Ok) {
        m_requestRefused = true;
        if (status == THSPacket::BuildStatus::SignFailed) {
            ELLOG_ERROR(m_logLabel << "Sign request " << request.type << " failed!");
            if (m_accountData)
                m_accountData->SetLastError(TradingErrorTexts::TradeSignErrorText);
        } else {
            ELLOG_ERROR(m_logLabel << "Request " << request.type << " does not fit its buffer!");
            if (m_accountData)
                m_accountData->SetLastError(TradingErrorTexts::TradeParameterErrorText);
        }
        return;
    }
    SendPacket(payload.data(), int(payload.size()));
    ++m_values.counter;
}

// Returns true only if the request was handed to the socket, so a caller may wait for a reply
// exactly when this is true.
bool DVTHSTrader::SendRequest(THSRequest& request)
{
    BuildBody(request);
    BuildRequest(request);
    if (m_requestRefused) {
        // Nothing went out: no reply is to be read for it.
        m_requestRefused = false;
        return false;
    }
    // A failed send has already gone through Logout and left no socket, so this test catches it.
    return m_socket != nullptr;
}

bool DVTHSTrader::ReceivePacket(bool skipC401)
{
    // Tested before reading, since waiting for the answer to a request that was never sent could
    // block. The flag is cleared here so that it affects one receive only.
    if (m_requestRefused) {
        // Nothing went out, so nothing will come back; the last error says why.
        m_requestRefused = false;
        return false;
    }
    if (!m_socket)
        return false;
    SocketClient& socket = *m_socket;
    // Lets ReceiveReply fetch the reply in as many pieces as it needs. The captured reference is
    // good only for this call, because connectionFailed below destroys the socket.
    const THSPacket::ReadSome read = [&socket](char* buffer, int capacity) {
        return socket.Receive(buffer, capacity, false);
    };
    std::string why;
    const THSPacket::ReplyStatus status =
        THSPacket::ReceiveReply(read, keys(), skipC401, m_receiveBuffer, m_replyData, why);
    switch (status) {
    case THSPacket::ReplyStatus::Reply: return true;
    case THSPacket::ReplyStatus::Skip:
    case THSPacket::ReplyStatus::Overload:
        ELLOG_ERROR(m_logLabel << "Reply unreadable: " << why);
        // Emptied so that a later check or table read cannot take the remains of this reply for a
        // good one. The connection is kept in this case.
        m_replyData.clear();
        if (m_accountData)
            m_accountData->SetLastError(TradingErrorTexts::TradeServerOverloadText);
        return false;
    case THSPacket::ReplyStatus::ConnectionFailed: connectionFailed(why); return false;
    }
    return false;
}

// True means that the server reported an error, so callers treat true as failure. The text is
// already stored as the last error by then.
bool DVTHSTrader::CheckServerError(std::string& text)
{
    if (!THSPacket::CheckServerError(m_replyData.data(), m_replyData.size(), text))
        return false;
    std::wstring wide = CodePage::GBKToWide(text);
    // The server's text is GBK; the log is UTF-8.
    ELLOG_ERROR(m_logLabel << "Server return error:" << CodePage::WideToUTF8(wide));
    // Only the stored text is cut, after the log has received all of it: an error of 600
    // characters is logged whole and stored as its first 512.
    if (wide.size() > 512)
        wide.resize(512);
    if (m_accountData)
        m_accountData->SetLastError(wide);
    return true;
}

bool DVTHSTrader::HasReplyTag() const { return THSPacket::HasReplyTag(m_replyData.data(), m_replyData.size()); }

// Reads the reply that the last ReceivePacket left. A table that cannot be read is reported like
// an unreadable reply, with the exact reason only in the log.
bool DVTHSTrader::ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                                 THSReplyTable& table)
{
    std::string why;
    if (THSPacket::ReadReplyTable(m_replyData.data(), m_replyData.size(), rows, dataOffset, rowLength, columns, table,
                                  why))
        return true;
    ELLOG_ERROR(m_logLabel << why);
    if (m_accountData)
        m_accountData->SetLastError(TradingErrorTexts::TradeServerOverloadText);
    return false;
}

// Looks at the flag alone and does not probe the socket, so a connection dropped by the server
// shows only at the next send or receive.
bool DVTHSTrader::CheckConnected()
{
    if (m_connected)
        return true;
    ELLOG_ERROR(m_logLabel << "Connection to server is invalid!");
    if (m_accountData)
        m_accountData->SetLastError(TradingErrorTexts::TradeConnectionInvalidText);
    return false;
}

// May be called at any time and repeatedly: without a socket it just resets the flags and wipes
// the keys again.
void DVTHSTrader::Logout()
{
    m_connected = false;
    if (m_socket) {
        ELLOG_INFO(m_logLabel << "Logout.");
        m_socket->Close();
        m_socket.reset();
    }
    wipeKeyMaterial();
    // A refusal left over from this session would otherwise make the first receive of the next
    // login fail.
    m_requestRefused = false;
}

// The receive is skipped when the send fails, so no reply is awaited for a request that did not go
// out.
bool DVTHSTrader::exchange(THSRequest& request) { return SendRequest(request) && ReceivePacket(true); }

// An empty text means that the failing step has stored its own error, or that the last one is to
// stay. The fixed 0 lets Login fail with a single return statement.
int DVTHSTrader::loginFailed(const std::wstring& text)
{
    if (!text.empty() && m_accountData)
        m_accountData->SetLastError(text);
    // A failed login keeps no connection; the session stays, unconnected.
    Logout();
    return 0;
}

// Returns the account's key from g_GlobalConfig, or 0 on failure. The order of steps is fixed, as
// each reply supplies something for later ones: the session id and key block, then the session
// text, then the shareholder values.
int DVTHSTrader::Login(const std::string& server, const std::string& account, const std::string& thirdText,
                       const std::string& password)
{
    // Ends the old session before the fields below change, so it is logged under its own label. It
    // must also precede the digest, which Logout would wipe.
    if (m_socket)
        Logout();
    ELLOG_INFO("Login server ip " << server << " account " << account);
    m_serverAddress = server;
    // The counter runs on for the object's life; the rest is the new login's.
    const uint32_t counter = m_values.counter;
    const std::string loginInfo = m_values.loginInfo;
    m_values = THSSessionValues{};
    m_values.counter = counter;
    m_values.loginInfo = loginInfo;
    m_values.account = account;
    m_values.thirdText = thirdText;
    m_logLabel = "[" + server + ":" + account + "]";
    const int key = int(g_GlobalConfig.GetSTraderAccount(server, account));
    // Looked up before the first step that can fail, so that loginFailed stores its text with this
    // account and not the previous one.
    m_accountData = g_GlobalConfig.FindSTraderAccount(server, account);

    // Only the password's digest is kept, for the key block; it is never sent.
    Md5Digest(reinterpret_cast<const uint8_t*>(password.data()), int(password.size()), m_passwordDigest);

    if (account.size() > std::size_t(THSWire::MAX_GREETING_ACCOUNT)) {
        ELLOG_ERROR(m_logLabel << "Account of " << account.size() << " bytes does not fit the greeting!");
        return loginFailed(TradingErrorTexts::TradeParameterErrorText);
    }
    std::string host;
    unsigned port = DEFAULT_PORT;
    m_socket = std::make_unique<SocketClient>();
    // A malformed address is not passed to Connect at all, yet it gives the same error text as a
    // refused connection.
    if (!splitServer(server, host, port) || m_socket->Connect(host, port) != 0) {
        ELLOG_ERROR("Connection to " << server << " failed!");
        return loginFailed(TradingErrorTexts::TradeConnectErrorText);
    }

    SendGreeting();
    if (!ReceivePacket(true))
        return loginFailed(L"");

    // One request object serves the next steps: only the type and menu id change, altCommand stays
    // set, and SendRequest builds a new body each time.
    THSRequest request;
    request.altCommand = true;
    request.type = THSWire::LOGIN_INFO;
    if (!exchange(request))
        return loginFailed(L"");
    uint8_t block[THSPacket::KEY_BLOCK_SIZE];
    uint8_t ivBlock[THSPacket::IV_BLOCK_SIZE];
    if (!THSPacket::ReadLoginInfoReply(m_replyData.data(), m_replyData.size(), m_values.sessionId, block, ivBlock)) {
        ELLOG_ERROR(m_logLabel << "Login information reply of " << m_replyData.size() << " bytes is too short!");
        return loginFailed(TradingErrorTexts::TradeServerOverloadText);
    }
    const bool passwordRight = THSPacket::OpenKeyBlock(block, m_passwordDigest, m_sessionKey);
    // The key block and digest are wiped before the result is looked at, so neither outlives this
    // step whether the password was right or wrong.
    WipeSecret(block, sizeof block);
    WipeSecret(m_passwordDigest, sizeof m_passwordDigest);
    if (!passwordRight) {
        ELLOG_ERROR("Communication password wrong!");
        return loginFailed(TradingErrorTexts::TradePasswordErrorText);
    }
    // Uses the account text and the configured mask, not the server's reply.
    MakeKeyFromText(m_cipherKey, account, m_config.mask);
    uint8_t iv[256];
    int ivLength = 0;
    int rsaError = 0;
    // Deciphers with the session key that OpenKeyBlock has just filled, so this cannot move ahead
    // of the password check.
    const int ivOk = RsaPrivateDecrypt(ivBlock, THSPacket::IV_BLOCK_SIZE, iv, &ivLength, m_sessionKey, &rsaError);
    // The IV must be exactly 8 bytes, the number copied below; a successful decryption to 7 or 16
    // bytes also ends the login.
    if (!ivOk || ivLength != 8) {
        ELLOG_ERROR(m_logLabel << "IV block does not decipher to 8 bytes (" << rsaError << ")!");
        WipeSecret(iv, sizeof iv);
        return loginFailed(TradingErrorTexts::TradeServerOverloadText);
    }
    std::memcpy(m_cipherIV, iv, 8);
    WipeSecret(iv, sizeof iv);

    request.type = THSWire::LOGIN;
    std::string text;
    // Both failures have set their own error text, hence the empty one here.
    if (!exchange(request) || CheckServerError(text))
        return loginFailed(L"");
    if (!THSPacket::ReadSessionText(m_replyData.data(), m_replyData.size(), m_values.sessionText)) {
        ELLOG_ERROR(m_logLabel << "Login reply of " << m_replyData.size() << " bytes has no session text!");
        return loginFailed(TradingErrorTexts::TradeServerOverloadText);
    }

    request.type = THSWire::SHAREHOLDERS;
    request.menuId = 0;
    int rows = 0;
    int16_t dataOffset = 0, rowLength = 0, columns = 0;
    THSReplyTable table;
    if (!exchange(request) || CheckServerError(text)
        || !ReadReplyTable(rows, dataOffset, rowLength, columns, table))
        return loginFailed(L"");
    // Separates a table with too few rows from a malformed one, as only the second replaces the
    // last error.
    bool tooFewRows = false;
    if (!THSPacket::ReadShareholders(table, rows, columns, m_values.shareholder1, m_values.shareholder2,
                                     tooFewRows)) {
        if (tooFewRows)
            return loginFailed(L"");  // the last error stays as it was
        ELLOG_ERROR(m_logLabel << "Shareholder table of " << columns << " columns!");
        return loginFailed(TradingErrorTexts::TradeServerOverloadText);
    }

    request.type = THSWire::FUND_MOVEMENTS;
    request.menuId = 0;
    if (!SendRequest(request))
        return loginFailed(L"");
    Pause(LOGIN_PAUSE_MS);

    // Funds and positions are the funds query's own exchanges; it asks for a connected session.
    m_connected = true;
    if (!THSTradeOps::Require_ZJGP(*this))
        return loginFailed(L"");
    // Taken back until the bind exchange succeeds, so the session does not count as connected in
    // between.
    m_connected = false;

    // A fresh request, so nothing set for the earlier steps is carried into the bind.
    THSRequest bind;
    bind.altCommand = true;
    bind.type = THSWire::BIND;
    if (!exchange(bind))
        return loginFailed(L"");

    m_connected = true;
    return key;
}

// These methods keep no logic of their own; THSTradeOps does the work through this object, and its
// result is returned unchanged.
bool DVTHSTrader::Require_ZJGP() { return THSTradeOps::Require_ZJGP(*this); }
bool DVTHSTrader::Require_DRWT() { return THSTradeOps::Require_DRWT(*this); }
bool DVTHSTrader::Require_DRCJ() { return THSTradeOps::Require_DRCJ(*this); }
bool DVTHSTrader::Require_LSCJ(unsigned beginDate, unsigned endDate)
{
    return THSTradeOps::Require_LSCJ(*this, beginDate, endDate);
}
bool DVTHSTrader::Require_ZJMX_Today() { return THSTradeOps::Require_ZJMX_Today(*this); }
bool DVTHSTrader::Require_ZJMX(unsigned beginDate, unsigned endDate)
{
    return THSTradeOps::Require_ZJMX(*this, beginDate, endDate);
}
bool DVTHSTrader::Require_JGD(unsigned beginDate, unsigned endDate)
{
    return THSTradeOps::Require_JGD(*this, beginDate, endDate);
}
bool DVTHSTrader::Buy(const SecurityID_t& security, float price, int amount)
{
    return THSTradeOps::Buy(*this, security, price, amount);
}
bool DVTHSTrader::Sell(const SecurityID_t& security, float price, int amount)
{
    return THSTradeOps::Sell(*this, security, price, amount);
}
bool DVTHSTrader::Withdraw(const SecurityID_t& security, const std::string& contractNo, int orderDate)
{
    return THSTradeOps::Withdraw(*this, security, contractNo, orderDate);
}
