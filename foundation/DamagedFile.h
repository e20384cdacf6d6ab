#pragma once
// What every reader does with a file it could not read: a copy of it is kept
// beside it as "<name>.damaged-<YYYYMMDD-HHMMSS>" and one line goes to the
// program's log, so the user's data is never lost without a word. The file
// itself stays where it is; its reader must not write defaults over it unless
// the user saves. The log line names the file, what it held and why it failed,
// never its bytes (they may hold secrets). Any thread.
//
//   if (!parse(path)) {
//       const std::string kept = DamagedFile::KeepBeside(path, "the user settings", "it does not parse");
//       tellUser(kept);   // empty: nothing could be copied (logged)
//   }

#include <string>

namespace DamagedFile {

inline constexpr char SUFFIX[] = ".damaged-";

// Copies the file at `path` (UTF-8) beside it and logs the line, at error
// level. `what` says in a few words what the file holds, `reason` why it was
// not read. A copy of the same bytes made before (a damaged file met at every
// start) is named again, not made twice. Returns the copy's path; empty when
// there is no regular file at `path` (a folder in its place, nothing there)
// or the copy failed, both said in the line.
std::string KeepBeside(const std::string& path, const std::string& what, const std::string& reason);
std::wstring KeepBeside(const std::wstring& path, const std::string& what, const std::string& reason);

} // namespace DamagedFile
