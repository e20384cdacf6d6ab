#pragma once
// A secret kept in the user's settings ("/user.xml") only in protected form.
// Both quote engines keep their account password this way. Any thread (the
// user settings lock themselves).

#include <string>

class GlobalConfigHolder;

namespace ProtectedSetting {

// The clear value of the key; empty when none is stored or the stored form
// does not unprotect (logged without the value). A value stored in clear (by
// hand, or by an older version) is returned and replaced at once by its
// protected form. `what` names the value in log lines ("quote password").
std::string Read(GlobalConfigHolder* holder, const std::wstring& key, const char* what);
// Stores the value protected (an empty value as empty) without saving the
// settings; false, storing nothing, when it cannot be protected.
bool Store(GlobalConfigHolder* holder, const std::wstring& key, const std::string& value, const char* what);

} // namespace ProtectedSetting
