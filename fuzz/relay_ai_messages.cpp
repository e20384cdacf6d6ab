// The relay's reading of an add-in's answer: a 1296-byte channel message and
// the cell table it points at, as another process may have damaged them.
//
//   1296 bytes message | u32 capacity | u32 rows | u32 columns | u32 k | k x u32 offsets | text bytes
//
// The message's low type word picks the reader: MES_AI_CONTENT the sheet's,
// any other the list's. A reader that says yes holds only what the table
// bounds allow, every text ended inside them, a sheet's texts one after the
// other in row order; one that says no leaves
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
#include "RelayBlockFeed.h"

namespace {

ClientDBSheet& relayAiSheet()
{
    static auto* sheet = new ClientDBSheet();
    return *sheet;
}

// As the cell table's target.
constexpr uint32_t RELAY_AI_CAPACITY_CAP = 65536;

} // namespace

DV_FUZZ_TARGET(relay_ai_messages)
{
    if (size < DVAI_InterMessage_t::SIZE + DVFuzz::RelayBlockFeed::HEADER)
        return 0;
    DVAI_InterMessage_t message;
    std::memcpy(&message, data, DVAI_InterMessage_t::SIZE);
    DVFuzz::RelayBlockFeed feed(data + DVAI_InterMessage_t::SIZE, size - DVAI_InterMessage_t::SIZE,
                                RELAY_AI_CAPACITY_CAP);
    RelaySharedBlock& block = feed.Block();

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
            // Packed in row order: the form service sends the area as it is.
            int32_t expected = 0;
            for (int32_t r = 0; r < cells.rows; ++r) {
                for (int32_t c = 0; c < cells.columns; ++c) {
                    const int32_t at = cells.offsets[r][c];
                    DVFuzz::Check(at == expected && at < cells.capacity);
                    const char16_t* end = std::find(cells.text + at, cells.text + cells.capacity, u'\0');
                    DVFuzz::Check(end != cells.text + cells.capacity);
                    expected = static_cast<int32_t>(end - cells.text) + 1;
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
    return 0;
}
