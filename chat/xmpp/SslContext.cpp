/*
 * Sets up a single OpenSSL client context on the first call of instance() and hands that same one
 * to every caller.
 */
#include "SslContext.h"

#include <string>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "ChatLog.h"
#include "GlobalConfigHolder.h"

SslContext& SslContext::instance()
{
    static SslContext context;
    return context;
}

SslContext::SslContext()
{
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    m_context = SSL_CTX_new(TLS_client_method());
    if (!m_context) {
        qCWarning(chatLog, "SslContext: no TLS context: %s", ERR_error_string(ERR_get_error(), nullptr));
        return;
    }
    SSL_CTX_set_min_proto_version(m_context, TLS1_2_VERSION);
    // With this mode a handshake fails if the server's certificate chain cannot be verified.
    SSL_CTX_set_verify(m_context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(m_context) != 1)
        qCWarning(chatLog, "SslContext: the system trust store cannot be read");
    const std::string caFile = g_GlobalConfig.GetTlsCaFile();
    // Adds to the system's store instead of replacing it; a failure only logs a warning.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(m_context, caFile.c_str(), nullptr) != 1)
        qCWarning(chatLog, "SslContext: cannot read the CA file %s; the system trust store alone is used",
                  caFile.c_str());
    // Errors left in the queue could be mistaken for those of a later TLS call.
    ERR_clear_error();
}

SslContext::~SslContext()
{
    SSL_CTX_free(m_context);
}
