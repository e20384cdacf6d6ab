#include "DVTHSTrader.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "CommonFunction.h"
#include "DVSTraderAccountData.h"
#include "ELException.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "THSColumnMaps.h"
#include "THSTradeOps.h"

namespace {

constexpr std::string_view LogTag = "DVTHSTrader";

constexpr const wchar_t* CONNECTION_ERROR = L"与服务器连接出错！";
constexpr const wchar_t* NOT_CONNECTED = L"服务器连接不可用！";
constexpr const wchar_t* OVERLOAD = L"服务器过载！";
constexpr const wchar_t* PASSWORD_WRONG = L"通讯密码错误！";
constexpr const wchar_t* INPUT_WRONG = L"输入参数错误！";
constexpr const wchar_t* SIGN_FAILED = L"请求签名失败！";
constexpr int SERVER_TEXT_CHARS = 512;

// Where the login information reply keeps what the login needs.
constexpr std::size_t SESSION_ID_OFFSET = 2;
constexpr std::size_t KEY_BLOCK_OFFSET = 319;
constexpr int KEY_BLOCK_SIZE = 1440;
constexpr std::size_t IV_BLOCK_OFFSET = 2273;
constexpr int IV_BLOCK_SIZE = 64;
constexpr std::size_t SESSION_TEXT_OFFSET = 306;
constexpr std::size_t SHAREHOLDER_LENGTH = 10;
constexpr int SHAREHOLDER_COLUMN = 2;
constexpr int BIND_PAUSE_MS = 200;

// "host" or "host:port"; false for a port that is no port.
bool splitServer(const std::string& server, std::string& host, unsigned& port)
{
    const std::size_t colon = server.rfind(':');
    host = server;
    port = DVTHSTrader::BROKER_PORT;
    if (colon == std::string::npos)
        return true;
    const std::string digits = server.substr(colon + 1);
    host = server.substr(0, colon);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = static_cast<unsigned>(std::stoul(digits));
    return port > 0 && port <= 65535;
}

std::string zeroTerminated(const uint8_t* data, std::size_t length)
{
    const void* zero = std::memchr(data, 0, length);
    return std::string(reinterpret_cast<const char*>(data),
                       zero != nullptr ? static_cast<std::size_t>(static_cast<const uint8_t*>(zero) - data) : length);
}

} // namespace

DVTHSTrader::DVTHSTrader(const THSTradingConfig& config)
    : m_config(config),
      m_receiveBuffer(THSWire::RECEIVE_BUFFER_INITIAL)
{
    m_replyData.reserve(THSWire::REPLY_DATA_INITIAL);
    BuildLoginInfo();
}

DVTHSTrader::~DVTHSTrader()
{
    Logout();
    wipeKeys();
}

void DVTHSTrader::BuildLoginInfo()
{
    std::string mac;
    CommonFunction::GetMACAddress(mac);  // no adapter: an empty "macinfo="
    std::string& b = m_values.loginInfo;
    b.clear();
    auto line = [&b](const char* key, const std::string& value) { b.append(key).append(value).append("\n"); };
    line("ND=", "1.0");
    line("hddinfo=", m_config.diskSerial);
    line("clientver=", THSWire::CLIENT_VERSION);
    line("cpuinfo=", m_config.cpuInfo);
    line("crypt_name=", "HEXIN");
    line("dynsid=", "");
    line("c_support=", "11111111111");
    line("clientver2=", "");
    line("macinfo=", mac);
    line("verinfo=", "ruro015.17.30");
    line("publicip=", "");
    b.append("hardwarecode=BIOS:").append(m_config.biosCode).append(",HDD:").append(m_config.diskCode);
    b.append(",MAC:").append(mac).append("\n");
    line("menuid=", "0");
    line("scdm=", "0");
    line("menu_ver=", "20100705");
    line("client=", "exe");
    line("serverip=", m_server);  // still empty: composed before any login
    line("localip=", m_config.localIp);
    line("bios_date=", m_config.biosDate);
}

void DVTHSTrader::Pause(int milliseconds)
{
    if (m_pause)
        m_pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DVTHSTrader::setError(const std::wstring& text)
{
    if (m_accountData != nullptr)
        m_accountData->SetLastError(text);
}

void DVTHSTrader::overload(const std::string& why)
{
    ELLOG_ERROR(m_logLabel << why);
    setError(OVERLOAD);
}

void DVTHSTrader::wipeKeys()
{
    WipeSecret(m_keyImage, sizeof m_keyImage);
    WipeSecret(m_key, sizeof m_key);
    WipeSecret(m_iv, sizeof m_iv);
}

bool DVTHSTrader::TEST_KeyMaterialWiped() const
{
    auto zero = [](const uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            if (p[i] != 0)
                return false;
        return true;
    };
    return zero(m_keyImage, sizeof m_keyImage) && zero(m_key, sizeof m_key) && zero(m_iv, sizeof m_iv);
}

void DVTHSTrader::Logout()
{
    m_connected = false;
    if (m_socket != nullptr) {
        ELLOG_INFO(m_logLabel << "Logout.");
        m_socket->Close();
        m_socket.reset();
    }
    wipeKeys();
}

void DVTHSTrader::connectionFailed(const std::string& why)
{
    m_connected = false;
    ELLOG_ERROR("Connection to " << m_server << " failed! " << why);
    setError(CONNECTION_ERROR);
    Logout();
}

bool DVTHSTrader::CheckConnected()
{
    if (m_connected)
        return true;
    ELLOG_ERROR(m_logLabel << "Connection to server is invalid!");
    setError(NOT_CONNECTED);
    return false;
}

void DVTHSTrader::SendPacket(const uint8_t* payload, int length)
{
    if (payload == nullptr || length <= 0 || m_socket == nullptr)
        return;
    std::vector<uint8_t> frame;
    if (THSPacket::BuildFrame(payload, static_cast<std::size_t>(length), frame) != THSPacket::BuildStatus::Ok)
        return;  // callers check the length first
    try {
        m_socket->Send(reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()));
    } catch (ELException&) {
        connectionFailed("(send)");
    }
}

bool DVTHSTrader::SendGreeting()
{
    std::vector<uint8_t> payload;
    if (THSPacket::BuildGreeting(m_config.greeting, m_values.account, payload) != THSPacket::BuildStatus::Ok) {
        ELLOG_ERROR(m_logLabel << "Account too long for the greeting");
        setError(INPUT_WRONG);
        return false;
    }
    SendPacket(payload.data(), static_cast<int>(payload.size()));
    ++m_values.counter;
    return m_socket != nullptr;
}

bool DVTHSTrader::SendRequest(THSRequest& request)
{
    request.body = THSPacket::BuildBody(request, m_values);
    const THSCipherKeys keys{m_key, m_iv, m_keyImage};
    std::vector<uint8_t> payload;
    const THSPacket::BuildStatus status =
        THSPacket::BuildPayload(request, m_values, THSPacket::MakeTimeStamp(std::time(nullptr)), keys, payload);
    if (status == THSPacket::BuildStatus::TooLong || payload.size() > std::size_t(THSWire::MAX_PAYLOAD)) {
        ELLOG_ERROR(m_logLabel << "Request " << request.type << " too long");
        setError(INPUT_WRONG);
        return false;
    }
    if (status != THSPacket::BuildStatus::Ok) {
        ELLOG_ERROR(m_logLabel << "Request " << request.type << " not signed");
        setError(SIGN_FAILED);
        return false;
    }
    SendPacket(payload.data(), static_cast<int>(payload.size()));
    ++m_values.counter;
    return m_socket != nullptr;  // a failed send logged the session out
}

bool DVTHSTrader::ReceivePacket(bool skipC401)
{
    m_replyData.clear();
    if (m_socket == nullptr)
        return false;
    SocketClient* socket = m_socket.get();
    const THSPacket::ReadSome read = [socket](char* buffer, int capacity) {
        return socket->Receive(buffer, capacity, false);
    };
    const THSCipherKeys keys{m_key, m_iv, m_keyImage};
    std::string why;
    switch (THSPacket::ReceiveReply(read, keys, skipC401, m_receiveBuffer, m_replyData, why)) {
    case THSPacket::ReplyStatus::Reply:
        return true;
    case THSPacket::ReplyStatus::Overload:
        overload("Reply refused: " + why);
        return false;
    default:
        connectionFailed(why);
        return false;
    }
}

bool DVTHSTrader::CheckServerError(std::string& text)
{
    if (!THSPacket::CheckServerError(m_replyData.data(), m_replyData.size(), text))
        return false;
    ELLOG_ERROR(m_logLabel << "Server return error:" << text);
    std::vector<wchar_t> wide(SERVER_TEXT_CHARS + 1, L'\0');
    CommonFunction::GBKToWStr(text, wide.data(), wide.size());
    setError(std::wstring(wide.data()));
    return true;
}

bool DVTHSTrader::ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                                 THSReplyTable& table)
{
    std::string why;
    if (THSPacket::HasReplyTag(m_replyData.data(), m_replyData.size()) &&
        THSPacket::ReadReplyTable(m_replyData.data(), m_replyData.size(), rows, dataOffset, rowLength, columns, table,
                                  why))
        return true;
    rows = 0;
    dataOffset = rowLength = columns = 0;
    ELLOG_ERROR(m_logLabel << "HD10 format wrong! " << why);
    setError(OVERLOAD);
    return false;
}

bool DVTHSTrader::exchange(THSRequest& request) { return SendRequest(request) && ReceivePacket(true); }

bool DVTHSTrader::readTable(THSRequest& request, int& rows, int16_t& columns, THSReplyTable& table)
{
    std::string text;
    int16_t dataOffset = 0, rowLength = 0;
    return exchange(request) && !CheckServerError(text) &&
           ReadReplyTable(rows, dataOffset, rowLength, columns, table);
}

int DVTHSTrader::Login(const std::string& server, const std::string& account, const std::string& thirdText,
                       const std::string& password)
{
    if (m_socket != nullptr)
        Logout();
    ELLOG_INFO("Login server ip " << server << " account " << account);
    m_server = server;
    m_values.account = account;
    m_values.thirdText = thirdText;
    m_logLabel = "[" + server + ":" + account + "]";
    const uint32_t key = g_GlobalConfig.GetSTraderAccount(server, account);
    m_accountData = g_GlobalConfig.FindSTraderAccount(server, account);
    if (m_accountData == nullptr)
        return 0;
    if (!loginSteps(password)) {
        // A failed login keeps no connection.
        if (m_socket != nullptr) {
            m_socket->Close();
            m_socket.reset();
        }
        wipeKeys();
        return 0;
    }
    m_connected = true;
    return static_cast<int>(key);
}

bool DVTHSTrader::loginSteps(const std::string& password)
{
    std::string host;
    unsigned port = 0;
    if (!splitServer(m_server, host, port)) {
        ELLOG_ERROR("Connection to " << m_server << " failed!");
        setError(CONNECTION_ERROR);
        return false;
    }
    if (m_values.account.size() > std::size_t(THSWire::MAX_GREETING_ACCOUNT)) {
        ELLOG_ERROR(m_logLabel << "Account too long for the greeting");
        setError(INPUT_WRONG);
        return false;
    }
    m_socket = std::make_unique<SocketClient>();
    if (m_socket->Connect(host, port) != 0) {
        ELLOG_ERROR("Connection to " << m_server << " failed!");
        setError(CONNECTION_ERROR);
        return false;
    }
    if (!SendGreeting() || !ReceivePacket(true))
        return false;

    THSRequest request;
    request.altCommand = true;
    request.type = THSWire::LOGIN_INFO;
    if (!exchange(request))
        return false;
    if (m_replyData.size() < IV_BLOCK_OFFSET + IV_BLOCK_SIZE) {
        overload("Login information reply of " + std::to_string(m_replyData.size()) + " bytes");
        return false;
    }
    std::memcpy(m_values.sessionId, m_replyData.data() + SESSION_ID_OFFSET, 4);

    // The key block is two-key triple DES (ECB) under the password's digest.
    uint8_t digest[16] = {};
    Md5Digest(reinterpret_cast<const uint8_t*>(password.data()), static_cast<int>(password.size()), digest);
    uint8_t block[KEY_BLOCK_SIZE];
    std::memcpy(block, m_replyData.data() + KEY_BLOCK_OFFSET, KEY_BLOCK_SIZE);
    int length = KEY_BLOCK_SIZE;
    DesCryptBuffer(block, block, &length, digest, 1);
    DesCryptBuffer(block, block, &length, digest + 8, 0);
    DesCryptBuffer(block, block, &length, digest, 1);
    uint8_t check[16] = {};
    Md5Digest(block + 16, KEY_BLOCK_SIZE - 16, check);
    const bool passwordRight = std::memcmp(check, block, 16) == 0;
    if (passwordRight)
        std::memcpy(m_keyImage, block + 16, THSSessionKey::SIZE);
    WipeSecret(digest, sizeof digest);
    WipeSecret(check, sizeof check);
    WipeSecret(block, sizeof block);
    if (!passwordRight) {
        ELLOG_ERROR(m_logLabel << "Communication password wrong!");
        setError(PASSWORD_WRONG);
        return false;
    }
    MakeKeyFromText(m_key, m_values.account, m_config.mask);
    uint8_t iv[256] = {};
    int ivLength = 0;
    const bool ivOk = RsaPrivateDecrypt(m_replyData.data() + IV_BLOCK_OFFSET, IV_BLOCK_SIZE, iv, &ivLength,
                                        m_keyImage) == 1 &&
                      ivLength == 8;
    if (ivOk)
        std::memcpy(m_iv, iv, 8);
    WipeSecret(iv, sizeof iv);
    if (!ivOk) {
        overload("IV block does not give 8 bytes");
        return false;
    }

    std::string text;
    request.type = THSWire::LOGIN;
    if (!exchange(request) || CheckServerError(text))
        return false;
    if (m_replyData.size() <= SESSION_TEXT_OFFSET) {
        overload("Login reply of " + std::to_string(m_replyData.size()) + " bytes");
        return false;
    }
    m_values.sessionText =
        zeroTerminated(m_replyData.data() + SESSION_TEXT_OFFSET, m_replyData.size() - SESSION_TEXT_OFFSET);

    int rows = 0;
    int16_t columns = 0;
    THSReplyTable table;
    request.type = THSWire::SHAREHOLDERS;
    request.menuId = 0;
    if (!readTable(request, rows, columns, table))
        return false;
    if (rows < 2)
        return false;  // the last error stays as it was
    if (columns <= SHAREHOLDER_COLUMN) {
        overload("Shareholder table without its account column");
        return false;
    }
    m_values.shareholder1 = zeroTerminated(reinterpret_cast<const uint8_t*>(table[SHAREHOLDER_COLUMN].text.data()),
                                           table[SHAREHOLDER_COLUMN].text.size())
                                .substr(0, SHAREHOLDER_LENGTH);
    const THSReplyCell& second = table[static_cast<std::size_t>(columns) + SHAREHOLDER_COLUMN];
    m_values.shareholder2 =
        zeroTerminated(reinterpret_cast<const uint8_t*>(second.text.data()), second.text.size())
            .substr(0, SHAREHOLDER_LENGTH);

    request.type = THSWire::FUND_MOVEMENTS;
    if (!SendRequest(request))
        return false;  // its answer is skipped by the next read
    Pause(BIND_PAUSE_MS);

    // Funds and positions, as the funds query reads them.
    request.altCommand = true;
    request.type = THSWire::FUNDS;
    request.menuId = 165;
    std::string why;
    THSZJ_t funds;
    if (!readTable(request, rows, columns, table))
        return false;
    if (!THSColumnMaps::ReadFunds(table, rows, columns, funds, why)) {
        overload("Funds: " + why);
        return false;
    }
    m_accountData->SetFunds(funds);
    request.type = THSWire::POSITIONS;
    std::vector<THSGP_t> positions;
    if (!readTable(request, rows, columns, table))
        return false;
    if (!THSColumnMaps::ReadRows(table, rows, columns, positions, why)) {
        overload("Positions: " + why);
        return false;
    }
    if (THSColumnMaps::CompleteFunds(funds, positions))
        m_accountData->SetFunds(funds);
    m_accountData->SetPositions(positions);

    request.type = THSWire::BIND;
    request.menuId = 0;
    return exchange(request);
}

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
