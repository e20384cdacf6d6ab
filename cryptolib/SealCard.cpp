// The smart-card commands behind devCommand: the card's file layout (header
// 0x3F01, certificate and key block 0x2001, certificate list 0x2002 under
// directory 0x2000), the password key and the key block under two-key triple
// DES, driven through the smart-card driver's file calls.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "SealDeviceInternal.h"
#include "sealkit.h"

namespace {

using SealDevice::FileSpan;
using SealForms::SecretBytes;

// IDs are selected one level at a time from MASTER down. HEADER sits directly under MASTER, while
// KEY_FILE and LIST_FILE are reached through DIRECTORY.
constexpr int MASTER = 0x3F00, HEADER = 0x3F01, DIRECTORY = 0x2000, KEY_FILE = 0x2001, LIST_FILE = 0x2002;
// The header's 84 bytes are a 4-byte card type followed by LABEL_MAX bytes of label.
constexpr std::size_t HEADER_SIZE = 84, KEY_FILE_SIZE = 2048, LIST_FILE_SIZE = 4096;
constexpr std::size_t LABEL_MAX = 80, CERT_MAX = 4096, KEY_BLOCK_MAX = 4096, KEY_MAX = 2048;
// ReadCertificates stops quietly after this many certificates; a longer list is not an error.
constexpr int CERTS_TAKEN = 128;
constexpr int UNUSABLE = 0x8000; // a card header or an erase the library refuses
const char DEFAULT_LABEL[] = "cert_writen_by_sealkit";
// Stands right after the key block's 3-byte length. WriteCard puts it there and DecryptKeyBlock
// compares it whole, so the two must keep using the same bytes.
const unsigned char KEY_BLOCK_FIXED[17] = {0x30, 0x1A, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                                           0x0D, 0x01, 0x05, 0x03, 0x30, 0x15, 0x04, 0x10};
// Follows the salt in the key block. Its presence makes DecryptKeyBlock derive the key with 2000
// rounds; with other bytes there it uses 5.
const unsigned char MARKER_2000[4] = {0x02, 0x02, 0x07, 0xD0};

// While this is set, WriteCard takes its salt from g_salt instead of drawing random bytes.
// SetCardSaltForTest sets both.
bool g_fixedSalt = false;
unsigned char g_salt[8];

// Turns a driver status into the library's negative codes and keeps 0 as success, so callers can
// test the result directly. Values without a case, such as 7, 9 or UNUSABLE, become -1515.
int MapStatus(int status)
{
    switch (status) {
    case 0: return 0;
    case 1: return -1504;
    case 2: return -1511;
    case 3: return -1514;
    case 4: return -1507;
    case 5: return -1508;
    case 6: return -1513;
    case 8: return -1509;
    case 10: return -1503;
    case 11: return -1512;
    case 512: return -1510;
    default: return -1515;
    }
}

// Big-endian 3-byte length: 00 01 02 gives 258. The caller must have checked that three bytes are
// there. PutLength3 is its inverse and keeps the low 24 bits, which the size limits here never
// exceed.
std::size_t Length3(const unsigned char* p) { return std::size_t(p[0]) << 16 | std::size_t(p[1]) << 8 | p[2]; }
void PutLength3(std::string& out, std::size_t n)
{
    out.push_back(static_cast<char>(n >> 16));
    out.push_back(static_cast<char>(n >> 8));
    out.push_back(static_cast<char>(n));
}

// The password key: MD5 of the text.
struct PasswordKey
{
    unsigned char bytes[16] = {};
    // Wiping in the destructor covers every early return of the commands that hold a key.
    ~PasswordKey() { SealInternal::Wipe(bytes, sizeof bytes); }
};
// The null test must precede strlen. The 16 bytes of an MD5 digest fill key.bytes exactly; the
// same key is presented to the card by verify and stored in it by FileSystemDescription.
int MakePasswordKey(const char* password, PasswordKey& key)
{
    if (!password)
        return -1511;
    int length = 0;
    return hashAlgData(SEALKIT_HASH_MD5, password, static_cast<int>(std::strlen(password)), key.bytes, &length);
}

// One opened card; closed on every path.
class Session
{
public:
    // The driver is borrowed and must outlive the session.
    explicit Session(const SealDevice::CardDriver* driver) : m_driver(driver) {}
    ~Session()
    {
        if (m_card)
            m_driver->close(m_card);
    }
    // A copy would close the same card handle a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Opens the card, checks that one is present, then sets the session option. A failure after
    // the driver's open leaves m_card set, so the destructor still closes it. A non-null
    // information must have room for SEALKIT_CARD_TEXT bytes.
    int open(const char* name, char* information)
    {
        if (!name)
            return -1511;
        if (const int status = m_driver->open(name, &m_card)) {
            // Drops whatever the failed call may have stored, so the destructor does not close a
            // handle that was never opened.
            m_card = nullptr;
            return MapStatus(status);
        }
        int present = 0;
        if (const int status = m_driver->getOption(0, m_card, SC_OPTION_PRESENT, &present))
            return MapStatus(status);
        if (!present)
            return MapStatus(SC_NO_CARD);
        if (information)
            std::memset(information, 0, SEALKIT_CARD_TEXT);
        return MapStatus(m_driver->setOption(0, m_card, SC_OPTION_SESSION, information));
    }
    int select(int id) { return MapStatus(m_driver->selectFile(m_card, id)); }
    // Stops at the first ID that fails, which leaves the card at the last one selected, not back
    // where it started.
    int selectPath(std::initializer_list<int> ids)
    {
        for (int id : ids)
            if (const int rc = select(id))
                return rc;
        return 0;
    }
    int verify(const PasswordKey& key) { return MapStatus(m_driver->verifyPwd(m_card, key.bytes, 16)); }
    // Reads exactly size bytes. The driver reports the count it delivered through length, and a
    // short read fails with -1502 rather than handing on a partly filled buffer.
    int read(int offset, unsigned char* buffer, std::size_t size)
    {
        int length = static_cast<int>(size);
        if (const int status = m_driver->readFile(m_card, offset, buffer, &length))
            return MapStatus(status);
        return length == static_cast<int>(size) ? 0 : -1502;
    }
    int write(int offset, const std::string& data)
    {
        return MapStatus(m_driver->writeFile(m_card, offset, reinterpret_cast<const unsigned char*>(data.data()),
                                             static_cast<int>(data.size())));
    }
    const SealDevice::CardDriver* driver() const { return m_driver; }
    void* card() const { return m_card; }

private:
    const SealDevice::CardDriver* m_driver;
    void* m_card = nullptr;
};

// Decides whether the certificate list carries its own label. Type 2, the one WriteCard writes,
// and type 3 do; 0x13 has bit 0x10 set and belongs to ListWithoutLabel. The two tests never both
// hold, and a type that fits neither, such as 4, is refused by the readers.
bool ListWithLabel(int type) { return type == 2 || ((type & 7) == 3 && !(type & 0x10)); }
bool ListWithoutLabel(int type) { return type == 1 || ((type & 7) == 3 && (type & 0x10)); }

// Reverses the key block built by WriteCard: length 29, 17 fixed bytes, 8 salt bytes, 4 marker
// bytes, a 3-byte ciphertext length, then the ciphertext. The salt goes into both the key
// derivation and the cipher call.
int DecryptKeyBlock(const SecretBytes& block, const char* password, SecretBytes& plain)
{
    // 35 is 3 + 17 + 8 + 4 + 3, everything before the ciphertext. Testing the size first keeps the
    // fixed offsets below in range and stops the later subtraction of 35 from wrapping.
    if (block.size() < 35 || Length3(block.data()) != 29 || std::memcmp(block.data() + 3, KEY_BLOCK_FIXED, 17) != 0)
        return -1502;
    const unsigned char* salt = block.data() + 20;
    const int count = std::memcmp(block.data() + 28, MARKER_2000, 4) == 0 ? 2000 : 5;
    const std::size_t u = Length3(block.data() + 32);
    if (u > block.size() - 35 || u > KEY_BLOCK_MAX || !password)
        return -1502;
    SecretBytes key(16);
    if (const int rc = convBytesToKey(SEALKIT_HASH_MD5, password, static_cast<int>(std::strlen(password)), salt, 8,
                                      count, key.data(), 16))
        return rc;
    // Every cipher failure is reported as -1503, the code MapStatus also gives for driver status
    // 10. A wrong password can end here.
    if (SealForms::CipherAll(SEALKIT_CONV_DES_EDE_CBC, key.data(), salt, 0, block.data() + 35, static_cast<int>(u),
                             plain) != 0)
        return -1503;
    return plain.size() > KEY_MAX ? -1502 : 0;
}

// Exports both keys with the same pkcCtrl command and compares the bytes, so 0 means equal. A key
// that cannot be exported counts as a mismatch. Both handles stay with the caller.
int SameKey(SKPkcCtx* expected, SKPkcCtx* loaded)
{
    std::vector<unsigned char> a(2048), b(2048);
    int aSize = static_cast<int>(a.size()), bSize = static_cast<int>(b.size());
    if (pkcCtrl(expected, 1, 0, a.data(), &aSize, nullptr) != 0 || pkcCtrl(loaded, 1, 0, b.data(), &bSize, nullptr) != 0)
        return -1506;
    return aSize == bSize && std::memcmp(a.data(), b.data(), static_cast<std::size_t>(aSize)) == 0 ? 0 : -1506;
}

// --- Commands ---------------------------------------------------------------

int ListCardTypes(const SealDevice::CardDriver* d, SKCardTypes* record)
{
    if (!record)
        return -1511;
    record->text = nullptr;
    int count = 0;
    if (d->enumCardTypes(nullptr, nullptr, &count) != 0 || count < 0 || count > 1024)
        return SK_ERR_NOMEM;
    // Two zeroed 128-byte buffers per type: even indexes hold names, odd ones descriptions. The
    // vector must not be resized afterwards, since names and descriptions point into it.
    std::vector<std::vector<char>> buffers(static_cast<std::size_t>(count) * 2, std::vector<char>(128, 0));
    std::vector<char*> names, descriptions;
    for (int i = 0; i < count; ++i) {
        names.push_back(buffers[static_cast<std::size_t>(i) * 2].data());
        descriptions.push_back(buffers[static_cast<std::size_t>(i) * 2 + 1].data());
    }
    int filled = count;
    if (count && d->enumCardTypes(names.data(), descriptions.data(), &filled) != 0)
        return SK_ERR_NOMEM;
    std::string text;
    for (int i = 0; i < count; ++i) {
        for (const char* s : {names[static_cast<std::size_t>(i)], descriptions[static_cast<std::size_t>(i)]}) {
            // The bound of 127 keeps the scan inside the buffer even if the driver left no
            // terminator.
            text.append(s, strnlen(s, 127));
            text.push_back('\0');
        }
    }
    text.push_back('\0');
    auto* out = static_cast<char*>(std::malloc(text.size()));
    if (!out)
        return SK_ERR_NOMEM;
    std::memcpy(out, text.data(), text.size());
    record->text = out;
    return 0;
}

// Reads the card type and label from the header, then parses and decodes the certificate list; no
// password is presented. On success the caller owns the handles and their array. On failure
// certificates is null and count is 0, though label and information may already have been filled
// in.
int ReadCertificates(const SealDevice::CardDriver* d, SKCardRead* record)
{
    if (!record)
        return -1511;
    record->certificates = nullptr;
    record->count = 0;
    Session card(d);
    if (const int rc = card.open(record->cardName, record->information))
        return rc;
    unsigned char header[HEADER_SIZE] = {};
    if (const int rc = card.selectPath({MASTER, HEADER}))
        return rc;
    // Fetches just the type first, so an unusable card is refused before its label is read.
    if (const int rc = card.read(0, header, 4))
        return rc;
    // The type is little-endian, unlike the lengths in the other files: 02 00 00 00 is type 2.
    const int type = header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24;
    if (!ListWithLabel(type) && !ListWithoutLabel(type))
        return MapStatus(UNUSABLE);
    if (const int rc = card.read(4, header + 4, LABEL_MAX))
        return rc;
    std::memset(record->label, 0, sizeof record->label);
    std::memcpy(record->label, header + 4, LABEL_MAX);
    std::vector<unsigned char> list(LIST_FILE_SIZE);
    if (const int rc = card.selectPath({MASTER, DIRECTORY, LIST_FILE}))
        return rc;
    if (const int rc = card.read(0, list.data(), list.size()))
        return rc;
    // The spans are offsets into list, so that buffer must stay unchanged until the certificates
    // are decoded.
    std::vector<FileSpan> spans;
    std::string label;
    if (const int rc = SealDevice::ReadCertificateList(type, list.data(), list.size(), spans, &label))
        return rc;
    // For these types the label inside the list replaces the one taken from the header; the other
    // types keep the header's.
    if (ListWithLabel(type)) {
        std::memset(record->label, 0, sizeof record->label);
        std::memcpy(record->label, label.data(), label.size());
    }
    if (spans.empty())
        return -1505;
    std::vector<SKCert*> made;
    int rc = 0;
    for (const FileSpan& p : spans) {
        if (static_cast<int>(made.size()) >= CERTS_TAKEN)
            break;
        SKCert* cert = nullptr;
        rc = certCreate(&cert);
        if (rc == 0) {
            // Recorded before decoding, so a certificate that fails to decode is destroyed with
            // the rest.
            made.push_back(cert);
            rc = certDecode(cert, list.data() + p.offset, static_cast<int>(p.length), 0xFFFF);
        }
        if (rc)
            break;
    }
    // The extra zeroed slot leaves a null handle after the last certificate.
    SKCert** handles = rc ? nullptr : static_cast<SKCert**>(std::calloc(made.size() + 1, sizeof(SKCert*)));
    if (!rc && !handles)
        rc = SK_ERR_NOMEM;
    if (rc) {
        for (SKCert* c : made)
            certDestroy(c);
        return rc;
    }
    for (std::size_t i = 0; i < made.size(); ++i)
        handles[i] = made[i];
    record->certificates = handles;
    record->count = static_cast<int>(made.size());
    return 0;
}

// One password serves twice: its MD5 opens the directory on the card, and its text decrypts the
// key block. The key reaches record->key only after it has loaded and matched, and then belongs to
// the caller; on failure record->key stays null.
int LoadKey(const SealDevice::CardDriver* d, SKCardLoadKey* record)
{
    if (!record)
        return -1511;
    record->key = nullptr;
    PasswordKey password;
    if (const int rc = MakePasswordKey(record->password, password))
        return rc;
    Session card(d);
    if (const int rc = card.open(record->cardName, record->information))
        return rc;
    if (const int rc = card.selectPath({MASTER, DIRECTORY}))
        return rc;
    // The directory was created with the password key, so the password is presented while it is
    // selected and before the key file is opened.
    if (const int rc = card.verify(password))
        return rc;
    if (const int rc = card.select(KEY_FILE))
        return rc;
    SecretBytes file(KEY_FILE_SIZE);
    if (const int rc = card.read(0, file.data(), file.size()))
        return rc;
    SecretBytes block, plain;
    if (const int rc = SealDevice::ReadKeyBlock(file.data(), file.size(), block))
        return rc;
    if (const int rc = DecryptKeyBlock(block, record->password, plain))
        return rc;
    SKPkcCtx* key = nullptr;
    if (const int rc = pkcCreate(SEALKIT_PKC_RSA, &key))
        return rc;
    // A plaintext that is not a sound key (a wrong password whose padding
    // happened to pass) fails as a key that fails its check.
    if (pkcCtrl(key, 7, static_cast<int>(plain.size()), plain.data(), nullptr, nullptr) != 0) {
        pkcDestroy(key);
        return SK_ERR_RSA_CHECK;
    }
    // A given publicKey takes precedence over the certificate. With neither, the comparison is
    // skipped and any key that loads is returned.
    SKPkcCtx* expected = record->publicKey;
    if (!expected && record->certificate)
        if (const int rc = certGetPKCContext(record->certificate, &expected)) {
            pkcDestroy(key);
            return rc;
        }
    if (expected)
        if (const int rc = SameKey(expected, key)) {
            pkcDestroy(key);
            return rc;
        }
    record->key = key;
    return 0;
}

// Clears the card and then proves it: selecting MASTER must fail afterwards. If the select still
// succeeds, the file system is still there and the result is -1515.
int Erase(Session& card, const PasswordKey& password)
{
    const SealDevice::CardDriver* d = card.driver();
    if (const int rc = card.select(MASTER))
        return rc;
    if (const int rc = card.verify(password))
        return rc;
    if (const int status = d->clearAll(card.card()))
        return MapStatus(status);
    d->setOption(0, card.card(), SC_OPTION_SESSION, nullptr);
    return d->selectFile(card.card(), MASTER) == 0 ? MapStatus(UNUSABLE) : 0;
}

int EraseCard(const SealDevice::CardDriver* d, SKCardErase* record)
{
    if (!record)
        return -1511;
    PasswordKey password;
    // The key is made before the card is opened, so a null password fails without touching the
    // card.
    if (const int rc = MakePasswordKey(record->password, password))
        return rc;
    Session card(d);
    if (const int rc = card.open(record->cardName, nullptr))
        return rc;
    return Erase(card, password);
}

// Serialises the file tree for createFileSystem: a count byte, then per entry ID, kind, size,
// parent, name length, name, key length and key. Numbers wider than a byte are big-endian, so size
// 2048 becomes 08 00. An entry has 9 fixed bytes; with names of 12 and 10 characters and two
// 16-byte keys, the total is 1 + 5 * 9 + 22 + 32 = 100 bytes.
std::string FileSystemDescription(const PasswordKey& key)
{
    struct Entry
    {
        int id, kind, size, parent;
        const char* name;
        bool keyed;
    };
    const Entry entries[] = {
        {MASTER, SC_KIND_DIRECTORY, 0, 0, "QZ.SSLCnt.01", true},
        {DIRECTORY, SC_KIND_DIRECTORY, 0, MASTER, "CertKey.01", true},
        {KEY_FILE, SC_KIND_FILE, static_cast<int>(KEY_FILE_SIZE), DIRECTORY, "", false},
        {LIST_FILE, SC_KIND_FILE, static_cast<int>(LIST_FILE_SIZE), DIRECTORY, "", false},
        {HEADER, SC_KIND_FILE, static_cast<int>(HEADER_SIZE), MASTER, "", false},
    };
    std::string out(1, static_cast<char>(std::size(entries)));
    auto two = [&](int v) {
        out.push_back(static_cast<char>(v >> 8));
        out.push_back(static_cast<char>(v));
    };
    for (const Entry& e : entries) {
        two(e.id);
        out.push_back(static_cast<char>(e.kind));
        two(e.size);
        two(e.parent);
        out.push_back(static_cast<char>(std::strlen(e.name)));
        out += e.name;
        out.push_back(static_cast<char>(e.keyed ? 16 : 0));
        if (e.keyed)
            out.append(reinterpret_cast<const char*>(key.bytes), 16);
    }
    return out;
}

// Builds the contents of all three files in memory and checks their sizes, then creates the file
// system and fills it. The first certificate is stored twice, beside the key in KEY_FILE and at
// the head of LIST_FILE.
int WriteCard(const SealDevice::CardDriver* d, SKCardWrite* record)
{
    // A count of zero passes this test even without certificates, so that it gets its own code,
    // -1505, just below.
    if (!record || !record->key || !record->password || (record->count && !record->certificates))
        return -1511;
    if (record->count <= 0)
        return -1505;
    // Scanning one byte past the limit makes an overlong label come out as 81 bytes, which the
    // next test refuses instead of cutting it short. A null or empty label becomes DEFAULT_LABEL.
    const std::string label =
        record->label && record->label[0] ? std::string(record->label, strnlen(record->label, LABEL_MAX + 1))
                                          : DEFAULT_LABEL;
    if (label.size() > LABEL_MAX)
        return -1502;
    std::vector<SKBlob> certs;
    for (int i = 0; i < record->count; ++i) {
        SKBlob der{};
        if (const int rc = certGetCertDER(record->certificates[i], &der))
            return rc;
        // The cast turns a negative length into a huge one, so this test refuses it too.
        if (static_cast<std::size_t>(der.length) > CERT_MAX)
            return -1502;
        certs.push_back(der);
    }
    // The key block.
    unsigned char salt[8];
    if (g_fixedSalt)
        std::memcpy(salt, g_salt, sizeof salt);
    else if (const int rc = randBytes(salt, sizeof salt))
        return rc;
    SecretBytes info(KEY_MAX);
    int infoSize = static_cast<int>(info.size());
    if (const int rc = pkcCtrl(record->key, 3, 0, info.data(), &infoSize, nullptr))
        return rc == SK_ERR_SMALL ? -1502 : rc;
    SecretBytes key(16), cipher;
    // The 2000 rounds must agree with the MARKER_2000 written below, because the reader picks its
    // round count from that marker.
    if (const int rc = convBytesToKey(SEALKIT_HASH_MD5, record->password,
                                      static_cast<int>(std::strlen(record->password)), salt, 8, 2000, key.data(), 16))
        return rc;
    if (const int rc = SealForms::CipherAll(SEALKIT_CONV_DES_EDE_CBC, key.data(), salt, 1, info.data(), infoSize,
                                            cipher))
        return rc;
    std::string block;
    // 29 counts the 17 fixed, 8 salt and 4 marker bytes that follow, not the ciphertext, which has
    // its own length.
    PutLength3(block, 29);
    block.append(reinterpret_cast<const char*>(KEY_BLOCK_FIXED), 17);
    block.append(reinterpret_cast<const char*>(salt), 8);
    block.append(reinterpret_cast<const char*>(MARKER_2000), 4);
    PutLength3(block, cipher.size());
    block.append(reinterpret_cast<const char*>(cipher.data()), cipher.size());
    std::string keyFile;
    // The certificate comes first with its length, then the key block with its own. The block has
    // at least 35 bytes, which is how ReadKeyBlock tells it from the split form.
    PutLength3(keyFile, static_cast<std::size_t>(certs[0].length));
    keyFile.append(reinterpret_cast<const char*>(certs[0].data), static_cast<std::size_t>(certs[0].length));
    PutLength3(keyFile, block.size());
    keyFile += block;
    std::string list;
    // Bit 0x80 announces more than one certificate. Without it the reader stops after the first,
    // so just the longer lists need the three zero bytes appended below as an end mark.
    list.push_back(static_cast<char>(certs.size() > 1 ? 0x80 : 0));
    list.push_back(static_cast<char>(label.size() >> 8));
    list.push_back(static_cast<char>(label.size()));
    list += label;
    for (const SKBlob& c : certs) {
        PutLength3(list, static_cast<std::size_t>(c.length));
        list.append(reinterpret_cast<const char*>(c.data), static_cast<std::size_t>(c.length));
    }
    if (certs.size() > 1)
        list.append(3, '\0');
    // Everything must fit its file before the card is touched.
    if (keyFile.size() > KEY_FILE_SIZE || list.size() > LIST_FILE_SIZE) {
        SealInternal::Wipe(&block[0], block.size());
        return -1502;
    }
    std::string header(4, '\0');
    // Type 2 in the little-endian form ReadCertificates expects; it promises a label in the list,
    // which was built that way above.
    header[0] = 2;
    header += label;
    // An 80-byte label fills the 84-byte header: its NUL has no room there,
    // and the reader ends the text at 80 bytes itself.
    if (label.size() < LABEL_MAX)
        header.push_back('\0');

    PasswordKey password;
    if (const int rc = MakePasswordKey(record->password, password))
        return rc;
    Session card(d);
    if (const int rc = card.open(record->cardName, nullptr))
        return rc;
    // The temporary description lives until this call returns, so the pointer into it stays valid
    // for the driver.
    if (const int status = d->createFileSystem(card.card(), reinterpret_cast<const unsigned char*>(
                                                                FileSystemDescription(password).data())))
        return MapStatus(status);
    // Gathers the writing steps so that a failure in any of them ends in the single erase below.
    auto written = [&]() -> int {
        d->setOption(0, card.card(), SC_OPTION_SESSION, nullptr);
        if (const int rc = card.select(MASTER))
            return rc;
        if (const int rc = card.verify(password))
            return rc;
        if (const int rc = card.select(HEADER))
            return rc;
        if (const int rc = card.write(0, header))
            return rc;
        if (const int rc = card.selectPath({MASTER, DIRECTORY}))
            return rc;
        // MASTER and DIRECTORY were each created with a key of their own, so the password is
        // presented again after moving down.
        if (const int rc = card.verify(password))
            return rc;
        if (const int rc = card.select(KEY_FILE))
            return rc;
        if (const int rc = card.write(0, keyFile))
            return rc;
        if (const int rc = card.select(LIST_FILE))
            return rc;
        return card.write(0, list);
    };
    const int rc = written();
    // No half-written card stays behind.
    if (rc)
        Erase(card, password);
    SealInternal::Wipe(&keyFile[0], keyFile.size());
    return rc;
}

// Opening the session already fills information, so nothing else is read; the card is closed on
// return.
int CardInformation(const SealDevice::CardDriver* d, SKCardInfo* record)
{
    if (!record)
        return -1511;
    Session card(d);
    return card.open(record->cardName, record->information);
}

} // namespace

namespace SealDevice {

// Parses both list layouts into offsets within file. With a label, 00 00 02 'a' 'b' 00 00 05 and
// five bytes yield label "ab" and the span {8, 5}. After an error, certificates may hold the spans
// found so far. A null label is allowed, and a list without one leaves it untouched.
int ReadCertificateList(int cardType, const unsigned char* file, std::size_t size, std::vector<FileSpan>& certificates,
                        std::string* label)
{
    certificates.clear();
    if (!ListWithLabel(cardType) && !ListWithoutLabel(cardType))
        return MapStatus(UNUSABLE);
    if (size < 3)
        return -1502;
    const bool more = (file[0] & 0x80) != 0;
    std::size_t at = 3;
    std::size_t length = 0;
    if (ListWithLabel(cardType)) {
        const std::size_t labelLength = std::size_t(file[1]) << 8 | file[2];
        if (labelLength > LABEL_MAX || labelLength > size - at)
            return -1502;
        if (label)
            label->assign(reinterpret_cast<const char*>(file + at), labelLength);
        at += labelLength;
        if (size - at < 3)
            return -1502;
        length = Length3(file + at);
        at += 3;
    } else {
        // Without a label, bytes 1 and 2 hold the first certificate's length; the later ones have
        // 3-byte lengths as in the other layout.
        length = std::size_t(file[1]) << 8 | file[2];
    }
    // A zero length ends the list. at never passes size, because every length is checked before it
    // is added, so size - at cannot wrap.
    while (length != 0) {
        if (length > CERT_MAX || length > size - at)
            return -1502;
        certificates.push_back(FileSpan{at, length});
        at += length;
        if (!more)
            break;
        if (size - at < 3)
            return -1502;
        length = Length3(file + at);
        at += 3;
    }
    return 0;
}

// Skips the certificate at the head of the key file and returns the block behind it in the one
// form DecryptKeyBlock accepts, whichever way it was stored.
int ReadKeyBlock(const unsigned char* file, std::size_t size, SecretBytes& keyBlock)
{
    keyBlock.clear();
    if (size < 3)
        return -1502;
    const std::size_t certificate = Length3(file);
    std::size_t at = 3;
    if (certificate > CERT_MAX || certificate > size - at)
        return -1502;
    at += certificate;
    if (size - at < 3)
        return -1502;
    const std::size_t f = Length3(file + at);
    at += 3;
    if (f > KEY_BLOCK_MAX || f > size - at)
        return -1502;
    // A whole block has at least 35 bytes, so a length of 32 or less marks the split form.
    if (f > 32) {
        keyBlock.assign(file + at, file + at + f);
        return 0;
    }
    // The older split form: the block's first part, then its ciphertext part.
    const std::size_t first = at;
    at += f;
    if (size - at < 3)
        return -1502;
    const std::size_t h = Length3(file + at);
    at += 3;
    if (h > KEY_BLOCK_MAX || h > size - at || 6 + f + h > KEY_BLOCK_MAX)
        return -1502;
    // Both copies start 3 bytes early to take in their length fields. Parts of 29 and 640 bytes
    // become 3 + 29 + 3 + 640 = 675 bytes, the layout of a whole block.
    keyBlock.assign(file + first - 3, file + first + f);
    keyBlock.insert(keyBlock.end(), file + at - 3, file + at + h);
    return 0;
}

int OpenKeyBlock(const SecretBytes& keyBlock, const char* password, SecretBytes& plain)
{
    return DecryptKeyBlock(keyBlock, password, plain);
}

// Copies 8 bytes, so the caller's buffer may go afterwards. Null brings back random salts.
void SetCardSaltForTest(const unsigned char* salt)
{
    g_fixedSalt = salt != nullptr;
    if (salt)
        std::memcpy(g_salt, salt, sizeof g_salt);
}

// Picks the command by number; argument must point to the record type that command casts it to. A
// null record is answered with -1511 by the commands that take one, while command 1 passes
// argument straight to the driver. Without a driver every command, even an unknown one, returns
// -1220.
int CardCommand(int command, void* argument)
{
    const CardDriver* d = Card();
    if (!d)
        return -1220;
    switch (command) {
    case 0: return ListCardTypes(d, static_cast<SKCardTypes*>(argument));
    case 1: return d->setOptionsUI(argument, 0) ? -1515 : 0;
    case 2: return ReadCertificates(d, static_cast<SKCardRead*>(argument));
    case 3: return LoadKey(d, static_cast<SKCardLoadKey*>(argument));
    case 4: return EraseCard(d, static_cast<SKCardErase*>(argument));
    case 5: return WriteCard(d, static_cast<SKCardWrite*>(argument));
    case 6: return CardInformation(d, static_cast<SKCardInfo*>(argument));
    default: return -1501;
    }
}

} // namespace SealDevice
