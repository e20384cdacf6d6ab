#include "EWLPStream.h"

EWLPStream::EWLPStream() : basic_LoggerStream<wchar_t>(&m_pageBuffer) {}

EWLPStream::~EWLPStream()
{
    // The base's destructor synchronises its own buffer; the page buffer is
    // synchronised here, before it goes.
    m_pageBuffer.pubsync();
}
