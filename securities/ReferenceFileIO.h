#pragma once
// File helpers of the reference-data holders: whole-file reads with a size
// cap, whole-file rewrites through AtomicFile into a folder created when
// missing, a strict scanner for the text files, and real numbers written so
// they read back equal. Stateless or one object per file; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct SecurityID_t;

namespace ReferenceFileIO {

// Largest reference file read into memory.
constexpr uint64_t MAX_FILE_BYTES = 256u * 1024u * 1024u;

enum class ReadResult { Ok, Missing, Failed };

// The whole file; Missing when there is no such file, Failed with a message
// when it cannot be read or is larger than the cap.
ReadResult ReadWholeFile(const std::wstring& path, std::string& bytes, std::string& error);

// Makes the folder and its parents when missing; false with a message when
// it is not a folder and cannot be made one. Never throws.
bool EnsureFolder(const std::wstring& folder, std::string& error);

// A file name (with its leading "/") and the bytes it is to hold.
using FileContent = std::pair<std::wstring, std::string>;

// Creates `folder` (and its parents) when missing, then replaces each
// folder + name with its bytes: the old file or the new one, never a partial
// one. Every file is written before the first is renamed into place, so a
// failure to write any of them leaves all of them as they were. False with a
// message on any failure.
bool ReplaceFiles(const std::wstring& folder, const std::vector<FileContent>& files, std::string& error);
bool ReplaceFile(const std::wstring& folder, const std::wstring& fileName, const std::string& bytes,
                 std::string& error);

// Default notation with max_digits10 significant digits: reads back equal,
// and an old six-digit reader still reads it.
void AppendReal(std::string& out, double value);
void AppendReal(std::string& out, float value);

// Reads whitespace-separated items of a text, front to back. Every read
// skips white space first and fails when the item is missing or malformed;
// a number must end at white space, at the end, or at `until` when given.
class TextScanner final
{
public:
    explicit TextScanner(std::string_view text) : m_text(text) {}

    // True when only white space is left.
    bool AtEnd();
    bool Word(std::string& out);
    bool Unsigned(uint64_t max, uint64_t& out, char until = '\0');
    template <typename T>
    bool Unsigned(T& out, char until = '\0')
    {
        uint64_t value = 0;
        if (!Unsigned(static_cast<uint64_t>(static_cast<T>(~T{0})), value, until))
            return false;
        out = static_cast<T>(value);
        return true;
    }
    bool Real(double& out);
    bool Real(float& out);
    // The character itself, after white space.
    bool Literal(char c);
    // 1-based line of the scanner's position, for messages.
    std::size_t Line() const;

private:
    template <typename T>
    bool real(T& out);
    void skipSpace();
    std::string_view token();

    std::string_view m_text;
    std::size_t m_pos = 0;
};

// The identifier's text form ("SH  600000 "); false, nothing appended, when
// its code is not a word (IsWord).
bool AppendSecurityID(std::string& out, const SecurityID_t& id);
// A text that TextScanner::Word reads back as it is: not empty and without
// white space, which would split it or lose it between the items around it.
bool IsWord(std::string_view text);
// The market word and the code word; false for an unknown market name.
bool ReadSecurityID(TextScanner& scanner, SecurityID_t& id);

// Reads a text file of entries and calls parseEntry(scanner) for each until
// only white space is left. False with a message for a missing, unreadable or
// empty file, or at the first entry parseEntry refuses (malformed or cut off).
template <typename ParseEntry>
bool ReadEntries(const std::wstring& path, ParseEntry parseEntry, std::string& error)
{
    std::string bytes;
    switch (ReadWholeFile(path, bytes, error)) {
    case ReadResult::Missing: error = "no such file"; return false;
    case ReadResult::Failed: return false;
    case ReadResult::Ok: break;
    }
    TextScanner scanner(bytes);
    if (scanner.AtEnd()) {
        error = "empty file";
        return false;
    }
    while (!scanner.AtEnd()) {
        const std::size_t line = scanner.Line();
        if (!parseEntry(scanner)) {
            error = "malformed or cut-off entry from line " + std::to_string(line);
            return false;
        }
    }
    return true;
}

// ReadEntries into a map: readEntry(scanner, key, value) reads one entry; a
// key seen twice keeps its first value.
template <typename Map, typename ReadEntry>
bool ReadEntryMap(const std::wstring& path, ReadEntry readEntry, Map& out, std::string& error)
{
    return ReadEntries(
        path,
        [&](TextScanner& scanner) {
            typename Map::key_type key;
            typename Map::mapped_type value{};
            if (!readEntry(scanner, key, value))
                return false;
            out.emplace(std::move(key), std::move(value));
            return true;
        },
        error);
}

} // namespace ReferenceFileIO
