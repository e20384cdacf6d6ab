/*
 * Turns a request into an archive in the shared data area, followed by a message header with its
 * code and value. The shaped variants supply a body writer and leave locking, clearing and sending
 * to Request. The header goes out last, once the body is complete.
 */
#include "DVLink_Coder.h"

#include <cstring>

#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVLink_Coder";
} // namespace

void DVLinkWipe(std::string& text)
{
    // Writing through a volatile pointer keeps the compiler from dropping stores to bytes that are
    // about to be discarded.
    volatile char* p = text.empty() ? nullptr : &text[0];
    for (std::size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

bool DVLink_Coder::Request(uint32_t code, uint64_t value, const Body& body)
{
    RelaySharedBlock* block = m_attendant->LockSharedMemory();
    if (!block)
        return false;
    block->SetEnd();
    uint8_t* area = block->Area();
    const std::size_t size = block->AreaSize();
    std::memset(area, 0, size);
    bool written = true;
    if (body) {
        try {
            EPIFOArchive out(area, size);
            body(out);
            written = out.Ok();
        } catch (...) {
            written = false;
        }
    }
    if (!written) {
        ELLOG_ERROR("Request " << code << " does not fit the shared memory");
        // A body that broke off halfway is zeroed before the lock goes back, so no partial text
        // stays behind.
        std::memset(area, 0, size);
        m_attendant->ReleaseSharedMemory();
        return false;
    }
    DVAI_InterMessage_t message;
    message.type = code;
    message.value = value;
    return m_attendant->Send(message, true);
}

bool DVLink_Coder::RequestSecurity(uint32_t code, uint64_t value, const SecurityID_t& id)
{
    return Request(code, value, [&](EPIFOArchive& out) { SaveObject(out, id); });
}

bool DVLink_Coder::RequestSecurities(uint32_t code, const std::list<SecurityID_t>& ids)
{
    return Request(code, 0, [&](EPIFOArchive& out) { SaveList(out, ids); });
}

bool DVLink_Coder::RequestSecretTexts(uint32_t code, std::string* texts, std::size_t count)
{
    const bool sent = Request(code, 0, [&](EPIFOArchive& out) {
        for (std::size_t i = 0; i < count; ++i)
            out.Text(texts[i]);
    });
    // Runs even when the request failed, so a retry needs the texts filled again.
    for (std::size_t i = 0; i < count; ++i)
        DVLinkWipe(texts[i]);
    return sent;
}
