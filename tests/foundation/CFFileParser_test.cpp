/*
 * Feeds small configuration texts to CFFileParser and compares the entries it keeps, in order,
 * with the expected ones. A line may define a symbol, include another file, or set, extend or cut
 * a named list of values; symbols are replaced in a line before its values are stored. Most checks
 * go through parseText and then dump or GetValues. Parse is all or nothing, so a failure in a late
 * line or a nested file also drops the entries read before it. Limits on include depth, include
 * count and text growth stop inputs that would multiply.
 */
#include "CFFileParser.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ELException.h"
#include "TestSupport.h"

namespace CFFileParser_test {

namespace {

using TestSupport::FixturePath;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// One line per entry in order: "name:" then " value" for each value.
std::string dump(const CFFileParser& parser)
{
    // Values are joined by one blank, so this form does not show whether a blank lies inside a
    // value or between two; tests that care compare the vector.
    std::string out;
    for (const CFFileParser::Entry& e : parser.Entries()) {
        out += e.name + ":";
        for (const std::string& v : e.values)
            out += " " + v;
        out += "\n";
    }
    return out;
}

// The folder is where includes in the text are looked up, as a string stream has no place of its
// own. Tests without includes leave it empty.
bool parseText(CFFileParser& parser, const std::string& text, const std::string& folder = std::string())
{
    std::istringstream in(text);
    return parser.Parse(in, folder);
}

TEST(CFFileParser, FixtureWithEveryCaseGivesTheExpectedEntries)
{
    std::ifstream in(FixturePath("cfparser/all_cases.cf"), std::ios::binary);
    ASSERT_TRUE(in.is_open());
    CFFileParser parser;
    ASSERT_TRUE(parser.Parse(in, FixturePath("cfparser")));
    EXPECT_EQ(dump(parser), ReadFile(FixturePath("cfparser/all_cases.expected")));

    // Both getters must overwrite what the caller passed in, so the variables start as "stale" to
    // show a result that was left untouched.
    std::string value = "stale";
    parser.GetValue("e", value);
    EXPECT_EQ(value, "");
    parser.GetValue("servers", value);
    EXPECT_EQ(value, "s9");
    std::vector<std::string> values{"stale"};
    parser.GetValues("undefined", values);
    EXPECT_TRUE(values.empty());
    parser.GetValues("cont", values);
    EXPECT_EQ(values, (std::vector<std::string>{"b", "c", "d"}));
}

TEST(CFFileParser, AssignmentsFollowTheOperatorsStepByStep)
{
    struct Step
    {
        const char* line;
        std::vector<std::string> servers;
    };
    // The -= operator removes each match: "s2 s3 s2" minus s2 leaves s3. The += operator keeps
    // duplicates, and $servers stands for the values held so far, so adding it to s9 gives s9
    // twice.
    const Step steps[] = {
        {"servers = s1 s2", {"s1", "s2"}},
        {"servers += s3", {"s1", "s2", "s3"}},
        {"servers -= s1", {"s2", "s3"}},
        {"servers += s2", {"s2", "s3", "s2"}},
        {"servers -= s2", {"s3"}},
        {"servers = s9", {"s9"}},
        {"servers += $servers", {"s9", "s9"}},
    };
    std::string text;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.line);
        // The text grows by one line per step and a new parser reads all of it, so each step
        // builds on the lines before it and the order of the table matters.
        text += std::string(step.line) + "\n";
        CFFileParser parser;
        ASSERT_TRUE(parseText(parser, text));
        std::vector<std::string> values;
        parser.GetValues("servers", values);
        EXPECT_EQ(values, step.servers);
    }
}

TEST(CFFileParser, LineFormsTable)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::string entries;
    };
    // Just the last = or += before the values acts as the operator, so "a-=b" without blanks names
    // the entry "a-". A replaced symbol is not looked up again in its own value, so A with the
    // value xA ends after one round. One blank parts a symbol from its value and further blanks
    // belong to the value, which is why [S] becomes [ x].
    const Case cases[] = {
        {"continuation on the last line ends it", "a = b \\", "a: b\n"},
        {"continuation joins into a blank-led line", "a = b \\\n   c\n", "a: b c\n"},
        {"CRLF line ends are line ends", "'define H h1\r\nx = H:1\r\ny = 2\r\n", "x: h1:1\ny: 2\n"},
        {"no operator, no entry", "just words here\n'define X\n\n", ""},
        {"operator glued to the name", "a-=b\nc==d\n", "a-: b\nc=: d\n"},
        {"leading blanks before the name", "   n   +=   v1\tv2  \n", "n: v1 v2\n"},
        {"a lone dollar stays literal", "a = $ $a\n", "a: $ $a\n"},
        {"a symbol in its own value expands once", "'define A xA\nv = A A\n", "v: xA xA\n"},
        {"only whole words are looked up", "'define HOST h1\nv = HOSTB\n", "v: HOSTB\n"},
        {"backslash escapes in a value", "'define P a\\\\b\nv = P\n", "v: a\\b\n"},
        {"define value keeps its leading blanks", "'define S  x\nv = [S]\n", "v: [ x]\n"},
        {"a define without a value is an ordinary line", "'define NAME\nv = NAME\n", "v: NAME\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFFileParser parser;
        ASSERT_TRUE(parseText(parser, c.text));
        EXPECT_EQ(dump(parser), c.entries);
    }
}

TEST(CFFileParser, LinesOfAnyLengthAreRead)
{
    // Far longer than a usual line buffer; the value must come back in one piece, and the next
    // line must still be read as its own.
    const std::string longValue(5000, 'v');
    CFFileParser parser;
    ASSERT_TRUE(parseText(parser, "a = " + longValue + " w\nb = 1\n"));
    std::vector<std::string> values;
    parser.GetValues("a", values);
    EXPECT_EQ(values, (std::vector<std::string>{longValue, "w"}));
    parser.GetValues("b", values);
    EXPECT_EQ(values, (std::vector<std::string>{"1"}));
}

TEST(CFFileParser, FailuresLeaveNoEntries)
{
    TempDir dir;
    // The two kinds of loop, a file naming itself and a pair naming each other, would never end
    // unless the parser stops them.
    WriteFile(dir.file("self.cf"), "a = 1\n'include \"self.cf\"\n");
    WriteFile(dir.file("ping.cf"), "'include \"pong.cf\"\n");
    WriteFile(dir.file("pong.cf"), "'include \"ping.cf\"\n");
    struct Case
    {
        const char* name;
        std::string text;
    };
    // Some texts start with a good assignment, so an entry exists before the failure and the empty
    // result shows that it was dropped.
    const Case cases[] = {
        {"symbol defined twice", "a = 1\n'define X 1\n'define X 2\n"},
        {"missing include", "a = 1\n'include \"missing.cf\"\n"},
        {"file including itself", "'include \"self.cf\"\n"},
        {"two files including each other", "b = 2\n'include \"ping.cf\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFFileParser parser;
        EXPECT_FALSE(parseText(parser, c.text, dir.path()));
        EXPECT_TRUE(parser.Entries().empty());
    }

    std::istringstream failed("a = 1\n");
    // The stream holds a valid line, but a stream already in a failed state must make Parse return
    // false, not give an empty success.
    failed.setstate(std::ios::failbit);
    CFFileParser parser;
    EXPECT_FALSE(parser.Parse(failed));
    EXPECT_TRUE(parser.Entries().empty());
}

TEST(CFFileParser, IncludesNestAtMostSixteenDeepAndResolveBesideTheirFile)
{
    // level<n>.cf includes "../level<n+1>.cf", one folder up, which only
    // resolves against the including file's own folder.
    auto buildChain = [](const TempDir& dir, int levels) {
        std::string deepest = dir.path();
        for (int n = 0; n < levels; ++n)
            deepest += "/d";
        std::filesystem::create_directories(deepest);
        std::filesystem::path folder = deepest;
        // Walks up one folder per file. With three levels, level1.cf lies in d/d/d, level2.cf in
        // d/d and level3.cf in d. Each file also sets one value, so the number of entries tells
        // how many files were read.
        for (int n = 1; n <= levels; ++n, folder = folder.parent_path()) {
            std::string text = "v" + std::to_string(n) + " = " + std::to_string(n) + "\n";
            if (n < levels)
                text += "'include \"../level" + std::to_string(n + 1) + ".cf\"\n";
            WriteFile((folder / ("level" + std::to_string(n) + ".cf")).string(), text);
        }
        return deepest;
    };
    // The text passed to Parse is not counted as a level: a chain of exactly MAX_INCLUDE_DEPTH
    // files below it still reads, and one more fails the whole parse.
    for (const int levels : {CFFileParser::MAX_INCLUDE_DEPTH - 1, CFFileParser::MAX_INCLUDE_DEPTH,
                             CFFileParser::MAX_INCLUDE_DEPTH + 1}) {
        SCOPED_TRACE(levels);
        TempDir dir;
        const std::string deepest = buildChain(dir, levels);
        CFFileParser parser;
        const bool ok = parseText(parser, "'include \"level1.cf\"\n", deepest);
        EXPECT_EQ(ok, levels <= CFFileParser::MAX_INCLUDE_DEPTH);
        EXPECT_EQ(parser.Entries().size(), ok ? static_cast<std::size_t>(levels) : 0u);
    }
}

// Files that include others many times over multiply the text; the count of
// includes, repeats counted, is limited.
TEST(CFFileParser, IncludesAreCountedWithTheirRepeats)
{
    TempDir dir;
    WriteFile(dir.file("leaf.cf"), "x += 1\n");
    auto includes = [](std::size_t n, const char* name) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i)
            text += "'include \"" + std::string(name) + "\"\n";
        return text;
    };
    // Each include of leaf.cf adds one value to x, so the size of x equals the number of includes
    // done, and it is 0 once the limit is passed and the entries are dropped.
    for (const std::size_t n : {CFFileParser::MAX_INCLUDES - 1, CFFileParser::MAX_INCLUDES,
                                CFFileParser::MAX_INCLUDES + 1}) {
        SCOPED_TRACE(n);
        CFFileParser parser;
        const bool ok = parseText(parser, includes(n, "leaf.cf"), dir.path());
        EXPECT_EQ(ok, n <= CFFileParser::MAX_INCLUDES);
        std::vector<std::string> values;
        parser.GetValues("x", values);
        EXPECT_EQ(values.size(), ok ? n : 0u);
    }

    // Four levels of thirty: 810,000 includes without the limit.
    WriteFile(dir.file("l3.cf"), includes(30, "leaf.cf"));
    WriteFile(dir.file("l2.cf"), includes(30, "l3.cf"));
    WriteFile(dir.file("l1.cf"), includes(30, "l2.cf"));
    CFFileParser parser;
    // The chain is just four files deep, well within the depth limit, so the count of includes has
    // to stop it.
    EXPECT_FALSE(parseText(parser, includes(30, "l1.cf"), dir.path()));
    EXPECT_TRUE(parser.Entries().empty());
}

// Symbols whose values name later symbols multiply a line at each step, and
// "$'" copies the text after each match; the growth is limited.
TEST(CFFileParser, SymbolsCannotGrowTheTextWithoutBound)
{
    const std::size_t limit = CFFileParser::MAX_SUBSTITUTION_GROWTH;
    auto repeated = [](const std::string& text, std::size_t n) {
        std::string out;
        for (std::size_t i = 0; i < n; ++i)
            out += text;
        return out;
    };
    const struct
    {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"growth just under the limit", "'define A " + std::string(limit / 4 - 1, 'x') + "\nv = A A A A\n", true},
        {"growth just over the limit", "'define A " + std::string(limit / 4 + 2, 'x') + "\nv = A A A A\n", false},
        {"the limit counts across lines",
         "'define A " + std::string(limit / 2, 'x') + "\nv = A\nw = A\nz = A\n", false},
        {"values naming the next symbol",
         "'define a bbbbbbbbbb\n'define b cccccccccc\n'define c dddddddddd\n'define d eeeeeeeeee\n"
         "'define e ffffffffff\n'define f gggggggggg\n'define g hhhhhhhhhh\nv = a b c d e f g\n",
         false},
        {"the text after each match, again and again",
         "'define A $'$'$'$'\nv = " + repeated("A ", 2000) + "\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFFileParser parser;
        EXPECT_EQ(parseText(parser, c.text), c.ok);
        // A refused text must leave nothing behind, not even lines that were expanded before the
        // limit was reached.
        EXPECT_EQ(parser.Entries().empty(), !c.ok);
    }

    // A line that is long by itself is no growth.
    CFFileParser parser;
    // Replacing A by a adds no length, so the line passes although it is longer than the limit:
    // the limit is on what substitution adds, not on the size of the input.
    const std::string longLine = "v = " + std::string(limit + 10, 'y') + " A\n";
    ASSERT_TRUE(parseText(parser, "'define A a\n" + longLine));
    std::vector<std::string> values;
    parser.GetValues("v", values);
    EXPECT_EQ(values.size(), 2u);
}

TEST(CFFileParser, IncludeNamesOutsideTheFormAreOrdinaryLines)
{
    TempDir dir;
    WriteFile(dir.file("inc.cf"), "x = 1\n");
    // This file exists so that the inc.txt case shows the name being turned down for its ending
    // and not for a missing file.
    WriteFile(dir.file("inc.txt"), "y = 1\n");
    const struct
    {
        const char* line;
        bool included;
    } cases[] = {
        {"'include \"inc.cf\"", true},
        {"'include   \"  inc.cf  \"   ", true},
        {"'include \".\\inc.cf\"", true},
        {"'include \"inc.txt\"", false},
        {"'include\"inc.cf\"", false},
        {" 'include \"inc.cf\"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        CFFileParser parser;
        ASSERT_TRUE(parseText(parser, std::string(c.line) + "\n", dir.path()));
        EXPECT_EQ(parser.Entries().size(), c.included ? 1u : 0u);
    }
}

TEST(PreDef, DoubleDefinitionAndUnknownNameThrowTheirRecords)
{
    // The symbol table reports errors by throwing, unlike Parse, which returns false. Each
    // exception is a list of records, and a direct throw carries exactly one.
    PreDef defs;
    defs.AddDef("HOST", "h1");
    EXPECT_TRUE(defs.IsDefined("HOST"));
    EXPECT_EQ(defs.GetDefValue("HOST"), "h1");
    try {
        defs.AddDef("HOST", "h2");
        // Reached only if the call above did not throw; without it a missing exception would let
        // the test pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (ELException& e) {
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e.front().className, "PreDef");
        EXPECT_EQ(e.front().errorCode, 1001);
        EXPECT_EQ(e.front().errorText, "HOST already be defined!");
    }
    try {
        defs.GetDefValue("PORT");
        ADD_FAILURE() << "no exception";
    } catch (ELException& e) {
        ASSERT_EQ(e.size(), 1u);
        EXPECT_EQ(e.front().function, "GetDefValue(std::string)");
        EXPECT_EQ(e.front().errorCode, 1002);
        EXPECT_EQ(e.front().errorText, "String not defined!");
    }
}

} // namespace

} // namespace CFFileParser_test
