// The HTTP downloader's reading of a response header: the status, the
// Content-Length and the header lines logged after it. The input is cut after
// its first blank line, as the download cuts what it received.

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "HttpDownloader.h"

DV_FUZZ_TARGET(http_header)
{
    std::string header = DVFuzz::Bytes(data, size);
    const std::size_t end = header.find("\r\n\r\n");
    if (end != std::string::npos)
        header.resize(end + 4);
    int contentLength = -1;
    if (HttpDownloader::ReadResponseHeader(header, contentLength) && contentLength < 0)
        std::abort();
    return 0;
}
