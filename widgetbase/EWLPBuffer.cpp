#include "EWLPBuffer.h"

#include "EWAbstractLogPage.h"
#include "TimeUtil.h"

EWLPBuffer::EWLPBuffer()
{
    for (uint32_t i = 0; i < Logger::LOG_FILE_COUNT; ++i)
        SetFileOn(i, false);
}

EWLPBuffer::~EWLPBuffer() = default;

void EWLPBuffer::WriteLineHeader()
{
    if (!m_atLineStart)
        return;
    std::wstring header = LogTimeStampW();
    EWAbstractLogPage* page = Page();
    if (page != nullptr && page->HasLinePrefix())
        header += L"[" + page->LinePrefix() + L"]: ";
    WritePageText(header.data(), static_cast<std::streamsize>(header.size()));
    m_atLineStart = false;
}

EWLPBuffer::int_type EWLPBuffer::overflow(int_type ch)
{
    // An EOF is no character: nothing to write, no header for it.
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    WriteLineHeader();
    if (traits_type::to_char_type(ch) == L'\n') {
        m_atLineStart = true;
        if (EWAbstractLogPage* page = Page())
            page->Flush();
        return ch;
    }
    return PutPageChar(ch);
}

std::streamsize EWLPBuffer::xsputn(const wchar_t* text, std::streamsize count)
{
    if (text == nullptr || count <= 0)
        return count;
    // The text ends at its first NUL, looked for only within count.
    const wchar_t* zero = traits_type::find(text, static_cast<std::size_t>(count), L'\0');
    const wchar_t* rest = text;
    std::size_t left = zero != nullptr ? static_cast<std::size_t>(zero - text) : static_cast<std::size_t>(count);
    // A header for every line the text starts, up to its end; the pending
    // text keeps the newlines, and only a newline put alone flushes.
    while (left > 0) {
        WriteLineHeader();
        const wchar_t* nl = traits_type::find(rest, left, L'\n');
        const std::size_t piece = nl == nullptr ? left : static_cast<std::size_t>(nl - rest) + 1;
        WritePageText(rest, static_cast<std::streamsize>(piece));
        if (nl != nullptr)
            m_atLineStart = true;
        rest += piece;
        left -= piece;
    }
    return count;
}

int EWLPBuffer::sync()
{
    return 0;
}

std::streamsize EWLPBuffer::WritePageText(const wchar_t* text, std::streamsize count)
{
    EWAbstractLogPage* page = Page();
    if (page != nullptr && text != nullptr && count > 0) {
        const wchar_t* zero = traits_type::find(text, static_cast<std::size_t>(count), L'\0');
        page->Append(std::wstring(text, zero != nullptr ? zero : text + count));
    }
    return count;
}

EWLPBuffer::int_type EWLPBuffer::PutPageChar(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    if (EWAbstractLogPage* page = Page())
        page->Append(std::wstring(1, traits_type::to_char_type(ch)));
    return ch;
}
