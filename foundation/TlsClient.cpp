/*
 * Runs a TLS client session whose bytes travel through two memory buffers instead of a socket
 * handle of OpenSSL's own. Handshake, Write and Read each pass an OpenSSL call to drive, which
 * repeats it, sending what the session produced and receiving what it asks for through
 * SocketClient. The first failure is kept in m_error and m_failed stays set from then on, so the
 * order is construct, Handshake once, then Write and Read, then Shutdown.
 */
#include "TlsClient.h"

#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "ELException.h"
#include "GlobalConfigHolder.h"
#include "ProgramStatics.h"
#include "SocketClient.h"

namespace {

constexpr std::string_view LogTag = "TlsClient";
// Bytes moved between the socket and the session per call.
constexpr int TLS_IO_CHUNK = 16384;
// The largest piece handed to one SSL_write.
constexpr std::size_t TLS_WRITE_PIECE = 1 << 16;

// Takes the oldest entry off the thread's OpenSSL error queue. Call it before fail, which empties
// that queue.
std::string TlsFailureReason()
{
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "TLS protocol error";
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

bool IsTlsHostAddress(const std::string& host)
{
    in_addr v4 {};
    in6_addr v6 {};
    return ::inet_pton(AF_INET, host.c_str(), &v4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

} // namespace

struct TlsClient::Session
{
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    BIO* incoming = nullptr;  // owned by ssl once set
    BIO* outgoing = nullptr;  // owned by ssl once set
    bool handshakeTried = false;

    // SSL_free also frees the two buffers attached to it, and both calls accept null, so a
    // half-built session can be destroyed as well.
    ~Session()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

TlsClient::TlsClient(SocketClient& socket) : TlsClient(socket, g_GlobalConfig.GetTlsCaFile())
{
}

// A constructor has no result to return, so a failure here is only recorded; Handshake then
// returns false and Error tells why.
TlsClient::TlsClient(SocketClient& socket, const std::string& caFile)
    : m_socket(socket), d(std::make_unique<Session>())
{
    d->context = SSL_CTX_new(TLS_client_method());
    if (!d->context) {
        fail("no TLS context: " + TlsFailureReason());
        return;
    }
    SSL_CTX_set_min_proto_version(d->context, TLS1_2_VERSION);
    SSL_CTX_set_verify(d->context, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(d->context) != 1)
        ELLOG_WARN("The system trust store cannot be read");
    // An unreadable CA file trusts nothing more: a server it would vouch for
    // is then refused, which is the safe side.
    if (!caFile.empty() && SSL_CTX_load_verify_locations(d->context, caFile.c_str(), nullptr) != 1)
        ELLOG_WARN("Cannot read the CA file " << caFile << "; the system trust store alone is used");
    // Failed loads above may leave entries in the error queue, which would otherwise turn up as
    // the reason of a later failure.
    ERR_clear_error();
    d->ssl = SSL_new(d->context);
    d->incoming = BIO_new(BIO_s_mem());
    d->outgoing = BIO_new(BIO_s_mem());
    if (!d->ssl || !d->incoming || !d->outgoing) {
        // Until SSL_set_bio the buffers do not belong to ssl, so they are freed here; the pointers
        // are cleared because nothing else may use them.
        BIO_free(d->incoming);
        BIO_free(d->outgoing);
        d->incoming = d->outgoing = nullptr;
        fail("no TLS session: " + TlsFailureReason());
        return;
    }
    // A drained input buffer reads as "more needed", never as the end.
    BIO_set_mem_eof_return(d->incoming, -1);
    SSL_set_bio(d->ssl, d->incoming, d->outgoing);
    SSL_set_connect_state(d->ssl);
}

TlsClient::~TlsClient() = default;

bool TlsClient::fail(const std::string& text)
{
    // Only the first text is kept, as later failures are often mere results of it. The false
    // result lets callers write return fail(...).
    if (!m_failed) {
        m_failed = true;
        m_error = text;
    }
    m_established = false;
    ERR_clear_error();
    return false;
}

bool TlsClient::flushOutput()
{
    char chunk[TLS_IO_CHUNK];
    // Sends until the buffer is empty: 40000 pending bytes go out as 16384, 16384 and 7232.
    while (BIO_ctrl_pending(d->outgoing) > 0) {
        const int n = BIO_read(d->outgoing, chunk, sizeof(chunk));
        if (n <= 0)
            return fail("TLS output lost");
        try {
            m_socket.Send(chunk, n);
        } catch (ELException&) {
            return fail("cannot send to " + m_host + " (time-out or connection closed)");
        }
    }
    return true;
}

bool TlsClient::fillInput()
{
    char chunk[TLS_IO_CHUNK];
    int n = 0;
    try {
        n = m_socket.Receive(chunk, sizeof(chunk), true);
    } catch (ELException&) {
        return fail("no answer from " + m_host + " (time-out or connection closed)");
    }
    // An end of the connection at this point came without the TLS close notice, so it is a failure
    // and not a normal end of data.
    if (n <= 0)
        return fail(m_host + " closed the connection inside the TLS session");
    if (BIO_write(d->incoming, chunk, n) != n)
        return fail("TLS input lost");
    return true;
}

// In a handshake, the first call leaves its hello in outgoing and wants to read; the hello is
// sent, an answer received, and the same call made again until it succeeds. The operation must
// therefore be repeatable with unchanged arguments. A null closed makes the server's close notice
// a failure.
template <typename Operation>
int TlsClient::drive(Operation operation, bool* closed)
{
    for (;;) {
        // SSL_get_error also looks at the error queue, so a stale entry would distort its verdict.
        // It has to be asked before flushOutput makes other OpenSSL calls.
        ERR_clear_error();
        const int result = operation();
        const int error = result > 0 ? SSL_ERROR_NONE : SSL_get_error(d->ssl, result);
        // What the session made goes out first: the next handshake flight, an alert.
        if (!flushOutput())
            return -1;
        switch (error) {
        case SSL_ERROR_NONE:
            return result;
        case SSL_ERROR_WANT_READ:
            if (!fillInput())
                return -1;
            continue;
        case SSL_ERROR_WANT_WRITE:
            // flushOutput has just emptied the buffer, so the call can be repeated without
            // waiting.
            continue;
        case SSL_ERROR_ZERO_RETURN:
            if (closed) {
                *closed = true;
                return 0;
            }
            fail(m_host + " ended the TLS session");
            return -1;
        default: {
            // Before the handshake is complete, a bad verify result names the cause better than
            // the queue does; afterwards the certificate is no longer the question.
            const long verify = SSL_get_verify_result(d->ssl);
            if (!m_established && verify != X509_V_OK)
                fail("certificate of " + m_host + " refused: " + X509_verify_cert_error_string(verify));
            else
                fail("TLS with " + m_host + " failed: " + TlsFailureReason());
            return -1;
        }
        }
    }
}

bool TlsClient::Handshake(const std::string& host)
{
    m_host = host;
    if (m_failed)
        return false;
    // A second call fails the whole session, even one that was established.
    if (d->handshakeTried)
        return fail("a second handshake on one session");
    d->handshakeTried = true;
    // OpenSSL takes an empty name as no name check at all, which would let a valid certificate for
    // some other host pass.
    if (host.empty())
        return fail("no server name to check the certificate against");
    X509_VERIFY_PARAM* check = SSL_get0_param(d->ssl);
    // Refuses patterns such as "w*.example.test"; a whole label, "*.example.test", still matches.
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    bool named = false;
    if (IsTlsHostAddress(host)) {
        named = X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str()) == 1;
    } else {
        // The name serves twice: for the certificate check, and sent to the server so that it can
        // choose its certificate. That extension carries host names only, so the address branch
        // leaves it out.
        named = SSL_set1_host(d->ssl, host.c_str()) == 1;
        SSL_set_tlsext_host_name(d->ssl, host.c_str());
    }
    if (!named)
        return fail("cannot check a certificate for " + host);
    if (drive([this] { return SSL_do_handshake(d->ssl); }, nullptr) <= 0)
        return false;
    // Verification is on, so the handshake failed on any refusal; this holds
    // the line should that ever change.
    if (SSL_get0_peer_certificate(d->ssl) == nullptr || SSL_get_verify_result(d->ssl) != X509_V_OK)
        return fail("certificate of " + host + " not verified");
    m_established = true;
    return true;
}

bool TlsClient::Write(const char* data, std::size_t length)
{
    if (!m_established)
        return m_failed ? false : fail("write before the TLS handshake");
    std::size_t done = 0;
    while (done < length) {
        // 150000 bytes go as 65536, 65536 and 18928. The cap also keeps the cast to int in range.
        // If a later piece fails, the earlier ones have already been sent.
        const int piece = static_cast<int>(std::min(length - done, TLS_WRITE_PIECE));
        const int n = drive([&] { return SSL_write(d->ssl, data + done, piece); }, nullptr);
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

int TlsClient::Read(char* buffer, int capacity)
{
    if (!m_established) {
        if (!m_failed)
            fail("read before the TLS handshake");
        return -1;
    }
    // A useless capacity gives -1 without failing the session.
    if (capacity <= 0)
        return -1;
    // Tells the server's orderly end, reported as 0, from a failure; the session is not marked
    // failed by it.
    bool closed = false;
    const int n = drive([&] { return SSL_read(d->ssl, buffer, capacity); }, &closed);
    if (closed)
        return 0;
    return n > 0 ? n : -1;
}

void TlsClient::Shutdown()
{
    if (!m_established)
        return;
    ERR_clear_error();
    // Only puts the close notice into outgoing; flushOutput sends it. The server's own notice is
    // not waited for. After this, Write and Read fail as they do before a handshake.
    SSL_shutdown(d->ssl);
    flushOutput();
    m_established = false;
}

bool TlsClient::Established() const
{
    return m_established;
}

std::string TlsClient::Protocol() const
{
    // Empty before the handshake, and again after a failure or Shutdown.
    return d->ssl && m_established ? SSL_get_version(d->ssl) : std::string();
}
