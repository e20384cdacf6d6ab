#pragma once
// The program's one TLS client context, from which every SslSocket session
// is made: TLS 1.2 or later, the server's certificate verified against the
// system's trust store and the CA file of the "tls_ca_file" setting. Built on
// first use, after the configuration file has been read, and freed at exit.
// GUI thread.

typedef struct ssl_ctx_st SSL_CTX;

class SslContext final
{
public:
    static SslContext& instance();
    ~SslContext();
    SslContext(const SslContext&) = delete;
    SslContext& operator=(const SslContext&) = delete;

    // Null only when the TLS library could not make a context.
    SSL_CTX* context() const { return m_context; }

private:
    SslContext();

    SSL_CTX* m_context = nullptr;
};
