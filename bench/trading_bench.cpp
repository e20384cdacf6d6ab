// The stock trading client's hot paths beside their library floors in the
// same run: a 10,000-row, 20-column deals reply through frame reception and
// the reply table (decipher, inflate, decode) beside EVP DES-EDE3-CBC plus
// zlib's uncompress over the same bytes (goal: within 1.5x of that sum); and
// one enciphered request built (body, header, signature, deflate, cipher)
// beside one RSA-512 private-key operation. Times: measured over reference.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <zlib.h>

#include "RatioReporter.h"
#include "SealkitBinding.h"
#include "THSCipher.h"
#include "THSPacket.h"

namespace {

// Prepares one framed reply and one RSA key, each built once on first use, and shares each between
// a measured client path and its library floor. The receive benchmark takes the whole frame
// through a read callback, while its floor gets just the enciphered body from inside that frame.
// The request benchmark passes the key to the client as a byte image, and its floor uses the
// OpenSSL object that image was exported from. main binds the cryptographic library before any
// benchmark runs and unbinds it after the last one.
constexpr int ROWS = 10000;
constexpr int COLUMNS = 20;
constexpr int TEXT_WIDTH = 16;

// BenchReply enciphers with this key and vector and both receive benchmarks decipher with them, so
// all three must keep using the same pair.
const uint8_t KEY[24] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};  // bytes 8-23 zero, as a session's
const uint8_t IV[8] = {1, 2, 3, 4, 5, 6, 7, 8};

// Writes the low byte first: 1538, which is 0x0602, becomes 02 06. The caller must have sized the
// vector, as nothing grows here.
void putU16(std::vector<uint8_t>& b, std::size_t at, uint16_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void putU32(std::vector<uint8_t>& b, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A deals reply: 8 text, 6 int and 6 double columns.
std::vector<uint8_t> dealsReplyData()
{
    const int textColumns = 8, intColumns = 6;
    // 8 * 16 + 6 * 4 + 6 * 8 = 200 bytes a row.
    const int rowLength = textColumns * TEXT_WIDTH + intColumns * 4 + (COLUMNS - textColumns - intColumns) * 8;
    // The rows start here, after 20 descriptors of 4 bytes: 337 + 80 = 417. With 10,000 rows of
    // 200 bytes the whole reply is 2,000,417 bytes.
    const int descriptors = 337 + 4 * COLUMNS;
    std::vector<uint8_t> d(static_cast<std::size_t>(descriptors) + std::size_t(ROWS) * rowLength, 0);
    putU16(d, 6, 1538);
    // Six bytes take the terminating zero along and end just before the row count at 327.
    std::memcpy(&d[321], "hd1.0", 6);
    putU32(d, 327, ROWS);
    // The start of the rows is stored relative to offset 321, so 417 becomes 96.
    putU16(d, 331, static_cast<uint16_t>(descriptors - 321));
    putU16(d, 333, static_cast<uint16_t>(rowLength));
    putU16(d, 335, COLUMNS);
    for (int c = 0; c < COLUMNS; ++c) {
        const int type = c < textColumns ? 0x1000 : c < textColumns + intColumns ? 0x3000 : 0x5000;
        // The type sits in the top four bits and 2128 + c below it; the largest, 2147, is under
        // 4096, so the two never overlap. Column 8 gives 0x3000 | 0x858 = 0x3858.
        putU16(d, 337 + 4 * c, static_cast<uint16_t>(type | (2128 + c)));
        d[337 + 4 * c + 3] = TEXT_WIDTH;
    }
    std::size_t at = descriptors;
    for (int r = 0; r < ROWS; ++r)
        for (int c = 0; c < COLUMNS; ++c) {
            if (c < textColumns) {
                const std::string text = std::to_string(600000 + r);
                // Six digits go into a 16-byte field; the rest is already zero from the vector's
                // construction.
                std::memcpy(&d[at], text.data(), text.size());
                at += TEXT_WIDTH;
            } else if (c < textColumns + intColumns) {
                putU32(d, at, static_cast<uint32_t>(r * c));
                at += 4;
            } else {
                const double v = r * 0.01 + c;
                // Copied bytewise because the offset is not aligned for a double.
                std::memcpy(&d[at], &v, 8);
                at += 8;
            }
        }
    return d;
}

struct Reply
{
    std::vector<uint8_t> frame;    // as received: head and enciphered, compressed payload
    std::vector<uint8_t> sealed;   // the enciphered part alone
    std::size_t plainSize = 0;
};

const Reply& BenchReply()
{
    static const Reply reply = [] {
        Reply r;
        const std::vector<uint8_t> data = dealsReplyData();
        r.plainSize = data.size();
        uLongf packedLength = compressBound(uLong(data.size()));
        // Room for the 4-byte length in front, zlib's worst case and up to 7 bytes of rounding, so
        // the resize below can only shrink the buffer.
        std::vector<uint8_t> body(4 + packedLength + 8, 0);
        putU32(body, 0, static_cast<uint32_t>(data.size()));
        compress(body.data() + 4, &packedLength, data.data(), uLong(data.size()));
        // compress has put the real length into packedLength. DES works on blocks of 8, so the
        // size is rounded up: 101 packed bytes plus 4 make 105, rounded to 112.
        body.resize((4 + packedLength + 7) / 8 * 8);
        const int length = static_cast<int>(body.size());
        Des3CbcCrypt(body.data(), body.data(), &length, KEY, IV, 0);
        r.sealed = body;
        std::vector<uint8_t> payload(10, 0);
        payload[0] = 0xFD;
        payload[1] = 0xFF;
        payload[6] = payload[7] = 0xFF;
        payload[9] = 0x10;
        payload.insert(payload.end(), body.begin(), body.end());
        // Replies are not held to the send buffer's size: the head is written here.
        char head[THSWire::FRAME_HEAD_SIZE + 1] = {};
        // The length is written as eight hex digits and counts the payload without this head: 500
        // bytes would read 000001f4. The array has one byte more for snprintf's terminating zero.
        std::snprintf(head, sizeof head, "\xFD\xFD\xFD\xFD%08lx", static_cast<unsigned long>(payload.size()));
        r.frame.assign(head, head + THSWire::FRAME_HEAD_SIZE);
        r.frame.insert(r.frame.end(), payload.begin(), payload.end());
        return r;
    }();
    return reply;
}

void ReceiveAndReadTable(benchmark::State& state)
{
    const Reply& reply = BenchReply();
    // The buffers and the table live outside the loop so that their memory can be reused from one
    // round to the next.
    std::vector<uint8_t> receive(THSWire::RECEIVE_BUFFER_INITIAL), data;
    THSReplyTable table;
    const THSCipherKeys keys{KEY, IV, nullptr};
    for (auto _ : state) {
        std::size_t offset = 0;
        // Plays the part of a socket: hands out at most the capacity asked for, continues where
        // the last call stopped and returns 0 once the frame is used up. The offset starts again
        // at 0 each round.
        const THSPacket::ReadSome read = [&](char* buffer, int capacity) {
            const std::size_t n = std::min<std::size_t>(std::size_t(capacity), reply.frame.size() - offset);
            std::memcpy(buffer, reply.frame.data() + offset, n);
            offset += n;
            return static_cast<int>(n);
        };
        std::string why;
        int rows = 0;
        int16_t dataOffset = 0, rowLength = 0, columns = 0;
        // The order matters, since the table can be read only from data that ReceiveReply has
        // filled. Comparing the row count keeps an incomplete table from being timed as a good
        // one.
        if (THSPacket::ReceiveReply(read, keys, true, receive, data, why) != THSPacket::ReplyStatus::Reply ||
            !THSPacket::ReadReplyTable(data.data(), data.size(), rows, dataOffset, rowLength, columns, table, why) ||
            rows != ROWS) {
            state.SkipWithError(why.c_str());
            return;
        }
        benchmark::DoNotOptimize(table.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.plainSize));
}

// The floor: the library calls alone over the same bytes.
void DecipherAndUncompress(benchmark::State& state)
{
    const Reply& reply = BenchReply();
    std::vector<uint8_t> work(reply.sealed.size()), plain(reply.plainSize);
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        int out = 0, last = 0;
        // Initialising each round restores the starting vector, which CBC changes as it goes, and
        // counts the key setup in the floor.
        EVP_DecryptInit_ex(context, EVP_des_ede3_cbc(), nullptr, KEY, IV);
        // The body is filled up with zeros, not PKCS padding, so OpenSSL's padding check would
        // reject it.
        EVP_CIPHER_CTX_set_padding(context, 0);
        EVP_DecryptUpdate(context, work.data(), &out, reply.sealed.data(), int(reply.sealed.size()));
        EVP_DecryptFinal_ex(context, work.data() + out, &last);
        // uncompress overwrites this with the length produced, so it is set anew every round.
        uLongf plainLength = uLongf(plain.size());
        uncompress(plain.data(), &plainLength, work.data() + 4, uLong(work.size() - 4));
        benchmark::DoNotOptimize(plain.data());
    }
    EVP_CIPHER_CTX_free(context);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(reply.plainSize));
}

struct SessionKey
{
    EVP_PKEY* pkey = nullptr;
    uint8_t image[THSSessionKey::SIZE] = {};
};

// Writes big-endian, with zeros in front up to the width: an exponent of 65537 ends up as 01 00 01
// in the last three bytes of its field.
void putNumber(uint8_t* image, int offset, int width, const BIGNUM* n) { BN_bn2binpad(n, image + offset, width); }

const SessionKey& BenchKey()
{
    static const SessionKey key = [] {
        SessionKey k;
        // The key size is read as a size_t variable argument, so a plain int would have the wrong
        // type here.
        k.pkey = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(512));
        const struct
        {
            const char* name;
            int offset, width;
        } fields[] = {{OSSL_PKEY_PARAM_RSA_N, THSSessionKey::N_OFFSET, 256},
                      {OSSL_PKEY_PARAM_RSA_E, THSSessionKey::E_OFFSET, 256},
                      {OSSL_PKEY_PARAM_RSA_D, THSSessionKey::D_OFFSET, 256},
                      {OSSL_PKEY_PARAM_RSA_FACTOR1, THSSessionKey::P_OFFSET, 128},
                      {OSSL_PKEY_PARAM_RSA_FACTOR2, THSSessionKey::Q_OFFSET, 128},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT1, THSSessionKey::DP_OFFSET, 128},
                      {OSSL_PKEY_PARAM_RSA_EXPONENT2, THSSessionKey::DQ_OFFSET, 128},
                      {OSSL_PKEY_PARAM_RSA_COEFFICIENT1, THSSessionKey::QINV_OFFSET, 128}};
        for (const auto& f : fields) {
            // With a null pointer OpenSSL allocates the number itself, and the caller has to free
            // it.
            BIGNUM* n = nullptr;
            EVP_PKEY_get_bn_param(k.pkey, f.name, &n);
            putNumber(k.image, f.offset, f.width, n);
            BN_free(n);
        }
        k.image[0] = 0x00;  // 512 bits, little-endian
        k.image[1] = 0x02;
        return k;
    }();
    return key;
}

void BuildEncipheredRequest(benchmark::State& state)
{
    const SessionKey& key = BenchKey();
    THSSessionValues session;
    session.account = "88001234";
    session.sessionText = "S0001";
    session.shareholder1 = "A123456789";
    const THSCipherKeys keys{KEY, IV, key.image};
    THSRequest request;
    request.type = THSWire::DEALS;
    request.menuId = 510;
    request.beginDate = 20240101;
    request.endDate = 20240131;
    std::vector<uint8_t> payload;
    for (auto _ : state) {
        request.body = THSPacket::BuildBody(request, session);
        // main only warns when the library cannot be bound, so the failure shows up here and skips
        // this benchmark.
        if (THSPacket::BuildPayload(request, session, 5093000, keys, payload) != THSPacket::BuildStatus::Ok) {
            state.SkipWithError("request not built (is the cryptographic library bound?)");
            return;
        }
        // Moves the session on, so that successive requests are not built from identical values.
        ++session.counter;
        benchmark::DoNotOptimize(payload.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void RsaPrivateOperation(benchmark::State& state)
{
    const SessionKey& key = BenchKey();
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key.pkey, nullptr);
    EVP_PKEY_sign_init(context);
    EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PADDING);
    // No digest algorithm is set on the context, so these 16 bytes are padded and signed as they
    // are; PKCS #1 padding allows up to 53 with a 64-byte modulus.
    const uint8_t digest[16] = {0x5A};
    uint8_t out[64];
    for (auto _ : state) {
        // Capacity on entry and signature length on return, hence reset each round.
        size_t length = sizeof out;
        EVP_PKEY_sign(context, out, &length, digest, sizeof digest);
        benchmark::DoNotOptimize(out);
    }
    EVP_PKEY_CTX_free(context);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

int main(int argc, char** argv)
{
    if (!LoadSealkitFrom(DV_SEALKIT_LIBRARY))
        std::fprintf(stderr, "the cryptographic library %s is not bound: requests cannot be signed\n",
                     DV_SEALKIT_LIBRARY);
    // The names given here must match those in the pairs below, which is how the reporter finds
    // both sides of a ratio.
    benchmark::RegisterBenchmark("trading/receive_and_read_table", ReceiveAndReadTable)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("floor/des3_cbc_and_uncompress", DecipherAndUncompress)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("trading/build_enciphered_request", BuildEncipheredRequest);
    benchmark::RegisterBenchmark("floor/rsa512_private", RsaPrivateOperation);
    const RatioReporter::Pairs pairs = {
        {"trading/receive_and_read_table", "floor/des3_cbc_and_uncompress"},
        {"trading/build_enciphered_request", "floor/rsa512_private"},
    };
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(pairs, RatioReporter::Show::Times);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    UnloadSealkit();
    return 0;
}
