// Memory pools and packs of the os family. A pool hands out 4-byte-rounded
// spans of blocks it keeps until reset or destroy; a pack keeps its entries
// and its encoding in a pool. One thread at a time per pool.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "sealkit.h"

namespace {

// Header of one malloc'd chunk; the bytes handed out follow it in the same allocation, so a single
// free releases both. A block sits on exactly one list at a time: current, used or free.
struct PoolBlock
{
    unsigned char* start;
    // First byte not yet handed out; start <= next <= end, and putting it back to start makes the
    // whole block available again.
    unsigned char* next;
    unsigned char* end;
    // Next block of whichever list holds this one; null while the block is the pool's current one.
    PoolBlock* link;
};

constexpr int POOL_DEFAULT_BLOCK = 2048;
// Every length the library keeps in a pool is an int; a larger piece is a
// wrapped or corrupt size, refused before it reaches malloc.
constexpr std::size_t POOL_MAX_PIECE = 0x7FFFFFFF;
// Set only when osCreatePack made the pool itself; osDestroyPack does nothing without it.
constexpr int PACK_OWNS_POOL = 0x2;
// Tells that encoding and encodingLength match the entry list. Whatever changes the list must
// clear it, or osPackEncode would hand out stale bytes.
constexpr int PACK_ENCODING_VALID = 0x4;
constexpr std::size_t PACK_MAX_NAME = 254;

// One name and value in a singly linked list, newest first. The record lies in the pack's pool,
// while name and value may also point into an encoding or into memory the caller keeps.
struct PackEntry
{
    const char* name;
    const unsigned char* value;
    int length;
    PackEntry* next;
};

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
std::size_t RoundUp4(std::size_t size) { return (size + 3) & ~std::size_t(3); }

// Reads the link before freeing, as the link lies inside the block being freed.
void FreePoolBlocks(PoolBlock* block)
{
    while (block) {
        PoolBlock* next = block->link;
        std::free(block);
        block = next;
    }
}

} // namespace

// Pieces are cut from current alone. A block that proves too small for a request moves to used,
// and its unused tail stays idle until osMemReset puts the block on the free list.
struct SKMemPool
{
    PoolBlock* current = nullptr;
    PoolBlock* used = nullptr;
    PoolBlock* free = nullptr;
    int defaultSize = POOL_DEFAULT_BLOCK;
};

// Has no default member values: a pack made in a caller's pool is only zero-filled, never
// constructed, so all-zero must stay a valid empty pack.
struct SKPack
{
    PackEntry* head;
    // Bytes of the last encode or decode, meaningful only while PACK_ENCODING_VALID is set. The
    // pack never frees them directly.
    const unsigned char* encoding;
    int encodingLength;
    SKMemPool* pool;
    int flags;
};

namespace {

// Returns the first match from the head, so the latest of several entries with one name wins. On a
// match, link receives the address of the pointer that leads to the entry, which lets the caller
// unlink the head and later entries alike; without a match it is left untouched.
PackEntry* FindPackEntry(SKPack* pack, const char* name, PackEntry*** link = nullptr)
{
    PackEntry** at = &pack->head;
    for (; *at; at = &(*at)->next)
        if (std::strcmp((*at)->name, name) == 0) {
            if (link)
                *link = at;
            return *at;
        }
    return nullptr;
}

// The length byte holds the name and its NUL, 2 to 255.
bool PackNameFits(const char* name)
{
    if (!name)
        return false;
    const std::size_t length = std::strlen(name);
    return length >= 1 && length <= PACK_MAX_NAME;
}

// Works byte by byte, so neither the host's byte order nor the address matters. The bytes 04 01 00
// 00 give 4 + 256 = 260. The casts come before the shifts so that a high top byte does not shift
// into a sign bit.
uint32_t ReadLe32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A piece of the size rounded to 4, at an address aligned to `alignment`
// (4, or the alignment of the records the packs keep in their pool).
void* PoolAlloc(SKMemPool* pool, std::size_t size, std::size_t alignment)
{
    if (!pool || size == 0 || size > POOL_MAX_PIECE)
        return nullptr;
    const std::size_t rounded = RoundUp4(size);
    // Bytes to skip until the address is aligned. With alignment 8, an address ending in 4 gives
    // (8 - 4) % 8 = 4; an aligned one gives 8 % 8 = 0, which is why the outer modulo is there.
    auto padding = [&](const PoolBlock* b) {
        const auto at = reinterpret_cast<std::uintptr_t>(b->next);
        return static_cast<std::size_t>((alignment - at % alignment) % alignment);
    };
    PoolBlock* block = pool->current;
    if (!block || static_cast<std::size_t>(block->end - block->next) < rounded + padding(block)) {
        // First fit among the freed blocks (their starts are malloc-aligned), else a new one.
        PoolBlock** link = &pool->free;
        // No padding is counted here because a reused block starts over at its aligned start.
        while (*link && static_cast<std::size_t>((*link)->end - (*link)->start) < rounded)
            link = &(*link)->link;
        if (*link) {
            block = *link;
            *link = block->link;
        } else {
            // A request above the default size gets a block of just its own size, so the default
            // is a minimum and not a limit.
            const std::size_t capacity = std::max(rounded, static_cast<std::size_t>(pool->defaultSize));
            void* memory = std::malloc(sizeof(PoolBlock) + capacity);
            if (!memory)
                return nullptr;
            block = static_cast<PoolBlock*>(memory);
            block->start = reinterpret_cast<unsigned char*>(block + 1);
            block->end = block->start + capacity;
        }
        block->next = block->start;
        // The old block is retired only now that a new one is in hand, so a failed malloc leaves
        // the pool as it was.
        if (pool->current) {
            pool->current->link = pool->used;
            pool->used = pool->current;
        }
        block->link = nullptr;
        pool->current = block;
    }
    // Measured again because block may have changed since the test above; for a fresh block it is
    // 0.
    block->next += padding(block);
    void* piece = block->next;
    block->next += rounded;
    return piece;
}

// Zero-fills instead of running a constructor, and no destructor runs when the pool goes, so
// Record must be a plain type for which zero bytes are a valid state.
template <typename Record>
Record* PoolRecord(SKMemPool* pool)
{
    void* memory = PoolAlloc(pool, sizeof(Record), alignof(Record));
    return memory ? static_cast<Record*>(std::memset(memory, 0, sizeof(Record))) : nullptr;
}

} // namespace

extern "C" {

// Allocates no block yet; the first one comes with the first piece.
int osCreateMemPool(SKMemPool** pool)
{
    if (!pool)
        return SK_ERR_NOMEM_UTIL;
    *pool = new (std::nothrow) SKMemPool;
    return *pool ? 0 : SK_ERR_NOMEM_UTIL;
}

// Ends the life of every piece handed out, and with it packs created in this pool.
void osDestroyMemPool(SKMemPool* pool)
{
    if (!pool)
        return;
    FreePoolBlocks(pool->current);
    FreePoolBlocks(pool->used);
    FreePoolBlocks(pool->free);
    delete pool;
}

int osMemSetDefBlkSize(SKMemPool* pool, int size)
{
    if (!pool)
        return 0;
    if (size < 0)
        size = 0;
    // The mask keeps the result a non-negative int: 2050 becomes 2052, while 0x7FFFFFFF rounds to
    // 0x80000000 and is masked to 0. With 0, each new block is exactly as large as the piece that
    // needed it. Existing blocks keep their size.
    pool->defaultSize = static_cast<int>(RoundUp4(static_cast<std::size_t>(size)) & 0x7FFFFFFC);
    return pool->defaultSize;
}

int osMemGetDefBlkSize(SKMemPool* pool) { return pool ? pool->defaultSize : 0; }

void* osMemAlloc(SKMemPool* pool, size_t size) { return PoolAlloc(pool, size, 4); }

// Clears the rounded size, so the padding is zero as well; osPackEncode relies on this for its
// gaps. Blocks reused after osMemReset still hold old bytes, so the clearing cannot be skipped.
void* osMemAllocZ(SKMemPool* pool, size_t size)
{
    void* piece = osMemAlloc(pool, size);
    if (piece)
        std::memset(piece, 0, RoundUp4(size));
    return piece;
}

// Keeps the blocks for reuse instead of returning them to the heap. Pieces handed out before must
// no longer be used, since later allocations overlay them.
void osMemReset(SKMemPool* pool)
{
    if (!pool)
        return;
    for (PoolBlock* list : {pool->current, pool->used}) {
        while (list) {
            // Saved first, because the link is about to be redirected into the free list.
            PoolBlock* next = list->link;
            list->next = list->start;
            list->link = pool->free;
            pool->free = list;
            list = next;
        }
    }
    pool->current = pool->used = nullptr;
}

int osCreatePack(SKPack** pack, SKMemPool* pool)
{
    if (!pack)
        return SK_ERR_NOMEM_UTIL;
    *pack = nullptr;
    // A pack in a caller's pool lives and dies with that pool. Its flags stay 0, so osDestroyPack
    // leaves both alone.
    if (pool) {
        auto* made = PoolRecord<SKPack>(pool);
        if (!made)
            return SK_ERR_NOMEM_UTIL;
        made->pool = pool;
        *pack = made;
        return 0;
    }
    auto* made = new (std::nothrow) SKPack{};
    if (!made)
        return SK_ERR_NOMEM_UTIL;
    // The pack itself lies on the heap, outside its own pool, so that it can still be deleted
    // after the pool is gone.
    if (osCreateMemPool(&made->pool) != 0) {
        delete made;
        return SK_ERR_NOMEM_UTIL;
    }
    made->flags = PACK_OWNS_POOL;
    *pack = made;
    return 0;
}

void osDestroyPack(SKPack* pack)
{
    if (!pack || !(pack->flags & PACK_OWNS_POOL))
        return;
    osDestroyMemPool(pack->pool);
    delete pack;
}

// Adds at the head without looking for an entry of the same name: the new one hides an older one
// from lookups, but both are counted and encoded. With noCopy the value is kept by pointer and
// must outlive its use in the pack; the name is copied either way.
int osPackSetBinVal(SKPack* pack, const char* name, const void* value, int length, int noCopy)
{
    if (!pack || !PackNameFits(name) || length < 0 || (length > 0 && !value))
        return SK_ERR_PACK_MALFORMED;
    const std::size_t nameBytes = std::strlen(name) + 1;
    auto* entry = PoolRecord<PackEntry>(pack->pool);
    auto* nameCopy = static_cast<char*>(osMemAlloc(pack->pool, nameBytes));
    // Pieces already taken stay in the pool on failure, and the list is still unchanged because
    // the entry is linked last.
    if (!entry || !nameCopy)
        return SK_ERR_NOMEM_UTIL;
    std::memcpy(nameCopy, name, nameBytes);
    const unsigned char* stored = static_cast<const unsigned char*>(value);
    if (!noCopy && length > 0) {
        auto* copy = static_cast<unsigned char*>(osMemAlloc(pack->pool, static_cast<std::size_t>(length)));
        if (!copy)
            return SK_ERR_NOMEM_UTIL;
        std::memcpy(copy, value, static_cast<std::size_t>(length));
        stored = copy;
    }
    *entry = PackEntry{nameCopy, stored, length, pack->head};
    pack->head = entry;
    pack->flags &= ~PACK_ENCODING_VALID;
    return 0;
}

int osPackSetStrVal(SKPack* pack, const char* name, const char* value, int noCopy)
{
    if (!value)
        return SK_ERR_PACK_MALFORMED;
    // The NUL is stored too, so "abc" takes 4 bytes and an empty string 1; osPackGetStrVal demands
    // it.
    const std::size_t length = std::strlen(value) + 1;
    if (length > 0x7FFFFFFF)
        return SK_ERR_PACK_MALFORMED;
    return osPackSetBinVal(pack, name, value, static_cast<int>(length), noCopy);
}

int osPackSetIntVal(SKPack* pack, const char* name, int value)
{
    // Must copy, since value is a parameter that is gone after the return. The bytes keep the
    // host's order, unlike the length fields of the encoding.
    return osPackSetBinVal(pack, name, &value, sizeof value, 0);
}

// Lends a pointer to the stored bytes without copying. Either output may be null, which makes the
// call a test for presence.
int osPackGetBinVal(SKPack* pack, const char* name, const void** value, int* length)
{
    if (!pack || !name)
        return SK_ERR_PACK_NOT_FOUND;
    const PackEntry* entry = FindPackEntry(pack, name);
    if (!entry)
        return SK_ERR_PACK_NOT_FOUND;
    if (value)
        *value = entry->value;
    if (length)
        *length = entry->length;
    return 0;
}

int osPackGetIntVal(SKPack* pack, const char* name, int* value)
{
    const void* bytes = nullptr;
    int length = 0;
    if (const int rc = osPackGetBinVal(pack, name, &bytes, &length))
        return rc;
    if (length != static_cast<int>(sizeof(int)))
        return SK_ERR_PACK_MALFORMED;
    // Copied bytewise because a value decoded in place may lie at an address not aligned for an
    // int.
    if (value)
        std::memcpy(value, bytes, sizeof(int));
    return 0;
}

int osPackGetStrVal(SKPack* pack, const char* name, const char** value)
{
    const void* bytes = nullptr;
    int length = 0;
    if (const int rc = osPackGetBinVal(pack, name, &bytes, &length))
        return rc;
    // Only the last byte is checked, so a value with an earlier NUL passes and reads as the
    // shorter string.
    if (length < 1 || static_cast<const char*>(bytes)[length - 1] != '\0')
        return SK_ERR_PACK_MALFORMED;
    if (value)
        *value = static_cast<const char*>(bytes);
    return 0;
}

int osPackGetValCount(SKPack* pack)
{
    int count = 0;
    for (const PackEntry* entry = pack ? pack->head : nullptr; entry; entry = entry->next)
        ++count;
    return count;
}

// Index 0 is the list's head, the entry set last; setting or deleting an entry shifts the indices.
int osPackGetValName(SKPack* pack, int index, const char** name)
{
    if (!pack || index < 0)
        return SK_ERR_PACK_NOT_FOUND;
    const PackEntry* entry = pack->head;
    for (int i = 0; entry && i < index; ++i)
        entry = entry->next;
    if (!entry)
        return SK_ERR_PACK_NOT_FOUND;
    if (name)
        *name = entry->name;
    return 0;
}

// Unlinks one entry, the newest of that name, so an older one becomes visible again. Its memory
// remains in the pool, and pointers obtained earlier stay readable until the pool is reset or
// destroyed.
int osPackDelVal(SKPack* pack, const char* name)
{
    if (!pack || !name)
        return SK_ERR_PACK_NOT_FOUND;
    PackEntry** link = nullptr;
    PackEntry* entry = FindPackEntry(pack, name, &link);
    if (!entry)
        return SK_ERR_PACK_NOT_FOUND;
    *link = entry->next;
    pack->flags &= ~PACK_ENCODING_VALID;
    return 0;
}

// Layout per entry: a length byte, the name with its NUL, zeros up to a multiple of 4, a
// little-endian value length, then the value padded to 4. An int named "id" takes 4 + 4 + 4 = 12
// bytes. The result belongs to the pool and is reused until the list changes; an empty pack gives
// a null pointer and length 0.
int osPackEncode(SKPack* pack, const void** data, int* length)
{
    if (!pack || !data || !length)
        return SK_ERR_PACK_MALFORMED;
    if (!(pack->flags & PACK_ENCODING_VALID)) {
        // Summed in 64 bits so that many large values cannot wrap before the check against the int
        // range.
        unsigned long long total = 0;
        for (const PackEntry* e = pack->head; e; e = e->next)
            total += RoundUp4(std::strlen(e->name) + 2) + 4 + RoundUp4(static_cast<std::size_t>(e->length));
        if (total > 0x7FFFFFFF)
            return SK_ERR_NOMEM_UTIL;
        unsigned char* out = nullptr;
        if (total > 0 && !(out = static_cast<unsigned char*>(osMemAllocZ(pack->pool, total))))
            return SK_ERR_NOMEM_UTIL;
        unsigned char* at = out;
        for (const PackEntry* e = pack->head; e; e = e->next) {
            const std::size_t nameBytes = std::strlen(e->name) + 1;
            // Fits a byte, as names have at most 254 characters plus the NUL.
            at[0] = static_cast<unsigned char>(nameBytes);
            std::memcpy(at + 1, e->name, nameBytes);
            at += RoundUp4(nameBytes + 1);
            const auto l = static_cast<uint32_t>(e->length);
            for (int i = 0; i < 4; ++i)
                at[i] = static_cast<unsigned char>(l >> (8 * i));
            // A value of length 0 may have a null pointer, which memcpy must not be given.
            if (e->length > 0)
                std::memcpy(at + 4, e->value, static_cast<std::size_t>(e->length));
            at += 4 + RoundUp4(static_cast<std::size_t>(e->length));
        }
        pack->encoding = out;
        pack->encodingLength = static_cast<int>(total);
        pack->flags |= PACK_ENCODING_VALID;
    }
    *data = pack->encoding;
    *length = pack->encodingLength;
    return 0;
}

// Replaces the pack's entries with those of an encoding. Names and values point straight into the
// bytes, so with noCopy the caller's buffer must outlive the pack's use of it. Each entry is put
// in front, so the last one encoded becomes the head. Length 0 gives an empty pack.
int osPackDecode(SKPack* pack, const void* data, int length, int noCopy)
{
    if (!pack || length < 0 || (length > 0 && !data))
        return SK_ERR_PACK_MALFORMED;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    if (!noCopy && length > 0) {
        auto* copy = static_cast<unsigned char*>(osMemAlloc(pack->pool, static_cast<std::size_t>(length)));
        if (!copy)
            return SK_ERR_NOMEM_UTIL;
        std::memcpy(copy, data, static_cast<std::size_t>(length));
        bytes = copy;
    }
    // The entries are built aside and replace the old list only when the
    // whole encoding is good, so a bad one leaves the pack as it was.
    PackEntry* head = nullptr;
    std::size_t at = 0;
    const auto total = static_cast<std::size_t>(length);
    while (at < total) {
        const std::size_t remaining = total - at;
        const std::size_t nameLength = bytes[at];
        const std::size_t namePart = RoundUp4(nameLength + 1);
        // The order matters: the subtraction is done only once namePart is known to fit, so it
        // cannot wrap. At least 4 bytes must be left for the value length.
        if (nameLength < 2 || namePart > remaining || remaining - namePart < 4)
            return SK_ERR_PACK_MALFORMED;
        const char* name = reinterpret_cast<const char*>(bytes + at + 1);
        // The name ends at its NUL and holds no other.
        if (name[nameLength - 1] != '\0' || std::memchr(name, 0, nameLength - 1))
            return SK_ERR_PACK_MALFORMED;
        const uint64_t valueLength = ReadLe32(bytes + at + namePart);
        // 64-bit arithmetic keeps a length near 0xFFFFFFFF from wrapping when rounded. For the
        // 12-byte "id" entry, namePart is 4 and valuePart 4 + 4 = 8, exactly the 8 bytes left. The
        // padding of the last value must be present too.
        const uint64_t valuePart = 4 + ((valueLength + 3) & ~uint64_t(3));
        if (valueLength > 0x7FFFFFFF || valuePart > remaining - namePart)
            return SK_ERR_PACK_MALFORMED;
        auto* entry = PoolRecord<PackEntry>(pack->pool);
        if (!entry)
            return SK_ERR_NOMEM_UTIL;
        *entry = PackEntry{name, bytes + at + namePart + 4, static_cast<int>(valueLength), head};
        head = entry;
        at += namePart + static_cast<std::size_t>(valuePart);
    }
    pack->head = head;
    // The input already is the encoding of this list, so osPackEncode returns these same bytes
    // until an entry is set or deleted.
    pack->encoding = bytes;
    pack->encodingLength = length;
    pack->flags |= PACK_ENCODING_VALID;
    return 0;
}

} // extern "C"
