#pragma once
// Names of the local copies of synchronised sheets: the workbook that holds a
// copy of remote workbook D fetched from address A is named D, "@", A with
// every "." as "_", then ".xls". One function composes it, so the operator
// that creates the copy and the loop that forgets it on a close agree.
// Any thread.

#include <string>

#include "AtomicFile.h"

namespace LocalCopyName {

// Longest file name a copy can be saved under, in UTF-8 bytes: the save's
// temporary file adds to the name, and the whole stays within 255.
constexpr std::size_t MAX_NAME_BYTES = 255 - AtomicFile::TEMP_NAME_EXTRA;

// The local workbook's name; "/", NUL and control characters become "_", so
// the name is one file name. False, with the reason in `error`, when the name
// is not a safe file name (see IsSafeFileName).
bool Compose(const std::wstring& remoteWorkbook, const std::string& address, std::wstring* name,
             std::string* error);

// True for a name that stays inside its folder: not empty, not "." or "..",
// no "/" or NUL, at most MAX_NAME_BYTES in UTF-8.
bool IsSafeFileName(const std::wstring& name, std::string* error);

// The name as the file system takes it (UTF-8); "" when it does not convert.
std::string ToFileName(const std::wstring& name);

} // namespace LocalCopyName
