// The chat client's input costs beside a reference in the same run:
// - a 10 MB capture of a session (chat messages with Chinese bodies and a
//   1,000-item roster result, repeated) fed in 4 KiB chunks through an
//   authenticated XmppStream (its parser, XmlStanza) to stanzaReceived,
//   against QXmlStreamReader only tokenising the same bytes in the same
//   chunks; the debug copy of each element is off, as in a normal run
//   (QT_LOGGING_RULES="drovane.chat.debug=true" times it too);
// - the stream's parser alone (the DOM documents) against the same reference;
// - the same documents built from names and texts read beforehand, with no
//   reading at all: what any reader handing them over pays at least, so its
//   ratio bounds the two above. Read it alone (--benchmark_filter=
//   'Stanza|Tokens'): in the heap the benches before it leave behind, the
//   DOM's many small allocations were up to twice as slow;
// - its own SHA-1 (the legacy login digest) against OpenSSL's EVP SHA-1 on
//   64 B (one login) and 1 MiB.
// The speed lines read reference time over measured: above 1 ours is faster.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include <openssl/evp.h>

#include <QCoreApplication>
#include <QHash>
#include <QPair>
#include <QVector>
#include <QXmlStreamReader>

#include "ChatDigests.h"
#include "Jid.h"
#include "RatioReporter.h"
#include "ScriptedTransport.h"
#include "StreamParser.h"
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

// The parser alone (the stanzas' DOM documents, made and let go), without
// the stream's debug copy and hand-over: where the stream's time goes.
class CountingReceiver final : public StreamParser::Receiver
{
public:
    long long elements = 0;
    bool handleStreamHeader(const QDomDocument&) override { return true; }
    bool processElement(const QDomDocument& document) override
    {
        elements += !document.isNull();
        return true;
    }
    bool handleStreamEnd() override { return true; }
};

void BM_StreamParserDocuments(benchmark::State& state)
{
    int perCapture = 0;
    const QByteArray& capture = Capture(&perCapture);
    const QByteArray prefix = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
    for (auto _ : state) {
        CountingReceiver receiver;
        StreamParser parser(&receiver);
        parser.feed(prefix);
        for (int at = 0; at < capture.size(); at += CHUNK)
            parser.feed(capture.mid(at, CHUNK));
        if (receiver.elements != perCapture) {
            state.SkipWithError("elements lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * capture.size());
}

// One read node of the capture, in document order below the stream's root.
struct ReadNode
{
    enum Kind { Open, Close, Text } kind;
    QString name;  // Open: the qualified name
    QString ns;    // Open: its own "xmlns", null when it declares none
    QVector<QPair<QString, QString>> attributes;
    QString text;  // Text
};

// The capture read once; equal names share one string, as a reader that
// kept them would hand them over.
const std::vector<ReadNode>& ReadCapture()
{
    static const std::vector<ReadNode> nodes = [] {
        std::vector<ReadNode> out;
        QHash<QString, QString> names;
        const auto shared = [&names](const QStringRef& text) {
            const QString key = text.toString();
            auto at = names.find(key);
            if (at == names.end())
                at = names.insert(key, key);
            return *at;
        };
        QXmlStreamReader reader;
        reader.setNamespaceProcessing(false);
        reader.addData("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>");
        reader.addData(Capture(nullptr));
        int depth = 0;
        while (!reader.atEnd()) {
            switch (reader.readNext()) {
            case QXmlStreamReader::StartElement:
                if (depth++ > 0) {
                    ReadNode node{ReadNode::Open, shared(reader.qualifiedName()), QString(), {}, QString()};
                    for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                        if (attribute.qualifiedName() == QLatin1String("xmlns"))
                            node.ns = shared(attribute.value());
                        else
                            node.attributes.append({shared(attribute.qualifiedName()), attribute.value().toString()});
                    }
                    out.push_back(node);
                }
                break;
            case QXmlStreamReader::EndElement:
                if (--depth > 0)
                    out.push_back(ReadNode{ReadNode::Close, QString(), QString(), {}, QString()});
                break;
            case QXmlStreamReader::Characters:
                if (depth > 1)  // inside a stanza; the parser drops what lies between them
                    out.push_back(ReadNode{ReadNode::Text, QString(), QString(), {}, reader.text().toString()});
                break;
            default:
                break;
            }
        }
        return out;
    }();
    return nodes;
}

// A value as a reader hands it over: a string of its own.
QString Copied(const QString& text)
{
    return QString(text.unicode(), text.size());
}

void BM_StanzaDocumentsOnly(benchmark::State& state)
{
    int perCapture = 0;
    const QByteArray& capture = Capture(&perCapture);
    const std::vector<ReadNode>& nodes = ReadCapture();
    for (auto _ : state) {
        long long documents = 0;
        QDomDocument document;
        QDomElement current;
        for (const ReadNode& node : nodes) {
            if (node.kind == ReadNode::Open) {
                QDomElement element =
                    node.ns.isNull() ? document.createElement(node.name) : document.createElementNS(node.ns, node.name);
                for (const auto& attribute : node.attributes)
                    element.setAttribute(attribute.first, Copied(attribute.second));
                if (current.isNull())
                    document.appendChild(element);
                else
                    current.appendChild(element);
                current = element;
            } else if (node.kind == ReadNode::Text) {
                current.appendChild(document.createTextNode(Copied(node.text)));
            } else {
                const QDomNode parent = current.parentNode();
                current = parent.isElement() ? parent.toElement() : QDomElement();
                if (current.isNull()) {
                    documents += !document.isNull();
                    document = QDomDocument();
                }
            }
        }
        if (documents != perCapture) {
            state.SkipWithError("documents lost");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * capture.size());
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
BENCHMARK(BM_StreamParserDocuments)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_StanzaDocumentsOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QXmlStreamReaderTokens)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ChatSha1)->Arg(64)->Arg(1 << 20);
BENCHMARK(BM_EvpSha1)->Arg(64)->Arg(1 << 20);

const RatioReporter::Pairs PAIRS = {
    {"BM_XmppStreamInput", "BM_QXmlStreamReaderTokens"},
    {"BM_StreamParserDocuments", "BM_QXmlStreamReaderTokens"},
    {"BM_StanzaDocumentsOnly", "BM_QXmlStreamReaderTokens"},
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
