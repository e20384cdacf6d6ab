#pragma once
// Free functions for files and folders: existence tests, filtered listings,
// copy, move and remove, folder chains, line reads, sizes and times, path-text
// splitting, and a recursive scan of a folder into a tree with a text dump.
// Stateless; any thread.
//
// Every function has a narrow and a wide form unless it says otherwise.
// Narrow texts are code page 936 (GBK), wide texts std::wstring; both become
// UTF-8 file names at the file system (nativePath). A name on disk that has no
// form in GBK (narrow results) or is not valid UTF-8 comes back with its
// unconvertible characters replaced, and is then not found again by that text.
//
// Path texts: "\" and "/" both count as separators, in the text functions and
// on disk, so a name that itself holds a "\" cannot be reached through here.
// Functions that touch the disk first make the path absolute against the
// current working directory, with "." and ".." resolved lexically; an empty
// path does not exist.
//
// Errors of the file-system library (std::filesystem::filesystem_error) pass
// to the caller except where a function says it catches them.

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace FileSystem {

// The int results of the functions that report a code.
enum FileSystemResult : int {
    FS_SUCCESS = 0,
    FS_EMPTY_ARGUMENT = 1,
    FS_FOLDER_EXISTS = 2,
    FS_PATH_NOT_FOUND = 3,
    FS_SOURCE_NOT_FOUND = 4,   // also: a hierarchy listing file that is not an existing file
    FS_SOURCE_IS_FOLDER = 5,
    FS_NOT_A_FOLDER = 6,
    FS_OPEN_FAILED = 7,        // also: a hierarchy listing that could not be written
    FS_NOT_CREATED = 9,
    FS_LIBRARY_ERROR = 11,     // wide CopyFile only
    FS_PARSE_FAILED = 12,      // a hierarchy listing that does not parse
    FS_INVALID_NAME = 13,      // a name that a hierarchy listing cannot hold
};

// A node of a scanned tree. A folder owns its children, keyed by their last
// path component in ascending character order; a file has none.
template <typename String>
struct FileTreeNode
{
    uint8_t folder = 0;  // 1 folder, 0 file
    String path;
    std::map<String, std::unique_ptr<FileTreeNode>> children;
};

// The UTF-8 file-system form of a path text, with "\" turned into "/".
std::string nativePath(const std::string& path);   // path in code page 936
std::string nativePath(const std::wstring& path);

// True when the path exists and is not a folder / is a folder.
bool IsFile(const std::string& path);
bool IsFile(const std::wstring& path);
bool IsDirectory(const std::string& path);
bool IsDirectory(const std::wstring& path);

// Lists the folder's entries in the order the system gives them: folders and
// anything that is neither a folder nor a regular file into `folders`; a
// regular file into `files` once for each filter text its name contains
// anywhere, case-sensitively (once when there are no filters). `others` is
// only emptied. Entries whose status cannot be read are skipped.
// Returns 0, FS_PATH_NOT_FOUND or FS_NOT_A_FOLDER.
int ListDirectory(const std::string& path, const std::vector<std::string>& filters,
                  std::vector<std::string>& files, std::vector<std::string>& folders,
                  std::vector<std::string>& others);
int ListDirectory(const std::wstring& path, const std::vector<std::wstring>& filters,
                  std::vector<std::wstring>& files, std::vector<std::wstring>& folders,
                  std::vector<std::wstring>& others);
int ListFiles(const std::string& path, const std::vector<std::string>& filters,
              std::vector<std::string>& files);
int ListFiles(const std::wstring& path, const std::vector<std::wstring>& filters,
              std::vector<std::wstring>& files);

// Copies a regular file through a temporary file renamed into place, so the
// target is the old or the new file, never a partial one.
// Narrow form: 0, FS_EMPTY_ARGUMENT, FS_SOURCE_NOT_FOUND or FS_SOURCE_IS_FOLDER;
// an existing target, like any other library error, throws.
// Wide form: the same codes, replaces an existing target, and returns
// FS_LIBRARY_ERROR for any error of the library instead of throwing.
int CopyFile(const std::string& source, const std::string& target);
int CopyFile(const std::wstring& source, const std::wstring& target);
// Narrow only: the narrow CopyFile, then the source is removed.
int MoveFile(const std::string& source, const std::string& target);

// Removes one file or empty folder; false when there was nothing to remove.
bool Remove(const std::string& path);
bool Remove(const std::wstring& path);
// Removes a file, or a folder with everything in it; the number of entries removed.
std::uintmax_t RemoveAll(const std::string& path);
std::uintmax_t RemoveAll(const std::wstring& path);

// Creates the folder and every missing parent: 0, FS_FOLDER_EXISTS when it is
// already a folder, FS_NOT_CREATED when it was not created (an empty path, or
// one that appeared meanwhile). A trailing separator is ignored.
int CreateDirectories(const std::string& path);
int CreateDirectories(const std::wstring& path);

// Every line of the file, of any length, as raw bytes without its line end
// ("\n" or "\r\n"). A file that ends with a line end yields a last empty line,
// an empty file one empty line. 0 or FS_OPEN_FAILED (also on a read error,
// with the list empty).
int ReadLines(const std::string& path, std::vector<std::string>& lines);
int ReadLines(const std::wstring& path, std::vector<std::string>& lines);

// Size in bytes; 0 when the file cannot be opened (a folder included), -1 when
// the size does not fit 32 bits.
int32_t FileLength(const std::string& path);
int32_t FileLength(const std::wstring& path);
// Last write time in seconds since 1970-01-01 UTC when IsFile holds, else 0.
int64_t FileTime(const std::string& path);
int64_t FileTime(const std::wstring& path);

// Path texts; nothing touches the disk but GetDirectory.
// The last component: the text after the last "\", then after the last "/",
// where a separator that ends the text at that step cuts nothing.
void GetFileName(const std::string& path, std::string& name);
void GetFileName(const std::wstring& path, std::wstring& name);
std::string GetFileName(const std::string& path);
std::wstring GetFileName(const std::wstring& path);
// GetFileName up to its first ".".
void GetBaseName(const std::string& path, std::string& name);
void GetBaseName(const std::wstring& path, std::wstring& name);
// The text before the last separator; the text itself when it has none.
std::string GetParent(const std::string& path);
std::wstring GetParent(const std::wstring& path);
// The path as given when it is an existing folder, else GetParent of it.
void GetDirectory(const std::string& path, std::string& folder);
void GetDirectory(const std::wstring& path, std::wstring& folder);

// Narrow only: the absolute current working directory.
std::string GetCurrentDir();

// Both paths made absolute and compared component by component, case-sensitively.
bool IsSamePath(const std::string& a, const std::string& b);
bool IsSamePath(const std::wstring& a, const std::wstring& b);

// Scans a file or a folder into `node`, joining paths with "/". Folders are
// kept even when empty; files only when there are no filters or their name
// contains one. A symbolic link is followed unless it leads back to a folder
// that is being scanned, so a link cycle ends. Entries that fail are skipped.
// Returns 0 or FS_PATH_NOT_FOUND.
int ScanTree(const std::string& path, const std::vector<std::string>& filters,
             FileTreeNode<std::string>& node);
int ScanTree(const std::wstring& path, const std::vector<std::wstring>& filters,
             FileTreeNode<std::wstring>& node);

// Writes the node as indented text: a file as its name, a folder as "<name>",
// its children one tab deeper, then "</name>"; `depth` tabs before each line.
// A failed stream writes nothing.
void WriteTree(std::ostream& os, const FileTreeNode<std::string>& node, int depth);
void WriteTree(std::wostream& os, const FileTreeNode<std::wstring>& node, int depth);

// Narrow only: scans the folder and replaces the output file with its dump.
// 0, FS_PATH_NOT_FOUND (the old output file is kept) or FS_OPEN_FAILED.
int WriteTreeFile(const std::string& outputFile, const std::string& folder,
                  const std::vector<std::string>& filters);

} // namespace FileSystem
