// A relay message as the add-in's receive thread hands it to its decoder:
// only whole 1296-byte messages reach it. What the decoder posts is one of
// its five codes, with texts taken inside their fields, and every payload
// goes back to its pool once handled.

#include <cstring>
#include <string>

#include "ClientDBRequest.h"
#include "DVAI_InterMessage_t.h"
#include "DVSheet_Decoder.h"
#include "ELThread.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "MessageCodes.h"
#include "PayloadPools.h"

namespace {

// Any count does; one with the sign bit shows it survives the int value.
constexpr int32_t FUZZ_LOCK_CHANGES = static_cast<int32_t>(0x80000007u);

// Checks each posting against the message and gives its payload back.
class DecoderFuzzMaster final : public ELThread
{
public:
    explicit DecoderFuzzMaster(const DVAI_InterMessage_t& message) : m_message(message) {}

    bool HandleMessage(ELThreadMessage& m) override
    {
        ++postings;
        const bool request = m.code == AIMLOOP_GET_WORKBOOKS || m.code == AIMLOOP_GET_WORKSHEETS
                             || m.code == AIMLOOP_GET_CONTENT;
        DVFuzz::Check(m_message.TypeHigh() == 0 && m.value == (request ? FUZZ_LOCK_CHANGES : 0));
        switch (m.code) {
        case MAINLOOP_UNREGIST_CONFIRM:
        case MAINLOOP_UNREGIST:
        case AIMLOOP_GET_WORKBOOKS:
            DVFuzz::Check(m.data == nullptr);
            break;
        case AIMLOOP_GET_WORKSHEETS: {
            auto* name = static_cast<std::wstring*>(m.data);
            DVFuzz::Check(name != nullptr && *name == m_message.Workbook() && name->size() <= 256);
            PayloadPool<std::wstring>().Release(name);
            break;
        }
        case AIMLOOP_GET_CONTENT: {
            auto* request = static_cast<ClientDBRequest*>(m.data);
            DVFuzz::Check(request != nullptr && request->database == m_message.Workbook()
                          && request->sheet == m_message.Worksheet() && request->server.size() <= 256
                          && request->server.find('\0') == std::string::npos);
            PayloadPool<ClientDBRequest>().Release(request);
            break;
        }
        default:
            DVFuzz::Check(false);
        }
        return true;
    }

    int postings = 0;

private:
    const DVAI_InterMessage_t& m_message;
};

} // namespace

DV_FUZZ_TARGET(sheet_decoder)
{
    if (size != sizeof(DVAI_InterMessage_t))
        return 0;  // the attendant ends the link on any other size
    DVAI_InterMessage_t message;
    std::memcpy(&message, data, sizeof(message));
    const std::size_t names = PayloadPool<std::wstring>().InUse();
    const std::size_t requests = PayloadPool<ClientDBRequest>().InUse();
    DecoderFuzzMaster master(message);
    DVSheet_Decoder::DecodeTo(message, master, static_cast<uint32_t>(FUZZ_LOCK_CHANGES));
    master.RequestStop(true);
    master.ProcessMessages();  // on this thread: handles what was posted
    DVFuzz::Check(master.postings <= 1);
    DVFuzz::Check(PayloadPool<std::wstring>().InUse() == names);
    DVFuzz::Check(PayloadPool<ClientDBRequest>().InUse() == requests);
    return 0;
}
