/*
 * Runs real DVTHSTrader sessions against a simulated broker that one suite shares. A login goes
 * from the client through the opening exchange to the broker, which records each request and can
 * be scripted to spoil a reply. The tests then compare three sides: the broker's record, the
 * account data in g_GlobalConfig, and the log. The account data is found by server text and
 * account and outlives the session, so errors can be read after a failed login. The suite setup
 * must come first, since it loads the sealkit library and starts the broker.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BrokerFixture.h"
#include "CodePage.h"
#include "DVSTraderAccountData.h"
#include "DVTHSTrader.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "ProgramStatics.h"
#include "SealkitBinding.h"
#include "THSCipher.h"
#include "TestSupport.h"
#include "TradingErrorTexts.h"
#include "SealTestSupport.h"

namespace DVTHSTrader_test {
namespace {

using BrokerSim::Fault;
namespace Texts = TradingErrorTexts;

// One simulated broker for the program; each test clears its record and faults.
class DVTHSTraderSession : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The assertions in this function end the setup early, so no broker is started when the
        // library does not load.
        ASSERT_TRUE(LoadSealkitFrom(DV_SEALKIT_LIBRARY));
        g_GlobalConfig.StockAccounts().EnableCreation();
        BrokerSim::BrokerSimulator::Options options = BrokerFixture::Options();
        // The broker takes its greeting and key mask from the client's own configuration, so both
        // ends agree without a second copy of the values. The line end is added here for the
        // broker's side.
        options.site.greeting = THSTradingConfig().greeting + "\r\n";
        options.site.keyMask = THSTradingConfig().mask;
        s_broker = new BrokerSim::BrokerSimulator(options);
        ASSERT_TRUE(s_broker->Ok()) << s_broker->Error();
        s_broker->AddAccount(BrokerFixture::Account());
    }
    static void TearDownTestSuite()
    {
        delete s_broker;
        // Reset so that the static pointer does not keep the address of the deleted broker.
        s_broker = nullptr;
    }
    void SetUp() override
    {
        // The broker lives through the whole suite, so faults and requests of the previous test
        // are dropped here. The account data in g_GlobalConfig is not reset and may still hold an
        // earlier test's error.
        s_broker->ClearFaults();
        s_broker->ClearRequests();
        m_session = std::make_unique<DVTHSTrader>(THSTradingConfig());
        // Turns the session's waiting off, so the tests are not slowed by it.
        m_session->TEST_SkipPauses(true);
    }

    int login(const std::string& password = BrokerFixture::PASSWORD)
    {
        // Server text and account are the same ones lastError and setLastError look up, which ties
        // a login to the data they read and write.
        return m_session->Login(BrokerFixture::ServerText(*s_broker), BrokerFixture::ACCOUNT,
                                BrokerFixture::THIRD_TEXT, password);
    }
    std::wstring lastError()
    {
        DVSTraderAccountData* data =
            g_GlobalConfig.FindSTraderAccount(BrokerFixture::ServerText(*s_broker), BrokerFixture::ACCOUNT);
        // The placeholder makes a missing account visible in the failure output and keeps it apart
        // from an account with an empty error.
        return data ? data->GetLastError() : L"<no account data>";
    }
    void setLastError(const std::wstring& text)
    {
        // Does nothing when the account data does not exist yet.
        if (DVSTraderAccountData* data =
                g_GlobalConfig.FindSTraderAccount(BrokerFixture::ServerText(*s_broker), BrokerFixture::ACCOUNT))
            data->SetLastError(text);
    }
    static std::vector<int> types(const std::vector<BrokerSim::RecordedRequest>& record)
    {
        std::vector<int> out;
        // Keeps the order of arrival, so a test can compare a whole exchange with one list of
        // numbers.
        for (const auto& r : record)
            out.push_back(r.type);
        return out;
    }

    static BrokerSim::BrokerSimulator* s_broker;
    std::unique_ptr<DVTHSTrader> m_session;
};
BrokerSim::BrokerSimulator* DVTHSTraderSession::s_broker = nullptr;

// Pieces of key material worth looking for: the IV, the key's bytes 0-7, and
// 16-byte runs of the image's numbers (the modulus, the private exponent,
// the primes), raw and in hex.
std::vector<std::string> secretPieces(const std::vector<uint8_t>& material)
{
    std::vector<std::string> pieces;
    // Adds each piece twice, raw and as hex, since a log line could show it either way. It does
    // not check the range: the material must reach at least to byte 1456, the end of the IV at
    // 1448 plus 8.
    const auto add = [&](std::size_t at, std::size_t n) {
        const std::string raw(reinterpret_cast<const char*>(material.data() + at), n);
        pieces.push_back(raw);
        pieces.push_back(SealTest::Hex(material.data() + at, n));
    };
    add(1424 + 24, 8);  // IV
    add(1424, 8);       // key
    // The 16-byte runs start at 242, 754, 882 and 1010, inside the numbers and not at their
    // beginnings. A piece is enough to find a number that was logged whole.
    for (const std::size_t at : {2 + 240, 514 + 240, 770 + 112, 898 + 112})
        add(at, 16);
    return pieces;
}

TEST_F(DVTHSTraderSession, LoginRunsTheOpeningExchangeAndKeepsNoSecret)
{
    // Started before the login, so the lines of the opening exchange are captured and searched as
    // well.
    TestSupport::LogCapture log;
    const int key = login();
    ASSERT_NE(key, 0) << CodePage::WideToUTF8(lastError());
    // A successful login returns the account's number, the same one the configuration computes
    // from server and account.
    EXPECT_EQ(uint32_t(key), GlobalConfigHolder::STraderAccountID(BrokerFixture::ServerText(*s_broker),
                                                                   BrokerFixture::ACCOUNT));
    EXPECT_TRUE(m_session->CheckConnected());
    // Waits for the eight requests, so the record is complete before it is compared.
    const auto record = s_broker->WaitRequests(8);
    EXPECT_EQ(types(record), (std::vector<int>{0, 16, 4096, 1541, 2304, 1570, 1537, 50}));
    // Guards the direct access to entries 1 and 2 below.
    ASSERT_GE(record.size(), 3u);
    EXPECT_EQ(record[1].counter, 1u);
    EXPECT_EQ(record[2].counter, 2u);
    // Starts at index 2, the request of type 4096. The two before it, types 0 and 16, open the
    // exchange and are not expected to be enciphered.
    for (std::size_t i = 2; i < record.size(); ++i) {
        SCOPED_TRACE(record[i].type);
        EXPECT_TRUE(record[i].enciphered);
        EXPECT_TRUE(record[i].signatureOk) << record[i].answer;
    }
    EXPECT_EQ(m_session->TEST_Values().shareholder1, BrokerFixture::SHANGHAI_HOLDER);
    EXPECT_EQ(m_session->TEST_Values().shareholder2, BrokerFixture::SHENZHEN_HOLDER);
    DVSTraderAccountData* data =
        g_GlobalConfig.FindSTraderAccount(BrokerFixture::ServerText(*s_broker), BrokerFixture::ACCOUNT);
    ASSERT_NE(data, nullptr);
    EXPECT_DOUBLE_EQ(data->GetFunds().value5, 2800.0);  // the positions at the market: 800 + 2000
    EXPECT_EQ(data->GetPositions().size(), 2u);
    // Checked while logged in, so that finding zeros after the logout proves a wipe and not that
    // there was nothing to wipe.
    EXPECT_FALSE(m_session->TEST_KeyMaterialZero());

    // A query after the login goes through the same session.
    EXPECT_TRUE(m_session->Require_DRWT());

    uint8_t cipherKey[8];
    // Computes the cipher key from the account and the mask, so that the test knows which bytes to
    // look for in the log.
    MakeKeyFromText(cipherKey, BrokerFixture::ACCOUNT, THSTradingConfig().mask);
    // Copied before the logout, which zeroes the session's own material; afterwards there would be
    // nothing left to search for.
    const std::vector<uint8_t> material = m_session->TEST_KeyMaterial();
    m_session->Logout();
    EXPECT_TRUE(m_session->TEST_KeyMaterialZero());
    EXPECT_FALSE(m_session->CheckConnected());
    EXPECT_TRUE(log.Contains(Logger::LOG_INFO, "Logout."));

    // Level 4 included: no line names the password, its digest or the key.
    uint8_t digest[16];
    Md5Digest(reinterpret_cast<const uint8_t*>(BrokerFixture::PASSWORD), int(std::strlen(BrokerFixture::PASSWORD)),
              digest);
    // The key's raw form is built with its length of 8, because its bytes may include a zero that
    // would end a C string early.
    const std::string secrets[] = {BrokerFixture::PASSWORD, SealTest::Hex(digest, 16), SealTest::Hex(cipherKey, 8),
                                   std::string(reinterpret_cast<char*>(cipherKey), 8)};
    std::vector<std::string> all(std::begin(secrets), std::end(secrets));
    for (const std::string& piece : secretPieces(material))
        all.push_back(piece);
    // Runs after the logout, so every line from login to logout is compared with every secret.
    for (const auto& line : log.Lines())
        for (const std::string& secret : all)
            EXPECT_EQ(line.text.find(secret), std::string::npos) << line.text;
}

TEST_F(DVTHSTraderSession, NoSecretReachesTheLogFiles)
{
    TestSupport::TempDir dir;
    g_Logger.SetLogDir(CodePage::UTF8ToWide(dir.file("log")));
    // All log files are switched on, so a secret written to any one of them is found.
    for (uint32_t i = 0; i < Logger::LOG_FILE_COUNT; ++i)
        g_Logger.SetFileOn(i, true);
    ASSERT_NE(login(), 0);
    // Taken between login and logout, the time in which the material is not zero.
    const std::vector<uint8_t> material = m_session->TEST_KeyMaterial();
    SecurityID_t security;
    security.market = 2;
    security.code = "600000";
    // An order adds the lines of a trade to those of the login and logout.
    EXPECT_TRUE(m_session->Buy(security, 7.5f, 100));
    m_session->Logout();
    // Switched off again before the files are read, and so that later tests do not go on writing
    // to this directory.
    for (uint32_t i = 0; i < Logger::LOG_FILE_COUNT; ++i)
        g_Logger.SetFileOn(i, false);
    std::vector<std::string> secrets = secretPieces(material);
    secrets.push_back(BrokerFixture::PASSWORD);
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
        if (!entry.is_regular_file())
            continue;
        // Counted because the search would also succeed over an empty directory; the check at the
        // end demands at least one file.
        ++files;
        const std::string text = TestSupport::ReadFile(entry.path().string());
        for (const std::string& secret : secrets)
            EXPECT_EQ(text.find(secret), std::string::npos) << entry.path();
    }
    EXPECT_GT(files, 0u);
}

// The broker's refusal comes as GBK; the account's last error has it as
// text, and the error log line, like every line of the UTF-8 log, in UTF-8.
TEST_F(DVTHSTraderSession, ARefusedOrderIsLoggedInUtf8)
{
    TestSupport::TempDir dir;
    g_Logger.SetLogDir(CodePage::UTF8ToWide(dir.file("log")));
    for (uint32_t i = 0; i < Logger::LOG_FILE_COUNT; ++i)
        g_Logger.SetFileOn(i, true);
    ASSERT_NE(login(), 0);
    SecurityID_t security;
    security.market = 2;
    security.code = "600000";
    // The account cannot cover a sale of 1000000 shares, so the broker refuses it with the text
    // expected below.
    EXPECT_FALSE(m_session->Sell(security, 7.5f, 1000000));
    m_session->Logout();
    for (uint32_t i = 0; i < Logger::LOG_FILE_COUNT; ++i)
        g_Logger.SetFileOn(i, false);
    // Readable after the logout, because the error is kept in the account data and not in the
    // session.
    EXPECT_EQ(CodePage::WideToUTF8(lastError()), "可用股份不足！");
    const std::string errors = TestSupport::ReadFile(dir.file("log") + "/error.log");
    EXPECT_NE(errors.find("]Server return error:可用股份不足！"), std::string::npos) << errors;
    // The strict conversion gives no value when the bytes are not valid UTF-8, so it covers the
    // whole file and not just the refusal's line.
    EXPECT_TRUE(CodePage::UTF8ToWideStrict(errors).has_value()) << "not UTF-8 throughout";
}

TEST_F(DVTHSTraderSession, LoginFailures)
{
    // One way for a login to fail, with the error text it must leave and how far the exchange got.
    struct Row
    {
        const char* name;
        uint16_t type;  // of the fault; 0xFFFF for none
        Fault fault;
        std::string password;
        std::wstring error;  // empty: left as it was
        bool enciphered;     // whether anything enciphered went out
    };
    // Rows with this empty text expect the sentinel to survive, meaning the login failed without
    // storing an error of its own.
    const std::wstring unchanged;
    // The first three rows fail before anything enciphered is sent; the others get past the key
    // exchange. The first row scripts no fault, so its Fault value is unused and the wrong
    // password alone causes the failure.
    const Row rows[] = {
        {"wrong password", 0xFFFF, Fault::ErrorMarker, "000000", Texts::TradePasswordErrorText, false},
        {"damaged key block", 16, Fault::BadKeyBlock, BrokerFixture::PASSWORD, Texts::TradePasswordErrorText, false},
        {"closed after the greeting", 0, Fault::CloseAfterGreeting, BrokerFixture::PASSWORD,
         Texts::TradeConnectErrorText, false},
        {"server error on login", 4096, Fault::ErrorMarker, BrokerFixture::PASSWORD, L"登录被拒绝", true},
        {"one shareholder row", 1541, Fault::OneShareholderRow, BrokerFixture::PASSWORD, unchanged, true},
        {"funds without tag", 1570, Fault::NoTag, BrokerFixture::PASSWORD, Texts::TradeServerOverloadText, true},
        {"drop mid-reply", 1537, Fault::DropMidReply, BrokerFixture::PASSWORD, Texts::TradeConnectErrorText, true},
        {"huge frame length", 1541, Fault::HugeFrameLength, BrokerFixture::PASSWORD, Texts::TradeConnectErrorText,
         true},
        {"inflate size past the cap", 1570, Fault::InflateOverCap, BrokerFixture::PASSWORD,
         Texts::TradeConnectErrorText, true},
        {"cut zlib body", 1537, Fault::CutZlib, BrokerFixture::PASSWORD, Texts::TradeServerOverloadText, true},
        {"cells past the data", 1537, Fault::CellsPastData, BrokerFixture::PASSWORD, Texts::TradeServerOverloadText,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Faults are cleared for each row too, so one that was not used up cannot reach the next
        // login.
        s_broker->ClearFaults();
        s_broker->ClearRequests();
        // The text is handed over in GBK, the broker's encoding; the row with the server error on
        // login expects it back as wide text.
        if (row.type != 0xFFFF)
            s_broker->ScriptFault(row.type, row.fault, CodePage::WideToGBK(L"登录被拒绝"));
        // Overwrites the error of the previous row, which would otherwise pass for this row's. If
        // the account has no data yet, this does nothing, but the first row expects a text of its
        // own anyway.
        setLastError(L"sentinel");
        // A session of its own for every row, so no connection or key from an earlier attempt is
        // carried over.
        DVTHSTrader session{THSTradingConfig()};
        session.TEST_SkipPauses(true);
        EXPECT_EQ(session.Login(BrokerFixture::ServerText(*s_broker), BrokerFixture::ACCOUNT, "", row.password), 0);
        // Both sides are converted to UTF-8 so that a mismatch prints as readable text.
        EXPECT_EQ(CodePage::WideToUTF8(lastError()),
                  CodePage::WideToUTF8(row.error.empty() ? std::wstring(L"sentinel") : row.error));
        EXPECT_FALSE(session.CheckConnected());
        // A failed login must leave no key material behind, even in rows where the keys were
        // already in use.
        EXPECT_TRUE(session.TEST_KeyMaterialZero());
        bool anyEnciphered = false;
        // One enciphered request is enough, so the flag tells whether the login got as far as
        // using its key.
        for (const auto& r : s_broker->Requests())
            anyEnciphered = anyEnciphered || r.enciphered;
        EXPECT_EQ(anyEnciphered, row.enciphered);
    }
}

TEST_F(DVTHSTraderSession, RefusedBeforeConnecting)
{
    // An account the greeting cannot hold, and a port nothing listens on.
    const int closedPort = TestSupport::FreeLoopbackPort();
    struct Row
    {
        const char* name;
        std::string server;
        std::string account;
        std::wstring error;
    };
    // The first row names the running broker, so there the refusal must come from the account's
    // length alone. The last has \"80x\" as its port, which must be refused whole and not read as
    // 80.
    const Row rows[] = {
        {"account of 79 bytes", BrokerFixture::ServerText(*s_broker), std::string(79, '1'),
         Texts::TradeParameterErrorText},
        {"nothing listening", "127.0.0.1:" + std::to_string(closedPort), BrokerFixture::ACCOUNT,
         Texts::TradeConnectErrorText},
        {"port not a number", "127.0.0.1:80x", BrokerFixture::ACCOUNT, Texts::TradeConnectErrorText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        s_broker->ClearRequests();
        g_GlobalConfig.StockAccounts().EnableCreation();
        DVTHSTrader session{THSTradingConfig()};
        EXPECT_EQ(session.Login(row.server, row.account, "", BrokerFixture::PASSWORD), 0);
        DVSTraderAccountData* data = g_GlobalConfig.FindSTraderAccount(row.server, row.account);
        // The account data must exist even though no connection was made, since the error text has
        // nowhere else to go.
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(CodePage::WideToUTF8(data->GetLastError()), CodePage::WideToUTF8(row.error));
        // The broker saw nothing, so the long account was refused before any request went out.
        EXPECT_TRUE(s_broker->Requests().empty());
    }
}

TEST_F(DVTHSTraderSession, NoiseBeforeRepliesIsSkipped)
{
    // Both faults put something extra ahead of the proper reply, one for type 4096 and one for
    // type 1541. The login must read past it and still succeed.
    s_broker->ScriptFault(4096, Fault::NoticeFirst);
    s_broker->ScriptFault(1541, Fault::TinyFrameFirst);
    EXPECT_NE(login(), 0) << CodePage::WideToUTF8(lastError());
}

TEST_F(DVTHSTraderSession, LogoutWithoutConnectionWritesNothing)
{
    TestSupport::LogCapture log;
    m_session->Logout();
    // Has to be checked before CheckConnected is called, because that call writes the error line
    // expected at the end.
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_FALSE(m_session->CheckConnected());
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "Connection to server is invalid!"));
}

} // namespace
} // namespace DVTHSTrader_test
