#pragma once
// What the stock queries and orders need of a broker session: the
// connection check, sending a request, reading its reply, the reply's error
// marker, table and bytes, the account data and the log label. The session
// implements it; tests script it. Used on the stock trading requests' thread
// only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "THSRequest.h"

class DVSTraderAccountData;

class THSExchange
{
public:
    virtual ~THSExchange() = default;

    // False, with "服务器连接不可用！" as the last error, when not logged in.
    virtual bool CheckConnected() = 0;
    // Writes the request's body, then builds, sends and counts its packet.
    // False, with the last error set, when nothing could be sent (too long,
    // not signed, the connection failed).
    virtual bool SendRequest(THSRequest& request) = 0;
    // False after a connection failure (the session is then logged out).
    virtual bool ReceivePacket(bool skipC401) = 0;
    // True when the reply carries the server's error marker; its text is
    // then the last error.
    virtual bool CheckServerError(std::string& text) = 0;
    // False, with "服务器过载！" as the last error, when the reply holds no table.
    virtual bool ReadReplyTable(int& rows, int16_t& dataOffset, int16_t& rowLength, int16_t& columns,
                                THSReplyTable& table) = 0;
    // The last reply's data.
    virtual const uint8_t* ReplyData() const = 0;
    virtual std::size_t ReplyLength() const = 0;
    // Null before the first login.
    virtual DVSTraderAccountData* AccountData() = 0;
    virtual const std::string& LogLabel() const = 0;
    // The pause after a request; tests skip it.
    virtual void Pause(int milliseconds) = 0;
};
