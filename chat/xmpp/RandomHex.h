#pragma once
// Hexadecimal text of bytes, and the random bytes behind stanza ids, the
// SASL cnonce and the random resource. The bytes come from OpenSSL's
// RAND_bytes (a seeded cryptographic generator), so ids and nonces cannot be
// guessed from the time the program started. Any thread.
//
//   stanza.setId(randomHexString(8));   // "3fa09c1e"

#include <QByteArray>
#include <QString>

// 2 * length lower-case hexadecimal digits, high half of each byte first.
QByteArray toHex(const void* bytes, int length);
// n random bytes.
QByteArray randomBytes(int n);
// n random lower-case hexadecimal digits.
QString randomHexString(int n);
