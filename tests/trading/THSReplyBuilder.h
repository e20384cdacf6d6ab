#pragma once
// Reply bytes of the broker protocol for the client's tests, fuzz seeds and
// benchmark: table replies (tag, counts, descriptors, rows), protocol
// envelopes (flags, compression, cipher) and frames. Test code only; any thread.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <zlib.h>

#include "THSCipher.h"

namespace THSReplyBuilder {

using Bytes = std::vector<uint8_t>;

struct Column
{
    uint16_t fieldId;
    uint16_t type;  // 0x1000 ... 0x7000
    uint8_t width;  // text columns
};

// A cell's bytes as its column takes them.
inline void putCell(Bytes& row, const Column& c, const std::string& text, int32_t i, double d)
{
    switch (c.type) {
    case 0x1000:
    case 0x2000: {
        std::string t = text;
        t.resize(c.width, '\0');
        row.insert(row.end(), t.begin(), t.end());
        break;
    }
    case 0x3000:
    case 0x4000:
        for (int k = 0; k < 4; ++k)
            row.push_back(static_cast<uint8_t>(uint32_t(i) >> (8 * k)));
        break;
    case 0x5000: {
        uint8_t b[8];
        std::memcpy(b, &d, 8);
        row.insert(row.end(), b, b + 8);
        break;
    }
    case 0x6000:
        for (int k = 0; k < 8; ++k)
            row.push_back(static_cast<uint8_t>(uint32_t(i) >> (8 * (k % 4))));
        break;
    default: break;
    }
}

struct Table
{
    std::vector<Column> columns;
    std::vector<Bytes> rows;  // each the concatenated cells
    uint16_t messageType = 0x0601;

    // Reply data: message type at 6, the tag at 321, counts, descriptors, rows.
    Bytes Data() const
    {
        Bytes d(337 + 4 * columns.size(), 0);
        d[0] = 0xFD;
        d[1] = 0xFF;
        d[6] = static_cast<uint8_t>(messageType);
        d[7] = static_cast<uint8_t>(messageType >> 8);
        std::memcpy(&d[321], "hd1.0", 6);
        const int32_t n = int32_t(rows.size());
        const int16_t rowLength = rows.empty() ? 0 : int16_t(rows[0].size());
        const int16_t offset = int16_t(d.size() - 321);
        const int16_t cols = int16_t(columns.size());
        std::memcpy(&d[327], &n, 4);
        std::memcpy(&d[331], &offset, 2);
        std::memcpy(&d[333], &rowLength, 2);
        std::memcpy(&d[335], &cols, 2);
        for (std::size_t k = 0; k < columns.size(); ++k) {
            const uint16_t descriptor = uint16_t(columns[k].fieldId | columns[k].type);
            std::memcpy(&d[337 + 4 * k], &descriptor, 2);
            d[337 + 4 * k + 3] = columns[k].width;
        }
        for (const Bytes& r : rows)
            d.insert(d.end(), r.begin(), r.end());
        return d;
    }
};

// The server's error reply data.
inline Bytes ErrorData(const std::string& text, uint8_t mark = 0xFF)
{
    Bytes d(146, 0);
    d[0] = 0xFD;
    d[1] = 0xFF;
    d[144] = mark;
    d[145] = 0xFF;
    d.insert(d.end(), text.begin(), text.end());
    d.push_back(0);
    return d;
}

// A protocol reply payload around reply data: FD FF, 4 bytes, FF FF, a byte,
// the flags, then the data (compressed with its size first under 0x10),
// enciphered unless 0x40 (when the length allows).
inline Bytes Envelope(const Bytes& data, uint8_t flags, const uint8_t key[24], const uint8_t iv[8])
{
    Bytes p = {0xFD, 0xFF, 0, 0, 0, 0, 0xFF, 0xFF, 0, flags};
    Bytes body;
    if (flags & 0x10) {
        uLongf packed = compressBound(uLong(data.size()));
        Bytes z(packed);
        compress(z.data(), &packed, data.data(), uLong(data.size()));
        z.resize(packed);
        const uint32_t u = uint32_t(data.size());
        for (int k = 0; k < 4; ++k)
            body.push_back(static_cast<uint8_t>(u >> (8 * k)));
        body.insert(body.end(), z.begin(), z.end());
        while (body.size() % 8)
            body.push_back(0);  // zlib stops at its own end
    } else {
        body = data;
    }
    if (!(flags & 0x40) && body.size() % 8 == 0) {
        const int n = int(body.size());
        Des3CbcCrypt(body.data(), body.data(), &n, key, iv, 0);
    }
    p.insert(p.end(), body.begin(), body.end());
    return p;
}

inline Bytes Frame(const Bytes& payload)
{
    char head[16];
    std::snprintf(head, sizeof head, "%08lx", static_cast<unsigned long>(payload.size()));
    Bytes f = {0xFD, 0xFD, 0xFD, 0xFD};
    f.insert(f.end(), head, head + 8);
    f.push_back(0);
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

} // namespace THSReplyBuilder
