/*
 * Extracts a single zip entry into an existing folder. UnzipFile checks its arguments, opens the
 * archive, walks the entries until a decoded name matches, and vets that stored name before
 * building any output path from it. Folder entries end there; for a file, copyEntry streams the
 * data into a temporary file and commits it only after the size and checksum agree. The zip handle
 * carries the current entry as hidden state, so the copy relies on the search having stopped on
 * the match.
 */
#include "UnzipFile.h"

#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unzip.h>

#include "AtomicFile.h"
#include "CodePage.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "UnzipFile";
constexpr std::size_t COPY_BUFFER = 8192;
constexpr std::size_t MAX_NAME = 1024;
// Bit 11 of an entry's general purpose flags, which the zip format sets for UTF-8 names.
constexpr unsigned long UTF8_NAME_FLAG = 1u << 11;

namespace fs = std::filesystem;

// Lets a unique_ptr own the zip handle, so every early return closes it; the deleter is not run
// for a null handle.
struct ArchiveCloser
{
    void operator()(void* zip) const { unzClose(zip); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

bool asciiCaseEqual(const std::wstring& a, const std::wstring& b)
{
    // Equal lengths are required first, which also keeps b[i] in range below.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        // Only A to Z are folded; other letters, accented ones included, must match exactly.
        if (x >= L'A' && x <= L'Z')
            x = x - L'A' + L'a';
        if (y >= L'A' && y <= L'Z')
            y = y - L'A' + L'a';
        if (x != y)
            return false;
    }
    return true;
}

// Stored names are UTF-8 when the archive says so, else the local code page.
std::wstring storedName(const char* raw, unsigned long flags)
{
    return (flags & UTF8_NAME_FLAG) ? CodePage::UTF8ToWide(raw) : CodePage::GBKToWide(raw);
}

// A relative path of plain components: no "..", no root, no drive letter.
bool safeRelativePath(const std::wstring& name)
{
    if (name.empty() || name[0] == L'/' || name[0] == L'\\')
        return false;
    // Refuses a colon in second place, as in "C:x" or "C:/x".
    if (name.size() >= 2 && name[1] == L':')
        return false;
    std::size_t start = 0;
    // Compares whole components, so "a/../b" is refused while "a..b" passes. The bound includes
    // size(): after a trailing slash the last component is empty, and start then moves to size() +
    // 1 and ends the loop.
    while (start <= name.size()) {
        std::size_t end = name.find_first_of(L"/\\", start);
        if (end == std::wstring::npos)
            end = name.size();
        if (name.compare(start, end - start, L"..") == 0)
            return false;
        start = end + 1;
    }
    return true;
}

std::string fileName(const std::wstring& wide) { return CodePage::WideToUTF8(wide); }

// Turns backslashes into slashes, since POSIX treats a backslash as an ordinary file name
// character and "a\b.txt" would become one odd name instead of a file in a folder.
std::wstring normalizedSlashes(std::wstring name)
{
    for (wchar_t& c : name)
        if (c == L'\\')
            c = L'/';
    return name;
}

// The DOS stamp is local time, as the archiver wrote it.
void setModificationTime(const std::string& path, const tm_unz& stamp)
{
    std::tm tm {};
    // minizip gives the full year, tm counts from 1900: 2024 becomes 124. Months count from 0 in
    // both, so they are copied unchanged.
    tm.tm_year = static_cast<int>(stamp.tm_year) - 1900;
    tm.tm_mon = static_cast<int>(stamp.tm_mon);
    tm.tm_mday = static_cast<int>(stamp.tm_mday);
    tm.tm_hour = static_cast<int>(stamp.tm_hour);
    tm.tm_min = static_cast<int>(stamp.tm_min);
    tm.tm_sec = static_cast<int>(stamp.tm_sec);
    // A negative value makes mktime work out itself whether daylight saving time applied on that
    // date.
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    // A stamp that cannot be converted is not an error; the file just keeps the time it was
    // written.
    if (t == static_cast<std::time_t>(-1))
        return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time unchanged
    times[1].tv_sec = t;
    times[1].tv_nsec = 0;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Tries the path as given and then with ".zip" added, so an existing "data" that opens as an
// archive wins over "data.zip". The result is null when neither opens.
Archive openArchive(const std::wstring& archivePath)
{
    const std::string path = fileName(archivePath);
    if (void* zip = unzOpen64(path.c_str()))
        return Archive(zip);
    if (void* zip = unzOpen64((path + ".zip").c_str()))
        return Archive(zip);
    return Archive();
}

// Copies the current entry through a temporary file over `out`, with the
// entry's time; false on a read, write, size or CRC error.
bool copyEntry(void* zip, const fs::path& out, const unz_file_info64& info, const std::string& what)
{
    if (unzOpenCurrentFile(zip) != UNZ_OK) {
        ELLOG_WARN("Zip entry cannot be opened: " << what);
        return false;
    }
    // From here the data goes to the temporary file, and the target is not touched before Commit.
    AtomicFile file(out);
    std::error_code ec;
    if (!file.Open(ec)) {
        unzCloseCurrentFile(zip);
        ELLOG_WARN("Zip output cannot be created: " << out.string() << ": " << ec.message());
        return false;
    }
    std::vector<char> buffer(COPY_BUFFER);
    uint64_t written = 0;
    bool ok = true;
    for (;;) {
        // Returns the number of bytes read, 0 at the end of the entry, or a negative error code.
        const int n = unzReadCurrentFile(zip, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (n == 0)
            break;
        if (n < 0) {
            ELLOG_WARN("Zip entry read error " << n << ": " << what);
            ok = false;
            break;
        }
        written += static_cast<uint64_t>(n);
        // Tested before the write, so no more than the declared size reaches the disk. With 10000
        // bytes declared, a first chunk of 8192 is written; a second full one makes 16384 and
        // stops the copy unwritten.
        if (written > info.uncompressed_size || written > UNZIP_MAX_ENTRY_BYTES) {
            ELLOG_WARN("Zip entry larger than it says: " << what);
            ok = false;
            break;
        }
        if (!file.Write(buffer.data(), static_cast<std::size_t>(n), ec)) {
            ELLOG_WARN("Zip output write error: " << out.string() << ": " << ec.message());
            ok = false;
            break;
        }
    }
    // The library checks the CRC only once the declared size has been read,
    // so an entry whose data ends early would otherwise pass for whole.
    if (ok && written != info.uncompressed_size) {
        ELLOG_WARN("Zip entry shorter than it says: " << written << " of " << info.uncompressed_size
                                                       << " bytes: " << what);
        ok = false;
    }
    // The close stands on the left of && so that it runs after a failed copy too; ok only keeps a
    // second message from being logged. A CRC mismatch is reported here and not by the reads.
    if (unzCloseCurrentFile(zip) == UNZ_CRCERROR && ok) {
        ELLOG_WARN("Zip entry CRC error: " << what);
        ok = false;
    }
    if (!ok)
        return false;
    // The time is set while the data is still under its temporary name, before Commit puts it in
    // the target's place.
    setModificationTime(file.TempPath().string(), info.tmu_date);
    if (!file.Commit(ec)) {
        ELLOG_WARN("Unzip: cannot replace " << out.string() << ": " << ec.message());
        return false;
    }
    return true;
}

} // namespace

bool UnzipFile(const std::wstring& archivePath, const std::wstring& entryName, const std::wstring& targetDir)
{
    const std::string archiveText = CodePage::WideToUTF8(archivePath);
    const std::string entryText = CodePage::WideToUTF8(entryName);
    // The length limit counts UTF-8 bytes, not wide characters, so a path in Chinese reaches it
    // with fewer characters.
    if (archiveText.empty() || archiveText.size() >= MAX_NAME || entryName.empty() || targetDir.empty()) {
        ELLOG_WARN("Unzip: bad path or entry name");
        return false;
    }
    const std::string target = fileName(targetDir);
    std::error_code ec;
    // The error_code form reports a missing or unreadable folder as false instead of throwing. The
    // target folder itself is never created here.
    if (!fs::is_directory(target, ec)) {
        ELLOG_WARN("Unzip: target folder not found: " << target);
        return false;
    }
    Archive zip = openArchive(archivePath);
    if (!zip) {
        ELLOG_WARN("Unzip: archive cannot be opened: " << archiveText);
        return false;
    }

    // Find the entry by its decoded name, ignoring ASCII case.
    unz_file_info64 info {};
    std::wstring stored;
    bool found = false;
    // The first match wins when names repeat. The loop stops at once on it, which leaves the
    // archive positioned on the entry that copyEntry opens.
    for (int rc = unzGoToFirstFile(zip.get()); rc == UNZ_OK; rc = unzGoToNextFile(zip.get())) {
        // minizip adds no terminator to a name that fills the buffer, so the array is zeroed and
        // its last byte held back.
        char raw[MAX_NAME] = {};
        if (unzGetCurrentFileInfo64(zip.get(), &info, raw, sizeof(raw) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        stored = storedName(raw, info.flag);
        if (asciiCaseEqual(stored, entryName)) {
            found = true;
            break;
        }
    }
    const std::string what = archiveText + " : " + entryText;
    if (!found) {
        ELLOG_WARN("Unzip: no such entry: " << what);
        return false;
    }
    // The output takes the spelling stored in the archive, not the caller's: asking for
    // "README.TXT" may create "readme.txt".
    const std::wstring relative = normalizedSlashes(stored);
    // Has to precede the join below: appending an absolute path to an fs::path drops the left
    // side, and ".." would climb out of the target folder.
    if (!safeRelativePath(relative)) {
        ELLOG_WARN("Unzip: unsafe entry name refused: " << what);
        return false;
    }

    const fs::path outPath = fs::path(target) / fileName(relative);
    // A trailing slash marks a folder entry, which has no data to copy. Creating a folder that
    // already exists is no error. back() is valid because empty names were refused above.
    if (relative.back() == L'/') {
        fs::create_directories(outPath, ec);
        if (ec) {
            ELLOG_WARN("Unzip: folder cannot be created: " << outPath.string() << ": " << ec.message());
            return false;
        }
        return true;
    }
    // Judges the declared size before anything is created; exactly 1073741824 bytes still passes.
    // copyEntry counts the real bytes again, as the declaration may be false.
    if (info.uncompressed_size > UNZIP_MAX_ENTRY_BYTES) {
        ELLOG_WARN("Unzip: entry too large (" << info.uncompressed_size << " bytes): " << what);
        return false;
    }
    // For "a/b.txt" this creates "a" below the target; for a plain "b.txt" the parent is the
    // target itself.
    fs::create_directories(outPath.parent_path(), ec);
    if (ec) {
        ELLOG_WARN("Unzip: folder cannot be created: " << outPath.parent_path().string() << ": " << ec.message());
        return false;
    }

    return copyEntry(zip.get(), outPath, info, what);
}
