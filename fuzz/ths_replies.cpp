// The reply readers of the broker session on arbitrary bytes. The first
// byte chooses the path: 0, reply data straight to the error marker, the
// tag and the table; 1, a payload decoded (deciphered, inflated) first;
// 2, the login's replies (login information, key block, session text,
// shareholder table); 3, a key image and IV block to the RSA decipherment.
// A reader that says yes must be right about the bytes it read.

#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "THSCipher.h"
#include "THSPacket.h"

namespace {

using DVFuzz::Check;

// Eight bytes are listed; the language fills the other sixteen with zeros.
const uint8_t REPLIES_KEY[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
const uint8_t REPLIES_IV[8] = {8, 7, 6, 5, 4, 3, 2, 1};
const uint8_t REPLIES_DIGEST[16] = {0xE1, 0x0A, 0xDC, 0x39, 0x49, 0xBA, 0x59, 0xAB,
                                    0xBE, 0x56, 0xE0, 0x57, 0xF2, 0x0F, 0x88, 0x3E};

// Shared by path 0 and by path 1 after a successful decode. The error reader and the table reader
// each get the same bytes, and neither result decides whether the other runs.
void checkTable(const uint8_t* data, std::size_t size)
{
    std::string text;
    if (THSPacket::CheckServerError(data, size, text))
        Check(text.size() + 146 <= size && text.find('\0') == std::string::npos);
    // Starts at a value both branches below reject, so the reader has to set the row count on
    // failure as well as on success.
    int rows = -1;
    int16_t offset = 0, rowLength = 0, columns = 0;
    THSReplyTable table;
    std::string why;
    if (THSPacket::ReadReplyTable(data, size, rows, offset, rowLength, columns, table, why)) {
        Check(THSPacket::HasReplyTag(data, size));
        Check(rows >= 0 && columns >= 0);
        // The table is one flat run of cells: 3 rows of 4 columns must give exactly 12.
        Check(table.size() == std::size_t(rows) * std::size_t(columns));
        for (const THSReplyCell& cell : table) {
            // The type may use bits 12 to 14 only and the field id the low 12 bits, so the two
            // never overlap.
            Check((cell.type & ~0x7000) == 0 && cell.fieldId >= 0 && cell.fieldId <= 0x0FFF);
            Check(cell.text.size() <= 255 && cell.text.size() <= size);
        }
        std::string first, second;
        bool tooFew = false;
        if (THSPacket::ReadShareholders(table, rows, columns, first, second, tooFew))
            Check(first.size() <= 10 && second.size() <= 10 && !tooFew);
    } else {
        Check(rows == 0 && columns == 0 && table.empty() && !why.empty());
    }
}

} // namespace

DV_FUZZ_TARGET(ths_replies)
{
    if (size < 1)
        return 0;
    const uint8_t* body = data + 1;
    const std::size_t n = size - 1;
    // The low two bits pick the path; bit 2 matters to path 1 alone. A first byte of 5 takes path
    // 1 with the flag set.
    switch (data[0] & 3) {
    case 0: checkTable(body, n); break;
    case 1: {
        std::vector<uint8_t> payload(body, body + n);
        std::vector<uint8_t> reply;
        std::string why;
        const THSCipherKeys keys{REPLIES_KEY, REPLIES_IV, nullptr};
        if (THSPacket::DecodePayload(payload.data(), payload.size(), keys, (data[0] & 4) != 0, reply, why)
            == THSPacket::ReplyStatus::Reply) {
            Check(reply.size() <= THSWire::MAX_REPLY_BYTES);
            checkTable(reply.data(), reply.size());
        }
        break;
    }
    case 2: {
        uint8_t sessionId[4];
        uint8_t keyBlock[THSPacket::KEY_BLOCK_SIZE];
        uint8_t ivBlock[THSPacket::IV_BLOCK_SIZE];
        // Each step feeds the next: the key block read here opens into the image, which then
        // deciphers the IV block.
        if (THSPacket::ReadLoginInfoReply(body, n, sessionId, keyBlock, ivBlock)) {
            Check(n >= 2337);
            uint8_t image[1424];
            if (THSPacket::OpenKeyBlock(keyBlock, REPLIES_DIGEST, image)) {
                uint8_t iv[256];
                int ivLength = 0;
                if (RsaPrivateDecrypt(ivBlock, THSPacket::IV_BLOCK_SIZE, iv, &ivLength, image))
                    Check(ivLength >= 0 && ivLength <= 53);
            }
        }
        // Tried on the same bytes whether or not the login information was readable. A 400-byte
        // body may yield at most 94 characters.
        std::string text;
        if (THSPacket::ReadSessionText(body, n, text))
            Check(text.size() + 306 <= n);
        break;
    }
    default: {
        if (n < 1424)
            return 0;
        const uint8_t* image = body;
        // The block is what follows the 1424-byte image: 1500 bytes leave 76, and exactly 1424
        // leave an empty block. The cap of 300 lies above the 256 bytes of the output buffer, so
        // oversized blocks are tried too.
        const std::size_t blockLength = std::min<std::size_t>(n - 1424, 300);
        uint8_t out[256];
        // A success that left this unset would fail the check below, which allows 0 to 245.
        int outLength = -1;
        int error = 0;
        if (RsaPrivateDecrypt(body + 1424, int(blockLength), out, &outLength, image, &error))
            Check(outLength >= 0 && outLength + 11 <= 256);
        else
            Check(error == THS_RSA_DATA_ERROR || error == THS_RSA_LENGTH_ERROR);
        break;
    }
    }
    return 0;
}
