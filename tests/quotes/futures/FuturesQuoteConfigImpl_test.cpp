// The futures side's view of the configuration: servers and hour shifts of
// the holder, and the account and login values of the user settings, whose
// password "/user.xml" holds only in protected form; a login in the
// environment comes first.

#include "FuturesQuoteConfigImpl.h"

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

namespace FuturesQuoteConfigImpl_test {

namespace {

// Built during static initialization, so it exists before the first test body runs and stays until
// the program ends.
const XMLLibraryScope g_xmlLibrary;

// The order is shared with `saved`: the value saved at index i belongs to the name at index i, and
// TearDown relies on that.
const char* const LOGIN_VARIABLES[] = {"DV_FUR_LOGIN", "DV_FUR_PASSWORD", "DV_FUR_LOGIN_WORDS", "DV_FUR_LOGIN_VALUES"};

class FuturesConfig : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : LOGIN_VARIABLES) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt and an empty one as an empty string, so
            // TearDown can restore either state exactly. Clearing them keeps the caller's own
            // login from overriding the settings under test.
            saved.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            ::unsetenv(name);
        }
        Protect::SetKeyFolder(dir.file("keys"));
        holder.SetAppDir(appDir);
        holder.SetUserConfig(&settings);
    }
    void TearDown() override
    {
        Protect::SetKeyFolder(std::string());
        for (std::size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                ::setenv(LOGIN_VARIABLES[i], saved[i]->c_str(), 1);
            else
                ::unsetenv(LOGIN_VARIABLES[i]);
        }
    }

    std::vector<std::optional<std::string>> saved;
    TestSupport::TempDir dir;
    // Initialized from `dir`, so it must stay declared after it. `config` likewise takes the
    // address of `holder` declared above it.
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    UserConfig settings;
    GlobalConfigHolder holder;
    FuturesQuoteConfigImpl config{&holder};
};

TEST_F(FuturesConfig, AccountRoundTripKeepsNoClearPassword)
{
    ASSERT_TRUE(config.SetFuturesLogin("fur01", "s3cret-pw", "1,2,0x0F", "7,0x10"));
    const std::string file = TestSupport::ReadFile(dir.file("user.xml"));
    EXPECT_EQ(file.find("s3cret-pw"), std::string::npos);
    EXPECT_NE(file.find("fur01"), std::string::npos);

    // A second UserConfig loaded from the folder proves that the values came back from the file
    // and not from the memory of `settings`.
    UserConfig reloaded;
    reloaded.Load(appDir);
    holder.SetUserConfig(&reloaded);
    const FuturesLogin login = config.GetFuturesLogin();
    EXPECT_TRUE(login.wellFormed);
    EXPECT_EQ(login.name, "fur01");
    EXPECT_EQ(login.password, "s3cret-pw");
    EXPECT_EQ(login.words[0], 1);
    EXPECT_EQ(login.words[2], 0x0F);
    // Three words were given, "1,2,0x0F", so the fourth reads as zero; decimal and 0x forms may be
    // mixed in one list.
    EXPECT_EQ(login.words[3], 0);
    EXPECT_EQ(login.value1, 7u);
    EXPECT_EQ(login.value2, 0x10u);
}

TEST_F(FuturesConfig, AClearPasswordIsProtectedAtFirstUseAndADamagedOneReadsEmpty)
{
    settings.SetValue(AppPathConstants::FurQuoteLoginKey, L"fur01");
    settings.SetValue(AppPathConstants::FurQuotePasswordKey, L"plain-pw");
    // The read itself rewrites the setting: the caller gets the clear text, while the stored value
    // and the file hold the protected form afterwards.
    EXPECT_EQ(config.GetFuturesLogin().password, "plain-pw");
    const std::string stored = CodePage::WideToUTF8(settings.GetValue(AppPathConstants::FurQuotePasswordKey));
    EXPECT_TRUE(Protect::IsProtected(stored));
    EXPECT_EQ(TestSupport::ReadFile(dir.file("user.xml")).find("plain-pw"), std::string::npos);
    EXPECT_EQ(config.GetFuturesLogin().password, "plain-pw");

    std::string damaged = stored;
    // Swapping to 'B' when the character is already 'A' guarantees a real change, whatever the
    // protected text happens to be.
    damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == 'A' ? 'B' : 'A';
    settings.SetValue(AppPathConstants::FurQuotePasswordKey, CodePage::UTF8ToWide(damaged));
    TestSupport::LogCapture log;
    EXPECT_EQ(config.GetFuturesLogin().password, "");
    EXPECT_TRUE(log.Contains(Logger::LOG_ERROR, "does not unprotect"));
    // The error may say that unprotecting failed but must not quote the stored value.
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.text.find(damaged), std::string::npos);
}

TEST_F(FuturesConfig, UnreadableLoginValuesAreReported)
{
    settings.SetValue(AppPathConstants::FurQuoteLoginKey, L"fur01");
    settings.SetValue(AppPathConstants::FurQuoteLoginWordsKey, L"1,x");
    EXPECT_FALSE(config.GetFuturesLogin().wellFormed);
    // Emptying the words leaves the values list as the sole cause of the second failure: it has
    // three entries for two values.
    settings.SetValue(AppPathConstants::FurQuoteLoginWordsKey, L"");
    settings.SetValue(AppPathConstants::FurQuoteLoginValuesKey, L"1,2,3");
    EXPECT_FALSE(config.GetFuturesLogin().wellFormed);
}

TEST_F(FuturesConfig, TheEnvironmentWinsWhole)
{
    ASSERT_TRUE(config.SetFuturesLogin("kept", "kept-pw", "5", "6"));
    ::setenv("DV_FUR_LOGIN", "harness", 1);
    ::setenv("DV_FUR_PASSWORD", "env-pw", 1);
    const FuturesLogin login = config.GetFuturesLogin();
    EXPECT_EQ(login.name, "harness");
    EXPECT_EQ(login.password, "env-pw");
    // The settings hold "5", yet the word is 0: once the environment names a login, nothing is
    // mixed in from the settings.
    EXPECT_EQ(login.words[0], 0);
    ::setenv("DV_FUR_LOGIN", "", 1);
    // An empty login name counts as no environment login, even though DV_FUR_PASSWORD is still
    // set.
    EXPECT_EQ(config.GetFuturesLogin().name, "kept");
}

TEST_F(FuturesConfig, NoUserSettingsGiveAnEmptyLogin)
{
    holder.SetUserConfig(nullptr);
    const FuturesLogin login = config.GetFuturesLogin();
    EXPECT_TRUE(login.name.empty());
    EXPECT_FALSE(config.SetFuturesLogin("a", "b", "", ""));
}

} // namespace

} // namespace FuturesQuoteConfigImpl_test
