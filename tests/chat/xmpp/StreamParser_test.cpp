/*
 * Feeds a streaming XMPP parser byte strings and checks what comes out on the other side. The
 * parser reports to a Recorder, which keeps the header, the finished elements and the count of
 * stream ends as plain data that the tests read after feeding. FeedCut slices one input into
 * several feed calls, so the same bytes can arrive in different pieces, and Describe flattens a
 * DOM tree into one string, so a whole stanza is compared at once. The recorder is declared before
 * the parser in each test because the parser holds a pointer to it and has to be destroyed first.
 */
#include "StreamParser.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace StreamParser_test {

namespace {

// The stream element is left open, so whatever a test appends becomes its child, as on a live
// connection. Only a test that counts stream ends appends the closing tag.
const char HEADER[] = "<?xml version='1.0'?><stream:stream xmlns:stream='http://etherx.jabber.org/streams' "
                      "xmlns='jabber:client' id='s1' version='1.0'>";

// Keeps what the parser hands on, as text.
struct Recorder final : StreamParser::Receiver
{
    // QDomDocument is explicitly shared, so pushing one here keeps a handle on the parser's own
    // tree and not a copy. A parser that reused that tree for the next element would change the
    // entries already stored.
    std::vector<QDomDocument> elements;
    std::vector<std::string> headers;
    int ends = 0;
    // Handed back to the parser as the answer to the header; false asks it to stop.
    bool acceptHeader = true;
    bool handleStreamHeader(const QDomDocument& document) override
    {
        // Joins prefix, local name, namespace and the stream prefix's declaration with bars. For
        // HEADER the third field is jabber:client, the element's own default namespace, and not
        // the address its prefix is bound to; that address shows up only in the fourth field.
        const QDomElement e = document.documentElement();
        const QString text = e.prefix() + QLatin1Char('|') + e.localName() + QLatin1Char('|') + e.namespaceURI() +
                             QLatin1Char('|') + e.attribute(QStringLiteral("xmlns:stream"));
        headers.push_back(text.toStdString());
        return acceptHeader;
    }
    bool processElement(const QDomDocument& document) override
    {
        elements.push_back(document);
        return true;
    }
    bool handleStreamEnd() override
    {
        ++ends;
        return true;
    }
};

// Feeds the bytes cut at the given positions; false when the parse stopped.
bool FeedCut(StreamParser& parser, const std::string& bytes, const std::vector<std::size_t>& cuts)
{
    // Cuts are offsets from the start of the input and must ascend without passing its end: the
    // subtraction below is unsigned, so a smaller cut after a larger one would wrap round and take
    // everything up to the end.
    std::size_t from = 0;
    std::vector<std::size_t> all = cuts;
    // The end of the input is the last cut, so the tail is fed too, and an empty list means one
    // single feed. For example, 30 bytes cut at {10} go in as bytes 0 to 9, then 10 to 29.
    all.push_back(bytes.size());
    for (const std::size_t to : all) {
        if (!parser.feed(QByteArray::fromStdString(bytes.substr(from, to - from))))
            return false;
        from = to;
    }
    return true;
}

// An element as text: its qualified name, {its namespace}, [attributes in name order],
// then its children; a text node in quotes.
std::string Describe(const QDomNode& node)
{
    // Quotes keep neighbouring text nodes apart: two nodes a and b give "a""b", while one merged
    // node gives "ab".
    if (node.isText())
        return '"' + node.nodeValue().toStdString() + '"';
    const QDomElement element = node.toElement();
    std::string out = element.nodeName().toStdString();
    // Null and empty are different answers here. An element without its own xmlns prints no
    // braces, while one with xmlns='' has an empty but non-null namespace and prints as a{}.
    if (!element.namespaceURI().isNull())
        out += '{' + element.namespaceURI().toStdString() + '}';
    const QDomNamedNodeMap attributes = element.attributes();
    std::vector<std::string> names;
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        names.push_back(attribute.name().toStdString() + '=' + attribute.value().toStdString());
    }
    // QDom keeps attributes in no fixed order, so without sorting the same element could give
    // different strings from run to run.
    std::sort(names.begin(), names.end());
    out += '[';
    for (std::size_t i = 0; i < names.size(); ++i)
        out += (i ? "," : "") + names[i];
    out += "](";
    // Recurses in document order, so nesting shows as nested brackets: an iq holding one empty
    // item reads iq[](item[]()).
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        out += Describe(child);
    return out + ')';
}

} // namespace

// Names stay qualified, a namespace is an element's own declaration only,
// and the header is handed on with its declarations as attributes.
TEST(StreamParser, KeepsQualifiedNamesAndOwnNamespacesOnly)
{
    Recorder recorder;
    StreamParser parser(&recorder);
    const std::string input = std::string(HEADER) +
                              "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/>"
                              "</starttls></stream:features>";
    ASSERT_TRUE(parser.feed(QByteArray::fromStdString(input)));
    ASSERT_EQ(recorder.headers.size(), 1u);
    EXPECT_EQ(recorder.headers[0], "stream|stream|jabber:client|http://etherx.jabber.org/streams");
    ASSERT_EQ(recorder.elements.size(), 1u);
    const QDomElement features = recorder.elements[0].documentElement();
    EXPECT_EQ(features.tagName().toStdString(), "stream:features");
    // The stream prefix is declared on the header, not on this element, so no namespace is filled
    // in although the prefix stays in the tag name.
    EXPECT_TRUE(features.namespaceURI().isEmpty());
    const QDomElement starttls = features.firstChildElement();
    EXPECT_EQ(starttls.namespaceURI().toStdString(), "urn:ietf:params:xml:ns:xmpp-tls");
    EXPECT_EQ(starttls.localName().toStdString(), "starttls");
    // The declaration has become the element's namespace and must not appear a second time as an
    // attribute.
    EXPECT_FALSE(starttls.hasAttribute(QStringLiteral("xmlns")));
    // The child does not inherit the namespace of starttls; code that looks for it by namespace
    // would miss it.
    EXPECT_TRUE(starttls.firstChildElement().namespaceURI().isEmpty());
    EXPECT_EQ(starttls.firstChildElement().tagName().toStdString(), "required");
}

// Every way of cutting the input gives the same stanzas: inside a tag,
// inside a multi-byte character, one byte at a time. Spaces between
// stanzas give nothing; a kept document survives the next element.
TEST(StreamParser, AnyCutGivesTheSameStanzas)
{
    const std::string body = "<message to='a@example.test'><body>\xe4\xbd\xa0\xe5\xa5\xbd &amp; &lt;ok&gt;</body>"
                             "</message>   \n <presence/> ";
    const std::string input = std::string(HEADER) + body + "</stream:stream>";
    // The first \xbd is the middle byte of the first three-byte character, so cutting here leaves
    // \xe4 at the end of one piece and \xbd\xa0 at the start of the next.
    const std::size_t inChar = std::string(HEADER).size() + body.find("\xbd");
    // Ten bytes end inside the XML declaration, and three past the header end after "<me". The
    // pair around inChar cuts just before the character and again before its last byte, so its
    // first two bytes arrive as a piece of their own.
    const std::vector<std::vector<std::size_t>> cutSets = {
        {}, {10}, {inChar}, {inChar - 1, inChar + 1}, {std::string(HEADER).size() + 3}};
    std::vector<std::vector<std::size_t>> all = cutSets;
    std::vector<std::size_t> everyByte;
    // Starts at 1 and stops short of the size, which FeedCut adds itself, so no piece is empty.
    for (std::size_t i = 1; i < input.size(); ++i)
        everyByte.push_back(i);
    all.push_back(everyByte);
    for (const auto& cuts : all) {
        SCOPED_TRACE(cuts.size());
        Recorder recorder;
        StreamParser parser(&recorder);
        ASSERT_TRUE(FeedCut(parser, input, cuts));
        ASSERT_EQ(recorder.elements.size(), 2u);
        const QDomElement message = recorder.elements[0].documentElement();
        // Read only after presence has arrived as well, so it also shows that the later element
        // left this document alone.
        EXPECT_EQ(message.firstChildElement(QStringLiteral("body")).text().toStdString(),
                  "\xe4\xbd\xa0\xe5\xa5\xbd & <ok>");
        EXPECT_EQ(message.childNodes().count(), 1);
        EXPECT_EQ(recorder.elements[1].documentElement().tagName().toStdString(), "presence");
        // The closing tag is reported once, also when its bytes come one by one.
        EXPECT_EQ(recorder.ends, 1);
    }
}

// Every name, namespace and text arrives whole and in its own node, however
// the input is cut: names kept once and shared must never hand one node
// another's name (names below of one length with the same first, middle and
// last characters), and texts are not shared at all.
TEST(StreamParser, NamesNamespacesAndTextsArriveWhole)
{
    const std::string longName(200, 'n');
    struct Case
    {
        const char* what;
        // The shape is what Describe must return for this stanza, written by hand.
        std::string stanza;
        std::string shape;
    } cases[] = {
        {"names alike", "<iq><item a='1'/><iaem a='2'/><item aa='3'/><iaem ab='4'/></iq>",
         "iq[](item[a=1]()iaem[a=2]()item[aa=3]()iaem[ab=4]())"},
        {"an own namespace, a prefix, xml:lang",
         "<message xml:lang='zh' xmlns:x='urn:x'><x:body xmlns='urn:y' x:k='v'/><body/></message>",
         "message[xml:lang=zh,xmlns:x=urn:x](x:body{urn:y}[x:k=v]()body[]())"},
        {"an empty namespace", "<a xmlns=''><b/></a>", "a{}[](b[]())"},
        {"a long name", "<" + longName + " " + longName + "='x'/>", longName + "[" + longName + "=x]()"},
        {"CDATA, entities and character references",
         "<m><b>x &amp; y<![CDATA[<not>&amp;]]>&#x4e2d;&#20013;</b></m>",
         "m[](b[](\"x & y\"\"<not>&amp;\"\"\xe4\xb8\xad\xe4\xb8\xad\"))"},
        {"spaces inside kept, Chinese text", "<m> <b>\xe4\xbd\xa0</b> </m>", "m[](\" \"b[](\"\xe4\xbd\xa0\")\" \")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The stanza goes in twice, so the second copy meets names the parser has already seen and
        // must still come out identical to the first.
        const std::string input = std::string(HEADER) + c.stanza + c.stanza;
        // A step as long as the input makes no cuts. A step of 1 cuts between all bytes, and a
        // step of 3 cuts at 3, 6, 9 and so on, which splits names at varying places.
        for (std::size_t step : {input.size(), std::size_t(1), std::size_t(3)}) {
            SCOPED_TRACE(step);
            Recorder recorder;
            StreamParser parser(&recorder);
            std::vector<std::size_t> cuts;
            for (std::size_t at = step; at < input.size(); at += step)
                cuts.push_back(at);
            ASSERT_TRUE(FeedCut(parser, input, cuts));
            ASSERT_EQ(recorder.elements.size(), 2u);
            for (const QDomDocument& document : recorder.elements)
                EXPECT_EQ(Describe(document.documentElement()), c.shape);
        }
    }
}

// What the parser refuses, and why.
TEST(StreamParser, RefusesDtdsEntitiesInstructionsAndOversizedElements)
{
    struct Case
    {
        const char* what;
        // The DOCTYPE case brings its own start because a DOCTYPE has to precede the root element,
        // which HEADER has already opened. The oversized and deeply nested inputs are never
        // closed, so the refusal has to come while the element is still incomplete.
        std::string input;
        // Empty where the XML itself is broken: the parse stops, but no reason is named.
        const char* reason;
    } cases[] = {
        {"a DOCTYPE", "<?xml version='1.0'?><!DOCTYPE stream [<!ENTITY e 'x'>]><stream:stream/>", "restricted-xml"},
        {"an instruction", std::string(HEADER) + "<?evil data?>", "restricted-xml"},
        {"an undeclared entity", std::string(HEADER) + "<message>&e;</message>", ""},
        {"bad XML", std::string(HEADER) + "<message></presence>", ""},
        {"an element over the limit", std::string(HEADER) + "<message><body>" + std::string(3000, 'x'),
         "policy-violation"},
        {"text over the limit between elements", std::string(HEADER) + std::string(3000, ' '), "policy-violation"},
        {"nesting deeper than the limit", std::string(HEADER) + [] {
             std::string deep;
             // Opens MAX_DEPTH + 2 elements below the stream element and closes none.
             for (int i = 0; i <= StreamParser::MAX_DEPTH + 1; ++i)
                 deep += "<a>";
             return deep;
         }(),
         "policy-violation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder recorder;
        // The second argument lowers the size limit to 2048, so 3000 characters are enough to pass
        // it.
        StreamParser parser(&recorder, 2048);
        bool ok = true;
        // A piece of 700 bytes is far below 2048, so the limit is reached only if the parser adds
        // up sizes across calls. The loop ends at the first refusal.
        for (std::size_t i = 0; ok && i < c.input.size(); i += 700)
            ok = parser.feed(QByteArray::fromStdString(c.input.substr(i, 700)));
        EXPECT_FALSE(ok);
        EXPECT_EQ(parser.stopReason().toStdString(), c.reason);
        EXPECT_TRUE(recorder.elements.empty());
        // A stopped parser stays stopped: even a well-formed element is refused afterwards.
        EXPECT_FALSE(parser.feed(QByteArrayLiteral("<presence/>")));
    }
}

// A receiver that refuses the header stops the parse at once.
TEST(StreamParser, AReceiverStopsTheParse)
{
    Recorder recorder;
    recorder.acceptHeader = false;
    StreamParser parser(&recorder);
    // Header and presence arrive in one call, so the refusal must also hold back bytes the parser
    // already has.
    EXPECT_FALSE(parser.feed(QByteArray(HEADER) + "<presence/>"));
    EXPECT_TRUE(recorder.elements.empty());
    // A stop asked for by the receiver leaves the reason empty, unlike the parser's own
    // restricted-xml and policy-violation stops.
    EXPECT_TRUE(parser.stopReason().isEmpty());
}

} // namespace StreamParser_test
