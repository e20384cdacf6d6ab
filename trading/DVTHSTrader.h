#pragma once
// One account's session with the broker's trading server: one TCP
// connection, the session's key material, the request counter and the
// buffers of the last reply. Login runs the opening exchange; the queries
// and orders are THSTradeOps over this session's exchange.
//
// Threads: the stock trading requests' thread only (under the trading
// loop's handler lock); no lock of its own. Not copyable. Secrets (the
// password's digest, key image, key, IV) are wiped at logout and destruction
// and never logged.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "THSExchange.h"
#include "THSPacket.h"
#include "THSTraderSession.h"
#include "THSTradingConfig.h"

class SocketClient;

class DVTHSTrader final : public THSExchange, public THSTraderSession
{
public:
    static constexpr unsigned DEFAULT_PORT = 8002;
    static constexpr int LOGIN_PAUSE_MS = 200;

    // The site texts of "/trading.cf" in the application folder (defaults
    // when the file is missing; a bad file is logged and the defaults used).
    static THSTradingConfig LoadSiteConfig();

    explicit DVTHSTrader(const THSTradingConfig& config = LoadSiteConfig());
    ~DVTHSTrader() override;
    DVTHSTrader(const DVTHSTrader&) = delete;
    DVTHSTrader& operator=(const DVTHSTrader&) = delete;

    // The account key, 0 on failure (the account data's last error says
    // why). `server` is a host, or "host:port"; a plain host uses 8002.
    int Login(const std::string& server, const std::string& account, const std::string& thirdText,
              const std::string& password) override;
    void Logout() override;
    bool Require_ZJGP() override;
    bool Require_DRWT() override;
    bool Require_DRCJ() override;
    bool Require_LSCJ(unsigned beginDate, unsigned endDate) override;
    bool Require_ZJMX_Today() override;
    bool Require_ZJMX(unsigned beginDate, unsigned endDate) override;
    bool Require_JGD(unsigned beginDate, unsigned endDate) override;
    bool Buy(const SecurityID_t& security, float price, int amount) override;
    bool Sell(const SecurityID_t& security, float price, int amount) override;
    bool Withdraw(const SecurityID_t& security, const std::string& contractNo, int orderDate) override;

    bool CheckConnected() override;
    bool SendRequest(THSRequest& request) override;
    bool ReceivePacket(bool skipC401) override;
    bool CheckServerError(std::string& text) override;
    bool ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                        THSReplyTable& table) override;
    const uint8_t* ReplyData() const override { return m_replyData.data(); }
    std::size_t ReplyLength() const override { return m_replyData.size(); }
    DVSTraderAccountData* AccountData() override { return m_accountData; }
    const std::string& LogLabel() const override { return m_logLabel; }
    void Pause(int milliseconds) override;

    void SendPacket(const uint8_t* payload, int length);
    void BuildBody(THSRequest& request);
    void BuildRequest(THSRequest& request);
    bool HasReplyTag() const;
    int MakeTimeStamp() const;
    void SendGreeting();
    void BuildLoginInfo();

    // Test seams: a fixed clock for the header's time stamp, no pauses, and
    // whether every byte of key material is zero.
    void TEST_SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }
    void TEST_SkipPauses(bool skip) { m_skipPauses = skip; }
    bool TEST_KeyMaterialZero() const;
    // A copy of the key image, key and IV, so a test can look for them elsewhere.
    std::vector<uint8_t> TEST_KeyMaterial() const;
    const THSSessionValues& TEST_Values() const { return m_values; }

private:
    // Logs, stores the text and fails the login, closing its socket.
    int loginFailed(const std::wstring& text);
    void connectionFailed(const std::string& why);
    bool exchange(THSRequest& request);
    void wipeKeyMaterial();
    THSCipherKeys keys() const { return THSCipherKeys{m_cipherKey, m_cipherIV, m_sessionKey}; }

    const THSTradingConfig m_config;
    uint8_t m_sessionKey[1424] = {};  // THSSessionKey image
    uint8_t m_cipherKey[24] = {};
    uint8_t m_cipherIV[8] = {};
    uint8_t m_passwordDigest[16] = {};
    THSSessionValues m_values;  // session id, counter, texts, login information
    std::vector<uint8_t> m_receiveBuffer;
    std::vector<uint8_t> m_replyData;
    std::string m_serverAddress;
    std::string m_logLabel;
    bool m_connected = false;
    // A request that was refused before sending: the next receive fails at once.
    bool m_requestRefused = false;
    std::unique_ptr<SocketClient> m_socket;
    DVSTraderAccountData* m_accountData = nullptr;  // the registry's; outlives the session
    std::function<std::time_t()> m_clock;
    bool m_skipPauses = false;
};
