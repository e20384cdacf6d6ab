// The stock side's view of the configuration: servers, current server and
// update dates of the holder, and the quote account of the user settings,
// whose password "/user.xml" holds only in protected form; a clear one left
// there is protected at first use, a damaged one reads as empty without
// showing up in the log, and an account in the environment comes first.

#include "StockQuoteConfigImpl.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MetaXMLParser.h"
#include "Protect.h"
#include "TestSupport.h"
#include "UserConfig.h"

namespace StockQuoteConfigImpl_test {

namespace {

using TestSupport::ReadFile;

// Lives at namespace scope, so it is built before the first test runs and outlasts every fixture
// and the settings files they load.
const XMLLibraryScope g_xmlLibrary;

// The order is relied on: saved values are put back by index, and the environment test lists its
// values as login, password, short login.
const char* const ACCOUNT_VARIABLES[] = {"DV_QUOTE_LOGIN", "DV_QUOTE_PASSWORD", "DV_QUOTE_SHORT_LOGIN"};

// The account variables cleared for the test and put back after it.
class CleanEnvironment
{
public:
    // The environment belongs to the whole process, so an account set on the developer's machine
    // would otherwise win over the one a test stores.
    CleanEnvironment()
    {
        for (const char* name : ACCOUNT_VARIABLES) {
            const char* value = std::getenv(name);
            // The text is copied before unsetenv, after which the pointer from getenv may no
            // longer be valid. An unset variable is kept as nullopt, apart from one set to an
            // empty text, so that each can be restored as it was.
            m_saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
    }
    ~CleanEnvironment()
    {
        for (std::size_t i = 0; i < m_saved.size(); ++i) {
            if (m_saved[i])
                ::setenv(ACCOUNT_VARIABLES[i], m_saved[i]->c_str(), 1);
            else
                ::unsetenv(ACCOUNT_VARIABLES[i]);
        }
    }

private:
    std::vector<std::optional<std::string>> m_saved;
};

// The members depend on their order: appDir is made from dir, and config points to holder, which
// is given the address of settings. Destruction runs backwards, so each goes before what it refers
// to, and the environment is restored last.
class QuoteConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The key folder is a setting of the whole process. It is pointed into the test's own
        // directory and reset in TearDown, so that no other test works with these keys.
        Protect::SetKeyFolder(dir.file("keys"));
        holder.SetAppDir(appDir);
        holder.SetUserConfig(&settings);
    }
    void TearDown() override { Protect::SetKeyFolder(std::string()); }

    // Reads what is on disk, while Stored() below reads the value in memory; the tests check both
    // because a password must be protected in each.
    std::string UserFile() const { return ReadFile(dir.file("user.xml")); }
    std::wstring Stored() const { return settings.GetValue(AppPathConstants::QuotePasswordKey); }

    const CleanEnvironment environment;
    TestSupport::TempDir dir;
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    UserConfig settings;
    GlobalConfigHolder holder;
    StockQuoteConfigImpl config{&holder};
};

TEST_F(QuoteConfig, ServersCurrentServerAndDatesAreTheHolders)
{
    holder.SetStockServers({"127.0.0.1", "localhost"});
    EXPECT_EQ(config.GetStockServers(), (std::list<std::string>{"127.0.0.1", "localhost"}));
    config.SetCurStockServer("localhost");
    EXPECT_EQ(holder.GetCurStockServer(), "localhost");
    EXPECT_TRUE(config.UseExtendedQuoteLogin());

    // Zero stands for a date that was never set.
    EXPECT_EQ(config.GetKLUDate_Stock(), 0);
    EXPECT_EQ(config.GetTSPLUDate_Stock(), 0);
    // Where the main window keeps them after a download.
    holder.SetKLUDate_Stock(20240105);
    holder.SetTSPLUDate_Stock(20240104);
    EXPECT_EQ(config.GetKLUDate_Stock(), 20240105);
    EXPECT_EQ(config.GetTSPLUDate_Stock(), 20240104);
    // And where a new run finds them.
    UserConfig reread;
    // Nothing was saved explicitly in between, so the setters themselves must have written the
    // dates to the file.
    reread.Load(appDir);
    GlobalConfigHolder again;
    again.SetUserConfig(&reread);
    // Takes the dates from the attached settings, so it has to come after SetUserConfig.
    again.InitLastUpdateDates();
    StockQuoteConfigImpl next(&again);
    EXPECT_EQ(next.GetKLUDate_Stock(), 20240105);
    EXPECT_EQ(next.GetTSPLUDate_Stock(), 20240104);
}

TEST_F(QuoteConfig, TheAccountGoesThroughTheUserFileWithThePasswordProtected)
{
    ASSERT_TRUE(config.SetQuoteLogin(true, QuoteLogin{"trader01", "pw-Secret7"}));
    ASSERT_TRUE(config.SetQuoteLogin(false, QuoteLogin{"short01", ""}));
    const std::string file = UserFile();
    // The password is searched for in the whole file, not just in its own element, so a copy left
    // anywhere else fails the test too.
    EXPECT_EQ(file.find("pw-Secret7"), std::string::npos) << file;
    EXPECT_NE(file.find("<QuoteLogin>trader01</QuoteLogin>"), std::string::npos) << file;
    EXPECT_NE(file.find("<QuotePassword>dvp1:"), std::string::npos) << file;
    EXPECT_NE(file.find("<QuoteShortLogin>short01</QuoteShortLogin>"), std::string::npos) << file;

    UserConfig reread;
    // A second set of objects reads the file afresh, so the account cannot come from memory. The
    // key folder is unchanged, which is what lets the password be unprotected again.
    reread.Load(appDir);
    GlobalConfigHolder again;
    again.SetAppDir(appDir);
    again.SetUserConfig(&reread);
    const StockQuoteConfigImpl next(&again);
    const QuoteLogin extended = next.GetQuoteLogin(true);
    EXPECT_EQ(extended.name, "trader01");
    EXPECT_EQ(extended.password, "pw-Secret7");
    const QuoteLogin shortLogin = next.GetQuoteLogin(false);
    EXPECT_EQ(shortLogin.name, "short01");
    EXPECT_EQ(shortLogin.password, "");

    // A later empty password clears the stored one.
    ASSERT_TRUE(config.SetQuoteLogin(true, QuoteLogin{"trader02", ""}));
    EXPECT_EQ(config.GetQuoteLogin(true).password, "");
    EXPECT_EQ(config.GetQuoteLogin(true).name, "trader02");
}

TEST_F(QuoteConfig, AClearPasswordIsProtectedAtOnce)
{
    // The password is put in directly, past SetQuoteLogin, which would have protected it.
    settings.SetValue(AppPathConstants::QuoteLoginKey, L"trader01");
    settings.SetValue(AppPathConstants::QuotePasswordKey, L"legacy-Pw1");
    // Has to exist before the account is read, since the warning is logged during that read.
    const TestSupport::LogCapture log;
    // Reading has a side effect here: it returns the clear password and also replaces the stored
    // one, in memory and in the file, by its protected form.
    const QuoteLogin login = config.GetQuoteLogin(true);
    EXPECT_EQ(login.name, "trader01");
    EXPECT_EQ(login.password, "legacy-Pw1");

    EXPECT_TRUE(Protect::IsProtected(CodePage::WideToUTF8(Stored())));
    const std::string file = UserFile();
    EXPECT_EQ(file.find("legacy-Pw1"), std::string::npos) << file;
    EXPECT_NE(file.find("<QuotePassword>dvp1:"), std::string::npos) << file;
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "was in clear"));
    for (const TestSupport::LogLine& line : log.Lines())
        EXPECT_EQ(line.text.find("legacy-Pw1"), std::string::npos) << line.text;

    // The second read must unprotect this text and leave it as it is; protecting it again would
    // change the stored value.
    const std::wstring protectedForm = Stored();
    EXPECT_EQ(config.GetQuoteLogin(true).password, "legacy-Pw1");
    EXPECT_EQ(Stored(), protectedForm) << "protected once";
}

TEST_F(QuoteConfig, AStoredPasswordThatDoesNotUnprotectReadsAsEmpty)
{
    ASSERT_TRUE(config.SetQuoteLogin(true, QuoteLogin{"trader01", "pw-Secret7"}));
    std::wstring stored = Stored();
    std::wstring damaged = stored;
    // Swaps one character in the middle for a different one: an A becomes B, anything else becomes
    // A, so the text is sure to change while its prefix and length stay.
    damaged[damaged.size() / 2] = damaged[damaged.size() / 2] == L'A' ? L'B' : L'A';

    // Damaged, and whole but made under a key that is gone.
    for (const std::wstring& value : {damaged, stored}) {
        if (value == stored)
            Protect::SetKeyFolder(dir.file("other-keys"));
        settings.SetValue(AppPathConstants::QuotePasswordKey, value);
        const TestSupport::LogCapture log;
        const QuoteLogin login = config.GetQuoteLogin(true);
        EXPECT_EQ(login.name, "trader01");
        EXPECT_EQ(login.password, "");
        EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "does not unprotect"));
        const std::string text = CodePage::WideToUTF8(value);
        for (const TestSupport::LogLine& line : log.Lines()) {
            // Skips the five characters of "dvp1:" and looks for the next twelve, so a log line
            // may name the prefix but not show any of the protected text itself.
            EXPECT_EQ(line.text.find(text.substr(5, 12)), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("pw-Secret7"), std::string::npos) << line.text;
        }
        EXPECT_EQ(Stored(), value) << "left for the user to set again, not thrown away";
    }
}

TEST_F(QuoteConfig, TheEnvironmentsAccountComesFirst)
{
    ASSERT_TRUE(config.SetQuoteLogin(true, QuoteLogin{"trader01", "pw-Secret7"}));
    ASSERT_TRUE(config.SetQuoteLogin(false, QuoteLogin{"short01", ""}));
    // The login name decides. When it is set, the password comes from the environment as well,
    // even if that leaves it empty: env01 is never paired with the stored pw-Secret7. A password
    // without a login is ignored, and the short login is chosen independently of both.
    const struct
    {
        const char* name;
        const char* login;     // null: unset
        const char* password;
        const char* shortLogin;
        QuoteLogin extended;
        QuoteLogin shortOne;
    } rows[] = {
        {"none set", nullptr, nullptr, nullptr, {"trader01", "pw-Secret7"}, {"short01", ""}},
        {"both accounts", "env01", "env-pw", "envshort", {"env01", "env-pw"}, {"envshort", ""}},
        {"a login without password", "env01", nullptr, nullptr, {"env01", ""}, {"short01", ""}},
        {"a password alone is no account", nullptr, "env-pw", nullptr, {"trader01", "pw-Secret7"}, {"short01", ""}},
        {"empty ones are unset", "", "", "", {"trader01", "pw-Secret7"}, {"short01", ""}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Nested in the fixture's own guard, it finds the variables already cleared and clears
        // them again after each row, so no row sees the values of the one before.
        const CleanEnvironment clean;
        const char* const values[] = {row.login, row.password, row.shortLogin};
        // A null entry is skipped because setenv needs a text; an empty one is really set, which
        // is how the last row differs from the first.
        for (std::size_t i = 0; i < 3; ++i)
            if (values[i])
                ::setenv(ACCOUNT_VARIABLES[i], values[i], 1);
        const QuoteLogin extended = config.GetQuoteLogin(true);
        EXPECT_EQ(extended.name, row.extended.name);
        EXPECT_EQ(extended.password, row.extended.password);
        const QuoteLogin shortOne = config.GetQuoteLogin(false);
        EXPECT_EQ(shortOne.name, row.shortOne.name);
        // The short account has no password, not even in the row where DV_QUOTE_PASSWORD is set:
        // that one belongs to the extended login.
        EXPECT_EQ(shortOne.password, "");
    }
}

TEST(QuoteConfigWithoutSettings, HasNoAccountAndStoresNone)
{
    // Without settings the environment could still supply an account, so it has to be cleared for
    // the name to be empty.
    const CleanEnvironment environment;
    GlobalConfigHolder holder;
    StockQuoteConfigImpl config(&holder);
    EXPECT_TRUE(config.GetQuoteLogin(true).name.empty());
    // With nowhere to keep the account, the call reports failure instead of dropping it silently.
    EXPECT_FALSE(config.SetQuoteLogin(true, QuoteLogin{"trader01", "pw"}));
}

TEST(QuoteConfigOfTheProgram, ReadsTheProgramsHolder)
{
    const std::list<std::string> before = StockQuoteConfigImpl().GetStockServers();
    // g_GlobalConfig is shared with the other tests of the program, so its servers are saved and
    // put back. The check in between is an EXPECT, since a failed ASSERT would leave the test
    // before the restore.
    const GlobalConfigHolder::ServerList saved = g_GlobalConfig.GetStockServers();
    g_GlobalConfig.SetStockServers({"127.0.0.2"});
    EXPECT_EQ(StockQuoteConfigImpl().GetStockServers(), std::list<std::string>{"127.0.0.2"});
    g_GlobalConfig.SetStockServers(saved);
    EXPECT_EQ(StockQuoteConfigImpl().GetStockServers(), before);
}

} // namespace

} // namespace StockQuoteConfigImpl_test
