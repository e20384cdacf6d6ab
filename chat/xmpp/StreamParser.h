#pragma once
// The incoming side of an XMPP stream: bytes in any chunks, out one DOM
// document per top-level element. Names stay qualified names and namespace
// declarations stay attributes: an element carries a namespace only when it
// declares it itself ("xmlns"). A DOCTYPE, an entity declaration, a
// processing instruction after the XML declaration, a top-level element
// over the size limit or nested deeper than MAX_DEPTH stops the parse
// (stopReason says which). GUI thread;
// one parser per stream (a restart makes a new one).

#include <QByteArray>
#include <QDomDocument>
#include <QDomElement>
#include <QString>
#include <QXmlStreamReader>

class StreamParser final
{
public:
    // What the parser hands on; false from any of them stops the parse.
    class Receiver
    {
    public:
        virtual ~Receiver() = default;
        // The server's stream header, as the document's element.
        virtual bool handleStreamHeader(const QDomDocument& document) = 0;
        // One complete top-level element; the document is the receiver's to keep.
        virtual bool processElement(const QDomDocument& document) = 0;
        // The server closed its stream.
        virtual bool handleStreamEnd() = 0;
    };

    static constexpr int DEFAULT_MAX_ELEMENT_BYTES = 1 << 20;
    // Nesting below the stream's root; a DOM tree's cost grows with the
    // square of its depth, so deep input would hold the GUI thread.
    static constexpr int MAX_DEPTH = 64;

    explicit StreamParser(Receiver* receiver, int maxElementBytes = DEFAULT_MAX_ELEMENT_BYTES);
    StreamParser(const StreamParser&) = delete;
    StreamParser& operator=(const StreamParser&) = delete;

    // Continues the parse with these bytes; an element or a character may
    // span chunks. False once the parse has stopped (now or before).
    bool feed(const QByteArray& bytes);
    // Why the parse stopped: "restricted-xml" (DOCTYPE, entity declaration,
    // processing instruction), "policy-violation" (an element over the
    // limit or too deep), or empty (bad XML, or a receiver that said stop).
    const QString& stopReason() const { return m_stopReason; }
    // The reader's message when the XML was bad.
    QString errorString() const { return m_reader.errorString(); }

private:
    // Element and attribute names and declared namespaces repeat in nearly
    // every element ("item", "jid", "jabber:iq:roster"): each recent one is
    // kept once and shared by the nodes that carry it, saving an allocation
    // and a free per name. Values and texts are not kept.
    class NameCache
    {
    public:
        QString get(const QStringRef& name);

    private:
        static constexpr int SLOTS = 64;
        static constexpr int LONGEST = 64;
        QString m_slots[SLOTS];
    };

    bool startElement();
    bool endElement();
    bool stop(const QString& reason);

    Receiver* m_receiver;
    const int m_maxElementBytes;
    QXmlStreamReader m_reader;
    int m_depth = 0;
    QDomDocument m_document;
    QDomElement m_current;
    NameCache m_names;
    bool m_stopped = false;
    QString m_stopReason;
    qint64 m_bytesSinceElement = 0;  // fed since the last complete top-level element
};
