#pragma once
// The one record that travels on every queue of the interface and relay
// channels: 1296 bytes, little-endian, no padding. Texts are zero-terminated
// and zero-filled; a sender cuts them to 255 units so a terminator remains.
// A plain value; any thread.
//
//   DVAI_InterMessage_t m;               // all zero
//   m.type = MES_GEN_REGIST;
//   m.SetDetail(std::to_string(getpid()));

#include <cstddef>
#include <cstdint>
#include <string>

struct DVAI_InterMessage_t
{
    static constexpr std::size_t TEXT_UNITS = 256;
    static constexpr std::size_t DETAIL_BYTES = 256;
    static constexpr std::size_t SIZE = 1296;

    uint64_t type = 0;
    uint64_t value = 0;
    uint16_t workbook[TEXT_UNITS] = {};   // UTF-16LE
    uint16_t worksheet[TEXT_UNITS] = {};  // UTF-16LE
    char detail[DETAIL_BYTES] = {};       // narrow (code page 936)

    // Zero-fill, then at most 255 units; a cut never splits a surrogate pair.
    void SetWorkbook(const std::wstring& text) { setWide(workbook, text); }
    void SetWorksheet(const std::wstring& text) { setWide(worksheet, text); }
    // The relay channel's names go full width: zero-fill, then all 256 units
    // with no terminator. False, the field left zero, for a longer name.
    bool SetWorkbookFull(const std::wstring& text) { return setWideFull(workbook, text); }
    bool SetWorksheetFull(const std::wstring& text) { return setWideFull(worksheet, text); }
    // Zero-fill, then at most 255 bytes.
    void SetDetail(const std::string& text);

    // Up to the first zero (the whole field when there is none).
    std::wstring Workbook() const { return getWide(workbook); }
    std::wstring Worksheet() const { return getWide(worksheet); }
    std::string Detail() const;

    uint32_t TypeLow() const { return static_cast<uint32_t>(type); }
    uint32_t TypeHigh() const { return static_cast<uint32_t>(type >> 32); }

private:
    static void setWide(uint16_t (&field)[TEXT_UNITS], const std::wstring& text);
    static bool setWideFull(uint16_t (&field)[TEXT_UNITS], const std::wstring& text);
    static std::wstring getWide(const uint16_t (&field)[TEXT_UNITS]);
};

static_assert(sizeof(DVAI_InterMessage_t) == DVAI_InterMessage_t::SIZE, "inter-process message size");
static_assert(offsetof(DVAI_InterMessage_t, value) == 8 && offsetof(DVAI_InterMessage_t, workbook) == 16
                  && offsetof(DVAI_InterMessage_t, worksheet) == 528 && offsetof(DVAI_InterMessage_t, detail) == 1040,
              "inter-process message offsets");
