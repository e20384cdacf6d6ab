/*
 * Lists, scans, copies, moves, creates and deletes files and folders, and takes path texts apart,
 * for narrow and for wide paths. Most operations are one template behind two thin overloads, with
 * Text holding what differs by encoding. A path bound for the system goes through nativePath and
 * mostly absolutePath, while helpers such as fileNameOf cut the text as given. Expected conditions
 * come back as FS_ codes; other library errors are thrown unless an overload catches them. Nothing
 * is kept between calls, but relative paths depend on the process's current folder.
 */
#include "FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AtomicFile.h"
#include "CodePage.h"

namespace fs = std::filesystem;

namespace FileSystem {
namespace {

constexpr std::size_t COPY_BLOCK = 64 * 1024;

// What differs between the narrow (code page 936) and the wide texts.
template <typename String>
struct Text;

template <>
struct Text<std::string>
{
    static std::string fromNative(const std::string& utf8) { return CodePage::WideToGBK(CodePage::UTF8ToWide(utf8)); }
    // Bytes of the character at i: a GBK lead byte and its trail, which may
    // look like "\" but is part of the character.
    static std::size_t charLength(const std::string& text, std::size_t i)
    {
        // Plain char may be signed, and then a lead byte such as 0x95 would be negative and fail
        // the range test. Example: in the bytes 95 5C the second is a valid trail, so the length
        // is 2 and lastOf steps over the 5C instead of taking it for a backslash. A lead byte at
        // the end of the text, or one followed by "/" (2F), counts as 1, so the separator is still
        // seen.
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x81 || lead > 0xFE || i + 1 >= text.size())
            return 1;
        const auto trail = static_cast<unsigned char>(text[i + 1]);
        return (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) ? 2 : 1;
    }
};

template <>
struct Text<std::wstring>
{
    static std::wstring fromNative(const std::string& utf8) { return CodePage::UTF8ToWide(utf8); }
    static std::size_t charLength(const std::wstring&, std::size_t) { return 1; }
};

// Position of the last `sep` that is a character of its own, or npos.
template <typename String>
std::size_t lastOf(const String& text, typename String::value_type sep)
{
    std::size_t found = String::npos;
    for (std::size_t i = 0; i < text.size(); i += Text<String>::charLength(text, i))
        if (text[i] == sep)
            found = i;
    return found;
}

template <typename String>
bool isSeparator(typename String::value_type c)
{
    return c == '/' || c == '\\';
}

// An empty path stays empty, and callers test for that instead of acting on the current folder.
// ".." is resolved in the text without looking at links: /data/a/../b becomes /data/b even when a
// is a link to somewhere else.
template <typename String>
fs::path absolutePath(const String& path)
{
    const std::string native = nativePath(path);
    if (native.empty())
        return fs::path();
    return fs::absolute(fs::path(native)).lexically_normal();
}

// Filters are substrings, not patterns, and one match is enough: ".txt" also passes "a.txt.bak".
// With no filters every name passes.
template <typename String>
bool passesFilters(const String& name, const std::vector<String>& filters)
{
    if (filters.empty())
        return true;
    return std::any_of(filters.begin(), filters.end(),
                       [&](const String& f) { return name.find(f) != String::npos; });
}

// Cuts after the last backslash, then after the last slash of what remains, so mixed separators
// work: "C:\data/x.txt" becomes "data/x.txt" and then "x.txt". A separator at the very end is not
// cut at, since that would leave an empty name; "a/b/" comes back whole.
template <typename String>
String fileNameOf(const String& path)
{
    String name = path;
    const std::size_t back = lastOf(name, typename String::value_type('\\'));
    if (back != String::npos && back + 1 != name.size())
        name = name.substr(back + 1);
    const std::size_t slash = lastOf(name, typename String::value_type('/'));
    if (slash != String::npos && slash + 1 != name.size())
        name = name.substr(slash + 1);
    return name;
}

// Works on the text alone. "/a" gives an empty parent, "a/b/" gives "a/b", and a path without a
// separator comes back unchanged, so a caller that climbs must stop when the parent equals the
// path.
template <typename String>
String parentOf(const String& path)
{
    const std::size_t back = lastOf(path, typename String::value_type('\\'));
    const std::size_t slash = lastOf(path, typename String::value_type('/'));
    if (back == String::npos && slash == String::npos)
        return path;
    // npos is the largest value of its type, so a plain max would choose it whenever one kind of
    // separator is absent; hence the two tests first.
    const std::size_t cut = back == String::npos ? slash : slash == String::npos ? back : std::max(back, slash);
    return path.substr(0, cut);
}

// Anything that exists and is not a folder counts as a file here, devices and pipes included.
// Links are followed.
template <typename String>
bool isFile(const String& path)
{
    const fs::path p = absolutePath(path);
    return !p.empty() && fs::exists(p) && !fs::is_directory(p);
}

template <typename String>
bool isDirectory(const String& path)
{
    const fs::path p = absolutePath(path);
    return !p.empty() && fs::is_directory(p);
}

template <typename String>
int listDirectory(const String& path, const std::vector<String>& filters, std::vector<String>& files,
                  std::vector<String>& folders, std::vector<String>& others)
{
    // Cleared before the checks, so that after an error code the caller does not see names from an
    // earlier call.
    files.clear();
    folders.clear();
    others.clear();
    const fs::path p = absolutePath(path);
    if (p.empty() || !fs::exists(p))
        return FS_PATH_NOT_FOUND;
    if (!fs::is_directory(p))
        return FS_NOT_A_FOLDER;
    for (const fs::directory_entry& entry : fs::directory_iterator(p)) {
        std::error_code ec;
        const fs::file_status status = entry.status(ec);
        // An entry that cannot be resolved, such as a link to a missing target, is skipped without
        // ending the listing.
        if (ec)
            continue;
        const String name = Text<String>::fromNative(entry.path().filename().string());
        if (fs::is_regular_file(status)) {
            // Filters apply to regular files only; names that go to `folders` are not filtered.
            // The order is that of the directory iterator, which is unspecified.
            if (filters.empty()) {
                files.push_back(name);
                continue;
            }
            for (const String& f : filters)
                if (name.find(f) != String::npos)
                    files.push_back(name);
        } else {
            folders.push_back(name);
        }
    }
    return FS_SUCCESS;
}

// Copies a regular file into a temporary file beside the target and renames
// it over the target (replace) or only where no target exists. Throws the
// library's error.
void copyThroughTemp(const fs::path& source, const fs::path& target, bool replace)
{
    // Without O_NONBLOCK, opening a named pipe would wait for a writer before the type check below
    // could refuse it.
    const int in = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (in < 0)
        throw fs::filesystem_error("copy_file", source, target, std::error_code(errno, std::generic_category()));
    // Closes the source on every way out, the throws included.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    struct stat st {};
    // Asks the open descriptor, not the path, so type and mode belong to the very file that is
    // read even if the path is replaced meanwhile.
    if (::fstat(in, &st) != 0)
        throw fs::filesystem_error("copy_file", source, target, std::error_code(errno, std::generic_category()));
    if (!S_ISREG(st.st_mode))
        throw fs::filesystem_error("copy_file", source, target,
                                   std::make_error_code(std::errc::operation_not_supported));
    // Spares copying the data when the target is already there. It may still appear during the
    // copy, so Commit gets `replace` as well.
    if (!replace && fs::exists(target))
        throw fs::filesystem_error("copy_file", source, target, std::make_error_code(std::errc::file_exists));

    AtomicFile out(target);
    // Keeps only the read, write and execute bits; set-user-id, set-group-id and sticky bits are
    // not carried over.
    out.SetMode(st.st_mode & 0777);
    std::error_code ec;
    if (!out.Open(ec))
        throw fs::filesystem_error("copy_file", source, target, ec);
    std::vector<char> block(COPY_BLOCK);
    for (;;) {
        // A read may return less than a block, so exactly n bytes are written. Zero is the end of
        // the file, and an interrupted read is repeated.
        const ssize_t n = ::read(in, block.data(), block.size());
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw fs::filesystem_error("copy_file", source, target, std::error_code(errno, std::generic_category()));
        }
        if (!out.Write(block.data(), static_cast<std::size_t>(n), ec))
            throw fs::filesystem_error("copy_file", source, target, ec);
    }
    if (!out.Commit(ec, replace))
        throw fs::filesystem_error("copy_file", source, target, ec);
}

// Turns the foreseeable mistakes into codes before any file is opened; what fails after that
// arrives as an exception from copyThroughTemp.
template <typename String>
int copyChecked(const String& source, const String& target, bool replace)
{
    if (source.empty() || target.empty())
        return FS_EMPTY_ARGUMENT;
    const fs::path from = absolutePath(source);
    if (!fs::exists(from))
        return FS_SOURCE_NOT_FOUND;
    if (fs::is_directory(from))
        return FS_SOURCE_IS_FOLDER;
    copyThroughTemp(from, absolutePath(target), replace);
    return FS_SUCCESS;
}

// False means there was nothing to delete. A folder that is not empty throws, as fs::remove
// deletes only empty ones.
template <typename String>
bool removeOne(const String& path)
{
    const fs::path p = absolutePath(path);
    return !p.empty() && fs::remove(p);
}

// Returns the number of entries deleted, the top one included: a folder holding two files gives 3,
// a missing path 0. Links are deleted, not followed.
template <typename String>
std::uintmax_t removeAll(const String& path)
{
    const fs::path p = absolutePath(path);
    return p.empty() ? 0 : fs::remove_all(p);
}

template <typename String>
int createDirectories(String path)
{
    // "a/b/" would otherwise create "a/b" through its parent and then report
    // that it could not create it.
    while (path.size() > 1 && isSeparator<String>(path.back()))
        path.pop_back();
    if (path.empty())
        return FS_NOT_CREATED;
    const fs::path p = absolutePath(path);
    if (fs::is_directory(p))
        return FS_FOLDER_EXISTS;
    // Missing parents are created first, from the top down. For /a/b/c with only /a present, the
    // call for /a/b makes b, then this one makes c. The test against `path` ends the climb for a
    // relative name such as "logs", whose parent is the same text and would otherwise recurse
    // without end.
    const String parent = parentOf(path);
    // An empty parent is the root of an absolute path, which always exists.
    if (!parent.empty() && parent != path && !fs::exists(absolutePath(parent)))
        createDirectories(parent);
    // create_directory returns false when the folder has appeared since the check above, so that
    // case gives FS_NOT_CREATED and not FS_FOLDER_EXISTS.
    return fs::create_directory(p) ? FS_SUCCESS : FS_NOT_CREATED;
}

int readLines(const std::string& native, std::vector<std::string>& lines)
{
    lines.clear();
    std::ifstream in(native, std::ios::binary);
    if (!in.is_open())
        return FS_OPEN_FAILED;
    std::string line;
    for (;;) {
        std::getline(in, line);
        // After a read error the lines so far are dropped, so a caller never takes part of a file
        // for the whole.
        if (in.bad()) {
            lines.clear();
            return FS_OPEN_FAILED;
        }
        // The text after the last line break is always added, even when empty: "a\nb\n" gives "a",
        // "b" and "", and an empty file gives one empty line. This piece did not end in a line
        // break, so a "\r" at its end stays.
        if (in.eof()) {
            lines.push_back(std::move(line));
            break;
        }
        // The file was read in text mode where it was written: "\r\n" ends a line.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return FS_SUCCESS;
}

// Zero stands for an empty file as well as for one that is missing, a folder or not seekable, so
// it does not prove that the file exists. A length above 2147483647 gives -1, because the result
// has 32 bits.
int32_t fileLength(const std::string& native)
{
    const int fd = ::open(native.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return 0;
    struct stat st {};
    off_t end = -1;
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode))
        end = ::lseek(fd, 0, SEEK_END);
    ::close(fd);
    if (end < 0)
        return 0;
    if (end > std::numeric_limits<int32_t>::max())
        return -1;
    return static_cast<int32_t>(end);
}

// Zero for a missing path or a folder, and also when the file disappears between the check and
// stat.
template <typename String>
int64_t fileTime(const String& path)
{
    if (!isFile(path))
        return 0;
    struct stat st {};
    if (::stat(absolutePath(path).c_str(), &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

// An existing folder is returned as given; for anything else the last part is cut off, whether or
// not it exists. With /data/repo a folder, both /data/repo and /data/repo/x.txt give /data/repo.
template <typename String>
void getDirectory(const String& path, String& folder)
{
    const fs::path p = absolutePath(path);
    if (!p.empty() && fs::is_directory(p))
        folder = path;
    else
        folder = parentOf(path);
}

// Compares normalised text and does not ask the disk: "/x/a/.." equals "/x", but a link and its
// target differ.
template <typename String>
bool isSamePath(const String& a, const String& b)
{
    // "/x/" and "/x" name the same folder.
    const auto trimmed = [](const fs::path& p) {
        std::string s = p.string();
        while (s.size() > 1 && s.back() == '/')
            s.pop_back();
        return fs::path(s);
    };
    return trimmed(absolutePath(a)) == trimmed(absolutePath(b));
}

struct FolderId
{
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};

// An empty node.path after FS_SUCCESS means "leave this out": the parent adds only children with a
// path. It is set for a folder and for a file that passes the filters. Folders are not filtered,
// so one without a matching file stays as an empty node.
template <typename String>
int scanTree(const String& path, const std::vector<String>& filters, FileTreeNode<String>& node,
             std::vector<FolderId>& open)
{
    node.folder = 0;
    node.path.clear();
    node.children.clear();
    const fs::path p = absolutePath(path);
    if (p.empty() || !fs::exists(p))
        return FS_PATH_NOT_FOUND;
    if (!fs::is_directory(p)) {
        if (passesFilters(fileNameOf(path), filters))
            node.path = path;
        return FS_SUCCESS;
    }
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0)
        throw fs::filesystem_error("stat", p, std::error_code(errno, std::generic_category()));
    const FolderId id{st.st_dev, st.st_ino};
    // A link back to a folder being scanned: the node stays empty and is dropped.
    if (std::find(open.begin(), open.end(), id) != open.end())
        return FS_SUCCESS;
    node.folder = 1;
    node.path = path;
    open.push_back(id);
    // The pop must also happen on a throw, because the caller's loop catches the error and goes on
    // with the same `open`; a stale id would make later links to that folder look like loops.
    struct Pop
    {
        std::vector<FolderId>& open;
        ~Pop() { open.pop_back(); }
    } pop{open};
    for (const fs::directory_entry& entry : fs::directory_iterator(p)) {
        std::error_code ec;
        const fs::file_status status = entry.status(ec);
        if (ec || !(fs::is_regular_file(status) || fs::is_directory(status)))
            continue;
        const String name = Text<String>::fromNative(entry.path().filename().string());
        auto child = std::make_unique<FileTreeNode<String>>();
        try {
            scanTree(node.path + typename String::value_type('/') + name, filters, *child, open);
        } catch (const fs::filesystem_error&) {
            continue;
        }
        if (!child->path.empty())
            node.children[name] = std::move(child);
    }
    return FS_SUCCESS;
}

// A file is one line with its name; a folder is an opening and a closing line around its children,
// which are one tab deeper. Folder repo with a.txt gives "<repo>", then a tab and "a.txt", then
// "</repo>".
template <typename String, typename Stream>
void writeTree(Stream& os, const FileTreeNode<String>& node, int depth)
{
    using Char = typename String::value_type;
    // Once the stream has failed, the rest of the tree is not walked.
    if (!os)
        return;
    // A negative depth counts as 0; cast to size_t it would ask for an enormous string.
    const String tabs(static_cast<std::size_t>(std::max(depth, 0)), Char('\t'));
    const String name = fileNameOf(node.path);
    if (node.folder != 1) {
        os << tabs << name << Char('\n');
        return;
    }
    os << tabs << Char('<') << name << Char('>') << Char('\n');
    for (const auto& [childName, child] : node.children)
        writeTree<String>(os, *child, depth + 1);
    os << tabs << Char('<') << Char('/') << name << Char('>') << Char('\n');
}

} // namespace

std::string nativePath(const std::wstring& path)
{
    std::wstring text = path;
    std::replace(text.begin(), text.end(), L'\\', L'/');
    return CodePage::WideToUTF8(text);
}

// Goes to wide text before backslashes are replaced. Replacing them in the GBK bytes would damage
// characters whose trail byte is 5C.
std::string nativePath(const std::string& path) { return nativePath(CodePage::GBKToWide(path)); }

bool IsFile(const std::string& path) { return isFile(path); }
bool IsFile(const std::wstring& path) { return isFile(path); }
bool IsDirectory(const std::string& path) { return isDirectory(path); }
bool IsDirectory(const std::wstring& path) { return isDirectory(path); }

int ListDirectory(const std::string& path, const std::vector<std::string>& filters,
                  std::vector<std::string>& files, std::vector<std::string>& folders,
                  std::vector<std::string>& others)
{
    return listDirectory(path, filters, files, folders, others);
}

int ListDirectory(const std::wstring& path, const std::vector<std::wstring>& filters,
                  std::vector<std::wstring>& files, std::vector<std::wstring>& folders,
                  std::vector<std::wstring>& others)
{
    return listDirectory(path, filters, files, folders, others);
}

int ListFiles(const std::string& path, const std::vector<std::string>& filters, std::vector<std::string>& files)
{
    std::vector<std::string> folders, others;
    return listDirectory(path, filters, files, folders, others);
}

int ListFiles(const std::wstring& path, const std::vector<std::wstring>& filters,
              std::vector<std::wstring>& files)
{
    std::vector<std::wstring> folders, others;
    return listDirectory(path, filters, files, folders, others);
}

// Does not replace: an existing target throws file_exists, and other library errors pass through
// as well.
int CopyFile(const std::string& source, const std::string& target)
{
    return copyChecked(source, target, false);
}

// Unlike the narrow overload, this one replaces an existing target and reports library errors as
// FS_LIBRARY_ERROR.
int CopyFile(const std::wstring& source, const std::wstring& target)
{
    try {
        return copyChecked(source, target, true);
    } catch (const std::system_error&) {
        return FS_LIBRARY_ERROR;
    }
}

int MoveFile(const std::string& source, const std::string& target)
{
    const int rc = CopyFile(source, target);
    if (rc != FS_SUCCESS)
        return rc;
    // Reached only after the copy is in place, so a failed copy leaves the source alone. If this
    // removal throws, both files exist. Copying also works between file systems, where a rename
    // would fail.
    fs::remove(absolutePath(source));
    return FS_SUCCESS;
}

bool Remove(const std::string& path) { return removeOne(path); }
bool Remove(const std::wstring& path) { return removeOne(path); }
std::uintmax_t RemoveAll(const std::string& path) { return removeAll(path); }
std::uintmax_t RemoveAll(const std::wstring& path) { return removeAll(path); }

int CreateDirectories(const std::string& path) { return createDirectories(path); }
int CreateDirectories(const std::wstring& path) { return createDirectories(path); }

int ReadLines(const std::string& path, std::vector<std::string>& lines) { return readLines(nativePath(path), lines); }
int ReadLines(const std::wstring& path, std::vector<std::string>& lines) { return readLines(nativePath(path), lines); }

int32_t FileLength(const std::string& path) { return fileLength(nativePath(path)); }
int32_t FileLength(const std::wstring& path) { return fileLength(nativePath(path)); }
int64_t FileTime(const std::string& path) { return fileTime(path); }
int64_t FileTime(const std::wstring& path) { return fileTime(path); }

void GetFileName(const std::string& path, std::string& name) { name = fileNameOf(path); }
void GetFileName(const std::wstring& path, std::wstring& name) { name = fileNameOf(path); }
std::string GetFileName(const std::string& path) { return fileNameOf(path); }
std::wstring GetFileName(const std::wstring& path) { return fileNameOf(path); }

void GetBaseName(const std::string& path, std::string& name)
{
    name = fileNameOf(path);
    // Cuts at the first dot: "a.tar.gz" gives "a", ".profile" gives an empty name, and a name
    // without a dot stays whole. A byte search is enough for GBK, since a trail byte is at least
    // 40 and a dot is 2E.
    name = name.substr(0, name.find('.'));
}

void GetBaseName(const std::wstring& path, std::wstring& name)
{
    name = fileNameOf(path);
    name = name.substr(0, name.find(L'.'));
}

std::string GetParent(const std::string& path) { return parentOf(path); }
std::wstring GetParent(const std::wstring& path) { return parentOf(path); }
void GetDirectory(const std::string& path, std::string& folder) { getDirectory(path, folder); }
void GetDirectory(const std::wstring& path, std::wstring& folder) { getDirectory(path, folder); }

std::string GetCurrentDir() { return Text<std::string>::fromNative(fs::current_path().string()); }

bool IsSamePath(const std::string& a, const std::string& b) { return isSamePath(a, b); }
bool IsSamePath(const std::wstring& a, const std::wstring& b) { return isSamePath(a, b); }

int ScanTree(const std::string& path, const std::vector<std::string>& filters, FileTreeNode<std::string>& node)
{
    std::vector<FolderId> open;
    return scanTree(path, filters, node, open);
}

int ScanTree(const std::wstring& path, const std::vector<std::wstring>& filters,
             FileTreeNode<std::wstring>& node)
{
    std::vector<FolderId> open;
    return scanTree(path, filters, node, open);
}

void WriteTree(std::ostream& os, const FileTreeNode<std::string>& node, int depth)
{
    writeTree<std::string>(os, node, depth);
}

void WriteTree(std::wostream& os, const FileTreeNode<std::wstring>& node, int depth)
{
    writeTree<std::wstring>(os, node, depth);
}

int WriteTreeFile(const std::string& outputFile, const std::string& folder, const std::vector<std::string>& filters)
{
    // Opened before the scan, so an output that cannot be written is reported without walking the
    // tree first. A return before Commit leaves an existing output file as it was.
    AtomicFile out(nativePath(outputFile));
    std::error_code ec;
    if (outputFile.empty() || !out.Open(ec))
        return FS_OPEN_FAILED;
    FileTreeNode<std::string> root;
    const int rc = ScanTree(folder, filters, root);
    if (rc != FS_SUCCESS)
        return rc;
    // The text is built in memory first, so the output receives it in a single write.
    std::ostringstream text;
    WriteTree(text, root, 0);
    const std::string bytes = text.str();
    if (!out.Write(bytes.data(), bytes.size(), ec) || !out.Commit(ec))
        return FS_OPEN_FAILED;
    return FS_SUCCESS;
}

} // namespace FileSystem
