// The chat client's input costs beside a reference in the same run:
// - a 10 MB capture of a session (chat messages with Chinese bodies and a
//   1,000-item roster result, repeated) fed in 4 KiB chunks through an
//   authenticated XmppStream (its parser, the debug copy of each element to a
//   handler that drops it, XmlStanza) to stanzaReceived, against
//   QXmlStreamReader only tokenising the same bytes in the same chunks;
// - its own SHA-1 (the legacy login digest) against OpenSSL's EVP SHA-1 on
//   64 B (one login) and 1 MiB.
// The speed lines read reference time over measured: above 1 ours is faster.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QXmlStreamReader>

#include "ChatDigests.h"
#include "Jid.h"
#include "RatioReporter.h"
#include "ScriptedTransport.h"
#include "XmlStanza.h"
#include "XmppStream.h"
#include "XmppStreamHandler.h"

namespace {

std::vector<unsigned char> Input(std::size_t size)
{
    std::vector<unsigned char> data(size);
    uint32_t x = 2463534242u;
    for (unsigned char& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<unsigned char>(x);
    }
    return data;
}

void BM_ChatSha1(benchmark::State& state)
{
    const std::vector<unsigned char> data = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[SHA1_DIGEST_BYTES];
    for (auto _ : state) {
        Sha1Context context;
        sha1Init(context);
        sha1Update(context, data.data(), data.size());
        sha1Final(context, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_EvpSha1(benchmark::State& state)
{
    const std::vector<unsigned char> data = Input(static_cast<std::size_t>(state.range(0)));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    EVP_MD* sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    for (auto _ : state) {
        EVP_DigestInit_ex(context, sha1, nullptr);
        EVP_DigestUpdate(context, data.data(), data.size());
        EVP_DigestFinal_ex(context, digest, &length);
        benchmark::DoNotOptimize(digest);
    }
    EVP_MD_free(sha1);
    EVP_MD_CTX_free(context);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

constexpr int CHUNK = 4096;
constexpr int CAPTURE_BYTES = 10 * 1000 * 1000;

// One capture of a session after the login, built once.
const QByteArray& Capture(int* stanzas)
{
    static int count = 0;
    static const QByteArray capture = [] {
        QByteArray roster = "<iq type='result' id='roster_1' to='alice@example.test/bench'>"
                            "<query xmlns='jabber:iq:roster'>";
        for (int i = 0; i < 1000; ++i)
            roster += "<item jid='contact" + QByteArray::number(i) + "@example.test' name='\xe8\x81\x94\xe7\xb3\xbb\xe4\xba\xba" +
                      QByteArray::number(i) + "' subscription='both'><group>\xe5\xa5\xbd\xe5\x8f\x8b</group></item>";
        roster += "</query></iq>";
        QByteArray all;
        int n = 0;
        for (int round = 0; all.size() < CAPTURE_BYTES; ++round) {
            if (round % 50 == 0) {
                all += roster;
                ++n;
            }
            all += "<message from='contact" + QByteArray::number(round % 1000) +
                   "@example.test/pc' to='alice@example.test/bench' type='chat' id='m" + QByteArray::number(round) +
                   "'><body>\xe4\xbb\x8a\xe5\xa4\xa9\xe6\xb2\xaa\xe6\x8c\x87\xe6\xb6\xa8\xe4\xba\x86 0.8%\xef\xbc\x8c"
                   "\xe6\x88\x90\xe4\xba\xa4\xe9\x87\x8f\xe6\x94\xbe\xe5\xa4\xa7 &amp; \xe5\x8c\x97\xe5\x90\x91\xe8\xb5\x84"
                   "\xe9\x87\x91\xe5\x87\x80\xe6\xb5\x81\xe5\x85\xa5</body></message> ";
            ++n;
        }
        count = n;
        return all;
    }();
    if (stanzas)
        *stanzas = count;
    return capture;
}

class CountingHandler final : public XmppStreamHandler
{
public:
    long long stanzas = 0;
    bool authenticated = false;
    int useTls(bool, bool) override { return 0; }
    int authMethod(const QStringList&) override { return 0; }
    void streamAuthenticated() override { authenticated = true; }
    void streamClosed(const QString&) override {}
    void stanzaReceived(const XmlStanza& stanza) override { stanzas += stanza.kind() != StanzaOther; }
};

const char SERVER_LOGIN[] =
    "<?xml version='1.0'?><stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' "
    "id='b1' version='1.0'><stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
    "<mechanism>PLAIN</mechanism></mechanisms></stream:features><success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
const char SERVER_BIND[] =
    "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='b2' version='1.0'>"
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>"
    "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
    "<jid>alice@example.test/bench</jid></bind></iq>";

void DropMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

void BM_XmppStreamInput(benchmark::State& state)
{
    int perCapture = 0;
    const QByteArray& capture = Capture(&perCapture);
    const QtMessageHandler previous = qInstallMessageHandler(&DropMessages);
    long long stanzas = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CountingHandler handler;
        auto* transport = new ScriptedTransport;
        XmppStream stream(&handler);
        stream.setAllowUnencrypted(true);
        stream.connectToServer(Jid(QStringLiteral("alice@example.test/bench")), QStringLiteral("pw"), transport, false,
                               QStringLiteral("server.test"), 5222);
        transport->deliver(QByteArray(SERVER_LOGIN));
        transport->deliver(QByteArray(SERVER_BIND));
        if (!handler.authenticated) {
            state.SkipWithError("the scripted login did not complete");
            break;
        }
        state.ResumeTiming();
        for (int at = 0; at < capture.size(); at += CHUNK)
            transport->deliver(capture.mid(at, CHUNK));
        state.PauseTiming();
        if (handler.stanzas != perCapture) {
            state.SkipWithError("stanzas lost");
            break;
        }
        stanzas += handler.stanzas;
        state.ResumeTiming();
    }
    qInstallMessageHandler(previous);
    state.SetBytesProcessed(state.iterations() * capture.size());
    state.counters["stanzas_per_s"] = benchmark::Counter(double(stanzas), benchmark::Counter::kIsRate);
}

void BM_QXmlStreamReaderTokens(benchmark::State& state)
{
    const QByteArray& capture = Capture(nullptr);
    const QByteArray prefix = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
    long long tokens = 0;
    for (auto _ : state) {
        QXmlStreamReader reader;
        reader.setNamespaceProcessing(false);
        reader.addData(prefix);
        for (int at = 0; at < capture.size(); at += CHUNK) {
            reader.addData(capture.mid(at, CHUNK));
            while (reader.readNext() != QXmlStreamReader::Invalid)
                ++tokens;
        }
    }
    benchmark::DoNotOptimize(tokens);
    state.SetBytesProcessed(state.iterations() * capture.size());
}

BENCHMARK(BM_XmppStreamInput)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QXmlStreamReaderTokens)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChatSha1)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_EvpSha1)->Arg(64)->Arg(1 << 20);

const RatioReporter::Pairs PAIRS = {
    {"BM_XmppStreamInput", "BM_QXmlStreamReaderTokens"},
    {"BM_ChatSha1/64", "BM_EvpSha1/64"},
    {"BM_ChatSha1/1048576", "BM_EvpSha1/1048576"},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(PAIRS, RatioReporter::Show::Speeds);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
