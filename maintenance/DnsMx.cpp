/*
 * Encodes the question for a domain's MX records and turns the reply's bytes back into preferences
 * and host names. ParseReply works strictly in wire order: header, question, answers, then the
 * authority and additional records, which are stepped over only to prove the message whole. Its
 * names go through ReadDnsName, which leaves the reader after the name's bytes in place even when
 * the text lies elsewhere in the message. A refusal is a fresh Reply, so records gathered before
 * the failed check are dropped.
 */
#include "DnsMx.h"

#include "ByteReader.h"

namespace DnsMx {

namespace {

// Drops one dot only: "a.b.." becomes "a.b.", whose last label is empty, so BuildQuery still
// refuses it.
std::string MxNameWithoutFinalDot(const std::string& name)
{
    return !name.empty() && name.back() == '.' ? name.substr(0, name.size() - 1) : name;
}

// Names compare without regard to ASCII letter case.
bool SameMxName(const std::string& a, const std::string& b)
{
    const std::string x = MxNameWithoutFinalDot(a);
    const std::string y = MxNameWithoutFinalDot(b);
    if (x.size() != y.size())
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        char p = x[i];
        char q = y[i];
        if (p >= 'A' && p <= 'Z')
            p = static_cast<char>(p - 'A' + 'a');
        if (q >= 'A' && q <= 'Z')
            q = static_cast<char>(q - 'A' + 'a');
        if (p != q)
            return false;
    }
    return true;
}

// Host names only: a label holding a dot, a blank or a control byte would
// name something else once joined or handed to the resolver.
bool IsMxLabelByte(uint8_t c)
{
    return c > 0x20 && c < 0x7F && c != '.';
}

// Asks for one byte more than is left, so the reader ends up failed instead of standing somewhere
// inside a damaged name.
bool FailMxReader(ByteReader& in)
{
    in.Skip(in.Remaining() + 1);
    return false;
}

Reply RefusedMxReply(const std::string& why)
{
    Reply reply;
    reply.error = why;
    return reply;
}

} // namespace

std::vector<uint8_t> BuildQuery(uint16_t id, const std::string& domain)
{
    const std::string name = MxNameWithoutFinalDot(domain);
    std::vector<uint8_t> query = {static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF),
                                  static_cast<uint8_t>(FLAG_RECURSION_DESIRED >> 8),
                                  static_cast<uint8_t>(FLAG_RECURSION_DESIRED & 0xFF), 0, 1, 0, 0, 0, 0, 0, 0};
    // On the wire a name takes two bytes more than its text, the first length byte and the closing
    // zero: "example.test" is 12 characters and 14 bytes.
    if (name.empty() || name.size() > NAME_BYTES_MAX - 2)
        return {};
    std::size_t start = 0;
    // The test is <= so that a text still ending in a dot, or holding two in a row, yields an
    // empty label and is refused; after the last label start is size + 1 and the loop ends.
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string::npos)
            end = name.size();
        const std::size_t length = end - start;
        if (length == 0 || length > LABEL_BYTES_MAX)
            return {};
        query.push_back(static_cast<uint8_t>(length));
        for (std::size_t i = start; i < end; ++i) {
            if (!IsMxLabelByte(static_cast<uint8_t>(name[i])))
                return {};
            query.push_back(static_cast<uint8_t>(name[i]));
        }
        start = end + 1;
    }
    query.push_back(0);
    query.insert(query.end(), {0, static_cast<uint8_t>(TYPE_MX), 0, static_cast<uint8_t>(CLASS_IN)});
    return query;
}

bool ReadDnsName(ByteReader& in, const uint8_t* message, std::size_t size, std::string& name)
{
    name.clear();
    ByteReader at = in;
    // Each pointer must point before the place it was read from's name, so
    // the offsets fall strictly and every name ends.
    std::size_t limit = in.Position();
    bool jumped = false;
    int hops = 0;
    // Starts at one for the closing zero byte, and keeps counting across jumps, so a name pieced
    // together through pointers obeys the same 255-byte limit.
    std::size_t wire = 1;
    for (;;) {
        uint8_t length = 0;
        if (!at.ReadU8(length))
            return FailMxReader(in);
        // Two set top bits mark a pointer and the other 14 bits are an offset from the message's
        // start: C0 0C gives 12, the first byte after the header.
        if ((length & 0xC0) == 0xC0) {
            uint8_t low = 0;
            if (!at.ReadU8(low))
                return FailMxReader(in);
            const std::size_t target = (static_cast<std::size_t>(length & 0x3F) << 8) | low;
            // In place, the name ends with its first pointer, so the caller's reader is set here
            // once; later jumps must not move it.
            if (!jumped) {
                in = at;
                jumped = true;
            }
            if (target >= limit || ++hops > POINTER_HOPS_MAX)
                return FailMxReader(in);
            limit = target;
            at = ByteReader(message, size);
            if (!at.Skip(target))
                return FailMxReader(in);
            continue;
        }
        if ((length & 0xC0) != 0)
            return FailMxReader(in);  // the label types RFC 6891 retired
        // A zero byte at the very start is the root name: true with an empty text, which a caller
        // needing a host has to test for.
        if (length == 0) {
            if (!jumped)
                in = at;
            return true;
        }
        wire += length + 1u;
        if (wire > NAME_BYTES_MAX || !at.Has(length))
            return FailMxReader(in);
        const uint8_t* label = at.Current();
        for (uint8_t i = 0; i < length; ++i)
            if (!IsMxLabelByte(label[i]))
                return FailMxReader(in);
        if (!name.empty())
            name += '.';
        name.append(reinterpret_cast<const char*>(label), length);
        at.Skip(length);
    }
}

bool SkipDnsRecord(ByteReader& in, const uint8_t* message, std::size_t size)
{
    std::string owner;
    uint16_t type = 0;
    uint16_t rrClass = 0;
    uint32_t ttl = 0;
    uint16_t dataLength = 0;
    // The chain relies on && to read the fields in wire order and stop at the first failure; the
    // owner is decoded only because its length is not known beforehand.
    return ReadDnsName(in, message, size, owner) && in.ReadU16BE(type) && in.ReadU16BE(rrClass)
           && in.ReadU32BE(ttl) && in.ReadU16BE(dataLength) && in.Skip(dataLength);
}

Reply ParseReply(const uint8_t* message, std::size_t size, uint16_t id, const std::string& domain)
{
    // These 12 bytes cover the six 16-bit reads below, which is why their results are not tested.
    if (message == nullptr || size < HEADER_SIZE)
        return RefusedMxReply("a reply shorter than a DNS header");
    ByteReader in(message, size);
    uint16_t replyId = 0;
    uint16_t flags = 0;
    uint16_t questions = 0;
    uint16_t answers = 0;
    uint16_t authorities = 0;
    uint16_t additionals = 0;
    in.ReadU16BE(replyId);
    in.ReadU16BE(flags);
    in.ReadU16BE(questions);
    in.ReadU16BE(answers);
    in.ReadU16BE(authorities);
    in.ReadU16BE(additionals);
    if (replyId != id)
        return RefusedMxReply("a reply with another query's id");
    if ((flags & FLAG_RESPONSE) == 0 || (flags & OPCODE_MASK) != 0)
        return RefusedMxReply("not a reply to a standard query");
    if (questions != 1)
        return RefusedMxReply("a reply without the one question");
    std::string asked;
    uint16_t type = 0;
    uint16_t rrClass = 0;
    if (!ReadDnsName(in, message, size, asked) || !in.ReadU16BE(type) || !in.ReadU16BE(rrClass))
        return RefusedMxReply("a damaged question");
    if (!SameMxName(asked, domain) || type != TYPE_MX || rrClass != CLASS_IN)
        return RefusedMxReply("a reply to another question");
    Reply reply;
    // With a non-zero code, ok is true but records stays empty and the rest is not read, so
    // callers must look at responseCode too.
    reply.responseCode = flags & RCODE_MASK;
    if (reply.responseCode != 0) {
        reply.ok = true;
        return reply;
    }
    // Compares the claimed counts with the bytes left before looping: three records need at least
    // 33 bytes.
    const uint64_t records = uint64_t(answers) + authorities + additionals;
    if (!in.Has(records * RECORD_MIN))
        return RefusedMxReply("record counts past the end of the reply");
    for (uint16_t i = 0; i < answers; ++i) {
        std::string owner;
        uint32_t ttl = 0;
        uint16_t dataLength = 0;
        if (!ReadDnsName(in, message, size, owner) || !in.ReadU16BE(type) || !in.ReadU16BE(rrClass)
            || !in.ReadU32BE(ttl) || !in.ReadU16BE(dataLength) || !in.Has(dataLength))
            return RefusedMxReply("a cut record");
        const std::size_t dataEnd = in.Position() + dataLength;
        if (type == TYPE_MX && rrClass == CLASS_IN) {
            Record mx;
            // A copy reads the data while the main reader stays at its start, so the Skip below
            // fits every record type. The copy must stop exactly at dataEnd: a preference and a
            // lone pointer need a data length of 4.
            ByteReader data = in;
            if (!data.ReadU16BE(mx.preference) || !ReadDnsName(data, message, size, mx.exchange)
                || data.Position() != dataEnd || mx.exchange.empty())
                return RefusedMxReply("a damaged MX record");
            reply.records.push_back(std::move(mx));
        }
        in.Skip(dataLength);
    }
    // The two counts can add up to 131070, which a 16-bit index would never reach.
    for (uint32_t i = 0; i < uint32_t(authorities) + additionals; ++i)
        if (!SkipDnsRecord(in, message, size))
            return RefusedMxReply("a cut record");
    reply.ok = true;
    return reply;
}

} // namespace DnsMx
