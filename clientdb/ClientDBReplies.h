#pragma once
// The client side of the form service's wire (TCP, one request per
// connection, little-endian 32-bit integers, UTF-16LE texts each ended by
// one NUL; docs/clientdb.md): building the requests and checking the
// replies. Pure functions over bytes, so the loop and the fuzz target share
// them. Any thread.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ClientDBTree.h"

class ByteReader;
struct SheetContent;

namespace ClientDBReplies {

constexpr int SERVICE_PORT = 8861;
// The service reads one block of this size per request; a tree reply is one
// block too.
constexpr std::size_t BLOCK_SIZE = 32768;
constexpr std::size_t REQUEST_HEADER = 16;
constexpr std::size_t TREE_HEADER = 12;
constexpr std::size_t CONTENT_HEADER = 20;
// Largest content reply taken; a bigger total is refused before anything is
// allocated.
constexpr uint32_t MAX_CONTENT_TOTAL = 256u << 20;
constexpr int32_t TREE_KIND = 1;
constexpr int32_t ASK_TREE = 0;
constexpr int32_t ASK_CONTENT = 1;

// The service's port for both sides: DV_CDB_PORT when it holds a port
// number, else SERVICE_PORT; a bad value gives SERVICE_PORT and the reason.
int ServicePort(std::string& error);

uint32_t ReadTotal(const uint8_t* data);  // REQUIRES: 4 bytes
// One NUL-ended UTF-16LE text from the reader; false (the reader failed)
// when no NUL ends it inside the reader's bytes.
bool ReadUtf16Text(ByteReader& in, std::wstring& text);

// The 16-byte tree request.
std::string TreeRequest();
// The content request; false when the names do not fit into one block.
bool ContentRequest(const std::wstring& database, const std::wstring& sheet, std::string& request);

// A tree reply of exactly its total length. False with the reason when its
// kind is not 1, its total differs from size or a text runs past the end;
// databases then stays untouched.
bool ParseTree(const uint8_t* data, std::size_t size, ClientDBDatabases& databases, std::string& error);

struct ContentHead
{
    uint32_t total = 0;
    int32_t rows = 0;
    int32_t columns = 0;
    std::wstring database;
    std::wstring sheet;
    std::size_t textStart = 0;  // byte after the sheet name's NUL
};

// The header and both names from the first `size` bytes of a content reply
// (size at least CONTENT_HEADER, at most the total). False with the reason
// when the total is out of range or the names do not end inside these bytes.
bool ParseContentHead(const uint8_t* data, std::size_t size, ContentHead& head, std::string& error);
// False with the reason when rows or columns exceed the sheet's limits.
bool CheckContentShape(const ContentHead& head, std::string& error);
// Indexes the texts the content now holds in its first `chars` code units,
// with rows and columns from the head: exactly rows x columns NUL-ended
// texts, nothing after them. On failure rows and columns are left 0.
bool IndexContent(SheetContent& content, const ContentHead& head, int32_t chars, std::string& error);

} // namespace ClientDBReplies
