/*
 * Runs a TLS client session whose OpenSSL side reads and writes memory while this class does the
 * transport I/O. slotReadyRead() puts arriving bytes into the incoming buffer, probe() then calls
 * process() until the session wants more input, and flush() sends what the session produced.
 * process() makes the one OpenSSL call that the current operation stands for; a call that has to
 * wait leaves its operation set and is repeated on a later signal. open() has to come before
 * connectToHost(). A fatal error leads to fail(), which closes the inner transport and reports the
 * disconnect.
 */
#include "SslSocket.h"

#include <algorithm>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <QByteArray>
#include <QPointer>

#include "ChatLog.h"
#include "SslContext.h"

namespace {

constexpr int CHUNK = 4096;

} // namespace

struct SslSocketPrivate
{
    std::unique_ptr<ISocket> inner;
    SSL* session = nullptr;
    BIO* incoming = nullptr;  // owned by the session
    BIO* outgoing = nullptr;  // owned by the session
    QString host;
    // Plain bytes accepted by write(); process() removes from the front as many as SSL_write took.
    QByteArray pending;
    char heldByte = 0;
    // 0 or 1: whether heldByte waits to be read. While it is 1, process() makes no further
    // SSL_read, which would overwrite the byte.
    int heldCount = 0;
    SslSocket::Operation operation = SslSocket::None;
    bool failed = false;              // a fatal TLS error: no more data either way
    bool disconnectedReported = false;
    bool reannouncePosted = false;
    bool closed = false;              // close() was called
};

SslSocket::SslSocket(ISocket* inner, QObject* parent) : QObject(parent), d(std::make_unique<SslSocketPrivate>())
{
    d->inner.reset(inner);
    QObject* source = inner->object();
    // The previous user's connections end here.
    QObject::disconnect(source, nullptr, nullptr, nullptr);
    QObject::connect(source, SIGNAL(disconnected()), this, SLOT(slotInnerDisconnected()));
    QObject::connect(source, SIGNAL(readyRead()), this, SLOT(slotReadyRead()));
    QObject::connect(source, SIGNAL(readyWrite()), this, SLOT(slotReadyWrite()));
}

SslSocket::~SslSocket()
{
    if (d->session)
        SSL_free(d->session);
    // The inner transport may be the one emitting the signal that led here:
    // it is closed now and deleted from the event loop.
    if (ISocket* inner = d->inner.release()) {
        // Cut before close(), so that a disconnected() emitted by it cannot call a slot of this
        // object while it is being destroyed.
        QObject::disconnect(inner->object(), nullptr, this, nullptr);
        inner->close();
        inner->object()->deleteLater();
    }
}

ISocket* SslSocket::newSocket() const
{
    return d->inner->newSocket();
}

QHostAddress SslSocket::localAddress() const
{
    return d->inner->localAddress();
}

bool SslSocket::open(int type)
{
    if (type != 0)
        return false;
    if (!d->session) {
        SSL_CTX* context = SslContext::instance().context();
        if (!context)
            return false;
        d->session = SSL_new(context);
        if (!d->session)
            return false;
        d->incoming = BIO_new(BIO_s_mem());
        d->outgoing = BIO_new(BIO_s_mem());
        if (!d->incoming || !d->outgoing) {
            // The session owns the buffers only from SSL_set_bio() on, so here they are freed by
            // hand; BIO_free() accepts null for one that was not made.
            BIO_free(d->incoming);
            BIO_free(d->outgoing);
            SSL_free(d->session);
            d->session = nullptr;
            return false;
        }
        // A drained input buffer reads as "try again", not as the end.
        BIO_set_mem_eof_return(d->incoming, -1);
        SSL_set_bio(d->session, d->incoming, d->outgoing);
        SSL_set_connect_state(d->session);
    }
    return d->session != nullptr;
}

void SslSocket::connectToHost(const QString& host, int)
{
    d->host = host;
    if (!d->session) {
        qCDebug(chatLog, "SslSocket: connect before open");
        fail();
        return;
    }
    const QByteArray name = host.toUtf8();
    // The name the server's certificate must carry: an address or a host name.
    X509_VERIFY_PARAM* check = SSL_get0_param(d->session);
    X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool address = !QHostAddress(host).isNull();
    const bool named = address ? X509_VERIFY_PARAM_set1_ip_asc(check, name.constData()) == 1
                               : SSL_set1_host(d->session, name.constData()) == 1;
    // Server name indication is defined for host names, not for address literals.
    if (!address)
        SSL_set_tlsext_host_name(d->session, name.constData());
    // With an empty name SSL_set1_host() succeeds but switches the name check off, so an empty
    // host has to be refused separately.
    if (!named || host.isEmpty()) {
        qCDebug(chatLog, "SslSocket: no server name to check");
        fail();
        return;
    }
    // Starts TLS only; the inner transport is not connected here. process() usually returns 0
    // after sending the first handshake message, and slotReadyRead() carries the handshake on as
    // answers arrive.
    d->operation = Connect;
    if (process() < 0)
        fail();
}

int SslSocket::read(char* buffer, int max)
{
    if (d->operation == Connect || d->operation == Shutdown || d->failed)
        return -1;
    const int n = std::min(d->heldCount, max);
    if (n <= 0)
        return 0;
    buffer[0] = d->heldByte;
    d->heldCount -= n;
    // SSL_pending() counts bytes already decrypted from the current record, so this read needs no
    // new input. With a 30-byte record and max 100, the held byte plus 29 pending ones give 30. If
    // SSL_read yields nothing, the held byte alone is still returned.
    if (n < max && d->session && SSL_pending(d->session) > 0) {
        ERR_clear_error();
        const int more = SSL_read(d->session, buffer + n, max - n);
        if (more > 0)
            return n + more;
    }
    return n;
}

int SslSocket::write(const char* data, int length)
{
    if (d->operation == Connect || d->operation == Shutdown || !d->session || d->failed || length < 0)
        return -1;
    d->pending.append(data, length);
    // The bytes follow when the operation under way has finished.
    if (d->operation != None)
        return length;
    d->operation = Write;
    QPointer<SslSocket> self(this);
    if (process() < 0) {
        if (self)
            fail();
        // fail() emits disconnected(), whose receiver may delete this object, so no member is
        // touched after it.
        return -1;
    }
    // Taken whole: what the session did not take yet goes out with the next operation.
    return length;
}

void SslSocket::close()
{
    d->closed = true;
    if (!d->session) {
        d->inner->close();
        return;
    }
    // Replaces whatever operation was waiting. During an unfinished handshake SSL_shutdown()
    // reports an error, and the inner transport is then closed through fail() instead of through
    // process().
    d->operation = Shutdown;
    QPointer<SslSocket> self(this);
    if (process() < 0 && self)
        fail();
}

QString SslSocket::protocol() const
{
    return d->session ? QString::fromLatin1(SSL_get_version(d->session)) : QString();
}

QString SslSocket::cipher() const
{
    return d->session ? QString::fromLatin1(SSL_get_cipher_name(d->session)) : QString();
}

bool SslSocket::serverVerified() const
{
    if (!d->session || d->failed || d->closed || SSL_is_init_finished(d->session) != 1)
        return false;
    // SSL_get_verify_result() also says X509_V_OK when the peer sent no certificate at all, hence
    // the separate test that there is one.
    return SSL_get0_peer_certificate(d->session) != nullptr && SSL_get_verify_result(d->session) == X509_V_OK;
}

// Runs the current operation once. A positive result means it finished, 0 that it waits or had
// nothing to do, -1 that the session is unusable and the caller has to call fail(). The -1 paths
// emit no signal; after a positive result a receiver may have deleted this object, so callers that
// go on check a QPointer first.
int SslSocket::process()
{
    if (!d->session || d->failed)
        return -1;
    const Operation operation = d->operation;
    int result = 0;
    // SSL_get_error() also looks at the thread's error queue; a stale entry there would make a
    // plain "want read" look fatal.
    ERR_clear_error();
    switch (operation) {
    case None:
        return 0;
    case Connect:
        result = SSL_do_handshake(d->session);
        break;
    case Read:
        result = d->heldCount > 0 ? d->heldCount : SSL_read(d->session, &d->heldByte, 1);
        break;
    case Write:
        if (d->pending.isEmpty()) {
            d->operation = None;
            return 0;
        }
        result = SSL_write(d->session, d->pending.constData(), d->pending.size());
        break;
    case Shutdown:
        result = SSL_shutdown(d->session);
        // 0: our close alert is out; the peer's is not waited for.
        if (result == 0)
            result = 1;
        break;
    }
    QPointer<SslSocket> self(this);
    if (result > 0) {
        // Cleared before the signals below, so a slot may start an operation of its own: write()
        // from connected() would return -1 if Connect were still set.
        d->operation = None;
        switch (operation) {
        case Connect:
            qCDebug(chatLog, "SslSocket: %s %s with %s", SSL_get_version(d->session),
                    SSL_get_cipher_name(d->session), qPrintable(d->host));
            // The client's last handshake bytes leave before anything the user writes.
            flush();
            emit connected();
            if (!self)
                return result;
            break;
        case Shutdown:
            // The close alert goes out before the connection closes.
            flush();
            d->inner->close();
            return result;
        case Read:
            d->heldCount = result;
            emit readyRead();
            if (!self)
                return result;
            break;
        case Write:
            d->pending.remove(0, result);
            break;
        case None:
            break;
        }
    } else {
        const int error = SSL_get_error(d->session, result);
        // Not a failure: the operation stays set and the same call is made again when the
        // transport signals. The peer's orderly close is not among these cases, so it takes the
        // fatal branch too.
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE || error == SSL_ERROR_WANT_CONNECT) {
            result = 0;
        } else {
            logError(result);
            d->failed = true;
            return -1;
        }
    }
    // Reading can produce output as well, and a waiting handshake needs its messages sent before
    // an answer can come.
    flush();
    return result;
}

void SslSocket::flush()
{
    char buffer[CHUNK];
    // 10000 waiting bytes leave as 4096, 4096 and 1808.
    while (BIO_ctrl_pending(d->outgoing) > 0) {
        const int n = BIO_read(d->outgoing, buffer, CHUNK);
        if (n <= 0)
            break;
        d->inner->write(buffer, n);
    }
}

void SslSocket::logError(int result)
{
    qCDebug(chatLog, "SslSocket error: %d", result);
    // Looked at first because a refused certificate says more than the general handshake error
    // that OpenSSL queues for it.
    const long verified = SSL_get_verify_result(d->session);
    if (verified != X509_V_OK) {
        qCDebug(chatLog, "SslSocket: certificate of %s refused: %s", qPrintable(d->host),
                X509_verify_cert_error_string(verified));
        ERR_clear_error();
        return;
    }
    // Takes the oldest queued entry. When the queue is empty, SSL_get_error() tells a close alert
    // from a connection that simply ended.
    const unsigned long code = ERR_get_error();
    if (code != 0)
        qCDebug(chatLog, "SslSocket: %s", ERR_reason_error_string(code) ? ERR_reason_error_string(code)
                                                                         : ERR_error_string(code, nullptr));
    else if (SSL_get_error(d->session, result) == SSL_ERROR_ZERO_RETURN)
        qCDebug(chatLog, "SslSocket: the peer closed the session");
    else
        qCDebug(chatLog, "SslSocket: the connection ended");
    ERR_clear_error();
}

void SslSocket::slotReadyRead()
{
    char buffer[CHUNK];
    for (;;) {
        // The transport is emptied before the session runs, so a TLS record that arrived in
        // several pieces is offered as far as it is there.
        const int n = d->inner->read(buffer, CHUNK);
        if (n < 1)
            break;
        BIO_write(d->incoming, buffer, n);
    }
    probe();
}

// Repeats process() until the session needs more input, so data that came along with the last
// handshake bytes is read in the same call. If a receiver takes 10 bytes per readyRead(), a
// 30-byte record is announced three times; the next pass returns 0 and ends the loop.
void SslSocket::probe()
{
    QPointer<SslSocket> self(this);
    int result = 0;
    for (;;) {
        if (d->operation == None)
            d->operation = Read;
        // Remembered beforehand, because process() resets the operation when it finishes.
        const bool reading = d->operation == Read;
        result = process();
        if (!self)
            return;
        if (result <= 0)
            break;
        if (reading && d->heldCount > 0) {
            // Not read in its readyRead(): announced again from the event
            // loop, so a receiver that stops reading cannot hold this call.
            reannounceLater();
            break;
        }
    }
    // A read that found nothing is dropped rather than left waiting, otherwise write() would only
    // queue its bytes. An unfinished Connect or Write stays set.
    if (d->operation == Read)
        d->operation = None;
    if (result < 0)
        fail();
}

void SslSocket::reannounceLater()
{
    if (d->reannouncePosted)
        return;
    // At most one call is queued at a time. Qt discards it if this object is destroyed first.
    d->reannouncePosted = true;
    QMetaObject::invokeMethod(this, &SslSocket::reannounce, Qt::QueuedConnection);
}

void SslSocket::reannounce()
{
    // Cleared first, so that a byte still unread after the signal can be announced once more.
    d->reannouncePosted = false;
    // A byte held after the peer's close is still the receiver's to read.
    if (d->failed || d->closed)
        return;
    if (d->heldCount > 0) {
        QPointer<SslSocket> self(this);
        emit readyRead();
        if (!self)
            return;
        if (d->heldCount > 0) {
            reannounceLater();
            return;
        }
    }
    probe();
}

void SslSocket::fail()
{
    // Set before the transport closes, so a slot called during close() already gets -1 from read()
    // and write().
    d->failed = true;
    d->inner->close();
    // An inner transport that was never connected says nothing of its own.
    reportDisconnected();
}

void SslSocket::slotInnerDisconnected()
{
    reportDisconnected();
}

void SslSocket::reportDisconnected()
{
    if (d->disconnectedReported)
        return;
    // Set before the signal: a second report made from inside a receiver's slot returns at once.
    d->disconnectedReported = true;
    emit disconnected();
}

void SslSocket::slotReadyWrite()
{
    // When idle, the signal is passed on to the user; otherwise the waiting operation gets another
    // try.
    if (d->operation == None) {
        emit readyWrite();
        return;
    }
    QPointer<SslSocket> self(this);
    if (process() < 0 && self)
        fail();
}
