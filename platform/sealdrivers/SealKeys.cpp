#include "SealKeys.h"

#include <vector>

#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "SealStore.h"

namespace SealKeys {

EVP_PKEY* Find(const char* kind, int number)
{
    std::vector<SealStore::Record> records;
    if (!SealStore::Load(records))
        return nullptr;
    for (const SealStore::Record& r : records) {
        if (r.size() != 3 || r[0] != kind || SealStore::Number(r[1]) != number)
            continue;
        std::vector<unsigned char> der;
        if (!SealStore::FromHex(r[2], der) || der.empty())
            return nullptr;
        const unsigned char* at = der.data();
        EVP_PKEY* key = d2i_AutoPrivateKey(nullptr, &at, static_cast<long>(der.size()));
        ERR_clear_error();
        return key;
    }
    return nullptr;
}

bool Run(EVP_PKEY* key, char operation, int padding, const EVP_MD* md, const unsigned char* input, int length,
         unsigned char* output, int* outputLength)
{
    if (!key || !input || length < 0 || !output || !outputLength)
        return false;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
    if (!ctx)
        return false;
    bool ok = false;
    switch (operation) {
    case 'e': ok = EVP_PKEY_encrypt_init(ctx) > 0; break;
    case 'r': ok = EVP_PKEY_verify_recover_init(ctx) > 0; break;
    case 's': ok = EVP_PKEY_sign_init(ctx) > 0; break;
    case 'd': ok = EVP_PKEY_decrypt_init(ctx) > 0; break;
    default: break;
    }
    ok = ok && EVP_PKEY_CTX_set_rsa_padding(ctx, padding) > 0;
    if (ok && md)
        ok = EVP_PKEY_CTX_set_signature_md(ctx, md) > 0;
    std::size_t produced = static_cast<std::size_t>(EVP_PKEY_get_size(key));
    if (ok) {
        switch (operation) {
        case 'e': ok = EVP_PKEY_encrypt(ctx, output, &produced, input, static_cast<std::size_t>(length)) > 0; break;
        case 'r':
            ok = EVP_PKEY_verify_recover(ctx, output, &produced, input, static_cast<std::size_t>(length)) > 0;
            break;
        case 's': ok = EVP_PKEY_sign(ctx, output, &produced, input, static_cast<std::size_t>(length)) > 0; break;
        case 'd': ok = EVP_PKEY_decrypt(ctx, output, &produced, input, static_cast<std::size_t>(length)) > 0; break;
        default: break;
        }
    }
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_error();
    if (ok)
        *outputLength = static_cast<int>(produced);
    return ok;
}

} // namespace SealKeys
