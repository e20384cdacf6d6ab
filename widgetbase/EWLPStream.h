#pragma once
// The wide logger stream of a log page, over its own EWLPBuffer. Write whole
// statements with Logger::WriteStatement (or the EL_LOG_TO macro), which hold
// the stream's mutex, so lines from several threads never mix:
//
//   Logger::WriteStatement(page->LogStream(), "Relay", Logger::LOG_INFO,
//                          std::wstring_view(L"客户端已连接"));
//
// Threads: any, one statement at a time under Mutex().

#include "EWLPBuffer.h"
#include "Logger.h"

namespace EWLPDetail {
// Built before the stream base, which is handed the buffer's address.
struct BufferHolder
{
    EWLPBuffer m_pageBuffer;
};
} // namespace EWLPDetail

class EWLPStream final : private EWLPDetail::BufferHolder, public Logger::basic_LoggerStream<wchar_t>
{
public:
    EWLPStream();
    ~EWLPStream() override;

    // Not owned; the page must outlive every write.
    void SetPage(EWAbstractLogPage* page) { m_pageBuffer.SetPage(page); }
    EWLPBuffer& PageBuffer() { return m_pageBuffer; }
};
