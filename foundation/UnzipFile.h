#pragma once
// Takes one named entry (matched without regard to ASCII case) out of a zip
// archive into a target folder, keeping the entry's folders below it and its
// stored time as the file's modification time. The archive path may omit
// ".zip". Any thread: the process's current folder is never changed.
//
// Returns false, with a log line, on every failure: archive not found, entry
// missing, an unsafe or oversized entry, a read, write or CRC error. The file
// is written through a temporary file, so a failure leaves an older copy whole.

#include <cstdint>
#include <string>

bool UnzipFile(const std::wstring& archivePath, const std::wstring& entryName, const std::wstring& targetDir);

// Entries larger than this are refused (a damaged or hostile archive).
constexpr uint64_t UNZIP_MAX_ENTRY_BYTES = uint64_t(1) << 30;
