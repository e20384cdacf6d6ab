#pragma once
// The service side of the form service's wire (the client side is
// ClientDBReplies.h, whose constants these share): reading a request from
// the bytes received so far, and writing the tree and content replies.
// Pure functions over bytes and a send callback, so the service, its tests
// and the fuzz target share them. Any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ClientDBReplies.h"
#include "ClientDBTree.h"

struct SheetContent;

namespace FormServiceWire {

constexpr int32_t CONTENT_KIND = 2;
// The tree reply is one block: its payload stops short of it by the header.
constexpr std::size_t TREE_PAYLOAD_LIMIT = ClientDBReplies::BLOCK_SIZE - ClientDBReplies::TREE_HEADER;
// A content payload below this goes out of the block in one send; a larger
// one sends the head first and the texts straight from the sheet.
constexpr std::size_t ONE_SEND_PAYLOAD = 32748;

enum class RequestState {
    Incomplete,  // more bytes may still make it a request
    Ignored,     // offset 4 not 0 or an unknown kind: no reply at all
    Tree,
    Content,
};

struct FormRequest
{
    std::wstring database;  // content requests only
    std::wstring sheet;
};

// What the first `size` bytes received make of a request (size at most one
// block). Never reads past them: a content request is complete once both
// names' terminators are in. Bytes after a complete request are not read.
RequestState ParseRequest(const uint8_t* data, std::size_t size, FormRequest& request);

struct TreeReply
{
    std::size_t total = 0;     // bytes to send from the start of the buffer
    int workbooksCut = 0;      // whole workbooks left out for want of room
};

// Writes the tree reply into `buffer` (one block): every open entry in key
// order, each workbook's name, its sheets, then "====". A workbook that
// would run past the payload limit ends the reply before it.
// REQUIRES: buffer holds BLOCK_SIZE bytes; the caller holds the tree's lock.
TreeReply WriteTreeReply(uint8_t* buffer, const ClientDBEntries& entries);

// The 20-byte reply that says "no such sheet" (rows, columns and offset 16 all 0).
std::size_t WriteEmptyContentReply(uint8_t* buffer);

// Code units of text that a content reply carries before its final NUL:
// the position of the NUL ending the last cell, 0 for an empty sheet.
// REQUIRES: the caller holds the sheet's reader lock.
int32_t UsedTextUnits(const SheetContent& cells);

// Gets bytes onto the wire; false when the send failed.
using Sender = std::function<bool(const void* data, std::size_t size)>;

enum class ContentSend { Sent, SendFailed, NamesTooLong };

// Sends the content reply for `cells` under the given names: in one send
// from `buffer` when the payload is below ONE_SEND_PAYLOAD, else the head and
// names from `buffer` and then the texts and one NUL from the sheet's own
// buffer, the same byte stream. NamesTooLong (nothing sent) when the head and
// names alone do not fit one block.
// REQUIRES: buffer holds BLOCK_SIZE bytes; the caller holds the sheet's reader lock.
ContentSend SendContentReply(uint8_t* buffer, const SheetContent& cells, const std::wstring& database,
                             const std::wstring& sheet, const Sender& send);

} // namespace FormServiceWire
