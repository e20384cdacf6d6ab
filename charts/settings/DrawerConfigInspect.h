#pragma once
// What the reader of global.cfg makes of some bytes, without Qt types: the
// whole records it read, written again by the writer, and why it stopped.
// For checks of the reader (the fuzz target); any thread.

#include <cstddef>
#include <cstdint>
#include <string>

namespace DrawerConfigFormat {

struct Inspection
{
    std::size_t records = 0;
    std::string rewritten;   // the whole records, encoded again
    bool complete = true;
    std::string error;
};

Inspection Inspect(const uint8_t* data, std::size_t size);

} // namespace DrawerConfigFormat
