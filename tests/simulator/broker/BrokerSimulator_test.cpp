// The broker simulator against a small client written here from the
// protocol's description: a login (greeting, the clear login information,
// the key block opened with the password digest, the IV from the RSA block,
// signed and enciphered requests), the queries, orders under contract
// numbers and the fill rule, bad signatures, scripted faults; and the
// decoder's refusals of bad frames and envelopes and the accounts file's
// refusals of bad lines.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include "BrokerCrypto.h"
#include "BrokerFixture.h"
#include "BrokerPackets.h"
#include "BrokerSimulator.h"
#include "ByteReader.h"
#include "CodePage.h"

namespace BrokerSimulator_test {

namespace {

using namespace BrokerSim;

// Tests the broker simulator from the client's side of the connection and feeds its decoders and
// file readers directly. TestClient does the client's part: openSession exchanges the greeting and
// login information and obtains the session id, key image, key and IV, and the sealed requests of
// login, table, place and withdraw depend on these. Replies come back through reply, which opens
// the envelope, and readTable turns the data into rows of cells. The broker's own record of
// requests is checked next to the answers. The last tests need no connection and run tables of
// good and bad input.
constexpr const char* ACCOUNT = BrokerFixture::ACCOUNT;
constexpr const char* PASSWORD = BrokerFixture::PASSWORD;
constexpr const char* SHANGHAI = BrokerFixture::SHANGHAI_HOLDER;
constexpr const char* SHENZHEN = BrokerFixture::SHENZHEN_HOLDER;

// Low byte first, as in put32. The string must already reach past the position, since nothing is
// appended.
void put16(std::string& s, std::size_t at, uint16_t v)
{
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& s, std::size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = static_cast<char>(v >> (8 * i));
}

// Each byte passes through uint8_t first: a plain char holding 0x89 may be negative, and its sign
// bits would spoil a value such as 0x8900.
uint16_t get16(const std::string& s, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | static_cast<uint8_t>(s[at + 1]) << 8);
}

// The type decides which field is filled: text, value or number. The others keep their zero
// defaults.
struct TableCell
{
    uint16_t id = 0;
    uint16_t type = 0;
    std::string text;
    int32_t value = 0;
    double number = 0;
};

// The reply table as rows of cells; false when the tag or a count does not fit.
bool readTable(const std::string& data, std::vector<std::vector<TableCell>>& rows)
{
    // The size check makes offset 321 readable. The tag and its ending zero take bytes 321 to 326,
    // which is why the counts are read from 327.
    if (data.size() < 322 || std::strcmp(data.c_str() + 321, "hd1.0") != 0)
        return false;
    ByteReader in(data.data(), data.size());
    int32_t count = 0;
    int16_t offset = 0, length = 0, columns = 0;
    if (!in.Skip(327) || !in.ReadI32(count) || !in.ReadI16(offset) || !in.ReadI16(length) || !in.ReadI16(columns))
        return false;
    // A descriptor takes four bytes: id and type in one 16-bit word, a byte that is passed over,
    // and the width used for text cells.
    std::vector<std::pair<uint16_t, uint8_t>> descriptors;
    for (int k = 0; k < columns; ++k) {
        uint16_t d = 0;
        uint8_t skip = 0, width = 0;
        if (!in.ReadU16(d) || !in.ReadU8(skip) || !in.ReadU8(width))
            return false;
        descriptors.emplace_back(d, width);
    }
    // Cleared only after the head and descriptors were read, so a reply refused earlier leaves the
    // caller's rows as they were.
    rows.clear();
    for (int r = 0; r < count; ++r) {
        ByteReader row(data.data(), data.size());
        // The offset counts from the tag, not from the start of the data: offset 40 and length 30
        // put row 2 at 321 + 40 + 60 = 421. Each row gets its own reader, so unread bytes at the
        // end of one row cannot shift the next.
        if (!row.Skip(321 + offset + static_cast<std::size_t>(length) * r))
            return false;
        std::vector<TableCell> cells;
        for (const auto& d : descriptors) {
            TableCell c;
            // The low twelve bits are the column id and the next three the type: 0x1857 is column
            // 0x857 = 2135 with text type 0x1000.
            c.id = d.first & 0x0FFF;
            c.type = d.first & 0x7000;
            if (c.type == 0x1000 || c.type == 0x2000) {
                std::string raw(d.second, '\0');
                if (!row.ReadBytes(&raw[0], raw.size()))
                    return false;
                // Going through c_str ends the text at its first zero and so drops the padding of
                // a fixed-width cell.
                c.text = raw.c_str();
            } else if (c.type == 0x3000 || c.type == 0x4000) {
                if (!row.ReadI32(c.value))
                    return false;
            } else if (c.type == 0x5000) {
                if (!row.ReadF64(c.number))
                    return false;
            } else if (c.type == 0x6000 && !row.Skip(8)) {
                // This type takes eight bytes that are skipped without keeping a value. The cell
                // is still added, so column positions stay in step.
                return false;
            }
            cells.push_back(c);
        }
        rows.push_back(cells);
    }
    return true;
}

// Returns null when the row has no such column. The pointer leads into the row and is good only as
// long as the row lives.
const TableCell* cellOf(const std::vector<TableCell>& row, uint16_t id)
{
    for (const TableCell& c : row) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

struct PkeyDeleter
{
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};

// The private key of an image, as the client rebuilds it.
std::unique_ptr<EVP_PKEY, PkeyDeleter> privateKey(const std::string& image)
{
    // Names and offsets run in parallel: entry i of one belongs to entry i of the other.
    const char* names[] = {OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,         OSSL_PKEY_PARAM_RSA_D,
                           OSSL_PKEY_PARAM_RSA_FACTOR1,   OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
                           OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1};
    // Three fields of 256 bytes start at 2, and five of 128 bytes follow from 2 + 3 * 256 = 770.
    const std::size_t at[] = {2, 258, 514, 770, 898, 1026, 1154, 1282};
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    std::vector<BIGNUM*> numbers;
    for (int i = 0; i < 8; ++i) {
        // Read as a big-endian number over the whole field, so a short number has to sit at the
        // field's end, with zeros before it.
        numbers.push_back(BN_bin2bn(reinterpret_cast<const unsigned char*>(image.data() + at[i]), i < 3 ? 256 : 128,
                                    nullptr));
        OSSL_PARAM_BLD_push_BN(builder, names[i], numbers.back());
    }
    // The builder refers to the pushed numbers until this call, so they may be freed only after
    // it.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* key = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    for (BIGNUM* b : numbers)
        BN_free(b);
    return std::unique_ptr<EVP_PKEY, PkeyDeleter>(key);
}

// One helper for both directions and both modes: an empty iv is passed on as null, which suits
// ECB.
std::string rawCipher(const EVP_CIPHER* cipher, const std::string& key, const std::string& iv, bool encipher,
                      std::string data)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, cipher, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                      iv.empty() ? nullptr : reinterpret_cast<const unsigned char*>(iv.data()), encipher);
    // Without padding the length stays the same, and the data must be a multiple of the eight-byte
    // block. Callers pad with zeros themselves.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    std::string out(data.size() + 16, '\0');
    int n = 0, tail = 0;
    EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(&out[0]), &n,
                     reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(&out[n]), &tail);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(n + tail);
    return out;
}

// A client of the protocol, just enough to drive the simulator.
class TestClient
{
public:
    // A failed connect is only remembered, since a constructor has no result to return. Tests can
    // ask Connected or see the first exchange fail.
    explicit TestClient(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    ~TestClient() { ::close(m_fd); }

    bool Connected() const { return m_connected; }
    const std::string& KeyImage() const { return m_image; }

    bool sendPayload(const std::string& payload)
    {
        const std::string frame = FrameOf(payload);
        // Counts every frame, the greeting included. header() copies the value, so the login
        // information carries 1 and the first sealed request 2.
        ++m_counter;
        // MSG_NOSIGNAL turns a write to a closed connection into a failed send, where a SIGPIPE
        // would end the test program. A frame accepted only in part counts as failed too.
        return ::send(m_fd, frame.data(), frame.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(frame.size());
    }

    // The payload of the next frame; false when the connection ended or the head is bad.
    bool receive(std::string& payload)
    {
        std::string head;
        if (!readN(FRAME_HEAD_SIZE, head))
            return false;
        uint32_t length = 0;
        std::string error;
        // The length is held against the cap before readN sizes a buffer by it, so a huge
        // announced length ends here.
        if (!ParseFrameHead(reinterpret_cast<const uint8_t*>(head.data()), head.size(), MAX_FRAME_PAYLOAD, length,
                            error))
            return false;
        return readN(length, payload);
    }

    // Reply data of the next protocol reply, skipping 0x8900, tiny frames
    // and (when asked) 0xC401; empty on failure.
    std::string reply(bool skipC401)
    {
        for (;;) {
            std::string p;
            if (!receive(p))
                return {};
            // Frames of four bytes or fewer carry no reply and are passed over, which the
            // tiny-frame case relies on.
            if (p.size() <= 4)
                continue;
            // Anything not wrapped in a reply envelope is handed back as it came.
            if (p.size() < 10 || static_cast<uint8_t>(p[0]) != 0xFD || get16(p, 6) != 0xFFFF)
                return p;
            const uint8_t flags = static_cast<uint8_t>(p[9]);
            std::string rest = p.substr(10);
            // Flag 0x40 says the body is not enciphered. A body that is not a whole number of
            // eight-byte blocks cannot be deciphered and is left alone.
            if (!(flags & 0x40) && rest.size() % 8 == 0)
                rest = rawCipher(EVP_des_ede3_cbc(), m_key, m_iv, false, rest);
            // Without flag 0x10 the body is not compressed and is already the reply data.
            if (!(flags & 0x10))
                return rest;
            uint32_t size = 0;
            // The first four bytes give the inflated size and the zlib data starts after them.
            std::memcpy(&size, rest.data(), 4);
            std::string data;
            if (!Inflate(reinterpret_cast<const uint8_t*>(rest.data() + 4), rest.size() - 4, size, data))
                return {};
            // The message type can be read only now, as it lies inside the compressed data. This
            // is why skipping happens at the end of the loop.
            const uint16_t message = get16(data, 6);
            if (message == 0x8900 || (message == 0xC401 && skipC401))
                continue;
            return data;
        }
    }

    // True only when an answer frame came back as well, so a broker that closes after the greeting
    // yields false.
    bool greet(const std::string& account, const std::string& greeting = "DROVANETRD\r\n")
    {
        // Each text is preceded by its 16-bit length: length at 1, text at 3, length at 15, text
        // at 17, and so on. An eight-character account fills 31 to 38, and the next length follows
        // at 39.
        std::string g(128, '\0');
        put16(g, 1, 12);
        g.replace(3, 12, greeting);
        put16(g, 15, 12);
        g.replace(17, 12, greeting);
        put16(g, 29, 8);
        g.replace(31, account.size(), account);
        put16(g, 31 + account.size(), 1);
        g[33 + account.size()] = '0';
        put16(g, 34 + account.size(), 14);
        g.replace(36 + account.size(), 14, "SupportFlag=1&");
        std::string answer;
        return sendPayload(g) && receive(answer);
    }

    // Builds the fixed header shared by the request types. Each field is replaced by a text of the
    // same length, because a longer or shorter one would move every field behind it. Bytes 8 to 71
    // stay zero for the digest or signature.
    std::string header(uint16_t type)
    {
        std::string h(HEADER_SIZE, '\0');
        h[0] = static_cast<char>(0xFD);
        h[1] = static_cast<char>(0xFF);
        // Four zero bytes until openSession has taken the real id from the broker's reply.
        h.replace(2, 4, m_sessionId);
        h.replace(219, 2, "DP");
        put32(h, 140, m_counter);
        h.replace(144, std::min<std::size_t>(16, m_account.size()), m_account);
        put16(h, 6, type);
        // A default that order() overwrites with the mark from the check.
        h[254] = '3';
        h.replace(192, m_account.size(), m_account);
        return h;
    }

    // Greeting, login information, key block and IV; false at the first failure.
    bool openSession(const std::string& account, const std::string& password, bool damageDigest = false)
    {
        // Set before the header is built, since header() writes the account into two places.
        m_account = account;
        if (!greet(account))
            return false;
        std::string h = header(16);
        std::string body = "ND=1.0\nclientver=E065.17.30\ncrypt_name=HEXIN\nmacinfo=\n";
        // The digest is taken while its own sixteen bytes are still zero and only then written
        // there, so these two steps must keep their order.
        const Md5Bytes digest = Md5(h);
        h.replace(8, 16, reinterpret_cast<const char*>(digest.data()), 16);
        // Flipping one bit is enough to make the digest wrong while leaving the rest of the header
        // intact.
        if (damageDigest)
            h[8] = static_cast<char>(h[8] ^ 1);
        if (!sendPayload(h + body))
            return false;
        const std::string data = reply(true);
        // The last field used is the 64-byte RSA block at 2273, and 2273 + 64 = 2337. One check
        // therefore covers all the reads below.
        if (data.size() < 2337)
            return false;
        m_sessionId = data.substr(2, 4);
        const Md5Bytes pw = Md5(password);
        // The MD5 of the password gives sixteen bytes, split into two DES keys of eight.
        const std::string k1(reinterpret_cast<const char*>(pw.data()), 8);
        const std::string k2(reinterpret_cast<const char*>(pw.data()) + 8, 8);
        std::string block = data.substr(319, 1440);
        // Repeating one key three times reduces triple DES to a single DES pass. The three passes
        // undo an encipher with k1, decipher with k2, encipher with k1, so they must run in just
        // this order.
        block = rawCipher(EVP_des_ede3_ecb(), k1 + k1 + k1, "", false, block);
        block = rawCipher(EVP_des_ede3_ecb(), k2 + k2 + k2, "", true, block);
        block = rawCipher(EVP_des_ede3_ecb(), k1 + k1 + k1, "", false, block);
        // The first sixteen bytes are the MD5 of the rest. A wrong password gives a different
        // block, and the mismatch here is how the client notices.
        const Md5Bytes check = Md5(block.substr(16));
        if (block.compare(0, 16, reinterpret_cast<const char*>(check.data()), 16) != 0)
            return false;
        m_image = block.substr(16);
        auto key = privateKey(m_image);
        EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
        unsigned char iv[64];
        std::size_t ivLength = sizeof(iv);
        EVP_PKEY_decrypt_init(ctx);
        EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
        const bool opened = EVP_PKEY_decrypt(ctx, iv, &ivLength,
                                             reinterpret_cast<const unsigned char*>(data.data() + 2273), 64) == 1;
        EVP_PKEY_CTX_free(ctx);
        // The IV has to be one DES block, so any other length counts as a failure even when the
        // RSA step succeeded.
        if (!opened || ivLength != 8)
            return false;
        m_iv.assign(reinterpret_cast<const char*>(iv), 8);
        // The account's key is filled up with sixteen zero bytes to the 24 that triple DES takes.
        m_key = KeyFromAccount(account, 0x5A) + std::string(16, '\0');
        return true;
    }

    // A signed, compressed, enciphered request.
    bool request(const std::string& headerBytes, const std::string& body, bool sign = true)
    {
        std::string plain = headerBytes + body;
        // Rounds up to a multiple of eight: 13 bytes become 16, while 16 stay 16.
        plain.resize((plain.size() + 7) / 8 * 8, '\0');
        if (sign) {
            // Taken over the padded text while the signature's place at 8 to 71 is still zero.
            // Writing the signature first would change what is signed.
            const Md5Bytes digest = Md5(plain);
            auto key = privateKey(m_image);
            EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.get(), nullptr);
            unsigned char signature[64];
            std::size_t length = sizeof(signature);
            EVP_PKEY_sign_init(ctx);
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
            // No digest is set on the context, so the sixteen MD5 bytes are padded and signed as
            // they are, without a digest identifier.
            EVP_PKEY_sign(ctx, signature, &length, digest.data(), 16);
            EVP_PKEY_CTX_free(ctx);
            plain.replace(8, 64, reinterpret_cast<const char*>(signature), 64);
        }
        std::string zipped;
        Deflate(plain, zipped);
        // Padded in a copy, because the length field below needs the compressed size before
        // padding.
        std::string padded = zipped;
        padded.resize((padded.size() + 7) / 8 * 8, '\0');
        // The first eight bytes of the header travel in clear as the start of the envelope, so the
        // type can be read before anything is deciphered.
        std::string payload = plain.substr(0, 8);
        // Sets a bit in the type's high byte: 1570 is 0x0622 and goes out as 0x2622.
        payload[7] = static_cast<char>(payload[7] | 0x20);
        // The length is given because the literal begins with zero bytes and would otherwise come
        // out empty.
        payload += std::string("\x00\x00\x10\x00", 4);
        payload += std::string(4, '\0');
        // The compressed size goes to 12 and the plain size to 14, into the four zeros just added.
        // The ciphertext then starts at 16.
        put16(payload, 12, static_cast<uint16_t>(zipped.size()));
        put16(payload, 14, static_cast<uint16_t>(plain.size()));
        payload += rawCipher(EVP_des_ede3_cbc(), m_key, m_iv, true, padded);
        return sendPayload(payload);
    }

    std::string line(const std::string& key, const std::string& value) { return key + value + "\n"; }
    // The start shared by the request bodies after login: the version line and the account,
    // followed by what the request adds.
    std::string body(const std::string& rest) { return "ND=1.0\nzjzh=" + m_account + "\n" + rest; }

    // The login after the key: 4096, 1541, 2304 unanswered, 1570, 1537, 50.
    bool login(std::vector<std::vector<TableCell>>* shareholders = nullptr)
    {
        // The && chains here keep the exchange in order: the next request goes out only after the
        // previous answer was read and accepted.
        if (!request(header(4096), "ND=1.0\n") || reply(true).size() < 307)
            return false;
        std::vector<std::vector<TableCell>> rows;
        if (!request(header(1541), body("ini_ver=20111026\n")) || !readTable(reply(true), rows))
            return false;
        if (shareholders)
            *shareholders = rows;
        // Nothing is read after 2304, since it gets no answer. A reply() there would take the one
        // meant for 1570.
        return request(header(2304), body("cmd=cx_flb\n")) && request(header(1570), body("")) &&
               readTable(reply(true), rows) && request(header(1537), body("")) && readTable(reply(true), rows) &&
               request(header(50), body("")) && !reply(true).empty();
    }

    // Sends one order without any check before it, so a test can also try a mark the broker never
    // gave out.
    std::string order(uint16_t type, int market, const std::string& code, float price, uint32_t amount, uint8_t mark,
                      const std::string& shareholder)
    {
        std::string h = header(type);
        h[254] = static_cast<char>(mark);
        // A six-character code ends at 273 and leaves a zero byte before the price at 275.
        h.replace(268, code.size(), code);
        // The price goes in as the four raw bytes of a float, next to the amount at 279.
        std::memcpy(&h[275], &price, 4);
        put32(h, 279, amount);
        h.replace(283, shareholder.size(), shareholder);
        // The header has no place for the market here, so it goes in the body.
        request(h, body("scdm=" + std::to_string(market) + "\n"));
        return reply(true);
    }

    // Check, second check, order; the first check's mark goes on the order.
    std::string place(uint16_t type, int market, const std::string& code, float price, uint32_t amount)
    {
        // The check names the code but no price, and asks for an amount of 1. The second check is
        // a copy of it with the price filled in.
        std::string check = header(1025);
        check.replace(268, code.size(), code);
        put32(check, 279, 1);
        request(check, body("czlb=B\n"));
        // Keeps 0xC401 replies, unlike the read in order(), because the mark is wanted from
        // whatever answers this check.
        const std::string first = reply(false);
        // The mark is the byte at 162, so shorter data has none to pass on.
        if (first.size() <= 162)
            return {};
        std::string second = check;
        std::memcpy(&second[275], &price, 4);
        // The answer to this check is not read here. It has to be one of the 0xC401 replies that
        // order() skips, or it would be taken for the order's own.
        request(second, body("czlb=B\n"));
        // The shareholder account has to belong to the order's market, with 2 for Shanghai.
        return order(type, market, code, price, amount, static_cast<uint8_t>(first[162]),
                     market == 2 ? SHANGHAI : SHENZHEN);
    }

    std::string withdraw(const std::string& contract)
    {
        std::string h = header(4);
        // The contract number goes where an order carries its shareholder account.
        h.replace(283, contract.size(), contract);
        request(h, body("zqdm=600000\nhtbh=" + contract + "\n"));
        return reply(false);
    }

    // The dates are plain numbers such as 20240101, and zeros ask without a range. The result is
    // empty both for a table without rows and for a reply that readTable refuses.
    std::vector<std::vector<TableCell>> table(uint16_t type, uint32_t begin = 0, uint32_t end = 0)
    {
        std::string h = header(type);
        put32(h, 176, begin);
        put32(h, 180, end);
        request(h, body(""));
        std::vector<std::vector<TableCell>> rows;
        readTable(reply(true), rows);
        return rows;
    }

private:
    bool readN(std::size_t n, std::string& out)
    {
        out.assign(n, '\0');
        std::size_t got = 0;
        // recv may deliver fewer bytes than asked, so it is repeated until n have come. Zero or a
        // negative result, a closed connection or an error, ends it. For n = 0 the loop does not
        // run and an empty payload counts as read.
        while (got < n) {
            const ssize_t r = ::recv(m_fd, &out[got], n - got, 0);
            if (r <= 0)
                return false;
            got += static_cast<std::size_t>(r);
        }
        return true;
    }

    int m_fd = -1;
    bool m_connected = false;
    uint32_t m_counter = 0;
    // Kept at four bytes from the start, so that header() replaces four with four.
    std::string m_sessionId = std::string(4, '\0');
    std::string m_account;
    std::string m_image;
    std::string m_key = std::string(24, '\0');
    std::string m_iv = std::string(8, '\0');
};

// The marker is two 0xFF bytes at 144. Data too short to hold it, an empty reply included, counts
// as unmarked.
bool hasErrorMarker(const std::string& data)
{
    return data.size() > 146 && static_cast<uint8_t>(data[144]) == 0xFF && static_cast<uint8_t>(data[145]) == 0xFF;
}

class BrokerSimulatorTest : public ::testing::Test
{
protected:
    // The broker is a member and already running or failed at this point. Checking it here stops a
    // test before it connects to nothing.
    void SetUp() override
    {
        ASSERT_TRUE(m_broker.Ok()) << m_broker.Error();
        m_broker.AddAccount(BrokerFixture::Account());
    }

    BrokerSimulator m_broker{BrokerFixture::Options()};
};

TEST_F(BrokerSimulatorTest, LoginIsRecordedInOrderWithCountersAndVerifiedSignatures)
{
    TestClient client(m_broker.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
    std::vector<std::vector<TableCell>> holders;
    ASSERT_TRUE(client.login(&holders));
    ASSERT_EQ(holders.size(), 2u);
    EXPECT_EQ(holders[0][2].text, SHANGHAI);
    EXPECT_EQ(holders[1][2].text, SHENZHEN);

    // Waits for eight entries and does not just read the list, since the unanswered 2304 gives the
    // client no sign that it was handled.
    const auto record = m_broker.WaitRequests(8);
    // The greeting is recorded as type 0 and the login information as 16, then the six sealed
    // requests follow in the order login() sends them.
    const std::vector<uint16_t> types = {0, 16, 4096, 1541, 2304, 1570, 1537, 50};
    ASSERT_EQ(record.size(), types.size());
    for (std::size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(record[i].type, types[i]) << i;
        EXPECT_EQ(record[i].answer, "ok") << i;
        // The greeting and the login information are sent before the client has a key, so only the
        // entries from the third on carry a signature.
        if (i >= 2) {
            EXPECT_TRUE(record[i].signatureOk) << i;
        }
        EXPECT_EQ(record[i].account, ACCOUNT) << i;
    }
    // The greeting was the first frame counted, so the first header already shows 1.
    EXPECT_EQ(record[1].counter, 1u);
    EXPECT_EQ(record[2].counter, 2u);
}

TEST_F(BrokerSimulatorTest, QueriesAnswerTheAccountsFixture)
{
    TestClient client(m_broker.Port());
    ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(client.login());

    const auto funds = client.table(1570);
    ASSERT_EQ(funds.size(), 1u);
    EXPECT_EQ(cellOf(funds[0], 2112)->number, 100000);
    EXPECT_EQ(cellOf(funds[0], 2114)->number, 90000);
    EXPECT_EQ(cellOf(funds[0], 2191)->number, 0);
    const auto positions = client.table(1537);
    ASSERT_EQ(positions.size(), 2u);
    EXPECT_EQ(cellOf(positions[0], 2102)->text, "600000");
    EXPECT_EQ(cellOf(positions[0], 2125)->number, 800) << "100 at the market's 8.00";
    EXPECT_EQ(cellOf(positions[1], 2125)->number, 2000);
    EXPECT_EQ(cellOf(positions[1], 2117)->value, 200);

    // Without dates the query covers today only, and the account has not traded yet.
    EXPECT_TRUE(client.table(1538).empty()) << "no deal today";
    const auto history = client.table(1538, 20240101, 20240104);
    ASSERT_EQ(history.size(), 1u);
    // The type is checked together with the value, because column types differ between tables:
    // 2105 is a number in the settlements below and a text in the orders.
    EXPECT_EQ(cellOf(history[0], 2141)->type, CELL_TEXT);
    EXPECT_EQ(cellOf(history[0], 2141)->text, "12");
    const auto settlements = client.table(1543, 20240101, 20240104);
    ASSERT_EQ(settlements.size(), 1u);
    EXPECT_EQ(cellOf(settlements[0], 2105)->type, CELL_INT);
    EXPECT_EQ(cellOf(settlements[0], 2105)->value, 7);
    // The query is the same but its range misses the fixture's settlement, so the date filter has
    // to leave nothing.
    EXPECT_TRUE(client.table(1543, 20240104, 20240105).empty());
}

TEST_F(BrokerSimulatorTest, OrdersRestBelowTheMarketFillWhenTheyCrossAndCancelOnlyWhileOpen)
{
    TestClient client(m_broker.Port());
    ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(client.login());

    // The market stands at 8.00. A buy at 7.50 stays below it and rests, while the next one at
    // 8.20 crosses it and fills.
    ASSERT_FALSE(hasErrorMarker(client.place(258, 2, "600000", 7.5f, 100)));
    ASSERT_FALSE(hasErrorMarker(client.place(258, 2, "600000", 8.2f, 300)));
    auto orders = client.table(1539);
    ASSERT_EQ(orders.size(), 2u);
    const std::string resting = cellOf(orders[0], 2135)->text;
    const std::string filled = cellOf(orders[1], 2135)->text;
    EXPECT_EQ(resting, "00000001");
    EXPECT_EQ(cellOf(orders[0], 2128)->value, 0);
    EXPECT_EQ(cellOf(orders[1], 2128)->value, 300);
    EXPECT_EQ(cellOf(orders[1], 2129)->number, 8.0) << "fills at the market price";

    EXPECT_FALSE(hasErrorMarker(client.withdraw(resting)));
    EXPECT_TRUE(hasErrorMarker(client.withdraw(resting))) << "a cancelled order cannot be cancelled again";
    EXPECT_TRUE(hasErrorMarker(client.withdraw(filled))) << "a filled order cannot be cancelled";
    orders = client.table(1539);
    // Texts arrive in GBK, so the expected word is converted before the comparison.
    EXPECT_EQ(cellOf(orders[0], 2105)->text, CodePage::WideToGBK(L"已撤"));

    const auto positions = client.table(1537);
    ASSERT_EQ(positions.size(), 2u);
    // The 100 held at the start plus the 300 just bought. Of these only the first 100 may be sold
    // today.
    EXPECT_EQ(cellOf(positions[0], 2117)->value, 400);
    EXPECT_EQ(cellOf(positions[0], 2121)->value, 100) << "today's purchase is not yet sellable";
    EXPECT_EQ(client.table(1538).size(), 1u) << "one deal today";

    // Selling more than is sellable is refused; selling within it fills.
    EXPECT_TRUE(hasErrorMarker(client.place(259, 2, "600000", 7.0f, 200)));
    // Offered below the market, so it crosses and fills, and 100 is exactly what is sellable.
    EXPECT_FALSE(hasErrorMarker(client.place(259, 2, "600000", 7.0f, 100)));

    const auto record = m_broker.Requests();
    std::vector<uint16_t> buy;
    // The login takes entries 0 to 7, so the first order's two checks and the order itself are
    // entries 8 to 10.
    for (std::size_t i = 8; i < 11; ++i)
        buy.push_back(record[i].type);
    EXPECT_EQ(buy, (std::vector<uint16_t>{1025, 1025, 258}));
    EXPECT_EQ(record[10].contract, "00000001");
}

// What an open order holds back, as a broker reports it: a buy below the
// market moves its sum from available to frozen money and a sell below
// the sellable shares, a cancel gives both back; the positions and the
// total assets are valued at the market's price of each query.
TEST_F(BrokerSimulatorTest, OpenOrdersFreezeTheirMoneyOrSharesAndPositionsFollowTheMarket)
{
    TestClient client(m_broker.Port());
    ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(client.login());
    struct Funds
    {
        double available, frozen, assets;
    };
    auto funds = [&] {
        const auto rows = client.table(1570);
        EXPECT_EQ(rows.size(), 1u);
        // A lambda with a result cannot use ASSERT. An empty table gives zeros, so the comparisons
        // fail without an access past the end.
        return rows.empty() ? Funds{0, 0, 0}
                            : Funds{cellOf(rows[0], 2114)->number, cellOf(rows[0], 2113)->number,
                                    cellOf(rows[0], 2116)->number};
    };
    // The table is a temporary that lives until the end of this statement, long enough for the
    // cell to be read through the pointer. at(0) throws if no position came back.
    auto sellable = [&] { return cellOf(client.table(1537).at(0), 2121)->value; };
    const Funds before = funds();
    // Cash plus both positions at market: 100000 + 800 + 2000 = 102800.
    EXPECT_EQ(before.assets, 100000 + 100 * 8.0 + 200 * 10.0);

    const std::string buy = client.place(258, 2, "600000", 7.5f, 200);
    ASSERT_FALSE(hasErrorMarker(buy));
    const Funds waiting = funds();
    // The resting buy holds back 200 * 7.50 = 1500.
    EXPECT_DOUBLE_EQ(waiting.available, before.available - 1500);
    EXPECT_DOUBLE_EQ(waiting.frozen, before.frozen + 1500);
    EXPECT_DOUBLE_EQ(waiting.assets, before.assets) << "frozen money is still the account's";
    // 12000 * 7.50 is 90000, just what the account had available at first. With 1500 frozen only
    // 88500 is left, so the refusal shows that frozen money is counted.
    EXPECT_TRUE(hasErrorMarker(client.place(258, 2, "600000", 7.5f, 12000))) << "frozen money is not available";
    // A sell at 9.00 lies above the market of 8.00 and rests. It holds back 60 of the 100 sellable
    // shares.
    ASSERT_FALSE(hasErrorMarker(client.place(259, 2, "600000", 9.0f, 60)));
    EXPECT_EQ(sellable(), 40);

    const auto orders = client.table(1539);
    ASSERT_EQ(orders.size(), 2u);
    for (const auto& order : orders)
        EXPECT_FALSE(hasErrorMarker(client.withdraw(cellOf(order, 2135)->text)));
    const Funds after = funds();
    EXPECT_DOUBLE_EQ(after.available, before.available);
    EXPECT_DOUBLE_EQ(after.frozen, before.frozen);
    EXPECT_EQ(sellable(), 100);

    // The market moves: the position's value and the assets with it.
    m_broker.SetPriceSource([](int market, const std::string& code, double& price) {
        // Only the first position's price changes. The second stays at 10.0, so the assets move by
        // the first one alone.
        price = market == 2 && code == "600000" ? 9.25 : 10.0;
        return true;
    });
    // 100 shares at 9.25.
    EXPECT_EQ(cellOf(client.table(1537).at(0), 2125)->number, 925);
    EXPECT_DOUBLE_EQ(funds().assets, 100000 + 925 + 2000);

    // The log line of an order names what it was.
    const auto record = m_broker.Requests();
    // Finds the first buy in the record, the one of 200 at 7.50. The refused buy of 12000 has the
    // same type but comes later.
    const auto placed = std::find_if(record.begin(), record.end(), [](const RecordedRequest& r) { return r.type == 258; });
    ASSERT_NE(placed, record.end());
    EXPECT_NE(Describe(*placed).find(" buy code 600000 price 7.500 amount 200 contract 00000001 ok"), std::string::npos)
        << Describe(*placed);
}

TEST_F(BrokerSimulatorTest, RequestsThatFailTheirChecksGetTheErrorMarker)
{
    TestClient client(m_broker.Port());
    ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(client.login());
    // Drops the login's entries, so that the unsigned request below becomes record[0].
    m_broker.ClearRequests();

    // Unsigned, an order without its check's mark, a wrong shareholder account.
    ASSERT_TRUE(client.request(client.header(1570), client.body(""), false));
    EXPECT_TRUE(hasErrorMarker(client.reply(true)));
    EXPECT_TRUE(hasErrorMarker(client.order(258, 2, "600000", 8.5f, 100, '7', SHANGHAI)));
    // 9.00 * 100000 is 900000, ten times the 90000 available.
    EXPECT_TRUE(hasErrorMarker(client.place(258, 1, "000001", 9.0f, 100000)));  // funds
    const auto record = m_broker.Requests();
    ASSERT_GE(record.size(), 2u);
    EXPECT_FALSE(record[0].signatureOk);
    // rfind with position 0 looks only at the start of the text, so this tests the prefix.
    EXPECT_EQ(record[0].answer.rfind("error: ", 0), 0u);
}

TEST_F(BrokerSimulatorTest, WrongPasswordUnknownAccountAndBadDigestFailTheLogin)
{
    {
        TestClient client(m_broker.Port());
        // The client itself finds this out, when the MD5 inside the opened key block does not
        // match.
        EXPECT_FALSE(client.openSession(ACCOUNT, "000000")) << "the key block does not open";
    }
    {
        TestClient client(m_broker.Port());
        EXPECT_FALSE(client.openSession("87654321", PASSWORD));
    }
    {
        TestClient client(m_broker.Port());
        EXPECT_FALSE(client.openSession(ACCOUNT, PASSWORD, true)) << "a bad header digest closes the connection";
    }
    // Every login hands out a fresh key.
    TestClient a(m_broker.Port());
    TestClient b(m_broker.Port());
    ASSERT_TRUE(a.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(b.openSession(ACCOUNT, PASSWORD));
    ASSERT_TRUE(a.login());
    ASSERT_TRUE(b.login());
    // Both sessions use the same account and password, so a difference can only come from the key
    // handed out.
    EXPECT_NE(a.KeyImage(), b.KeyImage());
    for (const TestClient* client : {&a, &b}) {
        ASSERT_EQ(client->KeyImage().size(), KEY_IMAGE_SIZE);
        // The image begins with the modulus size in bits, which agrees with the 64-byte blocks
        // used for the IV and the signatures.
        EXPECT_EQ(get16(client->KeyImage(), 0), 512) << "a 512-bit modulus";
    }
}

struct FaultCase
{
    const char* name;
    uint16_t type;
    Fault fault;
    // What the client sees on its funds query after the login.
    bool replyArrives;
    // Whether readTable accepts the data as a whole. It is false for the case with cells past the
    // data too, although a reply arrives.
    bool tagged;
    bool marked;
};

TEST_F(BrokerSimulatorTest, ScriptedFaultsShowOnTheirRequest)
{
    const FaultCase cases[] = {
        {"error marker", 1570, Fault::ErrorMarker, true, false, true},
        {"no tag", 1570, Fault::NoTag, true, false, false},
        {"notice first", 1570, Fault::NoticeFirst, true, true, false},
        {"tiny frame first", 1570, Fault::TinyFrameFirst, true, true, false},
        {"skippable reply first", 1570, Fault::SkippableFirst, true, true, false},
        {"drop mid-reply", 1570, Fault::DropMidReply, false, false, false},
        {"huge frame length", 1570, Fault::HugeFrameLength, false, false, false},
        {"inflate over the cap", 1570, Fault::InflateOverCap, false, false, false},
        {"cut zlib body", 1570, Fault::CutZlib, false, false, false},
        {"cells past the data", 1570, Fault::CellsPastData, true, false, false},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own connection, since some of them end it and would spoil the next.
        TestClient client(m_broker.Port());
        ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
        ASSERT_TRUE(client.login());
        // Scripted only after the login, because the login sends a 1570 of its own that would use
        // it up.
        m_broker.ScriptFault(c.type, c.fault);
        ASSERT_TRUE(client.request(client.header(c.type), client.body("")));
        const std::string data = client.reply(true);
        EXPECT_EQ(!data.empty(), c.replyArrives);
        std::vector<std::vector<TableCell>> rows;
        EXPECT_EQ(readTable(data, rows), c.tagged);
        EXPECT_EQ(hasErrorMarker(data), c.marked);
    }
    {
        SCOPED_TRACE("a read that keeps 0xC401 replies takes the stale one");
        TestClient client(m_broker.Port());
        ASSERT_TRUE(client.openSession(ACCOUNT, PASSWORD));
        ASSERT_TRUE(client.login());
        m_broker.ScriptFault(4, Fault::SkippableFirst);
        // withdraw() keeps 0xC401 replies, so it returns the stale one put in front. The real
        // answer, a refusal for an unknown contract, has to be read separately.
        const std::string taken = client.withdraw("00000099");
        ASSERT_GT(taken.size(), 8u);
        EXPECT_EQ(static_cast<uint8_t>(taken[7]) << 8 | static_cast<uint8_t>(taken[6]), 0xC401);
        EXPECT_TRUE(hasErrorMarker(client.reply(false))) << "the withdraw's own answer follows";
    }
    // One shareholder row, a damaged key block, a close after the greeting.
    m_broker.ScriptFault(1541, Fault::OneShareholderRow);
    // The next three cases strike inside the login, so they are scripted before the client
    // connects and not after the login.
    TestClient one(m_broker.Port());
    ASSERT_TRUE(one.openSession(ACCOUNT, PASSWORD));
    std::vector<std::vector<TableCell>> holders;
    ASSERT_TRUE(one.login(&holders));
    EXPECT_EQ(holders.size(), 1u);
    m_broker.ScriptFault(16, Fault::BadKeyBlock);
    TestClient damaged(m_broker.Port());
    EXPECT_FALSE(damaged.openSession(ACCOUNT, PASSWORD));
    m_broker.ScriptFault(0, Fault::CloseAfterGreeting);
    TestClient closed(m_broker.Port());
    // Sending still works, but greet() also waits for an answer, and that never comes.
    EXPECT_FALSE(closed.greet(ACCOUNT));
}

// The length expected for a refused head is 0, the value the test starts with.
struct HeadCase
{
    const char* name;
    std::string head;
    bool ok;
    uint32_t length;
};

TEST(BrokerSimulatorDecoder, FrameHeadsAreCheckedWhole)
{
    // A full head is thirteen bytes: four of 0xFD, eight lower-case hex digits and a zero.
    // 0000012c stands for 300.
    const std::string fd(4, '\xFD');
    const HeadCase cases[] = {
        {"good", fd + "0000012c" + std::string(1, '\0'), true, 300},
        {"zero", fd + "00000000" + std::string(1, '\0'), true, 0},
        {"over the cap", fd + "fffffff0" + std::string(1, '\0'), false, 0},
        {"upper case", fd + "0000012C" + std::string(1, '\0'), false, 0},
        {"blank", fd + " 000012c" + std::string(1, '\0'), false, 0},
        {"no zero byte", fd + "0000012c" + "x", false, 0},
        {"bad magic", std::string("\xFD\xFD\xFD\xFC", 4) + "0000012c" + std::string(1, '\0'), false, 0},
        {"short", fd + "0000", false, 0},
    };
    for (const HeadCase& c : cases) {
        uint32_t length = 0;
        std::string error;
        EXPECT_EQ(ParseFrameHead(reinterpret_cast<const uint8_t*>(c.head.data()), c.head.size(), MAX_REQUEST_PAYLOAD,
                                 length, error),
                  c.ok)
            << c.name;
        // Also checked for refused heads, so a bad length must not reach the caller.
        EXPECT_EQ(length, c.length) << c.name;
        // An error text has to appear exactly when the head is refused.
        EXPECT_EQ(error.empty(), c.ok) << c.name;
    }
}

TEST(BrokerSimulatorDecoder, EnvelopesWithHostileLengthsAreRefused)
{
    const std::string key = KeyFromAccount(ACCOUNT, 0x5A) + std::string(16, '\0');
    // None of these bytes is zero, so building the string from the literal keeps all eight.
    const std::string iv = "\x01\x02\x03\x04\x05\x06\x07\x08";
    std::string plain(HEADER_SIZE + 13, '\0');
    plain[0] = static_cast<char>(0xFD);
    plain[1] = static_cast<char>(0xFF);
    put16(plain, 6, 1570);
    plain.replace(HEADER_SIZE, 12, "ND=1.0\nzjzh=");
    // Padding to whole blocks comes before the compression, as in TestClient::request, so the
    // stated plain length includes it.
    plain.resize((plain.size() + 7) / 8 * 8, '\0');
    plain[HEADER_SIZE + 12] = '\n';
    std::string zipped;
    ASSERT_TRUE(Deflate(plain, zipped));
    // Takes both stated lengths as parameters, apart from the real ones, so that a row can lie
    // about one of them while the rest stays valid.
    auto envelope = [&](uint16_t compressed, uint16_t plainLength, std::size_t sealedBytes) {
        std::string p = plain.substr(0, 8);
        p[7] = static_cast<char>(p[7] | 0x20);
        p += std::string("\x00\x00\x10\x00", 4) + std::string(4, '\0');
        put16(p, 12, compressed);
        put16(p, 14, plainLength);
        std::string sealed = zipped;
        sealed.resize(sealedBytes, '\0');
        std::string whole = sealed;
        whole.resize((whole.size() + 7) / 8 * 8, '\0');
        std::string data = whole;
        Des3Cbc(key, iv, true, data);
        return p + data.substr(0, sealedBytes);
    };
    const uint16_t z = static_cast<uint16_t>(zipped.size());
    const uint16_t n = static_cast<uint16_t>(plain.size());
    // The ciphertext length in whole blocks. It is at most seven bytes more than the compressed
    // size, so a claim of 64 more is sure to run past the end.
    const std::size_t padded = (zipped.size() + 7) / 8 * 8;
    // The envelope's head takes sixteen bytes. Cutting at 20 leaves half a cipher block, and
    // cutting at 16 leaves no ciphertext at all.
    struct Row
    {
        const char* name;
        std::string payload;
        bool ok;
    } rows[] = {
        {"good", envelope(z, n, padded), true},
        {"plain length past the request buffer", envelope(z, 2048, padded), false},
        {"plain length not what inflates", envelope(z, static_cast<uint16_t>(n + 8), padded), false},
        {"compressed length past the bytes", envelope(static_cast<uint16_t>(z + 64), n, padded), false},
        {"cut short", envelope(z, n, padded).substr(0, 20), false},
        {"head only", envelope(z, n, padded).substr(0, 16), false},
    };
    for (const Row& r : rows) {
        BrokerRequest request;
        std::string error;
        EXPECT_EQ(OpenEnvelope(r.payload, key, iv, request, error), r.ok) << r.name << ": " << error;
        // The decoded fields are looked at only for the good row, as a refused envelope promises
        // nothing about the request.
        if (r.ok) {
            EXPECT_EQ(request.type, 1570);
            EXPECT_EQ(request.Value("ND="), "1.0");
        }
    }
}

TEST(BrokerSimulatorAccounts, BadLinesAreRefusedWithTheirNumber)
{
    // A valid start that several rows extend with one bad line, so that only the added line can
    // cause the refusal.
    const std::string good = "account 12345678 " + Md5Hex(PASSWORD) + "\nshareholder 2 A123456789\n";
    struct Row
    {
        const char* name;
        std::string text;
        bool ok;
    } rows[] = {
        {"good", good + "funds 1 2 3 4 0\nposition 2 600000 浦发银行 100 100 8.5 1.5\n", true},
        {"line before an account", "funds 1 2 3 4 5\n", false},
        {"short MD5", "account 12345678 abcd\n", false},
        {"password in clear", "account 12345678 135790\n", false},
        {"market 3", good + "shareholder 3 X\n", false},
        {"shareholder of 11", good + "shareholder 1 01234567890\n", false},
        {"funds not numbers", good + "funds 1 2 x 4 5\n", false},
        {"position amount text", good + "position 2 600000 N many 1 1 1\n", false},
        {"unknown record", good + "bonus 5\n", false},
        {"account twice", good + good, false},
    };
    for (const Row& r : rows) {
        std::istringstream in(r.text);
        std::map<std::string, BrokerAccount> accounts;
        std::string error;
        EXPECT_EQ(ReadAccounts(in, accounts, error), r.ok) << r.name << ": " << error;
        // A refused file must leave no accounts at all, even when valid lines came before the bad
        // one.
        EXPECT_EQ(accounts.empty(), !r.ok) << r.name;
        if (!r.ok) {
            EXPECT_NE(error.find("line"), std::string::npos) << r.name;
        }
    }
}

TEST(BrokerSimulatorSiteConfig, TradingConfigEntriesAreReadOrRefusedByName)
{
    // The process id in the name keeps test programs running side by side from writing the same
    // file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("broker-site-" + std::to_string(::getpid()) + ".cf")).string();
    struct Row
    {
        const char* name;
        std::string text;
        bool ok;
        // This and the mask are compared only for rows that are accepted. Refused rows hold
        // placeholders.
        std::string greeting;
        uint8_t mask;
    } rows[] = {
        {"empty keeps the defaults", "", true, "DROVANETRD\r\n", 0x5A},
        {"both given", "greeting = ABCDEFGHIJ\nkey_mask = 0x21\nhddinfo = X1\n", true, "ABCDEFGHIJ\r\n", 0x21},
        {"decimal mask", "key_mask = 7\n", true, "DROVANETRD\r\n", 7},
        {"greeting of nine", "greeting = ABCDEFGHI\n", false, "", 0},
        {"mask of 256", "key_mask = 256\n", false, "", 0},
        {"mask not a number", "key_mask = 0x5G\n", false, "", 0},
    };
    for (const Row& r : rows) {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // it is read. Opening it again empties the file of the row before.
        std::ofstream(path) << r.text;
        SiteConfig config;
        std::string error;
        EXPECT_EQ(ReadSiteConfig(path, config, error), r.ok) << r.name << ": " << error;
        if (r.ok) {
            // The config line gives ten characters, and the reader adds the line end. This makes
            // the twelve that the greeting's length field states.
            EXPECT_EQ(config.greeting, r.greeting) << r.name;
            EXPECT_EQ(config.keyMask, r.mask) << r.name;
        } else {
            EXPECT_FALSE(error.empty()) << r.name;
        }
    }
    // The loop uses only EXPECT checks, so a failing row does not return early and leave the file
    // behind.
    std::filesystem::remove(path);
}

} // namespace

} // namespace BrokerSimulator_test
