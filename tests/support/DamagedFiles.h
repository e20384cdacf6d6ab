#pragma once
// The four ways a file is found damaged with its program stopped, and a
// snapshot of a folder's files to show that a reader touched no other.
// Header-only.
//
//   for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
//       SCOPED_TRACE(damage.name);
//       TestSupport::ApplyDamage(path, damage.kind);
//       const TestSupport::DamagedFolder witness(dir, path, damage.kind);
//       read(path);
//       EXPECT_TRUE(witness.Kept());
//   }

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace TestSupport {

enum class DamageKind { Half, Random, Empty, Folder };

struct Damage
{
    DamageKind kind;
    const char* name;
};

inline constexpr Damage DAMAGES[] = {
    {DamageKind::Half, "cut in half"},
    {DamageKind::Random, "random bytes"},
    {DamageKind::Empty, "empty"},
    {DamageKind::Folder, "a folder in its place"},
};

// The bytes of a file in one read: a folder holds a copied program of tens of
// megabytes, which a character at a time costs seconds under a sanitizer.
inline std::string FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(&bytes[0], static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    return bytes;
}

// Damages the file at `path` in place. Random bytes are as many as the file
// held (at least 64), from a fixed seed, so a failure repeats.
inline void ApplyDamage(const std::string& path, DamageKind kind)
{
    namespace fs = std::filesystem;
    std::string bytes = FileBytes(path);
    if (kind == DamageKind::Folder) {
        fs::remove_all(path);
        fs::create_directory(path);
        std::ofstream(path + "/inside") << "not the file";
        return;
    }
    if (kind == DamageKind::Half)
        bytes.resize(bytes.size() / 2);
    else if (kind == DamageKind::Empty)
        bytes.clear();
    else {
        std::mt19937 random(99);
        bytes.resize(std::max<std::size_t>(bytes.size(), 64));
        for (char& c : bytes)
            c = static_cast<char>(random() & 0xff);
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every regular file under `folder` (relative path to bytes), leaving out
// every path that begins with `except`: the file, its kept copies, what lies
// in a folder in its place.
inline std::map<std::string, std::string> FolderBytes(const std::string& folder, const std::string& except = {})
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        if (!except.empty() && path.rfind(except, 0) == 0)
            continue;
        if (!entry.is_regular_file())
            continue;
        files[fs::relative(entry.path(), folder).string()] = FileBytes(path);
    }
    return files;
}

// The copies kept beside `path` ("<name>.damaged-...").
inline std::map<std::string, std::string> KeptCopies(const std::string& path)
{
    namespace fs = std::filesystem;
    std::map<std::string, std::string> copies;
    const std::string prefix = fs::path(path).filename().string() + ".damaged-";
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path())) {
        if (entry.path().filename().string().rfind(prefix, 0) != 0)
            continue;
        copies[entry.path().string()] = FileBytes(entry.path().string());
    }
    return copies;
}

// What a reader of a damaged file must leave, taken before it runs: the
// file as it was damaged, one copy of its bytes beside it (none for a folder
// in its place) and every other file of the folder as it was.
class DamagedFolder
{
public:
    // `rewritten`: files (relative to the folder) the program writes at every
    // run, damage or not, such as a window's place.
    DamagedFolder(std::string folder, std::string path, DamageKind kind, std::set<std::string> rewritten = {})
        : m_folder(std::move(folder)), m_path(std::move(path)), m_kind(kind), m_rewritten(std::move(rewritten)),
          m_others(others()), m_copiesBefore(KeptCopies(m_path))
    {
        if (kind != DamageKind::Folder)
            m_bytes = FileBytes(m_path);
    }

    // kept false: no copy at all is expected (a damage the reader may take,
    // such as an empty history).
    ::testing::AssertionResult Kept(bool kept = true) const
    {
        auto copies = KeptCopies(m_path);
        for (const auto& before : m_copiesBefore)
            copies.erase(before.first);
        const std::size_t expected = kept && m_kind != DamageKind::Folder ? 1 : 0;
        if (copies.size() != expected)
            return ::testing::AssertionFailure() << copies.size() << " copies beside " << m_path << ", not "
                                                 << expected;
        if (expected == 1 && copies.begin()->second != m_bytes)
            return ::testing::AssertionFailure() << "the copy " << copies.begin()->first << " is not the damaged bytes";
        if (m_kind == DamageKind::Folder ? !std::filesystem::is_directory(m_path) : readAll() != m_bytes)
            return ::testing::AssertionFailure() << m_path << " was changed";
        const auto now = others();
        for (const auto& [name, bytes] : now) {
            const auto before = m_others.find(name);
            if (before == m_others.end() || before->second != bytes)
                return ::testing::AssertionFailure() << name << " in " << m_folder << " was written";
        }
        if (now.size() != m_others.size())
            return ::testing::AssertionFailure() << "a file of " << m_folder << " was removed";
        return ::testing::AssertionSuccess();
    }

private:
    std::map<std::string, std::string> others() const
    {
        auto files = FolderBytes(m_folder, m_path);
        for (const std::string& name : m_rewritten)
            files.erase(name);
        return files;
    }
    std::string readAll() const
    {
        return FileBytes(m_path);
    }

    const std::string m_folder;
    const std::string m_path;
    const DamageKind m_kind;
    const std::set<std::string> m_rewritten;
    const std::map<std::string, std::string> m_others;
    const std::map<std::string, std::string> m_copiesBefore;
    std::string m_bytes;
};

} // namespace TestSupport
