// stock_rt_probe: asks the stock quote server on 127.0.0.1 for one
// security's real-time record the way the terminal does in local mode (its
// transport's local connect, the list request of its index filler, the
// reply decoder of its fillers) and prints what it got:
//
//   stock_rt_probe PORT sh|sz CODE
//   -> "sz000001 prevClose=8.64 last=8.70 open=8.61 high=8.75 low=8.58"
//
// Exit 0 with that line, 1 when the server does not answer or the reply does
// not decode, 2 on bad arguments.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "DVTDXTransport.h"
#include "ELException.h"
#include "StockProtocol.h"
#include "StockReplies.h"

namespace {

void probeUsage()
{
    std::fprintf(stderr, "usage: stock_rt_probe PORT sh|sz CODE\n");
}

std::vector<uint8_t> listRequest(const SecurityID_t& id)
{
    using namespace StockProtocol;
    std::vector<uint8_t> request(Request::LIST_FIRST_RT_LIST + Request::LIST_ENTRY_SIZE);
    RequestHeader header;
    header.number = 1;
    header.typeBytes[0] = 0x2A;
    header.typeByte = 0x01;
    header.length = static_cast<uint16_t>(2 + 2 + Request::LIST_ENTRY_SIZE);
    header.command = CMD_RT_LIST;
    EncodeRequestHeader(header, request.data());
    request[12] = 1;
    request[13] = 0;
    request[Request::LIST_FIRST_RT_LIST] = WireMarket(id.market);
    std::memcpy(&request[Request::LIST_FIRST_RT_LIST + 1], id.code.data(), CODE_LENGTH);
    return request;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || (std::strcmp(argv[2], "sh") != 0 && std::strcmp(argv[2], "sz") != 0) ||
        std::strlen(argv[3]) != StockProtocol::CODE_LENGTH) {
        probeUsage();
        return 2;
    }
    const int port = std::atoi(argv[1]);
    if (port <= 0 || port > 65535) {
        probeUsage();
        return 2;
    }
    const SecurityID_t id(std::strcmp(argv[2], "sh") == 0 ? SH : SZ, argv[3]);

    DVTDXTransport transport(nullptr, nullptr);
    transport.SetPort(port);
    if (!transport.ConnectLocal()) {
        std::fprintf(stderr, "stock_rt_probe: nothing accepts on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::vector<uint8_t> reply(StockProtocol::PACKET_BUFFER_SIZE);
    int length = 0;
    try {
        const std::vector<uint8_t> request = listRequest(id);
        transport.Send(request.data(), static_cast<int>(request.size()));
        length = transport.Receive(reply.data(), static_cast<unsigned>(reply.size()));
    } catch (const ELException&) {
        std::fprintf(stderr, "stock_rt_probe: the request got no reply\n");
        return 1;
    }
    transport.Disconnect();

    RTRecordMap records;
    std::list<SecurityID_t> order;
    if (!StockReplies::ParseRTReply(reply.data(), static_cast<std::size_t>(length), records, order)) {
        std::fprintf(stderr, "stock_rt_probe: the reply does not decode\n");
        return 1;
    }
    const auto found = records.find(id);
    if (found == records.end()) {
        std::fprintf(stderr, "stock_rt_probe: the reply holds no record of %s%s\n", argv[2], argv[3]);
        return 1;
    }
    const RTData_t& rt = found->second;
    std::printf("%s%s prevClose=%.2f last=%.2f open=%.2f high=%.2f low=%.2f\n", argv[2], argv[3],
                rt.block.stock.prevClose, rt.lastPrice, rt.openPrice, rt.highPrice, rt.lowPrice);
    return 0;
}
