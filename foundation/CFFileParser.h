#pragma once
// Reader of the line-oriented configuration text: "name = v1 v2", "+=" and
// "-=", "$name" references to earlier entries, "#" comments, lines continued
// with " \", 'include "file.cf" and 'define SYMBOL value. Texts are bytes as
// they stand. One thread at a time per object.
//
//   CFFileParser parser;
//   std::ifstream in(path);
//   if (parser.Parse(in, folderOf(path))) parser.GetValues("servers", list);

#include <cstddef>
#include <istream>
#include <list>
#include <string>
#include <vector>

// The symbols defined by 'define lines, in order of definition.
class PreDef
{
public:
    // Throws ELException when the name is already defined.
    void AddDef(const std::string& strDef, const std::string& strValue);
    bool IsDefined(const std::string& strDef) const;
    // Throws ELException when the name is not defined.
    std::string GetDefValue(const std::string& strDef) const;

protected:
    void ClearDefs();

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
};

class CFFileParser final : public PreDef
{
public:
    // Include files may nest this deep; deeper is an error.
    static constexpr int MAX_INCLUDE_DEPTH = 16;
    // A parse reads at most this many include files, repeats counted; more is
    // an error, so files that include others many times over cannot multiply
    // the text without bound.
    static constexpr std::size_t MAX_INCLUDES = 256;
    // 'define symbols may lengthen the text by at most this many bytes in all;
    // more is an error (values naming other symbols, or "$'", would otherwise
    // turn a few lines into gigabytes).
    static constexpr std::size_t MAX_SUBSTITUTION_GROWTH = std::size_t(1) << 20;

    struct Entry
    {
        std::string name;
        std::vector<std::string> values;

        void AppendValue(const std::string& value);
        // Erases every value equal to it.
        void RemoveValue(const std::string& value);
    };

    // Reads the whole stream and parses it; 'include names are resolved
    // against `folder` (the current folder when empty), names inside an
    // included file against that file's folder. False when the stream is
    // already failed, or on a double 'define, a missing include, an include
    // cycle, nesting deeper than MAX_INCLUDE_DEPTH, more than MAX_INCLUDES
    // includes or symbols that grow the text past MAX_SUBSTITUTION_GROWTH
    // (then no entries).
    bool Parse(std::istream& in, const std::string& folder = std::string());

    // Copies the values of the entry; empty when there is none.
    void GetValues(const std::string& name, std::vector<std::string>& out) const;
    // The first value of the entry; empty when missing or without values.
    void GetValue(const std::string& name, std::string& out) const;

    const std::vector<Entry>& Entries() const { return m_entries; }

private:
    // A line and the file it came from (an index into m_sources).
    struct Line
    {
        std::string text;
        std::size_t source;
    };
    struct Source
    {
        std::string folder;    // where its includes are looked up
        std::string identity;  // canonical path; empty for the top stream
        std::size_t parent;    // the including source; npos for the top stream
        int depth;
    };
    using LineList = std::list<Line>;

    void PreParse();
    void ParseLines();
    // Replaces the include line by the lines of the file; returns the first
    // of them (or the line after when the file gave none).
    LineList::iterator ParseInclude(LineList::iterator pIter, const std::string& strFileName);
    void Substitute(std::string& line);
    Entry* FindEntry(const std::string& name);

    std::vector<Source> m_sources;
    std::size_t m_includes = 0;
    std::size_t m_growthLeft = 0;  // of MAX_SUBSTITUTION_GROWTH
    LineList m_lines;
    std::vector<Entry> m_entries;
};
