/*
 * Maps the type code of a relay message to one loop message for the master, copying a request's
 * names into a pooled payload first. Decode only supplies the change count from the shared block;
 * DecodeTo does the mapping and needs no attendant.
 */
#include "DVSheet_Decoder.h"

#include "ClientDBRequest.h"
#include "ELThread.h"
#include "InterMessageCodes.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

DVSheet_Decoder::DVSheet_Decoder(ELThread* master, DVRelay_Attendant* attendant)
    : DVRelay_AtDecoder(attendant), m_master(master)
{
}

void DVSheet_Decoder::Decode(const DVAI_InterMessage_t& message)
{
    // Without a block there is no count to read; the requests then carry 0 and are still posted.
    const RelaySharedBlock* block = m_attendant->SharedBlock();
    DecodeTo(message, *m_master, block != nullptr ? block->lock.changes.load() : 0);
}

void DVSheet_Decoder::DecodeTo(const DVAI_InterMessage_t& message, ELThread& master, uint32_t lockChanges)
{
    // Carried in the int value; the worksheet side reads it back as unsigned.
    const auto changes = static_cast<int32_t>(lockChanges);
    // A high word makes it no code of ours, whatever the low word says.
    if (message.TypeHigh() != 0)
        return;
    switch (message.TypeLow()) {
    case MES_GEN_UNREGIST_CONFIRM:
        master.PostMessage(MAINLOOP_UNREGIST_CONFIRM, 0, nullptr);
        break;
    case MES_GEN_MASTER_QUIT:
        master.PostMessage(MAINLOOP_UNREGIST, 0, nullptr);
        break;
    case MES_AI_GET_WORKBOOKS:
        master.PostMessage(AIMLOOP_GET_WORKBOOKS, changes, nullptr);
        break;
    case MES_AI_GET_WORKSHEETS: {
        // The payload leaves with the posted message; nothing here gives it back to the pool, so
        // it must not be touched after the post.
        std::wstring* name = PayloadPool<std::wstring>().Acquire();
        *name = message.Workbook();
        master.PostMessage(AIMLOOP_GET_WORKSHEETS, changes, name);
        break;
    }
    case MES_AI_GET_CONTENT: {
        // All three names travel in one payload, filled before the post because the master may
        // read it at once.
        ClientDBRequest* request = PayloadPool<ClientDBRequest>().Acquire();
        request->database = message.Workbook();
        request->sheet = message.Worksheet();
        request->server = message.Detail();
        master.PostMessage(AIMLOOP_GET_CONTENT, changes, request);
        break;
    }
    default:
        break;
    }
}
