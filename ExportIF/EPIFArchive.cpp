/*
 * Writes and reads a binary archive body: a fixed header, then values in the order the caller asks
 * for them, with nothing in the stream naming the fields. The reader must therefore make the same
 * calls in the same order as the writer, ClassInfo included. A text or collection too long for a
 * 32-bit count marks the output as failed. On the reading side the first failure is kept in
 * m_error, and checked reads after it return false.
 */
#include "EPIFArchive.h"

#include <algorithm>
#include <cstring>

#include "CodePage.h"

namespace {
constexpr std::size_t SIGNATURE_LENGTH = sizeof(EPIFArchiveFormat::SIGNATURE) - 1;
static_assert(SIGNATURE_LENGTH == 22, "archive signature");
constexpr uint8_t HEADER_SIZES[4] = {4, 4, 4, 8};
} // namespace

// Puts down 35 bytes before any value: 4 for the length, 22 of signature without its NUL, 1 of
// version, the 4 of HEADER_SIZES and a 32-bit 1. The constructor of EPIFIArchive compares each of
// them, so a change here needs the same change there.
EPIFOArchive::EPIFOArchive(void* area, std::size_t size) : m_out(area, size)
{
    m_out.WriteU32(static_cast<uint32_t>(SIGNATURE_LENGTH));
    m_out.WriteBytes(EPIFArchiveFormat::SIGNATURE, SIGNATURE_LENGTH);
    m_out.WriteU8(EPIFArchiveFormat::LIBRARY_VERSION);
    m_out.WriteBytes(HEADER_SIZES, sizeof(HEADER_SIZES));
    m_out.WriteI32(1);
}

// Keys are compared by address, and only the first call with a key writes its two bytes.
void EPIFOArchive::ClassInfo(const void* typeKey)
{
    if (std::find(m_seen.begin(), m_seen.end(), typeKey) != m_seen.end())
        return;
    m_seen.push_back(typeKey);
    m_out.WriteU8(0);  // not tracked
    m_out.WriteU8(0);  // class version
}

void EPIFOArchive::Text(const std::string& text)
{
    if (text.size() > UINT32_MAX) {
        m_out.Fail();
        return;
    }
    m_out.WriteU32(static_cast<uint32_t>(text.size()));
    m_out.WriteBytes(text.data(), text.size());
}

void EPIFOArchive::WideText(const std::wstring& text)
{
    const std::string bytes = CodePage::WideToUTF16LE(text);
    if (bytes.size() / 2 > UINT32_MAX) {
        m_out.Fail();
        return;
    }
    // Counts UTF-16 units, not bytes: "ab" gives 4 bytes and a count of 2.
    m_out.WriteU32(static_cast<uint32_t>(bytes.size() / 2));
    m_out.WriteBytes(bytes.data(), bytes.size());
}

void EPIFOArchive::CharArray(const char* chars, std::size_t count)
{
    m_out.WriteU32(static_cast<uint32_t>(count));
    m_out.WriteBytes(chars, count);
}

void EPIFOArchive::CollectionHead(std::size_t count)
{
    if (count > UINT32_MAX) {
        m_out.Fail();
        return;
    }
    m_out.WriteU32(static_cast<uint32_t>(count));
    m_out.WriteU32(0);  // item version
}

EPIFIArchive::EPIFIArchive(const void* area, std::size_t size) : m_in(area, size)
{
    uint32_t length = 0;
    char signature[SIGNATURE_LENGTH];
    uint8_t version = 0;
    uint8_t sizes[4] = {};
    int32_t one = 0;
    // The order matters: the length is compared before the signature is read, because the buffer
    // holds exactly 22 bytes.
    if (!m_in.ReadU32(length) || length != SIGNATURE_LENGTH || !m_in.ReadBytes(signature, SIGNATURE_LENGTH)
        || std::memcmp(signature, EPIFArchiveFormat::SIGNATURE, SIGNATURE_LENGTH) != 0 || !m_in.ReadU8(version)
        || version != EPIFArchiveFormat::LIBRARY_VERSION || !m_in.ReadBytes(sizes, sizeof(sizes))
        || std::memcmp(sizes, HEADER_SIZES, sizeof(sizes)) != 0 || !m_in.ReadI32(one) || one != 1)
        Fail("archive header does not match");
}

bool EPIFIArchive::Fail(const std::string& reason)
{
    // Later failures are mostly consequences of the first, so its reason is not overwritten.
    if (m_error.empty())
        m_error = reason;
    m_in.Fail();
    return false;
}

bool EPIFIArchive::check(bool ok, const char* what)
{
    if (ok && m_error.empty())
        return true;
    return Fail(std::string("body ends inside a ") + what);
}

bool EPIFIArchive::ClassInfo(const void* typeKey)
{
    // Needed before the lookup, which would otherwise report success for a known key after a
    // failure.
    if (!Ok())
        return false;
    if (std::find(m_seen.begin(), m_seen.end(), typeKey) != m_seen.end())
        return true;
    uint8_t tracking = 0;
    uint8_t version = 0;
    if (!check(m_in.ReadU8(tracking) && m_in.ReadU8(version), "class information"))
        return false;
    if (tracking != 0 || version != 0)
        return Fail("unknown class information");
    m_seen.push_back(typeKey);
    return true;
}

bool EPIFIArchive::Bool(bool& v)
{
    uint8_t byte = 0;
    if (!check(m_in.ReadU8(byte), "value"))
        return false;
    if (byte > 1)
        return Fail("bool neither 0 nor 1");
    v = byte == 1;
    return true;
}

bool EPIFIArchive::Text(std::string& text)
{
    uint32_t length = 0;
    if (!check(m_in.ReadU32(length), "text length"))
        return false;
    // Checked before the copy, so a false length neither reads past the body nor allocates for it.
    if (!m_in.Has(length))
        return Fail("text longer than the body");
    text.assign(reinterpret_cast<const char*>(m_in.Current()), length);
    return check(m_in.Skip(length), "text");
}

bool EPIFIArchive::WideText(std::wstring& text)
{
    uint32_t units = 0;
    if (!check(m_in.ReadU32(units), "wide text length"))
        return false;
    // In 32 bits, 0x80000000 units would double to 0 and pass the check below.
    const uint64_t bytes = uint64_t{units} * 2;
    if (!m_in.Has(bytes))
        return Fail("wide text longer than the body");
    text = CodePage::UTF16LEToWide(
        std::string_view(reinterpret_cast<const char*>(m_in.Current()), static_cast<std::size_t>(bytes)));
    return check(m_in.Skip(static_cast<std::size_t>(bytes)), "wide text");
}

bool EPIFIArchive::CharArray(char* chars, std::size_t count)
{
    uint32_t announced = 0;
    if (!check(m_in.ReadU32(announced), "array count"))
        return false;
    // Compared before any byte is copied, so on a mismatch the caller's array keeps its contents.
    if (announced != count)
        return Fail("array of " + std::to_string(announced) + " where " + std::to_string(count) + " belong");
    return check(m_in.ReadBytes(chars, count), "array");
}

bool EPIFIArchive::CollectionHead(uint32_t& count, std::size_t minElementBytes)
{
    uint32_t announced = 0;
    uint32_t itemVersion = 0;
    if (!check(m_in.ReadU32(announced) && m_in.ReadU32(itemVersion), "collection head"))
        return false;
    if (itemVersion != 0)
        return Fail("unknown item version");
    // Elements that may take no bytes count as one, so the announced number stays bounded by the
    // body. With a minimum of 8, a count of 1000 needs 8000 bytes left.
    const std::size_t perElement = minElementBytes == 0 ? 1 : minElementBytes;
    if (!m_in.Has(uint64_t{announced} * perElement))
        return Fail("collection of " + std::to_string(announced) + " cannot fit in the body");
    count = announced;
    return true;
}
