// The HTTP proxy transport's reading of the answer to CONNECT, fed in pieces
// as reads bring it: the first byte sets the piece size. Whatever the bytes,
// a decided reply holds one header block ending at its empty line within the
// limit, the bytes behind it untouched, and a 2xx status exactly when it is
// accepted.

#include <algorithm>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "HttpsProxy.h"

DV_FUZZ_TARGET(http_proxy_reply)
{
    if (size < 1)
        return 0;
    const int piece = std::max(1, static_cast<int>(data[0]));
    const std::string input = DVFuzz::Bytes(data + 1, size - 1);
    HttpProxyReply reply;
    int fed = 0;
    while (fed < static_cast<int>(input.size()) && reply.result() == HttpProxyReply::NeedMore) {
        const int offer = std::min(piece, static_cast<int>(input.size()) - fed);
        const int room = reply.room();
        reply.feed(input.data() + fed, offer);
        fed += std::min(offer, room);
    }
    const std::string taken = input.substr(0, static_cast<std::size_t>(fed));
    const std::string headers = reply.headers().toStdString();
    const std::string rest = reply.rest().toStdString();
    DVFuzz::Check(fed <= HttpProxyReply::MAX_HEADER_BYTES);
    DVFuzz::Check(headers + rest == taken);
    const std::size_t end = taken.find("\r\n\r\n");
    switch (reply.result()) {
    case HttpProxyReply::NeedMore:
        DVFuzz::Check(end == std::string::npos && fed == static_cast<int>(input.size()));
        break;
    case HttpProxyReply::TooLong:
        DVFuzz::Check(end == std::string::npos && fed == HttpProxyReply::MAX_HEADER_BYTES);
        break;
    case HttpProxyReply::Accepted:
    case HttpProxyReply::Refused: {
        DVFuzz::Check(end != std::string::npos && headers.size() == end + 4);
        const QByteArray status = reply.status();
        DVFuzz::Check((reply.result() == HttpProxyReply::Accepted) == (!status.isEmpty() && status.at(0) == '2'));
        DVFuzz::Check(reply.room() == 0);
        break;
    }
    }
    return 0;
}
