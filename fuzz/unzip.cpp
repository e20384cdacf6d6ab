// UnzipFile on a fuzzed archive. The target lists the archive's entries itself
// and asks for the first few by name, extracting into "x/y/out" of the scratch
// folder (two levels down, so names with ".." that escaped would land in view).
// Before each call a good copy sits where a safe file entry goes. Checked:
// nothing is written outside the extraction folder; a success gives exactly
// the declared size and CRC; a failure leaves the good copy whole, no file
// where there was none, and no temporary file.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <unzip.h>
#include <zlib.h>

#include "CodePage.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "UnzipFile.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_LISTED = 64;
constexpr std::size_t MAX_EXTRACTED = 4;
constexpr char GOOD_COPY[] = "good copy";
// UnzipFile reads names into a buffer of this size, so long ones are cut alike.
constexpr std::size_t NAME_BUFFER = 1024;
constexpr unsigned long UTF8_NAME_FLAG = 1u << 11;

struct Entry
{
    std::wstring name;
    uint64_t size = 0;
    unsigned long crc = 0;
};

using DVFuzz::Check;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AsciiCaseEqual(const std::wstring& a, const std::wstring& b)
{
    auto lower = [](wchar_t c) { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

std::vector<Entry> ListEntries(const std::string& archive)
{
    std::vector<Entry> entries;
    unzFile zip = unzOpen64(archive.c_str());
    if (zip == nullptr)
        return entries;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && entries.size() < MAX_LISTED; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info {};
        char raw[NAME_BUFFER] = {};
        if (unzGetCurrentFileInfo64(zip, &info, raw, sizeof(raw) - 1, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        Entry e;
        e.name = (info.flag & UTF8_NAME_FLAG) ? CodePage::UTF8ToWide(raw) : CodePage::GBKToWide(raw);
        e.size = info.uncompressed_size;
        e.crc = info.crc;
        entries.push_back(std::move(e));
    }
    unzClose(zip);
    return entries;
}

// Where a name lands below `out` when it stays inside; empty when it would
// leave it (a root, a drive letter, or ".." climbing out).
fs::path InsidePath(const fs::path& out, std::wstring name)
{
    for (wchar_t& c : name)
        if (c == L'\\')
            c = L'/';
    if (name.empty() || name[0] == L'/' || (name.size() >= 2 && name[1] == L':'))
        return {};
    const fs::path relative = fs::path(CodePage::WideToUTF8(name)).lexically_normal();
    if (relative.empty() || *relative.begin() == "..")
        return {};
    return out / relative;
}

// Every file and folder below `root`, as paths relative to it.
std::set<std::string> Listing(const fs::path& root)
{
    std::set<std::string> paths;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        paths.insert(it->path().lexically_relative(root).string());
    return paths;
}

} // namespace

DV_FUZZ_TARGET(unzip)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const fs::path root = scratch.Path();
    const std::string archive = scratch.Write("archive.zip", DVFuzz::Bytes(data, size));
    const fs::path out = root / "x" / "y" / "out";
    fs::create_directories(out);

    std::vector<Entry> entries = ListEntries(archive);
    // An archive that lists nothing still gets asked for a name.
    std::vector<std::wstring> wanted;
    for (const Entry& e : entries) {
        if (wanted.size() == MAX_EXTRACTED)
            break;
        if (!e.name.empty())
            wanted.push_back(e.name);
    }
    if (wanted.empty())
        wanted.push_back(L"a.txt");

    // Extracted files and good copies: the only regular files allowed in `out`.
    std::map<std::string, std::string> files;
    for (const std::wstring& name : wanted) {
        // UnzipFile takes the first entry of that name, whatever its case.
        const Entry* entry = nullptr;
        for (const Entry& e : entries)
            if (AsciiCaseEqual(e.name, name)) {
                entry = &e;
                break;
            }
        // The file takes the stored name of that entry.
        const std::wstring& stored = entry != nullptr ? entry->name : name;
        const fs::path target = InsidePath(out, stored);
        const bool isFolder = stored.back() == L'/' || stored.back() == L'\\';
        const fs::path absolute = fs::path(CodePage::WideToUTF8(stored));
        std::error_code ec;
        const bool absoluteExisted = absolute.is_absolute() && fs::exists(absolute, ec);

        std::string key;
        if (!target.empty() && !isFolder) {
            key = target.lexically_relative(out).string();
            if (files.count(key) == 0 && !fs::exists(target, ec)) {
                fs::create_directories(target.parent_path(), ec);
                if (!ec && std::ofstream(target, std::ios::binary) << GOOD_COPY)
                    files[key] = GOOD_COPY;
            }
        }

        const bool ok = UnzipFile(CodePage::UTF8ToWide(archive), name, CodePage::UTF8ToWide(out.string()));

        if (absolute.is_absolute() && !absoluteExisted)
            Check(!fs::exists(absolute, ec));
        if (ok) {
            Check(entry != nullptr && !target.empty());
            if (isFolder) {
                Check(fs::is_directory(target, ec));
            } else {
                const std::string content = ReadAll(target);
                Check(content.size() == entry->size);
                const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(content.data()),
                                        static_cast<uInt>(content.size()));
                Check(crc == entry->crc);
                files[key] = content;
            }
        } else if (!key.empty()) {
            // The old copy (or nothing) is what a failure leaves there.
            const auto known = files.find(key);
            if (known != files.end())
                Check(ReadAll(target) == known->second);
            else
                Check(!fs::is_regular_file(target, ec));
        }
    }

    // Nothing outside the extraction folder but what the target made, and in
    // it only the files above: no stray temporary file.
    const std::set<std::string> allowedOutside = {"archive.zip", "x", "x/y", "x/y/out"};
    for (const std::string& path : Listing(root)) {
        if (path.rfind("x/y/out/", 0) == 0)
            continue;
        Check(allowedOutside.count(path) == 1);
    }
    for (const std::string& path : Listing(out)) {
        std::error_code ec;
        if (fs::is_regular_file(out / path, ec))
            Check(files.count(path) == 1);
        else
            Check(fs::is_directory(out / path, ec));
    }
    return 0;
}
