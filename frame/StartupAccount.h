#pragma once
// The chat account the start-up dialog keeps for the next start ("Keep
// account info"): "User" and "Password" of the user settings ("/user.xml"),
// the password only in protected form. The dialog stores it at Connect and
// after a registration; the chat window replaces the password after a
// change, so the next start logs in with the new one. GUI thread (the user
// settings lock themselves).

#include <string>

#include <QString>

namespace StartupAccount {

// The user name kept for the next start: "User" when both it and "Password"
// are stored, else empty (a start then opens with empty fields).
QString KeptUser();

// Keeps the account (keep) or clears both keys (!keep); not saved. False
// when the password could not be protected: then no password is kept at
// all, not even the old one.
bool Store(bool keep, const QString& user, const QString& password);

// Saves the user settings to "/user.xml" under the folder (a damaged file
// is never written over from here). False when they were not saved.
bool Save(const std::wstring& appDir);

// After the user changed the password of a kept account: the new password
// replaces the kept one and the settings are saved. False when it could not
// be protected (the old one is then dropped too) or saved: the user must
// type it at the next start.
bool ReplacePassword(const QString& password);

} // namespace StartupAccount
