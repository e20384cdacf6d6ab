// The mail client's reading of server replies, the bytes cut into reads of
// the sizes the input's first byte gives: every reply it takes is whole
// (three digits, the same on each line, a final line), never more than came.

#include <cstdlib>
#include <string>

#include "FuzzTarget.h"
#include "SmtpReply.h"

DV_FUZZ_TARGET(smtp_reply)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    SmtpReplyReader reader;
    std::size_t fed = 0;
    std::size_t taken = 0;
    bool bad = false;
    while (!bad) {
        std::string reply;
        const SmtpReplyReader::State state = reader.Next(reply);
        if (state == SmtpReplyReader::Bad) {
            bad = true;
            if (reader.Next(reply) != SmtpReplyReader::Bad)
                std::abort();
            break;
        }
        if (state == SmtpReplyReader::Complete) {
            taken += reply.size();
            if (taken > fed || reply.size() < 3)
                std::abort();
            for (int i = 0; i < 3; ++i)
                if (reply[i] < '0' || reply[i] > '9')
                    std::abort();
            for (std::size_t at = reply.find('\n'); at != std::string::npos; at = reply.find('\n', at + 1))
                if (reply.compare(at + 1, 3, reply, 0, 3) != 0)
                    std::abort();
            continue;
        }
        if (fed == length)
            break;
        const std::size_t n = std::min(piece, length - fed);
        reader.Feed(bytes + fed, n);
        fed += n;
    }
    if (!bad && reader.Pending() > fed - taken)
        std::abort();
    return 0;
}
