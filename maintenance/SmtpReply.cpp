/*
 * Cuts complete SMTP replies off the front of a byte buffer. Feed appends what arrived, and Next
 * scans it again from the start, removing a reply once its last line is in. A bad reply empties
 * the buffer, and Feed and Next then do nothing more until Clear.
 */
#include "SmtpReply.h"

namespace {

bool IsSmtpCodeDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

void SmtpReplyReader::Feed(const char* data, std::size_t size)
{
    if (!m_bad && size > 0)
        m_buffer.append(data, size);
}

void SmtpReplyReader::Clear()
{
    m_buffer.clear();
    m_error.clear();
    m_bad = false;
}

SmtpReplyReader::State SmtpReplyReader::bad(const std::string& why)
{
    m_bad = true;
    m_error = why;
    m_buffer.clear();
    return Bad;
}

int SmtpReplyReader::Code(const std::string& reply)
{
    if (reply.size() < 3 || !IsSmtpCodeDigit(reply[0]) || !IsSmtpCodeDigit(reply[1]) || !IsSmtpCodeDigit(reply[2]))
        return 0;
    return (reply[0] - '0') * 100 + (reply[1] - '0') * 10 + (reply[2] - '0');
}

SmtpReplyReader::State SmtpReplyReader::Next(std::string& reply)
{
    if (m_bad)
        return Bad;
    std::size_t lineStart = 0;
    while (lineStart < m_buffer.size()) {
        const std::size_t end = m_buffer.find('\n', lineStart);
        if (end == std::string::npos)
            break;
        std::size_t textEnd = end;
        if (textEnd > lineStart && m_buffer[textEnd - 1] == '\r')
            --textEnd;
        // A bare code is a whole last line: "250" with CRLF has length 3, and its missing mark is
        // read as a blank.
        const std::size_t length = textEnd - lineStart;
        if (length < 3 || !IsSmtpCodeDigit(m_buffer[lineStart]) || !IsSmtpCodeDigit(m_buffer[lineStart + 1])
            || !IsSmtpCodeDigit(m_buffer[lineStart + 2]))
            return bad("a reply line without a code");
        if (lineStart > 0 && m_buffer.compare(lineStart, 3, m_buffer, 0, 3) != 0)
            return bad("a reply whose lines have different codes");
        const char mark = length > 3 ? m_buffer[lineStart + 3] : ' ';
        if (mark != ' ' && mark != '-')
            return bad("a reply line with neither a blank nor a hyphen after its code");
        if (mark == ' ') {
            // The match starts at 0, so inner line ends stay: "250-a", CRLF, "250 b", CRLF gives
            // both lines without the final CRLF.
            reply.assign(m_buffer, 0, textEnd);
            m_buffer.erase(0, end + 1);
            return Complete;
        }
        lineStart = end + 1;
    }
    // Reached only while the last line is outstanding, so this bounds what an endless reply can
    // pile up.
    if (m_buffer.size() > MAX_REPLY_BYTES)
        return bad("a reply longer than " + std::to_string(MAX_REPLY_BYTES) + " bytes");
    return NeedMore;
}
