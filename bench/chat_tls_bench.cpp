// The chat's TLS transport beside bare OpenSSL in the same run: 64 MiB from a
// TLS server through PureSocket and SslSocket over a loopback connection
// (the event loop, the memory buffers, the held byte), against an
// SSL_write/SSL_read loop over a socket pair with the same cipher suite.
// Speeds in MB/s, their ratio at the end, and the readyRead() emissions per
// MiB of the chat transport.

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include "ChatPeers.h"
#include "GlobalConfigHolder.h"
#include "PureSocket.h"
#include "RatioReporter.h"
#include "SslSocket.h"
#include "TlsTestServer.h"

namespace {

// Each benchmark round sets up a fresh server and client, lets the server push the whole amount
// through Serve, and counts bytes on the client until it has them all. Both sides use the same
// certificate, suite, sender and read size, so the ratio reflects the receiving path. Only the
// transfer is timed: each round hands its own measured seconds to the library, and setup stays
// outside. A round that ends with fewer bytes is reported as an error instead of a speed.
constexpr long long TOTAL = 64ll << 20;
// 16384 bytes is the largest plaintext a TLS record may carry, so each write fills one record, and
// four reads of READ_CHUNK empty it.
constexpr int WRITE_CHUNK = 16384;
constexpr int READ_CHUNK = 4096;
const char SUITE[] = "TLS_AES_128_GCM_SHA256";

// Sends TOTAL in 4096 writes of WRITE_CHUNK. TOTAL has to stay a multiple of WRITE_CHUNK, because
// the last write is never shortened and the receivers compare their count with TOTAL exactly. A
// failed write ends the sending early, and the receiver then sees a short count.
void Serve(SSL* ssl)
{
    std::vector<char> chunk(WRITE_CHUNK, 'x');
    for (long long sent = 0; sent < TOTAL; sent += WRITE_CHUNK)
        if (SSL_write(ssl, chunk.data(), WRITE_CHUNK) <= 0)
            return;
    SSL_shutdown(ssl);
}

void BM_SslSocket(benchmark::State& state)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    long long readyReads = 0;
    for (auto _ : state) {
        TestSupport::TlsTestServer server(peers.pki("server.crt"), peers.pki("server.key"),
                                          [](SSL* ssl, int) { Serve(ssl); });
        // Set before the client connects, so that the handshake settles on the same suite as the
        // reference.
        SSL_CTX_set_ciphersuites(server.context(), SUITE);
        auto* plain = new PureSocket;
        bool up = false;
        QObject::connect(plain, &PureSocket::connected, [&] { up = true; });
        plain->open(0);
        plain->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        // The slot that sets the flag runs from inside processEvents, so the loop has to turn
        // here. The TLS layer is put on top only once the plain connection is up.
        while (!up)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        SslSocket tls(plain);
        long long received = 0;
        bool done = false;
        QElapsedTimer clock;
        // The clock starts at the TLS socket's connected signal, so the plain connect and the
        // setup before it are not counted.
        QObject::connect(&tls, &SslSocket::connected, [&] { clock.start(); });
        QObject::connect(&tls, &SslSocket::disconnected, [&] { done = true; });
        QObject::connect(&tls, &SslSocket::readyRead, [&] {
            ++readyReads;
            char buffer[READ_CHUNK];
            int n = 0;
            // One signal may stand for many chunks, so the slot reads until nothing is left. The
            // counter therefore counts emissions, not reads.
            while ((n = tls.read(buffer, READ_CHUNK)) > 0)
                received += n;
        });
        tls.open(0);
        tls.connectToHost(QStringLiteral("example.test"), 0);
        // The byte count ends a full transfer without waiting for the disconnect; the flag ends
        // one that the server cut short, which would otherwise wait for bytes that never come.
        while (!done && received < TOTAL)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        if (received != TOTAL) {
            state.SkipWithError("the transfer ended short");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * TOTAL);
    // TOTAL >> 20 is 64, so 6144 emissions over 3 rounds give 6144 / (3 * 64) = 32 per MiB.
    state.counters["readyRead_per_MiB"] =
        benchmark::Counter(double(readyReads) / (double(state.iterations()) * (TOTAL >> 20)));
}

void BM_OpenSslSocketPair(benchmark::State& state)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    SSL_CTX* serverContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(serverContext, peers.pki("server.crt").c_str());
    SSL_CTX_use_PrivateKey_file(serverContext, peers.pki("server.key").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_set_ciphersuites(serverContext, SUITE);
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    for (auto _ : state) {
        int pair[2];
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
        // The handshake needs both ends active at once, and the calls block, so the server end
        // runs on its own thread.
        std::thread server([&] {
            SSL* ssl = SSL_new(serverContext);
            SSL_set_fd(ssl, pair[0]);
            if (SSL_accept(ssl) == 1)
                Serve(ssl);
            SSL_free(ssl);
            ::close(pair[0]);
        });
        SSL* ssl = SSL_new(clientContext);
        SSL_set_fd(ssl, pair[1]);
        SSL_connect(ssl);
        // Taken after the handshake, to match the other benchmark's clock.
        const auto start = std::chrono::steady_clock::now();
        long long received = 0;
        char buffer[READ_CHUNK];
        int n = 0;
        while (received < TOTAL && (n = SSL_read(ssl, buffer, READ_CHUNK)) > 0)
            received += n;
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        SSL_free(ssl);
        ::close(pair[1]);
        // The thread uses pair by reference, so it has to finish before this round's array goes
        // out of scope.
        server.join();
        if (received != TOTAL) {
            state.SkipWithError("the transfer ended short");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * TOTAL);
    SSL_CTX_free(clientContext);
    SSL_CTX_free(serverContext);
}

// Manual time makes the reported figure the transfer alone. Three rounds move 192 MiB per
// benchmark.
BENCHMARK(BM_SslSocket)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenSslSocketPair)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The measured benchmark comes first, its reference second.
const RatioReporter::Pairs PAIRS = {{"BM_SslSocket", "BM_OpenSslSocketPair"}};

} // namespace

int main(int argc, char** argv)
{
    // The event loop that BM_SslSocket turns needs an application object, so it is made before the
    // benchmarks run.
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("drovane.chat.debug=false"));
    // The chat's context trusts the test CA; it reads the setting once.
    g_GlobalConfig.SetTlsCaFile(TestSupport::ChatPeers::Shared().pki("ca.crt"));
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
