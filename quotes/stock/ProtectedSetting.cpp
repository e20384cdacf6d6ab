/*
 * Reads and stores a secret setting, with Protect between the clear value and the user settings.
 * Read also moves a value found in clear to its protected form and saves the settings at once,
 * while Store only changes them in memory. Log lines carry the caller's name for the value, not
 * the value.
 */
#include "ProtectedSetting.h"

#include <cstring>

#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "UserConfig.h"

namespace {

constexpr std::string_view LogTag = "ProtectedSetting";

// Wide copies of a secret die wiped too.
void wipe(std::wstring& text)
{
    // Growing to the full capacity does not reallocate, and brings characters left past the
    // current end under the wipe, which explicit_bzero keeps from being optimised away.
    text.resize(text.capacity());
    explicit_bzero(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

} // namespace

namespace ProtectedSetting {

std::string Read(GlobalConfigHolder* holder, const std::wstring& key, const char* what)
{
    std::string clear;
    UserConfig* settings = holder->GetUserConfig();
    if (settings == nullptr)
        return clear;
    std::wstring storedWide = settings->GetValue(key);
    std::string stored = CodePage::WideToUTF8(storedWide);
    wipe(storedWide);
    if (stored.empty())
        return clear;
    if (Protect::IsProtected(stored)) {
        if (!Protect::Unprotect(stored, clear))
            ELLOG_ERROR("The stored " << what << " does not unprotect: taken as empty");
        return clear;
    }

    clear = stored;
    Protect::Wipe(stored);
    std::string protectedForm;
    // On failure the caller still gets the value, and the setting stays as it was.
    if (!Protect::Protect(clear, protectedForm)) {
        ELLOG_ERROR("The stored " << what << " is in clear and could not be protected");
        return clear;
    }
    settings->SetValue(key, CodePage::UTF8ToWide(protectedForm));
    if (settings->Save(holder->GetAppDir()))
        ELLOG_WARN("The stored " << what << " was in clear: it is kept protected now");
    else
        ELLOG_ERROR("The user settings were not saved with the protected " << what);
    return clear;
}

bool Store(GlobalConfigHolder* holder, const std::wstring& key, const std::string& value, const char* what)
{
    UserConfig* settings = holder->GetUserConfig();
    if (settings == nullptr)
        return false;
    std::string protectedForm;
    // An empty value skips protection and is stored as empty text, which Read gives back as an
    // empty result.
    if (!value.empty() && !Protect::Protect(value, protectedForm)) {
        ELLOG_ERROR("The " << what << " could not be protected: nothing was stored");
        return false;
    }
    settings->SetValue(key, CodePage::UTF8ToWide(protectedForm));
    return true;
}

} // namespace ProtectedSetting
