#pragma once
// The payload of CDB_ASK_TREE and CDB_ASK_CONTENT, and of the interface
// loop's self-database request: a plain record from its program pool
// (PayloadPools.h); every taker sets each field.

#include <string>

struct ClientDBRequest
{
    std::wstring database;  // workbook name; unused by CDB_ASK_TREE
    std::wstring sheet;     // worksheet name; unused by CDB_ASK_TREE
    std::string server;     // address as the user typed it: IPv4 address or host name
};

// Orders requests by server address, then database, then sheet, so a map
// keyed by them keeps one server's sheets together.
struct ThreeStringKeyLess
{
    bool operator()(const ClientDBRequest& a, const ClientDBRequest& b) const
    {
        if (a.server != b.server)
            return a.server < b.server;
        if (a.database != b.database)
            return a.database < b.database;
        return a.sheet < b.sheet;
    }
};
