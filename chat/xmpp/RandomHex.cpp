/*
 * Draws random bytes from OpenSSL, with Qt's system generator as the fallback, and writes bytes as
 * hexadecimal text; randomHexString() joins the two.
 */
#include "RandomHex.h"

#include <openssl/rand.h>

#include <QRandomGenerator>

#include "ChatLog.h"

QByteArray toHex(const void* bytes, int length)
{
    static const char DIGITS[] = "0123456789abcdef";
    const auto* in = static_cast<const unsigned char*>(bytes);
    QByteArray text(2 * length, Qt::Uninitialized);
    for (int i = 0; i < length; ++i) {
        // Byte 0xAF gives index 10, "a", and then 15, "f".
        text[2 * i] = DIGITS[in[i] >> 4];
        text[2 * i + 1] = DIGITS[in[i] & 0x0F];
    }
    return text;
}

QByteArray randomBytes(int n)
{
    if (n <= 0)
        return QByteArray();
    QByteArray bytes(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), n) != 1) {
        // Not expected on Linux; the system generator is as unpredictable.
        qCWarning(chatLog, "RAND_bytes failed; random bytes from the system generator");
        for (char& byte : bytes)
            byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    }
    return bytes;
}

QString randomHexString(int n)
{
    if (n <= 0)
        return QString();
    // Rounds up, as each byte makes two digits: n = 5 takes 3 bytes, and left() cuts the 6 digits
    // to 5.
    const QByteArray bytes = randomBytes((n + 1) / 2);
    return QString::fromLatin1(toHex(bytes.constData(), bytes.size()).left(n));
}
