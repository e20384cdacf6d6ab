/*
 * Carries out request and reply exchanges for the derived fillers and turns an ELException from
 * the connection into a result code. Both ways of exchanging, taking the lock or already holding
 * it, meet in exchange(), while ReceiveReply lets the exception through. The kept reply length
 * says how much of the buffer may be read, and DecodeNumber goes by it.
 */
#include "DVAbstractFiller.h"

#include <algorithm>
#include <cassert>

#include "ByteReader.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "FillerResult.h"
#include "ProgramStatics.h"
#include "StockProtocol.h"

namespace {
constexpr std::string_view LogTag = "DVAbstractFiller";
}

DVAbstractFiller::DVAbstractFiller(DVTDXTransport* transport)
    : m_transport(transport), m_reply(StockProtocol::PACKET_BUFFER_SIZE)
{
    assert(transport != nullptr);
}

DVAbstractFiller::~DVAbstractFiller() = default;

int DVAbstractFiller::ReceiveReply()
{
    m_replyLength = 0;
    const int length = m_transport->Receive(m_reply.data(), static_cast<unsigned>(m_reply.size()));
    m_replyLength = static_cast<std::size_t>(length);
    return length;
}

int DVAbstractFiller::ExchangeLocked(const uint8_t* request, int length, const char* who)
{
    return ExchangeLocked(request, length, who, m_reply, m_replyLength);
}

int DVAbstractFiller::ExchangeLocked(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                                     std::size_t& replyLength)
{
    // Cleared before the lock is tried, so a time-out also leaves the caller with a length of 0.
    replyLength = 0;
    if (!m_transport->Lock(__FILE__, __LINE__))
        return FILLER_CONNECTION_FAILED;
    // An ELException does not leave exchange(), so a failed send or receive still comes to the
    // Unlock below.
    const int result = exchange(request, length, who, reply, replyLength);
    m_transport->Unlock(__FILE__, __LINE__);
    return result;
}

int DVAbstractFiller::ExchangeHeld(const uint8_t* request, int length, const char* who)
{
    return exchange(request, length, who, m_reply, m_replyLength);
}

int DVAbstractFiller::exchange(const uint8_t* request, int length, const char* who, std::vector<uint8_t>& reply,
                               std::size_t& replyLength)
{
    replyLength = 0;
    try {
        m_transport->Send(request, length);
        // When Receive throws, the assignment does not happen and the length stays 0.
        replyLength = static_cast<std::size_t>(m_transport->Receive(reply.data(), static_cast<unsigned>(reply.size())));
    } catch (ELException& e) {
        // A body that does not unpack leaves the connection up: the reply is bad.
        const bool badBody = DVTDXTransport::IsFormatError(e);
        ELLOG_ERROR("In function " << who << std::endl << e);
        return badBody ? FILLER_BAD_REPLY : FILLER_CONNECTION_FAILED;
    }
    return FILLER_DONE;
}

std::size_t DVAbstractFiller::DecodeNumber(std::size_t position, int32_t& value) const
{
    // With a reply of 10 bytes, position 8 leaves the reader two bytes and position 10 throws.
    const std::size_t end = std::min(m_replyLength, m_reply.size());
    if (position >= end)
        EL_THROW_POSITION();
    ByteReader in(m_reply.data() + position, end - position);
    if (!StockProtocol::DecodePackedNumber(in, value))
        EL_THROW_POSITION();
    // Counted from `position`, not from the buffer's start, so a caller adds it to move on.
    return in.Position();
}
