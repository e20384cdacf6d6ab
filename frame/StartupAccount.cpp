/*
 * Keeps the chat login between program starts in the user settings. Store puts the user and the
 * protected password into the settings, and a separate Save writes them out; ReplacePassword does
 * both for a changed password. All of them work on the shared g_GlobalConfig and give up when it
 * has no user settings.
 */
#include "StartupAccount.h"

#include "GlobalConfigHolder.h"
#include "ModuleConstants.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "ProtectedSetting.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "StartupAccount";

using ModuleConstants::LoginSettingsKeys;

constexpr char PASSWORD_NAME[] = "chat password";

const std::wstring& userKey()
{
    return LoginSettingsKeys[ModuleConstants::LOGIN_USER];
}

const std::wstring& passwordKey()
{
    return LoginSettingsKeys[ModuleConstants::LOGIN_PASSWORD];
}

bool storePassword(UserConfig* config, const QString& password)
{
    // The clear copy is wiped as soon as Store returns, whether it succeeded or not.
    std::string clear = password.toStdString();
    const bool stored = ProtectedSetting::Store(&g_GlobalConfig, passwordKey(), clear, PASSWORD_NAME);
    Protect::Wipe(clear);
    // An old password must not stay behind when the new one could not be stored, so the entry is
    // emptied.
    if (!stored)
        config->SetValue(passwordKey(), std::wstring());
    return stored;
}

} // namespace

namespace StartupAccount {

QString KeptUser()
{
    // The password entry decides: a user name stored without a password counts as no kept user.
    const UserConfig* config = g_GlobalConfig.GetUserConfig();
    if (config == nullptr || config->GetValue(passwordKey()).empty())
        return QString();
    return QString::fromStdWString(config->GetValue(userKey()));
}

bool Store(bool keep, const QString& user, const QString& password)
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    if (config == nullptr)
        return false;
    // With keep false both entries are overwritten with empty texts, so an earlier login is
    // forgotten.
    config->SetValue(userKey(), keep ? user.toStdWString() : std::wstring());
    return storePassword(config, keep ? password : QString());
}

bool Save(const std::wstring& appDir)
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    // A damaged file is not written over from here (UserConfig says so in the log).
    if (config == nullptr || config->Damaged())
        return false;
    if (!config->Save(appDir)) {
        ELLOG_ERROR("The user settings could not be saved");
        return false;
    }
    return true;
}

bool ReplacePassword(const QString& password)
{
    UserConfig* config = g_GlobalConfig.GetUserConfig();
    if (config == nullptr || password.isEmpty())
        return false;
    // Saved even when the new one could not be protected: the old one is gone
    // then, and the next start asks for the password instead of failing.
    const bool stored = storePassword(config, password);
    // Save stands first in the condition so that it runs even when stored is false.
    if (!Save(g_GlobalConfig.GetAppDir()) || !stored) {
        ELLOG_ERROR("The changed chat password could not be kept for the next start");
        return false;
    }
    ELLOG_INFO("The changed chat password is kept for the next start");
    return true;
}

} // namespace StartupAccount
