/*
 * Mostly forwards to the configuration holder; the real work is putting the futures login together
 * and storing it. Reading takes the login whole from the environment or joins four settings, three
 * converted from wide text and the password through ProtectedSetting. Storing makes the same
 * conversions the other way under the same keys and ends with one save, so the two methods must
 * change together.
 */
#include "FuturesQuoteConfigImpl.h"

#include <cstdlib>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "ProtectedSetting.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "FuturesQuoteConfigImpl";

} // namespace

std::list<std::string> FuturesQuoteConfigImpl::GetFurServers() const
{
    const auto servers = m_config->GetFurServers();
    return std::list<std::string>(servers.begin(), servers.end());
}

void FuturesQuoteConfigImpl::SetCurFurServer(const std::string& host) { m_config->SetCurFurServer(host); }

std::string FuturesQuoteConfigImpl::GetCurFurServer() const { return m_config->GetCurFurServer(); }

// The holder's answer is returned as the shift itself, with no scaling or table in between.
int FuturesQuoteConfigImpl::GetMarketHourShift(int market) const { return m_config->IsLondonDST(market); }

FuturesLogin FuturesQuoteConfigImpl::GetFuturesLogin() const
{
    const char* name = std::getenv("DV_FUR_LOGIN");
    // A variable that is set but empty counts as not set, so the stored account is used.
    if (name != nullptr && *name != '\0')
        return FuturesLoginFromEnvironment();
    UserConfig* settings = m_config->GetUserConfig();
    if (settings == nullptr) {
        ELLOG_WARN("No user settings to read the futures quote account from");
        return FuturesLogin();
    }
    FuturesLogin login = FuturesLoginFromTexts(
        CodePage::WideToUTF8(settings->GetValue(AppPathConstants::FurQuoteLoginKey)),
        ProtectedSetting::Read(m_config, AppPathConstants::FurQuotePasswordKey, "futures quote password"),
        CodePage::WideToUTF8(settings->GetValue(AppPathConstants::FurQuoteLoginWordsKey)),
        CodePage::WideToUTF8(settings->GetValue(AppPathConstants::FurQuoteLoginValuesKey)));
    // A login whose values do not parse is still returned, with wellFormed false; the caller has
    // to test that flag.
    if (!login.wellFormed)
        ELLOG_ERROR("The futures login values of the user settings do not read as numbers");
    return login;
}

bool FuturesQuoteConfigImpl::SetFuturesLogin(const std::string& name, const std::string& password,
                                             const std::string& words, const std::string& values)
{
    UserConfig* settings = m_config->GetUserConfig();
    if (settings == nullptr) {
        ELLOG_ERROR("No user settings to keep the futures quote account in");
        return false;
    }
    // The password goes first: when it cannot be stored, the name, words and values are left
    // untouched.
    if (!ProtectedSetting::Store(m_config, AppPathConstants::FurQuotePasswordKey, password, "futures quote password"))
        return false;
    settings->SetValue(AppPathConstants::FurQuoteLoginKey, CodePage::UTF8ToWide(name));
    settings->SetValue(AppPathConstants::FurQuoteLoginWordsKey, CodePage::UTF8ToWide(words));
    settings->SetValue(AppPathConstants::FurQuoteLoginValuesKey, CodePage::UTF8ToWide(values));
    if (!settings->Save(m_config->GetAppDir())) {
        ELLOG_ERROR("The user settings were not saved with the futures quote account");
        return false;
    }
    return true;
}
