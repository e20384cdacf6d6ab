// CFFileParser on a fuzzed main text with include files beside it. The input
// is split at "\n--\n": the first part is the main text, the next ones are
// written as "f1.cf" .. "f4.cf" in the main text's folder, which also holds a
// folder named "dir.cf"; any other name is a missing file. Includes that point
// at themselves, at the folder or at nothing must fail the parse cleanly, and
// a parse must end, with entries only when it succeeds.

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "CFFileParser.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

constexpr std::size_t MAX_INCLUDE_FILES = 4;
constexpr char SEPARATOR[] = "\n--\n";

using DVFuzz::Check;

bool HasBlank(const std::string& text)
{
    return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

bool Parse(CFFileParser& parser, const std::string& text, const std::string& folder)
{
    std::istringstream in(text);
    return parser.Parse(in, folder);
}

void CheckEntries(const CFFileParser& parser)
{
    std::set<std::string> names;
    for (const CFFileParser::Entry& entry : parser.Entries()) {
        Check(!entry.name.empty() && !HasBlank(entry.name));
        Check(names.insert(entry.name).second);
        for (const std::string& value : entry.values)
            Check(!value.empty() && !HasBlank(value));
        std::vector<std::string> values;
        parser.GetValues(entry.name, values);
        Check(values == entry.values);
    }
}

bool SameEntries(const CFFileParser& a, const CFFileParser& b)
{
    if (a.Entries().size() != b.Entries().size())
        return false;
    for (std::size_t i = 0; i < a.Entries().size(); ++i) {
        if (a.Entries()[i].name != b.Entries()[i].name || a.Entries()[i].values != b.Entries()[i].values)
            return false;
    }
    return true;
}

} // namespace

DV_FUZZ_TARGET(cf_file_parser)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    // Two levels down, so "../" and "../../" names stay inside the scratch folder.
    const std::string folder = scratch.Path() + "/m/m";
    std::filesystem::create_directories(folder + "/dir.cf");

    const std::vector<std::string> parts = DVFuzz::Split(DVFuzz::Bytes(data, size), SEPARATOR);
    for (std::size_t i = 1; i < parts.size() && i <= MAX_INCLUDE_FILES; ++i)
        scratch.Write("m/m/f" + std::to_string(i) + ".cf", parts[i]);

    CFFileParser parser;
    const bool ok = Parse(parser, parts[0], folder);
    if (!ok) {
        Check(parser.Entries().empty());
        return 0;
    }
    CheckEntries(parser);

    // A second parse with the same object starts afresh: no symbol, entry or
    // include of the first one is left over.
    CFFileParser fresh;
    Check(Parse(fresh, parts[0], folder) && SameEntries(parser, fresh));
    Check(Parse(parser, parts[0], folder) && SameEntries(parser, fresh));
    return 0;
}
