/*
 * Converts between program strings and the fixed-size text fields of a message that is copied as
 * raw memory. Each setter clears its field first, so no bytes of an earlier text travel along, and
 * the getters stop at the first zero or at the field's end.
 */
#include "DVAI_InterMessage_t.h"

#include <algorithm>
#include <cstring>

#include "CodePage.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the message is copied as its in-memory bytes");

// Cuts text that is too long and always leaves a terminating zero.
void DVAI_InterMessage_t::setWide(uint16_t (&field)[TEXT_UNITS], const std::wstring& text)
{
    std::memset(field, 0, sizeof(field));
    const std::string bytes = CodePage::WideToUTF16LE(text);
    std::size_t units = std::min(bytes.size() / 2, TEXT_UNITS - 1);
    // A high surrogate as the last unit kept would lose its partner.
    if (units > 0 && units < bytes.size() / 2) {
        // The casts stop sign extension: bytes 3D D8 give 0xD83D, a high surrogate, and that unit
        // is dropped.
        const auto last = static_cast<uint16_t>(static_cast<uint8_t>(bytes[2 * (units - 1)])
                                                | static_cast<uint8_t>(bytes[2 * (units - 1) + 1]) << 8);
        if (last >= 0xD800 && last <= 0xDBFF)
            --units;
    }
    std::memcpy(field, bytes.data(), units * 2);
}

// Refuses text that is too long, leaving the field cleared. Text that fits exactly fills it with
// no terminator, which getWide allows for.
bool DVAI_InterMessage_t::setWideFull(uint16_t (&field)[TEXT_UNITS], const std::wstring& text)
{
    std::memset(field, 0, sizeof(field));
    const std::string bytes = CodePage::WideToUTF16LE(text);
    if (bytes.size() > sizeof(field))
        return false;
    std::memcpy(field, bytes.data(), bytes.size());
    return true;
}

std::wstring DVAI_InterMessage_t::getWide(const uint16_t (&field)[TEXT_UNITS])
{
    std::size_t units = 0;
    while (units < TEXT_UNITS && field[units] != 0)
        ++units;
    return CodePage::UTF16LEToWide(std::string_view(reinterpret_cast<const char*>(field), units * 2));
}

// Cuts at DETAIL_BYTES - 1 bytes, so a zero always remains.
void DVAI_InterMessage_t::SetDetail(const std::string& text)
{
    std::memset(detail, 0, sizeof(detail));
    std::memcpy(detail, text.data(), std::min(text.size(), DETAIL_BYTES - 1));
}

std::string DVAI_InterMessage_t::Detail() const
{
    std::size_t length = 0;
    while (length < DETAIL_BYTES && detail[length] != '\0')
        ++length;
    return std::string(detail, length);
}
