/*
 * Turns configuration text into named lists of values in two passes over one list of lines. Parse
 * resets the object, splits the stream into lines and runs PreParse, which edits the list in
 * place: it drops comments, joins continued lines, splices in included files, records symbols and
 * replaces them. ParseLines then reads the finished lines from top to bottom and builds the
 * entries, so the order of lines decides what a symbol or a reference sees. Errors travel as
 * ELException up to Parse, which logs them and returns false; the first pass raises them before
 * any entry exists.
 */
#include "CFFileParser.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <boost/regex.hpp>

#include "ELException.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "CFFileParser";

constexpr char INCLUDE_KEYWORD[] = "'include";
constexpr char DEFINE_KEYWORD[] = "'define";
constexpr char PARSE_INCLUDE_SIGNATURE[] =
    "ParseInclude(std::list<std::string>::iterator *pIter, std::string strFileName)";
constexpr char SUBSTITUTE_SIGNATURE[] = "Substitute(std::string& line)";

// Appends to a text and throws once it would pass `limit` bytes, so a
// replacement that explodes stops at the limit instead of exhausting memory.
class CappedAppender
{
public:
    using iterator_category = std::output_iterator_tag;
    using value_type = void;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = void;

    CappedAppender(std::string& out, std::size_t limit) : m_out(&out), m_limit(limit) {}
    CappedAppender& operator=(char c)
    {
        // Tested before the byte goes in, so the text may reach the limit exactly: with a limit of
        // 15 the fifteenth byte is taken and the sixteenth throws.
        if (m_out->size() >= m_limit)
            throw ELException("CFFileParser", SUBSTITUTE_SIGNATURE, "", 1005,
                              "Symbols lengthen the text by more than " +
                                  std::to_string(CFFileParser::MAX_SUBSTITUTION_GROWTH) + " bytes");
        m_out->push_back(c);
        return *this;
    }
    CappedAppender& operator*() { return *this; }
    CappedAppender& operator++() { return *this; }
    CappedAppender operator++(int) { return *this; }

private:
    // A pointer, so copies that the algorithm makes of the iterator append to the same text and
    // the iterator stays assignable.
    std::string* m_out;
    std::size_t m_limit;
};

// Blanks and word characters as the C locale has them: bytes above 0x7F
// (the halves of GBK characters) are neither.
bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

std::size_t skipSpaces(const std::string& text, std::size_t pos)
{
    while (pos < text.size() && isSpace(text[pos]))
        ++pos;
    return pos;
}

// One string per line without its line end; a text ending with a line end
// gives one more, empty, line. A CR before the LF belongs to the line end.
std::list<std::string> splitLines(const std::string& text)
{
    std::list<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r' && end != std::string::npos)
            line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

std::string readAll(std::istream& in)
{
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A backslash that is the last non-blank character and has a blank before
// it; `before` is the text ahead of the backslash, its blanks included.
bool matchContinuation(const std::string& line, std::string& before)
{
    std::size_t end = line.size();
    while (end > 0 && isSpace(line[end - 1]))
        --end;
    // The bound comes first, as end - 2 would wrap on a shorter line. "a = b \" continues, "a =
    // b\" does not.
    if (end < 2 || line[end - 1] != '\\' || !isSpace(line[end - 2]))
        return false;
    before = line.substr(0, end - 1);
    return true;
}

// An optional run of non-word characters, one run of word characters, any
// one character and "cf": "servers.cf", "./servers.cf", "\servers.cf".
bool isIncludeName(const std::string& name)
{
    if (name.size() < 4 || name.compare(name.size() - 2, 2, "cf") != 0)
        return false;
    // The word must run unbroken up to the character before "cf", so "../servers.cf" passes while
    // "sub/servers.cf" fails: its first word is "sub" and a slash follows.
    const std::string stem = name.substr(0, name.size() - 3);
    const auto firstWord = std::find_if(stem.begin(), stem.end(), isWord);
    return firstWord != stem.end() && std::all_of(firstWord, stem.end(), isWord);
}

// 'include "name" with blanks allowed inside the quotes and after them.
bool matchInclude(const std::string& line, std::string& name)
{
    if (!startsWith(line, INCLUDE_KEYWORD))
        return false;
    const std::size_t keywordEnd = sizeof(INCLUDE_KEYWORD) - 1;
    std::size_t begin = skipSpaces(line, keywordEnd);
    if (begin == keywordEnd || begin >= line.size() || line[begin] != '"')
        return false;
    begin = skipSpaces(line, begin + 1);
    // The closing quote must be the last non-blank of the line; stopping at begin keeps the
    // opening quote from counting as the closing one.
    std::size_t end = line.size();
    while (end > begin && isSpace(line[end - 1]))
        --end;
    if (end == begin || line[end - 1] != '"')
        return false;
    --end;
    while (end > begin && isSpace(line[end - 1]))
        --end;
    name = line.substr(begin, end - begin);
    return isIncludeName(name);
}

// 'define, blanks, a word, exactly one blank, then the value as it stands.
bool matchDefine(const std::string& line, std::string& symbol, std::string& value)
{
    if (!startsWith(line, DEFINE_KEYWORD))
        return false;
    const std::size_t keywordEnd = sizeof(DEFINE_KEYWORD) - 1;
    const std::size_t begin = skipSpaces(line, keywordEnd);
    if (begin == keywordEnd)
        return false;
    std::size_t end = begin;
    while (end < line.size() && isWord(line[end]))
        ++end;
    // A blank must follow the word, so "'define A" alone is no definition, whereas the same with
    // one blank after it defines A as empty.
    if (end == begin || end >= line.size() || !isSpace(line[end]))
        return false;
    symbol = line.substr(begin, end - begin);
    value = line.substr(end + 1);
    return true;
}

const char* operatorAt(const std::string& line, std::size_t pos)
{
    if (line.compare(pos, 2, "+=") == 0)
        return "+=";
    if (line.compare(pos, 2, "-=") == 0)
        return "-=";
    if (pos < line.size() && line[pos] == '=')
        return "=";
    return nullptr;
}

// "name op tokens". The name is the longest run of non-blanks that still
// leaves an operator after it, so "a+=b" is the name "a+" with "=".
bool matchAssignment(const std::string& line, std::string& name, std::string& op, std::vector<std::string>& tokens)
{
    const std::size_t begin = skipSpaces(line, 0);
    std::size_t wordEnd = begin;
    while (wordEnd < line.size() && !isSpace(line[wordEnd]))
        ++wordEnd;
    if (wordEnd == begin)
        return false;
    std::size_t nameEnd = wordEnd;
    std::size_t opPos = skipSpaces(line, wordEnd);
    const char* found = operatorAt(line, opPos);
    // No operator follows the first word, so it is sought inside the word from the back. For
    // "a+=b" cut is 3 ('b'), then 2 ('='), which leaves "a+". Stopping above begin keeps the name
    // from being empty.
    for (std::size_t cut = wordEnd - 1; found == nullptr && cut > begin; --cut) {
        found = operatorAt(line, cut);
        nameEnd = opPos = cut;
    }
    if (found == nullptr)
        return false;
    name = line.substr(begin, nameEnd - begin);
    op = found;
    tokens.clear();
    std::size_t pos = opPos + op.size();
    for (;;) {
        pos = skipSpaces(line, pos);
        if (pos >= line.size())
            break;
        const std::size_t start = pos;
        while (pos < line.size() && !isSpace(line[pos]))
            ++pos;
        tokens.push_back(line.substr(start, pos - start));
    }
    return true;
}

} // namespace

void PreDef::AddDef(const std::string& strDef, const std::string& strValue)
{
    if (IsDefined(strDef))
        throw ELException("PreDef", "AddDef(std::string strDef, std::string strValue)", "", 1001,
                          strDef + " already be defined!");
    // A name and its value share an index in the two vectors, so both must grow and be cleared
    // together.
    m_names.push_back(strDef);
    m_values.push_back(strValue);
}

bool PreDef::IsDefined(const std::string& strDef) const
{
    return std::find(m_names.begin(), m_names.end(), strDef) != m_names.end();
}

std::string PreDef::GetDefValue(const std::string& strDef) const
{
    const auto it = std::find(m_names.begin(), m_names.end(), strDef);
    if (it == m_names.end())
        throw ELException("PreDef", "GetDefValue(std::string)", "", 1002, "String not defined!");
    return m_values[static_cast<std::size_t>(it - m_names.begin())];
}

void PreDef::ClearDefs()
{
    m_names.clear();
    m_values.clear();
}

void CFFileParser::Entry::AppendValue(const std::string& value)
{
    values.push_back(value);
}

void CFFileParser::Entry::RemoveValue(const std::string& value)
{
    values.erase(std::remove(values.begin(), values.end(), value), values.end());
}

bool CFFileParser::Parse(std::istream& in, const std::string& folder)
{
    // Dropped before the stream is even tested, so a failed call leaves no entries of an earlier
    // parse behind.
    ClearDefs();
    m_sources.clear();
    m_lines.clear();
    m_entries.clear();
    m_includes = 0;
    m_growthLeft = MAX_SUBSTITUTION_GROWTH;
    if (!in)
        return false;
    // Source 0 stands for the stream itself. Its npos parent ends the walk up the includes in
    // ParseInclude, and its empty identity never equals a file's path.
    m_sources.push_back(Source{folder, std::string(), std::string::npos, 0});
    for (std::string& text : splitLines(readAll(in)))
        m_lines.push_back(Line{std::move(text), 0});
    try {
        PreParse();
        ParseLines();
    } catch (ELException& e) {
        ELLOG_ERROR("Configuration text not parsed: " << e);
        return false;
    }
    return true;
}

void CFFileParser::GetValues(const std::string& name, std::vector<std::string>& out) const
{
    out.clear();
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const Entry& e) { return e.name == name; });
    if (it != m_entries.end())
        out = it->values;
}

void CFFileParser::GetValue(const std::string& name, std::string& out) const
{
    std::vector<std::string> values;
    GetValues(name, values);
    out = values.empty() ? std::string() : values.front();
}

void CFFileParser::PreParse()
{
    try {
        auto it = m_lines.begin();
        while (it != m_lines.end()) {
            std::string& line = it->text;
            if (!line.empty() && line[0] == '#') {
                it = m_lines.erase(it);
                continue;
            }
            // Cutting comments before the continuation test means a backslash inside a comment
            // joins nothing: "a = b \" followed by "# note \" is joined first, then cut back to "a
            // = b ".
            const std::size_t hash = line.find('#');
            if (hash != std::string::npos)
                line.resize(hash);
            std::string before;
            if (matchContinuation(line, before)) {
                // Joined lines go through every step again; on the last
                // line the continuation just ends it.
                const auto next = std::next(it);
                if (next != m_lines.end()) {
                    // `before` keeps its blank, so "a = b \" and "c" join as "a = b c". `line`
                    // stays valid, as erasing a list node leaves the other nodes in place.
                    line = before + next->text;
                    m_lines.erase(next);
                } else {
                    line = before;
                }
                continue;
            }
            std::string name;
            if (matchInclude(line, name)) {
                // Goes on at the first included line, so the file's own comments, includes and
                // definitions are treated alike, and its symbols also hold for the lines after the
                // include.
                it = ParseInclude(it, name);
                continue;
            }
            std::string value;
            if (matchDefine(line, name, value)) {
                // The value is stored without substitution. The line stays in the list, but
                // ParseLines skips it, as it finds no operator after the keyword.
                AddDef(name, value);
                ++it;
                continue;
            }
            Substitute(line);
            ++it;
        }
    } catch (ELException& e) {
        throw e.WithError("CFFileParser", "PreParse(void)", "", 2, "");
    }
}

// Checks the file and the limits first, then swaps the include line for the file's lines. pIter is
// invalid afterwards, so the caller must go on with the returned iterator.
CFFileParser::LineList::iterator CFFileParser::ParseInclude(LineList::iterator pIter, const std::string& strFileName)
{
    // Copied: m_sources grows below.
    const std::size_t parentIndex = pIter->source;
    const Source parent = m_sources[parentIndex];

    std::string relative = strFileName;
    std::replace(relative.begin(), relative.end(), '\\', '/');
    // The folder goes in front even of a name with a leading slash: with the folder "conf",
    // "\servers.cf" becomes "conf//servers.cf".
    const std::string path = (parent.folder.empty() ? std::string(".") : parent.folder) + "/" + relative;

    std::error_code ec;
    std::ifstream in;
    // On Linux a directory can be opened as a stream and fails only on reading, so it is turned
    // away here and reported like a missing file.
    if (!std::filesystem::is_directory(path, ec))
        in.open(path, std::ios::binary);
    if (!in.is_open())
        throw ELException("CFFileParser", PARSE_INCLUDE_SIGNATURE, "", 1001, "Input file does not exist!");

    const std::string identity = std::filesystem::weakly_canonical(path, ec).string();
    // Only the chain of including files is compared, so siblings may include the same file. A file
    // that is also the top stream has no identity there and is recognised only once it has come in
    // as an include.
    for (std::size_t s = parentIndex; s != std::string::npos; s = m_sources[s].parent) {
        if (!identity.empty() && m_sources[s].identity == identity)
            throw ELException("CFFileParser", PARSE_INCLUDE_SIGNATURE, "", 1002, "Include cycle: " + strFileName);
    }
    // The top stream has depth 0, so sixteen levels pass and the seventeenth throws.
    if (parent.depth + 1 > MAX_INCLUDE_DEPTH)
        throw ELException("CFFileParser", PARSE_INCLUDE_SIGNATURE, "", 1003,
                          "Includes nested deeper than " + std::to_string(MAX_INCLUDE_DEPTH) + ": " + strFileName);
    if (++m_includes > MAX_INCLUDES)
        throw ELException("CFFileParser", PARSE_INCLUDE_SIGNATURE, "", 1004,
                          "More than " + std::to_string(MAX_INCLUDES) + " includes: " + strFileName);

    // Taken before push_back, so it is the new source's place. The lines carry it so that their
    // own includes resolve against this file's folder.
    const std::size_t index = m_sources.size();
    m_sources.push_back(
        Source{std::filesystem::path(path).parent_path().string(), identity, parentIndex, parent.depth + 1});
    LineList included;
    for (std::string& text : splitLines(readAll(in)))
        included.push_back(Line{std::move(text), index});

    // `after` may be end(), where splice appends. splitLines gives at least one line even for an
    // empty file, so `first` is a real line, and it stays valid because splice moves the nodes
    // themselves.
    const auto after = m_lines.erase(pIter);
    const auto first = included.begin();
    m_lines.splice(after, included);
    return first;
}

void CFFileParser::Substitute(std::string& line)
{
    // The words of the line as it stands now; text that a value brings in
    // is not looked at for words of its own.
    std::vector<std::string> words;
    for (std::size_t pos = 0; pos < line.size();) {
        if (!isWord(line[pos])) {
            ++pos;
            continue;
        }
        const std::size_t start = pos;
        while (pos < line.size() && isWord(line[pos]))
            ++pos;
        std::string word = line.substr(start, pos - start);
        // Each symbol once: a second pass would expand a value that holds
        // its own name again.
        if (std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(std::move(word));
    }
    // Words go in order of first appearance, each over the result of the one before. With A
    // defined as 1 and B as A, "B A" becomes "A A" and then "1 1", while "A B" becomes "1 B" and
    // then "1 A".
    for (const std::string& word : words) {
        if (!IsDefined(word))
            continue;
        // Every occurrence, also inside longer words; the value is a
        // replacement format, so "$" and "\" keep their meaning there.
        std::string replaced;
        // The symbol holds only word characters, so as a pattern it matches literally. In a value
        // "$&" stands for the matched text: "[$&]" for A turns "A" into "[A]".
        boost::regex_replace(CappedAppender(replaced, line.size() + m_growthLeft), line.begin(), line.end(),
                             boost::regex(word), GetDefValue(word));
        // The appender has held the growth to m_growthLeft, so the subtraction cannot wrap. A line
        // that shrinks gives nothing back to the budget.
        if (replaced.size() > line.size())
            m_growthLeft -= replaced.size() - line.size();
        line = std::move(replaced);
    }
}

// The pointer leads into m_entries and may dangle after the next push_back there.
CFFileParser::Entry* CFFileParser::FindEntry(const std::string& name)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry& e) { return e.name == name; });
    return it == m_entries.end() ? nullptr : &*it;
}

void CFFileParser::ParseLines()
{
    std::string name;
    std::string op;
    std::vector<std::string> tokens;
    for (const Line& line : m_lines) {
        if (!matchAssignment(line.text, name, op, tokens))
            continue;
        // References take the entry's values as they were before this line,
        // so "a = $a x" keeps a's values and adds x.
        std::vector<std::string> values;
        for (const std::string& token : tokens) {
            // A reference to an entry that no earlier line created, or a lone "$", stays in the
            // list as plain text.
            const Entry* referenced = token.size() > 1 && token[0] == '$' ? FindEntry(token.substr(1)) : nullptr;
            if (referenced != nullptr)
                values.insert(values.end(), referenced->values.begin(), referenced->values.end());
            else
                values.push_back(token);
        }
        Entry* entry = FindEntry(name);
        if (entry == nullptr) {
            m_entries.push_back(Entry{name, std::move(values)});
        } else if (op == "=") {
            entry->values = std::move(values);
        } else if (op == "+=") {
            // Duplicates are kept: with a holding x, "a += x" gives x twice.
            for (const std::string& v : values)
                entry->AppendValue(v);
        } else {
            // `values` is a separate copy, so "a -= $a" can empty the entry while the loop runs.
            for (const std::string& v : values)
                entry->RemoveValue(v);
        }
    }
}
