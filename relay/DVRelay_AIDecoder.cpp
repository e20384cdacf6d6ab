/*
 * Receives each add-in message on the channel master's thread and sorts it into table answers and
 * change notices. Change notices are passed straight to the master loop, with names copied into
 * pooled payloads. A table answer must first be taken from the coder's open exchange; then the
 * shared block is read under the master's lock, the segment lock is released and the exchange is
 * closed, in that order. Lists go into the tree and lead to further loop messages, while content
 * goes into the sheet and wakes the thread waiting in AskContent.
 */
#include "DVRelay_AIDecoder.h"

#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <QLoggingCategory>

#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVRelay_AICoder.h"
#include "DVRelay_LoopMessages.h"
#include "DVRelay_Master.h"
#include "ELThread.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "SharedCellTable.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_AIDecoder";

// The form service sends the text area as it is and the client reads it back
// cell after cell, so only a table whose texts follow each other in row order,
// each one past the previous one's terminator, is served as the add-in meant.
// The texts are known to end inside the area (CopyFrom checked that).
bool packedInRowOrder(const RelaySharedBlock& block, std::string& error)
{
    // Cell offsets count char16_t units from the start of the area, not bytes.
    const auto* text = reinterpret_cast<const char16_t*>(block.Area());
    uint32_t expected = 0;
    for (uint32_t r = 0; r < block.rowCount; ++r) {
        for (uint32_t c = 0; c < block.columnCount; ++c) {
            // Rows are MAX_COLUMNS apart however few columns are used, so cell (1, 0) is at index
            // MAX_COLUMNS even in a table two columns wide.
            const uint32_t at = block.cells[std::size_t{r} * RelaySharedBlock::MAX_COLUMNS + c];
            if (at != expected) {
                error = "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") at " + std::to_string(at)
                        + ", " + std::to_string(expected) + " expected";
                return false;
            }
            // The texts "ab", "" and "c" must start at 0, 3 and 4: an empty text still takes one
            // unit for its terminator.
            expected = at + static_cast<uint32_t>(std::char_traits<char16_t>::length(text + at)) + 1;
        }
    }
    return true;
}

// The copy outlives the message it came from. Whoever handles the loop message last must release
// it to DVRelay_StringPool.
std::wstring* pooledName(const std::wstring& name)
{
    std::wstring* text = DVRelay_StringPool().Acquire();
    *text = name;
    return text;
}
} // namespace

DVRelay_AIDecoder::DVRelay_AIDecoder(DVRelay_Master* master, ClientDBTree* tree, ClientDBSheet* sheet,
                                     ELThread* masterLoop, DVRelay_AICoder* coder)
    : DVRelay_MaDecoder(master), m_tree(tree), m_sheet(sheet), m_masterLoop(masterLoop), m_coder(coder)
{
}

void DVRelay_AIDecoder::OnAvailableChange(unsigned id, bool available)
{
    // A leaving add-in's open exchange ends now: its waiter is not kept for
    // the reply wait.
    if (!available)
        m_coder->ClientGone(id);
    // The tree is changed before the message is posted, so its handler finds the new state.
    m_tree->SetEntry(static_cast<int32_t>(id), available);
    m_masterLoop->PostMessage(AIMLOOP_AIAVAILABLE_CHANGE, static_cast<int>(id), nullptr);
}

namespace {

// A line per message from an add-in, on the standard output: thousands in a
// busy minute, so only when asked for (QT_LOGGING_RULES="drovane.relay.messages.debug=true").
Q_LOGGING_CATEGORY(relayMessages, "drovane.relay.messages", QtInfoMsg)

} // namespace

void DVRelay_AIDecoder::Decode(const DVAI_InterMessage_t& message, unsigned id)
{
    if (relayMessages().isDebugEnabled())
        std::cout << "Receive input message " << InterMessageName(message.type) << " from message queue " << id
                  << std::endl;
    // The cases below look at the low part only, so a type with anything in its high part has to
    // be turned away first.
    if (message.TypeHigh() != 0)
        return;
    switch (message.TypeLow()) {
    case MES_AI_WORKBOOKS:
    case MES_AI_WORKSHEETS:
        decodeList(message, id);
        break;
    case MES_AI_CONTENT:
        decodeContent(message, id);
        break;
    // Goes without a payload, because the id is enough to ask for the workbook list again.
    case MES_AI_WORKBOOK_CHANGE:
        m_masterLoop->PostMessage(AIMLOOP_WORKBOOK_CHANGE, static_cast<int>(id), nullptr);
        break;
    case MES_AI_WORKSHEET_CHANGE:
        m_masterLoop->PostMessage(AIMLOOP_WORKSHEET_CHANGE, static_cast<int>(id), pooledName(message.Workbook()));
        break;
    case MES_AI_CONTENT_CHANGE: {
        // The pair comes from the other pool, DVRelay_PairPool, and has to be released there, not
        // to the string pool.
        DVRelay_NamePair* names = DVRelay_PairPool().Acquire();
        names->first = message.Workbook();
        names->second = message.Worksheet();
        m_masterLoop->PostMessage(AIMLOOP_CONTENT_CHANGE, static_cast<int>(id), names);
        break;
    }
    default:
        break;
    }
}

// The set is emptied before the read, so a failed read leaves no names of an earlier call. A row
// of "b", "a", "b" gives the set "a", "b".
bool DVRelay_AIDecoder::ReadNames(const RelaySharedBlock& block, std::set<std::wstring>& names, std::string& error)
{
    std::vector<std::wstring> read;
    names.clear();
    if (!SharedCellTable::ReadList(block, read, error))
        return false;
    names.insert(read.begin(), read.end());
    return true;
}

bool DVRelay_AIDecoder::ReadContent(const DVAI_InterMessage_t& message, const RelaySharedBlock& block,
                                    ClientDBSheet& sheet)
{
    std::string error;
    // CopyFrom has to come first: the order check measures text lengths and relies on the
    // terminators CopyFrom has verified. A table can therefore be copied in full and still be
    // cleared again below.
    if (sheet.CopyFrom(message.Workbook(), message.Worksheet(), block)) {
        if (packedInRowOrder(block, error))
            return true;
        ELLOG_ERROR("MES_AI_CONTENT cells out of order: " << error);
    }
    // Never the cells of before, nor these names over no cells.
    sheet.Clear();
    return false;
}

// Handles both list answers. The table is copied into a local set, so the tree is updated only
// after the segment lock has gone back.
void DVRelay_AIDecoder::decodeList(const DVAI_InterMessage_t& message, unsigned id)
{
    const bool workbooks = message.TypeLow() == MES_AI_WORKBOOKS;
    DVRelay_AIExchange& exchange = m_coder->Exchange();
    bool late = false;
    uint64_t serial = 0;
    // late is not looked at here, as the list requests have no reply wait that could run out.
    if (!exchange.Take(id, message.TypeLow(), late, serial)) {
        ELLOG_ERROR(InterMessageName(message.type) << " from ID(" << id << ") without its request, dropped");
        return;
    }
    const std::wstring workbook = message.Workbook();
    // A worksheet list exchange was opened without a worksheet name, so the empty name matches. A
    // workbook list carries no name to compare.
    if (!workbooks && !exchange.NamesAsked(workbook, {})) {
        // Not the workbook asked for: the table is not read, the lock goes back.
        m_master->ReleaseSegmentLock(id);
        exchange.Close(serial, DVRelay_AIExchange::Outcome::Failed);
        ELLOG_ERROR("MES_AI_WORKSHEETS from ID(" << id << ") for another workbook, dropped");
        return;
    }
    std::set<std::wstring> sorted;
    std::string error;
    bool read = false;
    if (RelaySharedBlock* block = m_master->Lock()) {
        // Between Take and this point the coder may have taken the segment lock back for a newer
        // request, and the block could then hold another add-in's table.
        if (m_master->HoldsLockFor(id))
            read = ReadNames(*block, sorted, error);
        else
            error = "the segment lock is no longer held for it";
    }
    m_master->Unlock();
    m_master->ReleaseSegmentLock(id);
    const bool failed = message.value != 0;
    // Closed after the segment lock is released, because closing wakes a request in WaitFree that
    // goes on to take that lock. A well-read table sent with value 3 still counts as Failed.
    exchange.Close(serial, read && !failed ? DVRelay_AIExchange::Outcome::Answered : DVRelay_AIExchange::Outcome::Failed);
    if (failed) {
        // The add-in could not look: what the tree holds stays.
        ELLOG_ERROR(InterMessageName(message.type) << " from ID(" << id << ") with value " << message.value);
        return;
    }
    if (!read) {
        ELLOG_ERROR("Bad " << InterMessageName(message.type) << " from ID(" << id << "): " << error);
        return;
    }
    if (workbooks) {
        m_tree->MergeDatabaseNames(static_cast<int32_t>(id), sorted);
        m_masterLoop->PostMessage(AIMLOOP_WORKBOOK_SET, static_cast<int>(id), nullptr);
        // Each workbook gets its own worksheet request: the names "a" and "b" lead to two
        // messages, each with its own pooled string.
        for (const std::wstring& name : sorted)
            m_masterLoop->PostMessage(AIMLOOP_WORKSHEET_GET, static_cast<int>(id), pooledName(name));
        return;
    }
    m_tree->MergeSheetNames(static_cast<int32_t>(id), workbook, sorted);
    m_masterLoop->PostMessage(AIMLOOP_WORKSHEET_SET, static_cast<int>(id), pooledName(workbook));
}

// Works like decodeList, but the table goes directly into the shared sheet, and a thread may be
// blocked in AskContent until the outcome is set.
void DVRelay_AIDecoder::decodeContent(const DVAI_InterMessage_t& message, unsigned id)
{
    DVRelay_AIExchange& exchange = m_coder->Exchange();
    bool late = false;
    uint64_t serial = 0;
    if (!exchange.Take(id, MES_AI_CONTENT, late, serial)) {
        ELLOG_ERROR("MES_AI_CONTENT from ID(" << id << ") without its request, dropped");
        return;
    }
    // The sheet is left as it is and nobody is notified, since the waiter has already given up.
    if (late) {
        m_master->ReleaseSegmentLock(id);
        exchange.Close(serial, DVRelay_AIExchange::Outcome::Failed);
        ELLOG_ERROR("MES_AI_CONTENT from ID(" << id << ") after the reply wait, dropped");
        return;
    }
    const std::wstring workbook = message.Workbook();
    const std::wstring worksheet = message.Worksheet();
    const bool failed = message.value != 0;
    bool copied = false;
    bool held = false;
    if (RelaySharedBlock* block = m_master->Lock()) {
        // Stays false as well when Lock gives no block, so both cases end in the same log line.
        held = m_master->HoldsLockFor(id);
        if (held && !failed)
            copied = ReadContent(message, *block, *m_sheet);
    }
    m_master->Unlock();
    m_master->ReleaseSegmentLock(id);
    if (!copied) {
        // Also covers the paths on which ReadContent never ran, where the sheet would otherwise
        // keep the cells of an earlier fetch.
        m_sheet->Clear();
        if (failed)
            ELLOG_ERROR("MES_AI_CONTENT from ID(" << id << ") with value " << message.value);
        else if (!held)
            ELLOG_ERROR("MES_AI_CONTENT from ID(" << id << ") without the segment lock held for it");
        else
            ELLOG_ERROR("Bad MES_AI_CONTENT from ID(" << id << "), the sheet is left empty");
    }
    // On a mismatch the sheet keeps the cells under the names the message gave, and the exchange
    // fails.
    const bool asked = exchange.NamesAsked(workbook, worksheet);
    if (copied && !asked)
        ELLOG_ERROR("MES_AI_CONTENT from ID(" << id << ") for other names than asked");
    exchange.Close(serial, copied && asked ? DVRelay_AIExchange::Outcome::Answered : DVRelay_AIExchange::Outcome::Failed);
    // Has to follow Close: a waiter woken earlier would still see None and go back to waiting.
    m_master->NotifyReply();
}
