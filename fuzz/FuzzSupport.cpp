/*
 * Holds the registry of fuzz targets and the text and file helpers they share. The registry and
 * the scratch folder are both function-local statics, built on the first call. A target that needs
 * a path calls Clear and then Write, so no file of an earlier input is left for the next one to
 * find.
 */
#include "FuzzSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "FuzzTarget.h"

namespace DVFuzz {

std::map<std::string, TargetFunction>& Targets()
{
    // Registrars run during static initialization, in no fixed order between source files; a local
    // static is ready for whichever comes first.
    static std::map<std::string, TargetFunction> targets;
    return targets;
}

std::vector<std::string> Split(const std::string& input, const std::string& separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // An empty separator would match at start without moving it and loop for ever, so the
        // whole input becomes one part. With "--", the input "a--b--" gives "a", "b" and an empty
        // last part.
        const std::size_t at = separator.empty() ? std::string::npos : input.find(separator, start);
        if (at == std::string::npos) {
            parts.push_back(input.substr(start));
            return parts;
        }
        parts.push_back(input.substr(start, at - start));
        start = at + separator.size();
    }
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string SourceFile(const std::string& relative)
{
    return std::string(DV_SOURCE_DIR) + "/" + relative;
}

ScratchFolder& ScratchFolder::Instance()
{
    static ScratchFolder folder;
    return folder;
}

namespace {

// A memory file system when there is one: whole-file rewrites sync each file
// and folder they write, which on a disk costs far more than the decoding.
std::filesystem::path scratchParent()
{
    if (::access("/dev/shm", W_OK | X_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

} // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = (scratchParent() / "dvfuzz-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        std::abort();
    m_path = pattern;
}

ScratchFolder::~ScratchFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void ScratchFolder::Clear()
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_path, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

std::string ScratchFolder::Write(const std::string& name, const std::string& content)
{
    const std::string path = m_path + "/" + name;
    // name may hold subfolders, such as "a/b.txt".
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
}

} // namespace DVFuzz
