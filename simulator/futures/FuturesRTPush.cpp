/*
 * Builds the bytes of a real-time push in memory, keeping no state between calls. A record is laid
 * out at fixed offsets, optionally deflated, then wrapped with other chunks into one reply.
 */
#include "FuturesRTPush.h"

#include <algorithm>
#include <cstring>

#include <zlib.h>

namespace FuturesServer {

namespace {

// Low byte first whatever the host's order: 0x01020304 becomes 04 03 02 01. The string must
// already reach at + 4.
void put32(std::string& out, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void putFloat(std::string& out, std::size_t at, float f)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    put32(out, at, bits);
}

} // namespace

std::string RTRecord(const RTRecordValues& v)
{
    std::string r(RT_RECORD_SIZE, '\0');
    put32(r, 0, v.head);
    put32(r, 4, v.refPrice2);
    put32(r, 8, v.open);
    put32(r, 12, v.high);
    put32(r, 16, v.low);
    put32(r, 20, v.last);
    putFloat(r, 24, v.volume);
    putFloat(r, 28, v.openInterest);
    putFloat(r, 32, v.curVolume);
    put32(r, 36, v.bid);
    putFloat(r, 40, v.bidVolume);
    for (int i = 0; i < 8; ++i)
        put32(r, 44 + 4 * i, v.words[i]);
    put32(r, 76, v.ask);
    putFloat(r, 80, v.askVolume);
    // Seven bytes at most, so byte 123 stays zero and ends the code; bytes 84 to 115 also keep
    // their zero fill.
    std::memcpy(&r[116], v.code.data(), std::min<std::size_t>(v.code.size(), 7));
    put32(r, 124, v.refPrice);
    return r;
}

std::string ZlibChunk(const std::string& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::string out(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&out[0]), &size, reinterpret_cast<const Bytef*>(data.data()),
                  static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION)
        != Z_OK)
        return std::string();
    // compress2 left the real length in size; this cuts the worst-case buffer down to it.
    out.resize(size);
    return out;
}

std::string ServerTimeChunk(uint16_t time, std::size_t length)
{
    std::string chunk(std::max<std::size_t>(length, 4), '\0');
    chunk[2] = static_cast<char>(time & 0xFF);
    chunk[3] = static_cast<char>(time >> 8);
    return chunk;
}

FuturesReply RTReply(const std::vector<std::string>& chunks)
{
    FuturesReply reply;
    reply.name = "rt-push";
    // Each packet is given the count of all chunks, not its own index; an empty list yields no
    // packets.
    for (const std::string& chunk : chunks)
        reply.packets.push_back(FuturesPacket(RT_REPLY_TYPE, static_cast<uint16_t>(chunks.size()), chunk));
    return reply;
}

} // namespace FuturesServer
