#pragma once
// The DNS messages of the mail client's MX lookup (RFC 1035): the query for
// one name's MX records and the bounded reading of the reply. The reply is
// outside bytes: every length, count and name pointer is checked against the
// message, a name pointer must point before the name it is in (so names
// cannot loop), and a reply that fails any check gives no records at all.
// Stateless; any thread.
//
//   std::vector<uint8_t> query = DnsMx::BuildQuery(id, "example.test");
//   DnsMx::Reply reply = DnsMx::ParseReply(bytes, size, id, "example.test");
//   if (reply.ok) for (const DnsMx::Record& mx : reply.records) resolve(mx.exchange);

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ByteReader;

namespace DnsMx {

constexpr std::size_t HEADER_SIZE = 12;
// A reply over UDP without extensions.
constexpr std::size_t UDP_REPLY_MAX = 512;
constexpr std::size_t NAME_BYTES_MAX = 255;
constexpr std::size_t LABEL_BYTES_MAX = 63;
// Name pointers followed in one name; more than a message of 512 bytes can
// hold when each points strictly backwards.
constexpr int POINTER_HOPS_MAX = 128;
// The least a resource record takes: a one-byte name and ten fixed bytes.
constexpr std::size_t RECORD_MIN = 11;
constexpr uint16_t TYPE_MX = 15;
constexpr uint16_t CLASS_IN = 1;
constexpr uint16_t FLAG_RESPONSE = 0x8000;
constexpr uint16_t FLAG_RECURSION_DESIRED = 0x0100;
constexpr uint16_t OPCODE_MASK = 0x7800;
constexpr uint16_t RCODE_MASK = 0x000F;

struct Record
{
    uint16_t preference = 0;
    std::string exchange;  // without the final dot
};

struct Reply
{
    bool ok = false;      // the reply is the answer to the query and well formed
    int responseCode = 0; // non-zero: no records
    std::vector<Record> records;  // the answer section's MX records, in reply order
    std::string error;    // why it was refused
};

// The query: the id, recursion desired, one question for `domain` (one final
// dot allowed), type MX, class IN. Empty for a name that cannot be asked
// (an empty label, a label over 63 bytes, a name over 255).
std::vector<uint8_t> BuildQuery(uint16_t id, const std::string& domain);

// The reply to the query of that id and domain; see the header comment.
Reply ParseReply(const uint8_t* message, std::size_t size, uint16_t id, const std::string& domain);

// Reads the name at the reader's place (the reader reads `message` from its
// first byte), following pointers into it,
// and leaves the reader after the name's bytes in place; false (reader
// failed) on any damage.
bool ReadDnsName(ByteReader& in, const uint8_t* message, std::size_t size, std::string& name);
// Steps over one resource record; false on damage.
bool SkipDnsRecord(ByteReader& in, const uint8_t* message, std::size_t size);

} // namespace DnsMx
