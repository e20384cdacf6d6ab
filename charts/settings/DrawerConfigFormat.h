#pragma once
// The records of "/Plugin_config/global.cfg": one per market side, in
// ascending market kind, nothing between them. QDataStream encoding at
// version Qt_4_6 (big-endian):
//   qint32 kind; four keys (K, K volume, time-share, time-share volume), each
//   two QStrings (u32 byte length, 0xFFFFFFFF for a null string, then UTF-16
//   big-endian); three key lists (u32 count, then the keys); four bools (one
//   byte each: K, K volume, time-share, time-share volume shown).
// The decoder reads through ByteReader, so a cut or damaged file stops the
// load at the last whole record. Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <QByteArray>

#include "DrawerKey.h"

// The choices of one market side; a new one chooses and shows nothing.
struct DrawerSetting
{
    bool kShown = false;
    bool kVolShown = false;
    bool tspShown = false;
    bool tspVolShown = false;
    DrawerKey kDrawer;
    DrawerKey kVolDrawer;
    DrawerKey tspDrawer;
    DrawerKey tspVolDrawer;
    std::list<DrawerKey> kIndiDrawers;  // top to bottom
    std::list<DrawerKey> secondKeys;    // kept and written back unchanged
    std::list<DrawerKey> thirdKeys;

    bool operator==(const DrawerSetting& other) const;
};

namespace DrawerConfigFormat {

// More keys in one list than any chart has panes for means damage.
constexpr uint32_t MAX_LIST_KEYS = 64;
// A larger file is refused unread.
constexpr std::size_t MAX_FILE_BYTES = 1 << 20;

struct DecodeResult
{
    // The whole records, in file order (a kind may repeat; the last wins).
    std::vector<std::pair<int32_t, DrawerSetting>> records;
    bool complete = true;  // false: the bytes after the last whole record were dropped
    std::string error;     // why, with the byte offset
};

DecodeResult Decode(const uint8_t* data, std::size_t size);
QByteArray Encode(const std::map<int, DrawerSetting>& settings);

} // namespace DrawerConfigFormat
