// PEM text forms: plain armour of certificates and requests, and the
// password-encrypted RSA private key (three-key triple DES, one-pass MD5 key)
// that other tools read as "Proc-Type: 4,ENCRYPTED".

#include <algorithm>
#include <cstring>
#include <string>

#include "SealFormsInternal.h"
#include "sealkit.h"

namespace SealForms {

// Runs a whole message through one conversion context. The callers here pass direction 1 to
// encrypt and 0 to decrypt. Output is replaced by exactly the bytes produced, or emptied when the
// conversion fails.
int CipherAll(int cipherId, const unsigned char* key, const unsigned char* iv, int direction,
              const unsigned char* input, int inputLength, SecretBytes& output)
{
    SKConvCtx* conv = nullptr;
    if (const int rc = convCreate(cipherId, &conv))
        return rc;
    // Room for the input, one block of padding and what update may hold.
    output.resize(static_cast<std::size_t>(inputLength) + 32);
    int produced = 0;
    const int rc = convData(conv, key, iv, direction, input, inputLength, output.data(), &produced);
    // Released before rc is looked at, so success and failure share the one call.
    convDestroy(conv);
    output.resize(rc == 0 ? static_cast<std::size_t>(produced) : 0);
    output.shrink_to_fit();
    return rc;
}

// Only -1 asks for strlen, with null counting as empty; other negative lengths pass through for
// the callers to reject.
int TextLength(const char* text, int length)
{
    return length == -1 ? (text ? static_cast<int>(std::strlen(text)) : 0) : length;
}

} // namespace SealForms

namespace {

using SealForms::SecretBytes;

const char RSA_LABEL[] = "RSA PRIVATE KEY";

// The closing dashes belong to the searched text, so looking for "CERTIFICATE" does not match a
// "CERTIFICATE REQUEST" header.
std::string BeginLine(const char* label) { return std::string("-----BEGIN ") + label + "-----"; }
std::string EndLine(const char* label) { return std::string("-----END ") + label + "-----"; }

// Calls the encoder twice, first with a null output for the size and then to fill the buffer. The
// text is appended only when both succeed, so a failure leaves it unchanged.
int Base64Lines(const unsigned char* data, int length, std::string& text)
{
    int size = 0;
    if (const int rc = osBase64Encode(data, length, 1, nullptr, &size))
        return rc == SK_ERR_NOMEM_UTIL ? SK_ERR_NOMEM : rc;
    std::string lines(static_cast<std::size_t>(size), '\0');
    if (const int rc = osBase64Encode(data, length, 1, &lines[0], &size))
        return rc;
    // Cuts the buffer to the size the second call reported.
    lines.resize(static_cast<std::size_t>(size));
    text += lines;
    return 0;
}

// The text (NUL-terminated here) and the size rule of the PEM encoders: the
// NUL counts for a null output, and the size is left as it was on -1207.
int PutText(const std::string& text, char* output, int* size)
{
    if (!size)
        return SK_ERR_SMALL;
    // For 10 characters, a null output reports 11, a buffer of 11 is accepted, and success then
    // reports 10.
    const int needed = static_cast<int>(text.size()) + 1;
    if (!output) {
        *size = needed;
        return 0;
    }
    if (*size < needed)
        return SK_ERR_SMALL;
    std::memcpy(output, text.c_str(), text.size() + 1);
    *size = needed - 1;
    return 0;
}

// A size query builds the full text as well, so the size it reports is exact.
int EncodePlain(const char* label, const unsigned char* der, int length, char* output, int* size)
{
    if (length < 0 || (!der && length))
        return SK_ERR_STRUCTURE;
    try {
        std::string text = BeginLine(label) + "\r\n";
        if (const int rc = Base64Lines(der, length, text))
            return rc;
        text += EndLine(label) + "\r\n";
        // The exception is caught here because the exported functions have C linkage and report
        // failures as codes.
        return PutText(text, output, size);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// Takes any run of CR and LF, including none, so both line-end styles and blank lines pass.
void SkipLineEnds(const std::string& text, std::size_t& at)
{
    while (at < text.size() && (text[at] == '\r' || text[at] == '\n'))
        ++at;
}

// Text before the BEGIN line is ignored. A missing BEGIN line is SK_ERR_ABSENT, while one without
// its END line is SK_ERR_STRUCTURE, so callers can tell "not here" from "damaged".
int DecodePlain(const char* label, const char* input, int length, unsigned char* output, int* size)
{
    length = SealForms::TextLength(input, length);
    if (length < 0 || (!input && length) || !size)
        return SK_ERR_STRUCTURE;
    try {
        // Up to the first NUL, as the text form is read.
        std::string text(input ? input : "", static_cast<std::size_t>(length));
        text.resize(std::strlen(text.c_str()));
        const std::string begin = BeginLine(label);
        std::size_t at = text.find(begin);
        if (at == std::string::npos)
            return SK_ERR_ABSENT;
        at += begin.size();
        SkipLineEnds(text, at);
        // Searched from behind the header, so an END line earlier in the text is not taken.
        const std::size_t end = text.find(EndLine(label), at);
        if (end == std::string::npos)
            return SK_ERR_STRUCTURE;
        // The span still contains its line breaks, which are left to the decoder, as are the rules
        // for output and size.
        return osBase64Decode(text.data() + at, static_cast<int>(end - at), output, size);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// Accepts both cases; -1 marks any other character and must be tested before the digit is shifted.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Derives the 24 key bytes of triple DES, three keys of 8. The IV doubles as the 8-byte salt, so
// decoding has to pass the IV read from the DEK-Info line to get the same key. A null password
// with length 0 or -1 counts as empty.
int KeyFromPassword(const char* password, int passwordLength, const unsigned char* iv, SecretBytes& key)
{
    passwordLength = SealForms::TextLength(password, passwordLength);
    if (passwordLength < 0 || (!password && passwordLength))
        return SK_ERR_STRUCTURE;
    key.resize(24);
    return convBytesToKey(SEALKIT_HASH_MD5, password, passwordLength, iv, 8, 1, key.data(), 24);
}

// Moves the position only on a match. Text shorter than expected simply fails to match; the
// position must not lie beyond the end, or compare throws.
bool Follows(const std::string& text, std::size_t& at, const char* expected)
{
    const std::size_t n = std::strlen(expected);
    if (text.compare(at, n, expected) != 0)
        return false;
    at += n;
    return true;
}

void SkipSpaces(const std::string& text, std::size_t& at)
{
    while (at < text.size() && text[at] == ' ')
        ++at;
}

} // namespace

extern "C" {

int pemEncodeCert(const unsigned char* der, int length, char* output, int* size)
{
    return EncodePlain("CERTIFICATE", der, length, output, size);
}

int pemDecodeCert(const char* text, int length, unsigned char* output, int* size)
{
    return DecodePlain("CERTIFICATE", text, length, output, size);
}

int pemEncodeCertRequest(const unsigned char* der, int length, char* output, int* size)
{
    return EncodePlain("CERTIFICATE REQUEST", der, length, output, size);
}

int pemDecodeCertRequest(const char* text, int length, unsigned char* output, int* size)
{
    return DecodePlain("CERTIFICATE REQUEST", text, length, output, size);
}

// Encrypts the DER under a key made from the password and writes it with the two header lines that
// pemDecodeRSAPrivateKey reads back. A null output asks for a size.
int pemEncodeRSAPrivateKey(const unsigned char* der, int length, const char* password, int passwordLength,
                           char* output, int* size)
{
    if (length < 0 || (!der && length) || !size)
        return SK_ERR_STRUCTURE;
    try {
        unsigned char iv[8];
        // Drawn anew in each call, so the key and the ciphertext differ between calls even for the
        // same input and password.
        if (const int rc = randBytes(iv, sizeof iv))
            return rc;
        SecretBytes key;
        if (const int rc = KeyFromPassword(password, passwordLength, iv, key))
            return rc;
        SecretBytes cipher;
        if (const int rc = SealForms::CipherAll(SEALKIT_CONV_DES_EDE3_CBC, key.data(), iv, 1, der, length, cipher))
            return rc;
        std::string body;
        if (const int rc = Base64Lines(cipher.data(), static_cast<int>(cipher.size()), body))
            return rc;
        // The answer is an upper bound, not the exact size: the lines around the body take 131
        // characters, 132 with the NUL, well under the 256 added. The later call with a buffer
        // reports the true length.
        if (!output) {
            *size = static_cast<int>(body.size()) + 256;
            return 0;
        }
        // Room for 16 digits and a NUL; only the 16 digits go into the text.
        char hex[17];
        int hexSize = sizeof hex;
        if (const int rc = osBinToHex(iv, 8, 1, hex, &hexSize))
            return rc;
        const std::string text = BeginLine(RSA_LABEL) + "\r\nProc-Type: 4,ENCRYPTED\r\nDEK-Info: DES-EDE3-CBC," +
                                 std::string(hex, 16) + "\r\n\r\n" + body + EndLine(RSA_LABEL) + "\r\n";
        return PutText(text, output, size);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

// Reads the encrypted form only: the Proc-Type and DEK-Info lines must follow the BEGIN line in
// this order and name this cipher. A key without them gives SK_ERR_STRUCTURE.
int pemDecodeRSAPrivateKey(const char* input, int length, const char* password, int passwordLength,
                           unsigned char* output, int* size)
{
    length = SealForms::TextLength(input, length);
    if (length < 0 || (!input && length) || !size)
        return SK_ERR_STRUCTURE;
    try {
        std::string text(input ? input : "", static_cast<std::size_t>(length));
        text.resize(std::strlen(text.c_str()));
        const std::string begin = BeginLine(RSA_LABEL);
        std::size_t at = text.find(begin);
        if (at == std::string::npos)
            return SK_ERR_ABSENT;
        at += begin.size();
        SkipLineEnds(text, at);
        if (!Follows(text, at, "Proc-Type: 4,ENCRYPTED"))
            return SK_ERR_STRUCTURE;
        SkipLineEnds(text, at);
        if (!Follows(text, at, "DEK-Info:"))
            return SK_ERR_STRUCTURE;
        SkipSpaces(text, at);
        if (!Follows(text, at, "DES-EDE3-CBC,"))
            return SK_ERR_STRUCTURE;
        SkipSpaces(text, at);
        // Guarantees that the loop below, which reads up to at + 15, stays inside the text.
        if (text.size() - at < 16)
            return SK_ERR_STRUCTURE;
        unsigned char iv[8];
        for (int i = 0; i < 8; ++i) {
            const int high = HexDigit(text[at + 2 * i]), low = HexDigit(text[at + 2 * i + 1]);
            if (high < 0 || low < 0)
                return SK_ERR_HEX;
            // Two digits make one byte: "A3" gives 10 << 4 | 3 = 163.
            iv[i] = static_cast<unsigned char>(high << 4 | low);
        }
        at += 16;
        // Also passes the blank line between the headers and the body.
        SkipLineEnds(text, at);
        const std::size_t end = text.find(EndLine(RSA_LABEL), at);
        if (end == std::string::npos)
            return SK_ERR_STRUCTURE;
        int cipherSize = 0;
        // The first call only asks for the size, the second decodes, and the resize afterwards
        // keeps just what was written.
        if (const int rc = osBase64Decode(text.data() + at, static_cast<int>(end - at), nullptr, &cipherSize))
            return rc;
        SecretBytes cipher(static_cast<std::size_t>(cipherSize));
        if (const int rc = osBase64Decode(text.data() + at, static_cast<int>(end - at), cipher.data(), &cipherSize))
            return rc;
        cipher.resize(static_cast<std::size_t>(cipherSize));
        SecretBytes key;
        if (const int rc = KeyFromPassword(password, passwordLength, iv, key))
            return rc;
        SecretBytes plain;
        if (const int rc = SealForms::CipherAll(SEALKIT_CONV_DES_EDE3_CBC, key.data(), iv, 0, cipher.data(),
                                                static_cast<int>(cipher.size()), plain))
            return rc;
        // Output and the size are first used here, after decryption, so a size query needs the
        // password too, and an earlier error leaves the caller's size unchanged.
        return SealPkc::WriteSized(plain.data(), plain.size(), output, size);
    } catch (const std::bad_alloc&) {
        return SK_ERR_NOMEM;
    }
}

} // extern "C"
