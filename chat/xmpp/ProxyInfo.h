#pragma once
// One proxy of a chat account: its kind ("SOCKS5" or "HTTPS"), where it
// listens and its credentials (an empty user means none). The proxy
// transports copy the whole record.

#include <QString>

struct ProxyInfo
{
    QString name;
    QString host;
    int port = 0;
    QString user;
    QString pass;
};
