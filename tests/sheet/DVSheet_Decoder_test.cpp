/*
 * Checks how relay messages are turned into loop messages. Each row fills one message, passes it
 * to DecodeTo with a recording loop as the target, and compares the code, value and payload that
 * arrive there. Payloads come from shared pools, so the pool counts are taken before the rows and
 * compared again once the loop has stopped.
 */
#include "DVSheet_Decoder.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "ClientDBRequest.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "RecordingLoop.h"

namespace DVSheet_Decoder_test {
namespace {

struct Row
{
    const char* name;
    uint64_t type;
    // SetWorkbookFull may use the whole field, so a name can fill it without leaving room for a
    // terminator.
    std::wstring workbook;  // set full width
    std::wstring worksheet;
    std::string detail;
    int posted;  // 0: nothing
    // Compared only for AIMLOOP_GET_WORKSHEETS, as wantRequest is only for AIMLOOP_GET_CONTENT;
    // other postings must carry no payload, even if the message had a workbook name.
    std::wstring wantName;
    ClientDBRequest wantRequest;
};

// Each message gives at most one posting, checked behind a marker the
// decoder never posts: what came before the marker is all it posted.
TEST(DVSheetDecoder, RelayMessagesBecomeLoopMessagesAndTheRestIsDropped)
{
    // 256 characters, the full width of a name field. The decoder must stop at the field's end,
    // because no zero marks the end of the text.
    const std::wstring full(256, L'表');
    // The two high-word rows carry a known code in their low 32 bits. A type cut to 32 bits would
    // match and be posted, so all 64 bits have to take part in the comparison.
    const Row rows[] = {
        {"unregistration confirmed", MES_GEN_UNREGIST_CONFIRM, L"", L"", "", MAINLOOP_UNREGIST_CONFIRM, L"", {}},
        {"the relay quits: unregister", MES_GEN_MASTER_QUIT, L"", L"", "", MAINLOOP_UNREGIST, L"", {}},
        {"workbooks asked", MES_AI_GET_WORKBOOKS, L"ignored", L"", "", AIMLOOP_GET_WORKBOOKS, L"", {}},
        {"worksheets asked", MES_AI_GET_WORKSHEETS, L"行情表.dvbook", L"x", "", AIMLOOP_GET_WORKSHEETS,
         L"行情表.dvbook", {}},
        {"a name filling its field", MES_AI_GET_WORKSHEETS, full, L"", "", AIMLOOP_GET_WORKSHEETS, full, {}},
        {"content asked", MES_AI_GET_CONTENT, L"持仓.dvbook", L"Sheet1", "TRANSMIT_MASTER", AIMLOOP_GET_CONTENT, L"",
         {L"持仓.dvbook", L"Sheet1", "TRANSMIT_MASTER"}},
        {"content with an empty requester", MES_AI_GET_CONTENT, L"a", L"b", "", AIMLOOP_GET_CONTENT, L"",
         {L"a", L"b", ""}},
        {"content with full fields", MES_AI_GET_CONTENT, full, full, std::string(256, 'R'), AIMLOOP_GET_CONTENT, L"",
         {full, full, std::string(256, 'R')}},
        {"high word 1, low word 257", (uint64_t{1} << 32) | MES_AI_GET_WORKBOOKS, L"", L"", "", 0, L"", {}},
        {"high word set on MASTER_QUIT", (uint64_t{0x80000000} << 32) | MES_GEN_MASTER_QUIT, L"", L"", "", 0, L"", {}},
        {"registration traffic", MES_GEN_SETID, L"", L"", "", 0, L"", {}},
        {"an answer code of our own", MES_AI_WORKBOOKS, L"", L"", "", 0, L"", {}},
        {"a change notice", MES_AI_CONTENT_CHANGE, L"a", L"b", "", 0, L"", {}},
        {"an interface request", MES_EPIF_GET_NAME, L"", L"", "", 0, L"", {}},
    };
    RecordingLoop master;
    // Names the payload type behind each code, so that the payload can still be compared after the
    // message has been handled.
    master.KeepPayload<std::wstring>(AIMLOOP_GET_WORKSHEETS);
    master.KeepPayload<ClientDBRequest>(AIMLOOP_GET_CONTENT);
    ASSERT_TRUE(master.Start());
    const std::size_t namesBefore = PayloadPool<std::wstring>().InUse();
    const std::size_t requestsBefore = PayloadPool<ClientDBRequest>().InUse();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        master.Clear();
        // A new message per row, so no text of an earlier row stays behind a shorter one.
        DVAI_InterMessage_t message;
        message.type = row.type;
        message.value = 77;  // never read
        ASSERT_TRUE(message.SetWorkbookFull(row.workbook));
        ASSERT_TRUE(message.SetWorksheetFull(row.worksheet));
        std::memcpy(message.detail, row.detail.data(), row.detail.size());
        // The requests carry the lock's change count seen at their arrival,
        // whatever its sign as an int.
        DVSheet_Decoder::DecodeTo(message, master, 0xFFFFFFF0u);
        // Messages arrive in the order posted, so once the marker is there, anything the decoder
        // posted has arrived before it. A dropped message is thus proved without waiting for a
        // timeout: one message seen means only the marker, two mean one posting.
        master.PostMessage(MAINLOOP_PROGRAM_EXIT, 0, nullptr);
        ASSERT_TRUE(master.WaitCount(MAINLOOP_PROGRAM_EXIT, 1, 20000));
        const auto seen = master.Messages();
        ASSERT_EQ(seen.size(), row.posted != 0 ? 2u : 1u);
        if (row.posted == 0)
            continue;
        EXPECT_EQ(seen[0].code, row.posted);
        const bool request = row.posted == AIMLOOP_GET_WORKBOOKS || row.posted == AIMLOOP_GET_WORKSHEETS
                             || row.posted == AIMLOOP_GET_CONTENT;
        // Only the three requests carry the change count; the other postings carry 0. The value
        // travels as an int, where 0xFFFFFFF0 is -16, so it is cast back before comparing.
        EXPECT_EQ(static_cast<uint32_t>(seen[0].value), request ? 0xFFFFFFF0u : 0u);
        EXPECT_FALSE(seen[0].sync);
        if (row.posted == AIMLOOP_GET_WORKSHEETS) {
            EXPECT_EQ(PayloadOf<std::wstring>(seen[0]), row.wantName);
        } else if (row.posted == AIMLOOP_GET_CONTENT) {
            const auto request = PayloadOf<ClientDBRequest>(seen[0]);
            EXPECT_EQ(request.database, row.wantRequest.database);
            EXPECT_EQ(request.sheet, row.wantRequest.sheet);
            EXPECT_EQ(request.server, row.wantRequest.server);
        } else {
            EXPECT_FALSE(seen[0].hadData);
        }
    }
    // Stopped before counting, so that no message is still being handled while the pools are
    // compared.
    master.Stop();
    // The receiver gave every payload back.
    EXPECT_EQ(PayloadPool<std::wstring>().InUse(), namesBefore);
    EXPECT_EQ(PayloadPool<ClientDBRequest>().InUse(), requestsBefore);
}

} // namespace
} // namespace DVSheet_Decoder_test
