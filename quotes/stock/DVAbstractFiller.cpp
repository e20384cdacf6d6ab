#include "DVAbstractFiller.h"

#include <algorithm>
#include <cassert>

#include "ByteReader.h"
#include "DVTDXTransport.h"
#include "ELException.h"
#include "StockProtocol.h"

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

std::size_t DVAbstractFiller::DecodeNumber(std::size_t position, int32_t& value) const
{
    const std::size_t end = std::min(m_replyLength, m_reply.size());
    if (position >= end)
        EL_THROW_POSITION();
    ByteReader in(m_reply.data() + position, end - position);
    if (!StockProtocol::DecodePackedNumber(in, value))
        EL_THROW_POSITION();
    return in.Position();
}
