#pragma once
// Reads SMTP replies from the bytes a server sends: a reply is one or more
// lines "ddd-text" ending with the line "ddd text" (or "ddd"), every line with
// the same code; lines end with CRLF (a bare LF is taken too). Bytes after a
// reply stay for the next one. Outside bytes: anything else is a bad reply,
// and a reply is bounded. One thread at a time.
//
//   SmtpReplyReader reader;
//   reader.Feed(received, n);
//   std::string reply;
//   while (reader.Next(reply) == SmtpReplyReader::NeedMore) { ...receive, Feed... }

#include <cstddef>
#include <string>

class SmtpReplyReader final
{
public:
    // Far above what a server sends (an EHLO reply is a few hundred bytes).
    static constexpr std::size_t MAX_REPLY_BYTES = 64 * 1024;

    enum State { NeedMore, Complete, Bad };

    void Feed(const char* data, std::size_t size);
    // Complete: `reply` holds the whole reply, its last line end taken off
    // (inner line ends stay as received) and the reply leaves the buffer.
    // Bad: the reader stays bad; Error() says why. NeedMore: feed more.
    State Next(std::string& reply);
    const std::string& Error() const { return m_error; }
    // Bytes received and not yet part of a reply.
    std::size_t Pending() const { return m_buffer.size(); }
    void Clear();

    // The code of a reply, 0 unless it starts with three digits.
    static int Code(const std::string& reply);

private:
    State bad(const std::string& why);

    std::string m_buffer;
    std::string m_error;
    bool m_bad = false;
};
