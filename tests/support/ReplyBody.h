#pragma once
// Builds stock quote reply packets byte by byte for decoder tests: fields in
// wire order, then the packet as DVTDXTransport::Receive hands it over (the
// 16-byte header declaring this body, then the body). Header-only; any thread.
//
//   std::vector<uint8_t> packet = ReplyBody().u16(1).n(1234).Packet(CMD_DAY_BARS);

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "StockProtocol.h"

namespace QuoteTest {

class ReplyBody
{
public:
    ReplyBody& u8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    ReplyBody& u16(uint16_t v) { return u8(static_cast<uint8_t>(v)).u8(static_cast<uint8_t>(v >> 8)); }
    ReplyBody& u32(uint32_t v) { return u16(static_cast<uint16_t>(v)).u16(static_cast<uint16_t>(v >> 16)); }
    ReplyBody& f32(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return u32(bits);
    }
    ReplyBody& text(const std::string& s, std::size_t size)
    {
        std::string padded = s;
        padded.resize(size, '\0');
        m_bytes.insert(m_bytes.end(), padded.begin(), padded.end());
        return *this;
    }
    // One packed number.
    ReplyBody& n(int32_t v)
    {
        uint8_t out[StockProtocol::MAX_PACKED_NUMBER_BYTES];
        const std::size_t k = StockProtocol::EncodePackedNumber(v, out);
        m_bytes.insert(m_bytes.end(), out, out + k);
        return *this;
    }
    ReplyBody& raw(std::initializer_list<uint8_t> bytes)
    {
        m_bytes.insert(m_bytes.end(), bytes);
        return *this;
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

    // Header and body; echo4 is the header's byte 8 (non-zero: the one-record
    // real-time form).
    std::vector<uint8_t> Packet(uint16_t command, uint8_t echo4 = 0) const
    {
        StockProtocol::ReplyHeader h;
        h.command = command;
        h.echo[3] = echo4;
        h.wireLength = h.bodyLength = static_cast<uint16_t>(m_bytes.size());
        std::vector<uint8_t> packet(StockProtocol::REPLY_HEADER_SIZE);
        StockProtocol::EncodeReplyHeader(h, packet.data());
        packet.insert(packet.end(), m_bytes.begin(), m_bytes.end());
        return packet;
    }
    std::string PacketText(uint16_t command, uint8_t echo4 = 0) const
    {
        const std::vector<uint8_t> packet = Packet(command, echo4);
        return std::string(packet.begin(), packet.end());
    }

private:
    std::vector<uint8_t> m_bytes;
};

// A real-time record: last price `last` hundredths and against it previous
// close -10, open -4, high +6, low -14; volume 12000, current volume 30,
// amount 1.5e6, sell and buy side 700 and 500, the value at 24 2.5 and at 32
// -33, level i (from 0) bid -1-i and ask +1+i with volumes 100(i+1) and
// 200(i+1); the rise speed field `rise`, the last field 0xBEEF, update
// counter 7. So 1234 gives 12.34 with open 12.30.
inline ReplyBody& AppendRTRecord(ReplyBody& b, uint8_t marketByte, const std::string& code, int32_t last,
                                 int16_t rise = 0)
{
    b.u8(marketByte).text(code, 6).u16(7).n(last).n(-10).n(-4).n(6).n(-14).n(-1).n(1).n(12000).n(30).f32(1.5e6f);
    b.n(700).n(500).n(250).n(-33);
    for (int l = 0; l < 5; ++l)
        b.n(-1 - l).n(1 + l).n(100 * (l + 1)).n(200 * (l + 1));
    b.raw({0, 0, 0}).n(150).n(-150).n(0);
    b.u16(static_cast<uint16_t>(rise)).u16(0xBEEF);
    return b;
}

} // namespace QuoteTest
