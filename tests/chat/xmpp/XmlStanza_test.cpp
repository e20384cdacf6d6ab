/*
 * Checks the stanza wrapper around a QDomDocument: its error numbers, replies, copying and child
 * lookup. Stanzas come from two sides: some are built with the setters, others are read from text
 * by Received, which gives them the DOM shape the stream's parser would. Serialised joins the two,
 * so a built stanza can be written out, read again and compared. Errors are negative numbers tied
 * to the order of ERROR_ROWS, where row i stands for -(i + 1) and 0 means no known error.
 */
#include "XmlStanza.h"

#include <gtest/gtest.h>

#include "XmppDataTestSupport.h"

#include <QDomNodeList>
#include <QTextStream>
#include <QXmlStreamReader>

namespace XmlStanza_test {

namespace {

const QString NS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

// The text as the stream's parser turns it into a document: an element is in
// a namespace only when it carries its own "xmlns"; that attribute is not
// copied, every other one is (by qualified name).
XmlStanza Received(const QString& xml)
{
    QDomDocument document;
    QXmlStreamReader reader(xml);
    // With namespace processing off, the reader leaves "xmlns" among the ordinary attributes,
    // where the code below looks for it, and accepts a prefix nobody declared, as in
    // <stream:features/>.
    reader.setNamespaceProcessing(false);
    QDomNode current;  // null at the top: the document itself is made on first use
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            const QXmlStreamAttributes attributes = reader.attributes();
            const QString xmlns = attributes.value(QStringLiteral("xmlns")).toString();
            const QString name = reader.qualifiedName().toString();
            // An empty xmlns counts as none here and takes the branch without a namespace.
            QDomElement element = xmlns.isEmpty() ? document.createElement(name)
                                                  : document.createElementNS(xmlns, name);
            for (const QXmlStreamAttribute& attribute : attributes)
                if (attribute.qualifiedName() != QLatin1String("xmlns"))
                    element.setAttribute(attribute.qualifiedName().toString(), attribute.value().toString());
            // A null current means no element is open, so this one is the root.
            if (current.isNull())
                document.appendChild(element);
            else
                current.appendChild(element);
            // Also right for <a/>: the reader reports an end for it too, which steps back to the
            // parent.
            current = element;
            break;
        }
        case QXmlStreamReader::EndElement:
            // Back at the document, current is made null again, the same state as before the root
            // was opened.
            current = current.parentNode();
            if (current.isDocument())
                current = QDomNode();
            break;
        case QXmlStreamReader::Characters:
            // Text outside the root has no element to belong to and is dropped. Spaces inside the
            // root are kept as text nodes.
            if (!current.isNull())
                current.appendChild(document.createTextNode(reader.text().toString()));
            break;
        default:
            break;
        }
    }
    // The loop also ends on a parse error, so a typo in a test's XML would otherwise pass on a
    // half-built tree. It is an EXPECT because ASSERT can only be used in functions returning
    // void.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString() << " in " << xml.toStdString();
    return XmlStanza(document);
}

QString Serialised(const XmlStanza& stanza)
{
    // An indent of -1 adds no line breaks or spaces, so the text can be compared exactly and reads
    // back without extra text nodes.
    return stanza.document().toString(-1);
}

// The table as the protocol defines it, written out apart from the code's.
struct ErrorRow
{
    const char* condition;
    const char* type;
    // Not unique: 400 stands in the rows of bad-request, jid-malformed and unexpected-request. A
    // code alone therefore cannot name its row, and reading takes the first match.
    int code;
};

// The order is part of what is tested. bad-request is -1, item-not-found, the seventh row, is -7,
// and unexpected-request is -21; a row inserted in the middle would shift the numbers of all rows
// after it.
const ErrorRow ERROR_ROWS[] = {
    {"bad-request", "modify", 400},
    {"conflict", "cancel", 409},
    {"feature-not-implemented", "cancel", 501},
    {"forbidden", "auth", 403},
    {"gone", "modify", 302},
    {"internal-server-error", "wait", 500},
    {"item-not-found", "cancel", 404},
    {"jid-malformed", "modify", 400},
    {"not-acceptable", "modify", 406},
    {"not-allowed", "cancel", 405},
    {"not-authorized", "auth", 401},
    {"payment-required", "auth", 402},
    {"recipient-unavailable", "wait", 404},
    {"redirect", "modify", 302},
    {"registration-required", "auth", 407},
    {"remote-server-not-found", "cancel", 404},
    {"remote-server-timeout", "wait", 504},
    {"resource-constraint", "wait", 500},
    {"service-unavailable", "cancel", 503},
    {"subscription-required", "auth", 407},
    {"unexpected-request", "wait", 400},
};

} // namespace

TEST(XmlStanzaErrors, EveryRowGoesOutAndComesBack)
{
    // Must stop the test, not just fail it: the loop runs to COUNT and would read past a shorter
    // table.
    ASSERT_EQ(std::size(ERROR_ROWS), static_cast<std::size_t>(StanzaErrors::COUNT));
    for (int i = 0; i < StanzaErrors::COUNT; ++i) {
        const ErrorRow& row = ERROR_ROWS[i];
        // Starts at -1 because 0 is kept for "no error".
        const int number = -(i + 1);
        SCOPED_TRACE(row.condition);
        XmlStanza stanza(StanzaIq);
        stanza.setType(QStringLiteral("error"));
        stanza.setError(number);

        const QDomElement error = stanza.element(QStringLiteral("error"));
        ASSERT_FALSE(error.isNull());
        EXPECT_EQ(error.attribute(QStringLiteral("type")), QLatin1String(row.type));
        EXPECT_EQ(error.attribute(QStringLiteral("code")), QString::number(row.code));
        const QDomElement condition = error.firstChildElement();
        EXPECT_EQ(condition.tagName(), QLatin1String(row.condition));
        EXPECT_EQ(condition.namespaceURI(), NS);
        // The condition is the only child element; setError writes no text element beside it.
        EXPECT_TRUE(condition.nextSiblingElement().isNull());

        // Read from the tree as built, before any round trip, so a failure here points at the
        // number lookup and not at the namespace on the wire.
        EXPECT_EQ(stanza.error(), number);
        EXPECT_EQ(stanza.errorText(), QLatin1String(row.condition));
        // As the peer receives it: the condition declares its namespace on the wire.
        const XmlStanza received = Received(Serialised(stanza));
        EXPECT_EQ(received.error(), number) << Serialised(stanza).toStdString();
        EXPECT_EQ(received.errorText(), QLatin1String(row.condition));
    }
}

TEST(XmlStanzaErrors, ReadFromReceivedStanzas)
{
    struct Case
    {
        const char* name;
        const char* error;  // the "error" element, inside an iq of type "error"
        // 0 when neither a condition nor a code matches a row.
        int number;
    };
    // The cases fix the order of lookup. A child of "error" that declares the stanza namespace
    // itself and names a row comes first, so code 404 with remote-server-timeout gives -17.
    // Otherwise the code decides: policy-violation is in no row, so code 503 gives -19. With
    // neither, the result is 0.
    const Case cases[] = {
        // Only the legacy code: the first row with it.
        {"code 400", "<error code='400'/>", -1},
        {"code 404", "<error code='404'/>", -7},
        {"code 302", "<error code='302'/>", -5},
        {"code 407", "<error code='407'/>", -15},
        {"code 500", "<error code='500'/>", -6},
        {"code 401", "<error code='401'/>", -11},
        {"code no row has", "<error code='418'/>", 0},
        {"code not a number", "<error code='40x'/>", 0},
        {"no code, no condition", "<error type='cancel'/>", 0},
        {"text, then the condition",
         "<error code='400'><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>gone fishing</text>"
         "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>",
         -7},
        {"condition, then text",
         "<error><not-allowed xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
         "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>no</text></error>",
         -10},
        {"the condition wins over the code",
         "<error code='404'><remote-server-timeout xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", -17},
        // The namespace declared on "error" only does not reach the condition.
        {"condition not declaring the namespace itself",
         "<error xmlns='urn:ietf:params:xml:ns:xmpp-stanzas' code='401'><item-not-found/></error>", -11},
        {"condition in another namespace", "<error code='401'><item-not-found xmlns='urn:example:other'/></error>",
         -11},
        {"a text's content is no condition",
         "<error><text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>not-authorized</text></error>", 0},
        {"condition name of no row, code known",
         "<error code='503'><policy-violation xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", -19},
        {"condition names are case-sensitive",
         "<error><Conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The query stands before the error, so the error has to be found among the root's
        // children and not just taken as the first.
        const XmlStanza stanza =
            Received(QStringLiteral("<iq type='error' id='a1'><query xmlns='jabber:iq:roster'/>%1</iq>")
                         .arg(QLatin1String(c.error)));
        EXPECT_EQ(stanza.error(), c.number);
        // Undoes the numbering: -7 becomes index 6, item-not-found. Zero is handled apart because
        // it would give index -1. The text is the condition's name, not the free text a peer sent,
        // so "gone fishing" does not show up.
        EXPECT_EQ(stanza.errorText(), c.number == 0 ? QString() : QLatin1String(ERROR_ROWS[-c.number - 1].condition));
    }
    // "error" must be a child of the root, and the first one counts.
    EXPECT_EQ(Received(QStringLiteral("<iq type='error'><query><error code='404'/></query></iq>")).error(), 0);
    // The first error is conflict, -2; item-not-found behind it is ignored.
    EXPECT_EQ(Received(QStringLiteral("<message type='error'><error code='409'/><error code='404'/></message>")).error(),
              -2);
    // A stanza without a document answers like one without an error.
    EXPECT_EQ(XmlStanza().error(), 0);
    EXPECT_EQ(XmlStanza().errorText(), QString());
}

TEST(XmlStanzaErrors, SetErrorKeepsAnEarlierError)
{
    XmlStanza stanza(StanzaMessage);
    stanza.setError(-2);
    // Adds a second error element and leaves the first in place. Reading takes the first, so the
    // number stays -2. The stanza has no type at all, which shows that error() does not depend on
    // type "error".
    stanza.setError(-11);
    EXPECT_EQ(stanza.document().documentElement().elementsByTagName(QStringLiteral("error")).size(), 2);
    EXPECT_EQ(stanza.error(), -2);
}

TEST(XmlStanzaReplies, ByKindAndType)
{
    struct Case
    {
        const char* stanza;
        // An iq can be answered only when it is a get or a set, so a missing type means no. A
        // message or a presence can be answered unless its type is "error", also when it has no
        // type or no sender.
        bool canReply;
    };
    const Case cases[] = {
        {"<iq type='get' from='alice@example.test/desk' to='example.test' id='r1'><query xmlns='jabber:iq:version'/></iq>",
         true},
        {"<iq type='set' from='alice@example.test/desk' id='r2'><query xmlns='jabber:iq:roster'/></iq>", true},
        {"<iq type='result' from='alice@example.test/desk' id='r3'/>", false},
        {"<iq type='error' from='alice@example.test/desk' id='r4'><error code='404'/></iq>", false},
        {"<iq from='alice@example.test/desk' id='r5'/>", false},
        {"<message type='chat' from='bob@example.test/phone' to='alice@example.test' id='m1'><body>hi</body></message>",
         true},
        {"<message type='error' from='bob@example.test/phone' id='m2'><error code='503'/></message>", false},
        {"<message><body>no sender, no id</body></message>", true},
        {"<presence from='bob@example.test/phone'/>", true},
        {"<presence type='error' from='bob@example.test/phone'/>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        const XmlStanza received = Received(QLatin1String(c.stanza));
        EXPECT_EQ(received.canReply(), c.canReply);
        // Both replies are asked for before canReply is looked at, since a stanza that takes no
        // reply must give a null one and not an empty element.
        const XmlStanza reply = received.createReply(QStringLiteral("result"));
        const XmlStanza errorReply = received.createErrorReply(-3);
        if (!c.canReply) {
            EXPECT_TRUE(reply.isNull());
            EXPECT_TRUE(errorReply.isNull());
            // The checks below read the reply's root, which a null reply does not have.
            continue;
        }
        ASSERT_FALSE(reply.isNull());
        const QDomElement root = reply.document().documentElement();
        EXPECT_EQ(reply.kind(), received.kind());
        EXPECT_EQ(reply.type(), QStringLiteral("result"));
        // Without a sender the attribute is left out, not written empty. Comparing reply.to()
        // alone would miss the difference, because a missing attribute and an empty one compare
        // equal as strings. The same holds for the id below.
        EXPECT_EQ(root.hasAttribute(QStringLiteral("to")), !received.from().isEmpty());
        EXPECT_EQ(reply.to(), received.from());
        EXPECT_EQ(root.hasAttribute(QStringLiteral("id")), !received.id().isEmpty());
        EXPECT_EQ(reply.id(), received.id());
        // The received "to" is not turned round into a "from": the first case has
        // to='example.test', and its reply names no sender.
        EXPECT_FALSE(root.hasAttribute(QStringLiteral("from")));
        // Only the envelope is answered. The query of the first case is not copied, so a caller
        // adds its own payload.
        EXPECT_FALSE(root.hasChildNodes());

        ASSERT_FALSE(errorReply.isNull());
        EXPECT_EQ(errorReply.type(), QStringLiteral("error"));
        EXPECT_EQ(errorReply.to(), received.from());
        EXPECT_EQ(errorReply.id(), received.id());
        EXPECT_EQ(errorReply.error(), -3);
        EXPECT_EQ(errorReply.errorText(), QStringLiteral("feature-not-implemented"));
        // An error reply cannot itself be answered, which keeps two sides from sending errors back
        // and forth.
        EXPECT_FALSE(errorReply.canReply());
        // Replies have documents of their own.
        EXPECT_EQ(received.element(QStringLiteral("error")).isNull(), true);
    }
    EXPECT_FALSE(XmlStanza().canReply());
    EXPECT_TRUE(XmlStanza().createReply(QStringLiteral("result")).isNull());
}

TEST(XmlStanzaDocument, KindsCopiesAndDeepCopies)
{
    EXPECT_EQ(XmlStanza(StanzaPresence).kind(), StanzaPresence);
    EXPECT_EQ(XmlStanza(StanzaMessage).kind(), StanzaMessage);
    EXPECT_EQ(XmlStanza(StanzaIq).kind(), StanzaIq);
    EXPECT_EQ(Serialised(XmlStanza(StanzaIq)), QStringLiteral("<iq/>"));
    // Names are matched by case, so IQ is not an iq.
    EXPECT_EQ(Received(QStringLiteral("<IQ/>")).kind(), StanzaOther);
    EXPECT_EQ(Received(QStringLiteral("<stream:features/>")).kind(), StanzaOther);
    EXPECT_EQ(XmlStanza().kind(), StanzaOther);

    XmlStanza original(StanzaMessage);
    original.setTo(QStringLiteral("bob@example.test"));
    // Copying and assigning share one document, as QDom handles do. A change through any of the
    // three is seen by the others.
    XmlStanza shared(original);
    XmlStanza assigned;
    assigned = original;
    // The cast picks the constructor that takes a node, and that one copies the tree. It has to
    // run before the changes below: deep keeps bob and has no body, while shared and assigned
    // follow original to carol.
    const XmlStanza deep(static_cast<const QDomNode&>(original.document()));
    original.addTextElement(QStringLiteral("body"), QStringLiteral("later"));
    original.setTo(QStringLiteral("carol@example.test"));
    EXPECT_EQ(shared.to(), QStringLiteral("carol@example.test"));
    EXPECT_EQ(assigned.element(QStringLiteral("body")).text(), QStringLiteral("later"));
    EXPECT_EQ(deep.to(), QStringLiteral("bob@example.test"));
    EXPECT_TRUE(deep.element(QStringLiteral("body")).isNull());

    // Only a document node is copied.
    EXPECT_TRUE(XmlStanza(static_cast<const QDomNode&>(original.element(QStringLiteral("body")))).isNull());
    // A null node is no document either and gives a null stanza.
    EXPECT_TRUE(XmlStanza(QDomNode()).isNull());
}

TEST(XmlStanzaDocument, AttributesAndChildren)
{
    XmlStanza null;
    // Setters on a null stanza do nothing; in particular they do not create a document, which is
    // why isNull() still holds afterwards.
    null.setTo(QStringLiteral("x@example.test"));
    null.setId(QStringLiteral("1"));
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.to(), QString());
    EXPECT_EQ(null.id(), QString());
    // Adding to a null stanza hands back a null element, so a caller has to check the result
    // before building on it.
    EXPECT_TRUE(null.addElement(QStringLiteral("a")).isNull());
    EXPECT_TRUE(null.addElementNS(NS, QStringLiteral("a")).isNull());
    EXPECT_TRUE(null.addTextElement(QStringLiteral("a"), QStringLiteral("b")).isNull());
    EXPECT_TRUE(null.element(QStringLiteral("a")).isNull());
    EXPECT_TRUE(null.elementNS(NS, QStringLiteral("a")).isNull());

    XmlStanza iq(StanzaIq);
    iq.setType(QStringLiteral("get"));
    // Setting a type again replaces the value, unlike setError, which adds.
    iq.setType(QStringLiteral("set"));
    iq.setFrom(QStringLiteral("alice@example.test/desk"));
    EXPECT_EQ(iq.type(), QStringLiteral("set"));
    EXPECT_EQ(iq.from(), QStringLiteral("alice@example.test/desk"));
    EXPECT_EQ(iq.to(), QString());

    // Without a parent argument the element goes under the root. The returned element is a handle
    // on the node in the tree, so it can serve as the parent in the next two calls.
    const QDomElement query = iq.addElementNS(QStringLiteral("jabber:iq:register"), QStringLiteral("query"));
    iq.addTextElement(QStringLiteral("username"), QStringLiteral("张三"), query);
    iq.addElement(QStringLiteral("password"), query);
    // (QDom writes attributes in no fixed order: the root's two are not compared as text.)
    QString text;
    QTextStream stream(&text);
    // Saves the query's subtree only, which has a single attribute and therefore a fixed text.
    query.save(stream, -1);
    stream.flush();
    EXPECT_EQ(text, QStringLiteral("<query xmlns=\"jabber:iq:register\"><username>张三</username><password/></query>"));
    // element(): children of the root only; elementNS(): anywhere below it, first in document order.
    EXPECT_TRUE(iq.element(QStringLiteral("username")).isNull());
    // QDom compares nodes by identity, so this also shows that the lookup returns the node itself
    // and not a copy; changes made through it reach the stanza.
    EXPECT_EQ(iq.element(QStringLiteral("query")), query);
    EXPECT_EQ(iq.elementNS(QStringLiteral("jabber:iq:register"), QStringLiteral("query")), query);

    const XmlStanza nested = Received(QStringLiteral(
        "<message><a><b xmlns='urn:x' n='1'><c xmlns='urn:y' n='2'/></b></a><c xmlns='urn:y' n='3'/>"
        "<d><b xmlns='urn:x' n='4'/></d></message>"));
    EXPECT_EQ(nested.elementNS(QStringLiteral("urn:x"), QStringLiteral("b")).attribute(QStringLiteral("n")),
              QStringLiteral("1"));
    // The c with n='2' sits deeper than the one with n='3' but starts earlier in the text. The
    // search goes down into each child before moving to the next, so a search level by level would
    // give 3 here.
    EXPECT_EQ(nested.elementNS(QStringLiteral("urn:y"), QStringLiteral("c")).attribute(QStringLiteral("n")),
              QStringLiteral("2"));
    // Name and namespace must match on the same element: there is a c, and there is something in
    // urn:x, but no c in urn:x.
    EXPECT_TRUE(nested.elementNS(QStringLiteral("urn:x"), QStringLiteral("c")).isNull());
    EXPECT_TRUE(nested.elementNS(QString(), QStringLiteral("message")).isNull());
}

TEST(XmlStanzaDocument, NewIdIsEightHexDigits)
{
    XmlStanza iq(StanzaIq);
    // One call both stores the id on the stanza and returns it, so a caller can remember it to
    // match the answer.
    const QString first = iq.newId();
    EXPECT_EQ(iq.id(), first);
    // The length is fixed, so a small number has to be padded with zeros. Only lower-case digits
    // are accepted below.
    EXPECT_EQ(first.size(), 8);
    for (const QChar c : first)
        EXPECT_TRUE((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')))
            << first.toStdString();
    EXPECT_NE(iq.newId(), first);  // one chance in 4 billion
}

} // namespace XmlStanza_test
