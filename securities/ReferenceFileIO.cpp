/*
 * Reads and replaces reference files whole, and scans and writes the items of their text.
 * ReadWholeFile collects into a local buffer and hands it over only on success; ReplaceFiles
 * writes all its files in one pass and commits them in a second. TextScanner moves a single
 * position through a view of the caller's text, so that text must outlive the scanner.
 * AppendSecurityID and ReadSecurityID are the two ends of one text form and must change together.
 */
#include "ReferenceFileIO.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <system_error>

#include "AtomicFile.h"
#include "CodePage.h"
#include "FileSystem.h"
#include "SecurityID_t.h"

namespace ReferenceFileIO {

namespace {

// A fixed set, independent of the locale; unlike std::isspace it also takes negative char values,
// which bytes of non-ASCII text can have.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

template <typename T>
void appendReal(std::string& out, T value)
{
    // Ample room: with 17 significant digits a double takes at most 24 characters, sign and
    // exponent included. 0.1 is written as 0.10000000000000001.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general,
                                      std::numeric_limits<T>::max_digits10);
    out.append(buffer, result.ptr);
}

template <typename T>
bool parseReal(std::string_view item, T& out)
{
    if (item.empty())
        return false;
    T value{};
    const auto result = std::from_chars(item.data(), item.data() + item.size(), value);
    // The number must fill the whole item, so "12x" is refused although its start parses; out
    // keeps its old value then.
    if (result.ec != std::errc() || result.ptr != item.data() + item.size())
        return false;
    out = value;
    return true;
}

} // namespace

ReadResult ReadWholeFile(const std::wstring& path, std::string& bytes, std::string& error)
{
    const std::filesystem::path native(FileSystem::nativePath(path));
    std::error_code ec;
    const auto status = std::filesystem::status(native, ec);
    if (ec || !std::filesystem::exists(status))
        return ReadResult::Missing;
    if (std::filesystem::is_directory(status)) {
        error = "is a folder";
        return ReadResult::Failed;
    }
    const std::uintmax_t size = std::filesystem::file_size(native, ec);
    // Only an early way out. A size that cannot be told is passed over, since the loop below
    // checks the cap again on the bytes really read, also for a file that grows meanwhile.
    if (!ec && size > MAX_FILE_BYTES) {
        error = "larger than " + std::to_string(MAX_FILE_BYTES) + " bytes";
        return ReadResult::Failed;
    }
    std::ifstream in(native, std::ios::binary);
    if (!in) {
        error = std::string("cannot open: ") + std::strerror(errno);
        return ReadResult::Failed;
    }
    std::string content;
    char chunk[65536];
    // The last, short read fails but still delivers bytes, so gcount must be tested too: 70000
    // bytes arrive as 65536 and then 4464.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        content.append(chunk, static_cast<std::size_t>(in.gcount()));
        if (content.size() > MAX_FILE_BYTES) {
            error = "larger than " + std::to_string(MAX_FILE_BYTES) + " bytes";
            return ReadResult::Failed;
        }
    }
    if (in.bad()) {
        error = "read error";
        return ReadResult::Failed;
    }
    bytes.swap(content);
    return ReadResult::Ok;
}

bool EnsureFolder(const std::wstring& folder, std::string& error)
{
    const std::filesystem::path native(FileSystem::nativePath(folder));
    std::error_code ec;
    if (std::filesystem::is_directory(native, ec))
        return true;
    std::filesystem::create_directories(native, ec);
    std::error_code statusError;
    // Success is judged by the folder being there, not by ec, because another process may have
    // made it in the meantime; ec only adds detail to the message.
    if (!std::filesystem::is_directory(native, statusError)) {
        error = "cannot create the folder " + CodePage::WideToGBK(folder) + (ec ? ": " + ec.message() : std::string());
        return false;
    }
    return true;
}

bool ReplaceFiles(const std::wstring& folder, const std::vector<FileContent>& files, std::string& error)
{
    if (!EnsureFolder(folder, error))
        return false;
    // Holds every written file open to its commit until all of them have been written.
    std::vector<std::unique_ptr<AtomicFile>> written;
    std::error_code ec;
    for (const FileContent& file : files) {
        written.push_back(std::make_unique<AtomicFile>(FileSystem::nativePath(folder + file.first)));
        if (!written.back()->Open(ec) || !written.back()->Write(file.second.data(), file.second.size(), ec)) {
            error = CodePage::WideToGBK(folder + file.first) + ": " + ec.message();
            return false;
        }
    }
    // Commits in the order of the list and stops at the first failure; files committed before it
    // stay replaced.
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (!written[i]->Commit(ec)) {
            error = CodePage::WideToGBK(folder + files[i].first) + ": " + ec.message();
            return false;
        }
    }
    return true;
}

bool ReplaceFile(const std::wstring& folder, const std::wstring& fileName, const std::string& bytes,
                 std::string& error)
{
    return ReplaceFiles(folder, {FileContent(fileName, bytes)}, error);
}

void AppendReal(std::string& out, double value) { appendReal(out, value); }
void AppendReal(std::string& out, float value) { appendReal(out, value); }

bool TextScanner::AtEnd()
{
    skipSpace();
    return m_pos >= m_text.size();
}

bool TextScanner::Word(std::string& out)
{
    skipSpace();
    const std::string_view item = token();
    // After skipSpace a token is empty only at the end of the text.
    if (item.empty())
        return false;
    out.assign(item);
    return true;
}

bool TextScanner::Unsigned(uint64_t max, uint64_t& out, char until)
{
    skipSpace();
    std::size_t end = m_pos;
    uint64_t value = 0;
    while (end < m_text.size() && m_text[end] >= '0' && m_text[end] <= '9') {
        const auto digit = static_cast<uint64_t>(m_text[end] - '0');
        // Tests before multiplying, so value cannot overflow. With max 255 and value 25, digit 5
        // passes (250 / 10 = 25), while digit 6 fails (249 / 10 = 24).
        if (value > (max - digit) / 10)
            return false;
        value = value * 10 + digit;
        ++end;
    }
    if (end == m_pos)
        return false;
    // The `until` character ends the number but is not consumed: in "12/34" with '/', the position
    // stays on the slash for Literal to take.
    if (end < m_text.size() && !isSpace(m_text[end]) && (until == '\0' || m_text[end] != until))
        return false;
    m_pos = end;
    out = value;
    return true;
}

template <typename T>
bool TextScanner::real(T& out)
{
    skipSpace();
    const std::size_t start = m_pos;
    if (!parseReal(token(), out)) {
        // token() has already moved past the item, so a refused one is given back and can be read
        // another way.
        m_pos = start;
        return false;
    }
    return true;
}

bool TextScanner::Real(double& out) { return real(out); }
bool TextScanner::Real(float& out) { return real(out); }

bool TextScanner::Literal(char c)
{
    skipSpace();
    if (m_pos >= m_text.size() || m_text[m_pos] != c)
        return false;
    ++m_pos;
    return true;
}

std::size_t TextScanner::Line() const
{
    // Counts the newlines before the position. ReadEntries calls this after AtEnd has skipped
    // white space, so it gets the line where the entry's first item stands.
    return 1 + static_cast<std::size_t>(std::count(m_text.begin(), m_text.begin() + static_cast<std::ptrdiff_t>(m_pos), '\n'));
}

void TextScanner::skipSpace()
{
    while (m_pos < m_text.size() && isSpace(m_text[m_pos]))
        ++m_pos;
}

std::string_view TextScanner::token()
{
    const std::size_t start = m_pos;
    while (m_pos < m_text.size() && !isSpace(m_text[m_pos]))
        ++m_pos;
    return m_text.substr(start, m_pos - start);
}

bool IsWord(std::string_view text)
{
    return !text.empty() && std::none_of(text.begin(), text.end(), isSpace);
}

bool AppendSecurityID(std::string& out, const SecurityID_t& id)
{
    // Checked before anything is written: a code holding a space would read back as two words and
    // shift every item after it.
    if (!IsWord(id.code))
        return false;
    std::ostringstream os;
    os << id;
    out += os.str();
    return true;
}

bool ReadSecurityID(TextScanner& scanner, SecurityID_t& id)
{
    std::string market;
    std::string code;
    if (!scanner.Word(market) || !scanner.Word(code))
        return false;
    std::istringstream in(market);
    // Starts at NOMARKET, so a market word for which ReadMarket sets no number is refused as well.
    // id changes only when both words are good.
    int32_t number = NOMARKET;
    ReadMarket(in, number);
    if (number == NOMARKET)
        return false;
    id = SecurityID_t(number, std::move(code));
    return true;
}

} // namespace ReferenceFileIO
