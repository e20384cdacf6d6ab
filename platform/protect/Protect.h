#pragma once
// Per-user protection of small secrets kept in files (passwords in settings):
// AES-256-GCM under a random key of the user's own, in a file only that user
// can read; README.md says what it protects against and what not. Any thread:
// each call reads the key file (the first Protect makes it) and keeps no copy.
//
//   std::string stored;
//   if (Protect::Protect(password, stored))
//       settings.SetValue(key, stored);            // never the clear text
//   std::string clear;
//   if (Protect::Unprotect(stored, clear)) {
//       login(clear);
//       Protect::Wipe(clear);
//   }

#include <cstddef>
#include <string>

namespace Protect {

// The stored form is PREFIX, then the Base64 text of nonce (12 bytes),
// ciphertext and tag (16 bytes). ':' is no Base64 character, so a protected
// value is never taken for plain Base64, nor plain Base64 for one; "1" is the
// version of the form, and the prefix is authenticated with the data.
inline constexpr char PREFIX[] = "dvp1:";
// Longest clear text Protect takes.
inline constexpr std::size_t MAX_CLEAR_SIZE = 64 * 1024 * 1024;

// True when the text begins with PREFIX; it may still fail to unprotect.
bool IsProtected(const std::string& text);

// The stored form of the clear text under the user's key, which the first
// call makes. False (logged, without the text) when the key cannot be read
// or made or the text is longer than MAX_CLEAR_SIZE; `stored` is then empty.
bool Protect(const std::string& clear, std::string& stored);

// The clear text of a stored form. False, with `clear` empty, for a text not
// of the stored form, a damaged one, one made under another key, and when the
// user has no key (Unprotect never makes one). The caller wipes `clear` when
// done with it.
bool Unprotect(const std::string& stored, std::string& clear);

// Overwrites every byte the string holds, its spare capacity included, and
// empties it.
void Wipe(std::string& text);

// "<config>/Drovane/protect": <config> is $XDG_CONFIG_HOME when it is an
// absolute path, else $HOME/.config. The key is the file "key" in it.
std::string KeyFolder();
// Uses another key folder from now on, for tests and harnesses; an empty
// text goes back to the default.
void SetKeyFolder(const std::string& folder);

} // namespace Protect
