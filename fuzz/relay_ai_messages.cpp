// The relay's reading of an add-in's answer: a 1296-byte channel message and
// the cell table it points at, as another process may have damaged them.
//
//   1296 bytes message | u32 capacity | u32 rows | u32 columns | u32 k | k x u32 offsets | text bytes
//
// The message's low type word picks the reader: MES_AI_CONTENT the sheet's,
// any other the list's. A reader that says yes holds only what the table
// bounds allow, every text ended inside them; one that says no leaves
// nothing behind (no names, no cells).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "ClientDBSheet.h"
#include "DVAI_InterMessage_t.h"
#include "DVRelay_AIDecoder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "InterMessageCodes.h"

namespace {

uint32_t readRelayAiWord(const uint8_t* data)
{
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 | static_cast<uint32_t>(data[2]) << 16
           | static_cast<uint32_t>(data[3]) << 24;
}

RelaySharedBlock& relayAiSegment()
{
    static auto* bytes = static_cast<uint8_t*>(std::calloc(1, RELAY_SEGMENT_BYTES));
    return *reinterpret_cast<RelaySharedBlock*>(bytes);
}

ClientDBSheet& relayAiSheet()
{
    static auto* sheet = new ClientDBSheet();
    return *sheet;
}

// As the cell table's target: the clamp to the area is the same code at any size.
constexpr uint32_t RELAY_AI_CAPACITY_CAP = 65536;

} // namespace

DV_FUZZ_TARGET(relay_ai_messages)
{
    if (size < DVAI_InterMessage_t::SIZE + 16)
        return 0;
    DVAI_InterMessage_t message;
    std::memcpy(&message, data, DVAI_InterMessage_t::SIZE);
    const uint8_t* table = data + DVAI_InterMessage_t::SIZE;
    const std::size_t tableSize = size - DVAI_InterMessage_t::SIZE;

    RelaySharedBlock& block = relayAiSegment();
    const uint32_t count = std::min<uint32_t>(readRelayAiWord(table + 12), static_cast<uint32_t>((tableSize - 16) / 4));
    block.dataCapacity = readRelayAiWord(table) % (RELAY_AI_CAPACITY_CAP + 1);
    block.rowCount = readRelayAiWord(table + 4);
    block.columnCount = readRelayAiWord(table + 8);
    for (uint32_t i = 0; i < count; ++i)
        block.cells[i] = readRelayAiWord(table + 16 + 4 * i);
    const std::size_t textBytes = std::min<std::size_t>(tableSize - 16 - 4 * std::size_t{count},
                                                        RelaySharedBlock::AREA_BYTES);
    std::memcpy(block.Area(), table + 16 + 4 * count, textBytes);

    // Names up to the field's end, never past it.
    const std::wstring workbook = message.Workbook();
    const std::wstring worksheet = message.Worksheet();
    DVFuzz::Check(workbook.size() <= DVAI_InterMessage_t::TEXT_UNITS
                  && worksheet.size() <= DVAI_InterMessage_t::TEXT_UNITS);

    if (message.TypeLow() == MES_AI_CONTENT) {
        ClientDBSheet& sheet = relayAiSheet();
        const bool read = DVRelay_AIDecoder::ReadContent(message, block, sheet);
        std::wstring database;
        std::wstring name;
        const SheetContent& cells = sheet.LockCells(database, name);
        if (read) {
            DVFuzz::Check(database == workbook && name == worksheet);
            DVFuzz::Check(cells.rows == static_cast<int32_t>(block.rowCount)
                          && cells.columns == static_cast<int32_t>(block.columnCount));
            DVFuzz::Check(cells.rows <= SheetContent::MAX_ROWS && cells.columns <= SheetContent::MAX_COLUMNS);
            for (int32_t r = 0; r < cells.rows; ++r) {
                for (int32_t c = 0; c < cells.columns; ++c) {
                    const int32_t at = cells.offsets[r][c];
                    DVFuzz::Check(at >= 0 && at < cells.capacity);
                    DVFuzz::Check(std::find(cells.text + at, cells.text + cells.capacity, u'\0')
                                  != cells.text + cells.capacity);
                }
            }
        } else {
            DVFuzz::Check(database.empty() && name.empty() && cells.rows == 0 && cells.columns == 0);
        }
        sheet.UnlockCells();
    } else {
        std::set<std::wstring> names;
        std::string error;
        if (DVRelay_AIDecoder::ReadNames(block, names, error)) {
            DVFuzz::Check(block.rowCount == 0 ? names.empty() : names.size() <= block.columnCount);
            uint64_t total = 0;
            for (const std::wstring& n : names)
                total += n.size() + 1;
            DVFuzz::Check(total <= block.dataCapacity + uint64_t{1});
        } else {
            DVFuzz::Check(!error.empty() && names.empty());
        }
    }

    std::memset(block.cells, 0, 4 * std::size_t{count});
    std::memset(block.Area(), 0, textBytes);
    block.rowCount = 0;
    block.columnCount = 0;
    block.dataCapacity = 0;
    return 0;
}
