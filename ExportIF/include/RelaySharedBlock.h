#pragma once
// The control block at the start of a channel's shared memory, followed by the
// data area that holds one body at a time. Offsets follow from the struct and
// are asserted below (docs/exportif.md). The segment lock is a word that holds
// the process id for whom the lock is held; see SegmentLock.h.
//
// Every reader bounds what it takes from the block, whatever another process
// wrote there: the area is at most AREA_BYTES, rows at most MAX_ROWS, columns
// at most MAX_COLUMNS.

#include <atomic>
#include <cstddef>
#include <cstdint>

struct SegmentLockWord
{
    std::atomic<uint32_t> holder;  // process id; 0 free
    uint32_t heldForId;            // client id of the last take, for log lines
    // Bumped on every release and hand-over; waiters sleep on it, since a
    // holder that gives the lock back and takes it again leaves `holder` as
    // it was and a sleep on that would miss the change.
    std::atomic<uint32_t> changes;
    uint8_t reserved[20];
};
static_assert(sizeof(SegmentLockWord) == 32, "segment lock size");
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the lock word is shared between processes");

struct RelaySharedBlock
{
    static constexpr uint32_t DATA_CAPACITY = 4194304;  // in 16-bit units
    static constexpr std::size_t AREA_BYTES = 8388608;
    static constexpr uint32_t MAX_ROWS = 65536;
    static constexpr uint32_t MAX_COLUMNS = 256;

    SegmentLockWord lock;
    uint32_t dataCapacity;
    uint32_t cells[MAX_ROWS * MAX_COLUMNS];  // offsets in 16-bit units into the area
    uint32_t rowCount;
    uint32_t columnCount;
    uint32_t areaOffset;  // from the block's start; written by SetEnd

    // Stores where the data area starts: an offset, the same in every mapping.
    void SetEnd() { areaOffset = static_cast<uint32_t>(sizeof(RelaySharedBlock)); }
    // The data area in this process's mapping; found from the block itself,
    // never from the word another process wrote.
    uint8_t* Area() { return reinterpret_cast<uint8_t*>(this) + sizeof(RelaySharedBlock); }
    const uint8_t* Area() const { return reinterpret_cast<const uint8_t*>(this) + sizeof(RelaySharedBlock); }
    // Twice the capacity word, never more than the area holds.
    std::size_t AreaSize() const
    {
        const std::size_t bytes = std::size_t{dataCapacity} * 2;
        return bytes < AREA_BYTES ? bytes : AREA_BYTES;
    }
    uint32_t Rows() const { return rowCount < MAX_ROWS ? rowCount : MAX_ROWS; }
    uint32_t Columns() const { return columnCount < MAX_COLUMNS ? columnCount : MAX_COLUMNS; }
};

static_assert(offsetof(RelaySharedBlock, dataCapacity) == 32, "capacity word");
static_assert(offsetof(RelaySharedBlock, cells) == 36, "cell table");
static_assert(offsetof(RelaySharedBlock, rowCount) == 67108900, "row count");
static_assert(offsetof(RelaySharedBlock, columnCount) == 67108904, "column count");
static_assert(offsetof(RelaySharedBlock, areaOffset) == 67108908, "area offset word");
static_assert(sizeof(RelaySharedBlock) == 67108912, "control block size");

// The whole segment: control block, then the data area.
constexpr std::size_t RELAY_SEGMENT_BYTES = sizeof(RelaySharedBlock) + RelaySharedBlock::AREA_BYTES;
static_assert(RELAY_SEGMENT_BYTES == 75497520, "segment size");
