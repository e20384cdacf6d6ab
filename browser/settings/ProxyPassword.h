#pragma once
// The proxy password as the browser's settings keep it: only its protected
// form (platform/protect/) is ever written. Neither function logs the clear
// text or the stored value.

#include <QString>

namespace ProxyPassword {

// The clear password of a stored value: a protected form is unprotected; a
// legacy value in clear is the password as it is; a protected form that does
// not unprotect (damaged, another user's key, no key) reads as empty.
QString fromStored(const QString& stored);

// The protected form of a clear password; empty for an empty password and
// when protection fails (logged, without the text).
QString toStored(const QString& clear);

// True when the stored value is in the protected form (it may still fail to
// unprotect).
bool isProtected(const QString& stored);

} // namespace ProxyPassword
