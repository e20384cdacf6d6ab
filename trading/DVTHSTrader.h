#pragma once
// One stock trading account's session with the broker's trading server: one
// TCP connection, the login that receives the session's key material, the
// enciphered requests and their replies, the queries and orders. Results and
// error texts go to the account's DVSTraderAccountData. Created by the stock
// trading loop, one per login; not copyable.
//
// Threads: the stock trading requests' thread only (the loop's handler
// lock); no lock of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "THSCipher.h"
#include "THSExchange.h"
#include "THSPacket.h"
#include "THSTraderSession.h"
#include "THSTradingConfig.h"

class SocketClient;

class DVTHSTrader final : public THSTraderSession, public THSExchange
{
public:
    static constexpr int BROKER_PORT = 8002;

    explicit DVTHSTrader(const THSTradingConfig& config = THSTradingConfig());
    // Logs out and wipes the key material.
    ~DVTHSTrader() override;
    DVTHSTrader(const DVTHSTrader&) = delete;
    DVTHSTrader& operator=(const DVTHSTrader&) = delete;

    // Server "host" (TCP 8002) or "host:port". The password is used for its
    // digest only and never sent or kept.
    int Login(const std::string& server, const std::string& account, const std::string& thirdText,
              const std::string& password) override;
    // Closes the connection (nothing is sent) and wipes the key material.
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

    // THSExchange.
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

    // Frames and sends one payload; nothing for an empty one.
    void SendPacket(const uint8_t* payload, int length);
    bool SendGreeting();
    // The login information block (the body of types 16 and 4096).
    void BuildLoginInfo();
    bool IsConnected() const { return m_connected; }

    // Tests: the pauses go here instead of sleeping; key material all zero.
    void TEST_SetPause(std::function<void(int)> pause) { m_pause = std::move(pause); }
    bool TEST_KeyMaterialWiped() const;

private:
    bool loginSteps(const std::string& password);
    bool exchange(THSRequest& request);
    bool readTable(THSRequest& request, int& rows, int16_t& columns, THSReplyTable& table);
    void connectionFailed(const std::string& why);
    void setError(const std::wstring& text);
    void overload(const std::string& why);
    void wipeKeys();

    const THSTradingConfig m_config;
    uint8_t m_keyImage[THSSessionKey::SIZE] = {};
    uint8_t m_key[24] = {};
    uint8_t m_iv[8] = {};
    THSSessionValues m_values;  // session id, counter, texts of the headers and bodies
    std::vector<uint8_t> m_receiveBuffer;
    std::vector<uint8_t> m_replyData;
    std::string m_server;
    std::string m_logLabel;
    bool m_connected = false;
    std::unique_ptr<SocketClient> m_socket;
    DVSTraderAccountData* m_accountData = nullptr;  // the registry's
    std::function<void(int)> m_pause;
};
