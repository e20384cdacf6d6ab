/*
 * Keeps a copy of a file that could not be read and tells the outcome in one log line. KeepBeside
 * first makes sure that the path is a regular file, then searches its folder for an earlier copy
 * with the same bytes, and copies only when there is none. The wide form converts its path to
 * UTF-8 and takes the same steps.
 */
#include "DamagedFile.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "CodePage.h"
#include "ProgramStatics.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LogTag = "DamagedFile";

std::string stamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    // localtime_r fills a local struct, where localtime would share one between threads.
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

bool sameBytes(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    const auto size = fs::file_size(a, ec);
    // Files of different length are told apart here without reading them.
    if (ec || fs::file_size(b, ec) != size || ec)
        return false;
    std::ifstream left(a, std::ios::binary);
    std::ifstream right(b, std::ios::binary);
    char l[8192];
    char r[8192];
    while (left && right) {
        left.read(l, sizeof l);
        right.read(r, sizeof r);
        // The last block may be short: 10,000 bytes arrive as 8,192 and then 1,808, so gcount and
        // not the buffer size limits the comparison.
        if (left.gcount() != right.gcount() || !std::equal(l, l + left.gcount(), r))
            return false;
    }
    // A file that could not be opened never reaches its end, so it counts as different and a new
    // copy is made.
    return !left.bad() && !right.bad() && left.eof() && right.eof();
}

// An earlier copy of these same bytes, so a file met damaged at every start
// is kept once.
fs::path earlierCopy(const fs::path& file)
{
    // For "user.xml" the prefix is "user.xml.damaged-", which passes over the copies of other
    // files in the folder.
    const std::string prefix = file.filename().string() + DamagedFile::SUFFIX;
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0 && it->is_regular_file(ec) && sameBytes(file, it->path()))
            return it->path();
    }
    return {};
}

} // namespace

namespace DamagedFile {

std::string KeepBeside(const std::string& path, const std::string& what, const std::string& reason)
{
    const fs::path file(path);
    std::error_code ec;
    // symlink_status looks at the link itself, so a symbolic link is not copied.
    const fs::file_status status = fs::symlink_status(file, ec);
    if (!fs::is_regular_file(status)) {
        const char* found = fs::is_directory(status) ? "a folder stands in its place" : "there is no file to keep";
        ELLOG_ERROR("Could not read " << what << " from " << path << ": " << reason << "; " << found
                                      << ", left as it is");
        return {};
    }
    fs::path copy = earlierCopy(file);
    const bool before = !copy.empty();
    if (!before) {
        const std::string base = path + SUFFIX + stamp();
        copy = base;
        // Two damaged files within a second keep both.
        for (int n = 2; fs::exists(fs::symlink_status(copy, ec)) && n < 100; ++n)
            copy = base + "-" + std::to_string(n);
        // With copy_options::none an existing target is an error, so a copy that appeared since
        // the check above is not overwritten.
        if (!fs::copy_file(file, copy, fs::copy_options::none, ec)) {
            ELLOG_ERROR("Could not read " << what << " from " << path << ": " << reason
                                          << "; no copy could be kept beside it (" << ec.message()
                                          << "), the file is left as it is");
            return {};
        }
    }
    ELLOG_ERROR("Could not read " << what << " from " << path << ": " << reason << "; the file is kept "
                                  << (before ? "(as before) as " : "as ") << copy.string());
    return copy.string();
}

std::wstring KeepBeside(const std::wstring& path, const std::string& what, const std::string& reason)
{
    return CodePage::UTF8ToWide(KeepBeside(CodePage::WideToUTF8(path), what, reason));
}

} // namespace DamagedFile
