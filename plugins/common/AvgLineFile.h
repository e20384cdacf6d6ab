#pragma once
// The moving-average plug-ins' settings files ("Volumeavg.cfg",
// "Priceavg_default.cfg" ...): a Qt 4.6 data stream, big-endian, without a
// header:
//   u32 count, then count records of
//   u32 period; Qt string (u32 byte length, 0xFFFFFFFF for null, UTF-16BE);
//   Qt colour (i8 spec 1, u16 alpha, red, green, blue, padding 0).
// Any thread; no state.

#include <cstddef>
#include <cstdint>
#include <vector>

#include <QByteArray>
#include <QString>

#include "AvgLine.h"

namespace AvgLineFile {

// Periods the dialog accepts and the reader keeps.
constexpr int MIN_PERIOD = 1;
constexpr int MAX_PERIOD = 9999;
// Ten lines with long names fit many times over; a larger file is damaged.
constexpr qint64 MAX_FILE_BYTES = 1 << 20;

// True when the bytes are one whole, well-formed file: `lines` then holds its
// first min(count, capacity) records. False with `error` set and `lines`
// untouched otherwise: a cut, a count the bytes cannot hold, a period outside
// MIN_PERIOD..MAX_PERIOD, an odd or overlong name, a colour spec other than
// RGB, a non-zero padding or bytes after the last record.
bool Decode(const uint8_t* data, std::size_t size, std::size_t capacity, std::vector<AvgLine>& lines,
            QString& error);

// The file of the first `count` lines, as the Qt 4.6 stream writes it.
QByteArray Encode(const AvgLine* lines, std::size_t count);

// Decode on the file's bytes; false with `error` when it cannot be opened or
// read, is larger than MAX_FILE_BYTES, or is damaged.
bool Read(const QString& path, std::size_t capacity, std::vector<AvgLine>& lines, QString& error);

// The whole file through a temporary one renamed over it; false when it could
// not be written (the old file stays).
bool Write(const QString& path, const AvgLine* lines, std::size_t count);

} // namespace AvgLineFile
