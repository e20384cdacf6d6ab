#pragma once
// An Ed25519 key pair made in memory for a test program, standing in for
// the release key: the update checker takes its public half through its
// constructor, and sign() signs an updater as scripts/sign-updater.sh does.
// Also the MD5 text the service announces. Header-only; the test links
// OpenSSL::Crypto. Any thread once made.
//
//   const TestSupport::UpdaterKey& key = TestSupport::UpdaterKey::Test();
//   DVUpdateChecker checker(appDir, key.publicPem());
//   WriteFile(updater + ".sig", key.sign(bytes));

#include <cstdlib>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "ELCrypto.h"

namespace TestSupport {

class UpdaterKey
{
public:
    UpdaterKey()
    {
        EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
        EVP_PKEY_keygen_init(context);
        EVP_PKEY_keygen(context, &m_key);
        EVP_PKEY_CTX_free(context);
        BIO* bio = BIO_new(BIO_s_mem());
        PEM_write_bio_PUBKEY(bio, m_key);
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        m_publicPem.assign(data, static_cast<std::size_t>(size));
        BIO_free(bio);
    }
    ~UpdaterKey() { EVP_PKEY_free(m_key); }
    UpdaterKey(const UpdaterKey&) = delete;
    UpdaterKey& operator=(const UpdaterKey&) = delete;

    // The program's test key, and a second one that no checker trusts.
    static const UpdaterKey& Test()
    {
        static const UpdaterKey key;
        return key;
    }
    static const UpdaterKey& Other()
    {
        static const UpdaterKey key;
        return key;
    }

    const std::string& publicPem() const { return m_publicPem; }
    // The raw 64-byte signature of the whole of `bytes`.
    std::string sign(const std::string& bytes) const
    {
        std::string signature(64, '\0');
        std::size_t length = signature.size();
        EVP_MD_CTX* context = EVP_MD_CTX_new();
        EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key);
        EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        EVP_MD_CTX_free(context);
        signature.resize(length);
        return signature;
    }

    // The MD5 of the bytes as 32 lower-case hexadecimal characters.
    static std::string Md5(const std::string& bytes)
    {
        char* text = nullptr;
        int length = 0;
        if (ELDigestBuffer(bytes.data(), static_cast<int>(bytes.size()), &text, &length) != 0)
            return std::string();
        std::string digest(text, static_cast<std::size_t>(length));
        std::free(text);
        return digest;
    }

private:
    EVP_PKEY* m_key = nullptr;
    std::string m_publicPem;
};

} // namespace TestSupport
