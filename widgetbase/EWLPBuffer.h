#pragma once
// The stream buffer of a log page: formats lines as the program logger does
// (time stamp, and the page's prefix, at the start of each line) and hands
// the text to the page instead of a file. A newline put alone (std::endl)
// flushes the line to the page as one paragraph; newlines inside a longer
// text stay in the pending text. Without a page, text is dropped and the
// write still succeeds.
//
// Threads: as any stream buffer, one writer at a time; the log stream's mutex
// (Logger::WriteStatement) serialises statements. SetPage before the first
// write; the page must outlive the buffer's writes.

#include <atomic>
#include <string>

#include "Logger.h"

class EWAbstractLogPage;

class EWLPBuffer : public Logger::LoggerBuffer<wchar_t>
{
public:
    // Switches every log file of the base off: this buffer writes none.
    EWLPBuffer();
    ~EWLPBuffer() override;

    // Not owned; null drops the text.
    void SetPage(EWAbstractLogPage* page) { m_page.store(page); }
    EWAbstractLogPage* Page() const { return m_page.load(); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const wchar_t* text, std::streamsize count) override;
    int sync() override;
    void WriteLineHeader() override;

    // Appends the text, up to its first NUL and at most count characters, to
    // the page; returns count.
    virtual std::streamsize WritePageText(const wchar_t* text, std::streamsize count);
    // Appends one character to the page; returns it (not_eof of an EOF).
    virtual int_type PutPageChar(int_type ch);

private:
    std::atomic<EWAbstractLogPage*> m_page{nullptr};
};
