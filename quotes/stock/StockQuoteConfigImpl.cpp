/*
 * Answers the stock side's configuration questions from the global configuration holder, and keeps
 * the quote account. Reading an account tries the environment first and then the user settings.
 * Storing one writes to the user settings only, the password by way of ProtectedSetting, and ends
 * by saving them. The holder is borrowed, so it has to outlive the object.
 */
#include "StockQuoteConfigImpl.h"

#include <cstring>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "ProtectedSetting.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "StockQuoteConfigImpl";

} // namespace

StockQuoteConfigImpl::StockQuoteConfigImpl() : StockQuoteConfigImpl(&g_GlobalConfig) {}

StockQuoteConfigImpl::StockQuoteConfigImpl(GlobalConfigHolder* holder) : m_holder(holder) {}

std::list<std::string> StockQuoteConfigImpl::GetStockServers() const
{
    const GlobalConfigHolder::ServerList servers = m_holder->GetStockServers();
    return std::list<std::string>(servers.begin(), servers.end());
}

void StockQuoteConfigImpl::SetCurStockServer(const std::string& host) { m_holder->SetCurStockServer(host); }

bool StockQuoteConfigImpl::UseExtendedQuoteLogin() const { return m_holder->UseExtendedQuoteLogin(); }

int StockQuoteConfigImpl::GetKLUDate_Stock() const { return m_holder->GetKLUDate_Stock(); }

int StockQuoteConfigImpl::GetTSPLUDate_Stock() const { return m_holder->GetTSPLUDate_Stock(); }

QuoteLogin StockQuoteConfigImpl::GetQuoteLogin(bool extended) const
{
    // The environment first: a harness or test sets its account there and
    // leaves the user's settings alone.
    QuoteLogin login = QuoteLoginFromEnvironment(extended);
    if (!login.name.empty())
        return login;
    // The environment can hold a password without a login name. It is wiped so that the early
    // return below hands back an empty account, not a lone password.
    Protect::Wipe(login.password);

    UserConfig* settings = m_holder->GetUserConfig();
    if (settings == nullptr) {
        ELLOG_WARN("No user settings to read the quote account from");
        return login;
    }
    if (!extended) {
        login.name = CodePage::WideToUTF8(settings->GetValue(AppPathConstants::QuoteShortLoginKey));
        return login;
    }
    login.name = CodePage::WideToUTF8(settings->GetValue(AppPathConstants::QuoteLoginKey));
    login.password = ProtectedSetting::Read(m_holder, AppPathConstants::QuotePasswordKey, "quote password");
    return login;
}

bool StockQuoteConfigImpl::SetQuoteLogin(bool extended, const QuoteLogin& login)
{
    UserConfig* settings = m_holder->GetUserConfig();
    if (settings == nullptr) {
        ELLOG_ERROR("No user settings to keep the quote account in");
        return false;
    }
    if (!extended) {
        settings->SetValue(AppPathConstants::QuoteShortLoginKey, CodePage::UTF8ToWide(login.name));
    } else {
        // The password goes first: when it cannot be protected, the function leaves before the
        // login name changes, so a new name is not left beside the old password.
        if (!ProtectedSetting::Store(m_holder, AppPathConstants::QuotePasswordKey, login.password, "quote password")) {
            ELLOG_ERROR("The quote password could not be protected: the account was not stored");
            return false;
        }
        settings->SetValue(AppPathConstants::QuoteLoginKey, CodePage::UTF8ToWide(login.name));
    }
    // A failed save returns false without putting the former values back into the settings.
    if (!settings->Save(m_holder->GetAppDir())) {
        ELLOG_ERROR("The user settings were not saved with the quote account");
        return false;
    }
    return true;
}
