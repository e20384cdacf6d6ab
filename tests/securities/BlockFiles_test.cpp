// The block files: predefined blocks and the kind they give a code, and the
// user-defined blocks with their file, names refused before any change, and
// saves that fail without losing the file or splitting memory from it.

#include "DVBlockInfoParser.h"
#include "DVSelfDefBlockHolder.h"

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "BlockInfoWriter.h"
#include "LogCapture.h"
#include "RefDataTestSupport.h"

namespace BlockFiles_test {

namespace {

// Runs DVBlockInfoParser and DVSelfDefBlockHolder on real XML files and compares their answers
// with what those files say. The predefined-block tests open a parser on the fixture, or on a file
// built by WritePredefined, and ask it for kinds, blocks and sub-blocks. The user-defined tests
// share the UserBlocks fixture: they change a holder, then compare its memory with a second holder
// reading the same path, or with the raw bytes of the file. The XML library scope stands at
// namespace scope, so one object covers every test here until the program ends.
const XMLLibraryScope g_xmlLibrary;

using RefDataTest::AppFolder;

// The default block. It stays in a list after its last member is removed, where other blocks
// disappear, so the expected name lists below keep it.
const std::wstring CUSTOM = AppPathConstants::SelfDefBlockName;

std::wstring PredefinedFixture()
{
    return CodePage::UTF8ToWide(TestSupport::FixturePath("refdata/app/blocks/predefined.xml"));
}

// Adds the XML declaration and the root element, so a test passes only the market elements. The
// returned path lies inside the folder, which has to live until the parser has read the file.
std::wstring WritePredefined(const AppFolder& folder, const std::string& body)
{
    folder.Write("/blocks/predefined.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<板块>" + body + "</板块>\n");
    return folder.Dir() + L"/blocks/predefined.xml";
}

TEST(PredefinedBlocks, KindByCodeFromTheFixture)
{
    const DVBlockInfoParser parser(PredefinedFixture());
    // One lookup and its expected kind; 0 means that no loaded prefix matched.
    struct Row
    {
        int market;
        const char* code;
        int kind;
    };
    // The market is part of the key: 000001 is an index in Shanghai and an A-share in Shenzhen,
    // and 600000 gives 0 when asked for in Shenzhen.
    const Row rows[] = {
        {SH, "600000", STOCKA}, {SH, "603993", STOCKA},   {SH, "900901", STOCKB},   {SH, "000001", INDEX},
        {SH, "010107", GOVBOND}, {SH, "122001", CORPBOND}, {SH, "110001", CONVERBOND}, {SH, "204001", GC},
        {SH, "500001", CLOSEFUND}, {SH, "510050", ETFFUND}, {SH, "580001", WARRANT},
        {SH, "688001", 0},  // Shanghai category 3 is in the file but never loaded
        {SZ, "000001", STOCKA}, {SZ, "001896", STOCKA}, {SZ, "200002", STOCKB}, {SZ, "300001", 3},
        {SZ, "002001", MSMALL}, {SZ, "399001", INDEX}, {SZ, "031001", WARRANT}, {SZ, "184688", CLOSEFUND},
        {SZ, "159901", ETFFUND}, {SZ, "600000", 0}, {SZ, "900901", 0},
        {SH, "600", 0},  // a code equal to a prefix does not match it
        {3, "600000", 0},
    };
    for (const Row& row : rows) {
        // Names the market and code in a failure message, since the expectation's line is the same
        // for each row.
        SCOPED_TRACE(std::to_string(row.market) + " " + row.code);
        EXPECT_EQ(parser.GetKindByCode(row.market, row.code), row.kind);
    }
}

TEST(PredefinedBlocks, BlocksPrefixesAndSubBlocks)
{
    const DVBlockInfoParser parser(PredefinedFixture());
    BlockDef block;
    // Asks for the block itself rather than for a code's kind; the prefixes of the elements below
    // it are gathered into one list.
    parser.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SZ, STOCKA, block);
    EXPECT_EQ(block.name, L"A股");
    EXPECT_EQ(block.market, 1u);
    EXPECT_EQ(block.kind, 1u);
    // Leaves in document order; "0013;" ends with a separator, so no empty piece.
    EXPECT_EQ(block.prefixes, (std::list<std::string>{"000", "001", "0013"}));

    // The same object is filled again. Only 688 may remain, so the three Shenzhen prefixes must be
    // replaced, not added to. The category is also readable here, although GetKindByCode gives 0
    // for 688001.
    parser.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SH, 3, block);
    EXPECT_EQ(block.name, L"创业板");
    EXPECT_EQ(block.prefixes, (std::list<std::string>{"688"}));

    // Filled beforehand so that a miss can be told from a call that does nothing: the prefixes
    // must be cleared while the name stays as it was.
    BlockDef untouched;
    untouched.name = L"old";
    untouched.prefixes = {"x"};
    parser.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SH, 13, untouched);  // not in the file
    EXPECT_EQ(untouched.name, L"old");
    EXPECT_TRUE(untouched.prefixes.empty());
    parser.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SH, 99, untouched);  // no category
    EXPECT_TRUE(untouched.prefixes.empty());

    // One list serves both queries. It holds two entries after the first and three after the
    // second, so each call replaces the contents.
    std::list<BlockDef> subBlocks;
    parser.GetPredefinedSubBlocks(DVBlockInfoParser::MARKET_TYPE_SZ, STOCKA, subBlocks);
    ASSERT_EQ(subBlocks.size(), 2u);
    EXPECT_EQ(subBlocks.front().name, L"主板");
    EXPECT_EQ(subBlocks.front().kind, 1u);
    // Finds the parent by its name instead of its category; the sub-blocks found this way carry
    // kinds of their own.
    parser.GetSubBlocksByName(DVBlockInfoParser::MARKET_TYPE_SH, L"债券", subBlocks);
    ASSERT_EQ(subBlocks.size(), 3u);
    EXPECT_EQ(subBlocks.back().name, L"可转债");
    EXPECT_EQ(subBlocks.back().kind, static_cast<uint32_t>(CONVERBOND));
    EXPECT_EQ(subBlocks.back().prefixes, (std::list<std::string>{"110", "113"}));

    // The printed form joins the prefixes without a separator, 110 and 113 giving "110113", and
    // ends with a space.
    std::ostringstream text;
    text << subBlocks.back();
    EXPECT_EQ(text.str(), "SH CONVERBOND 110113 ");
}

TEST(PredefinedBlocks, EdgesOfTheFileLayout)
{
    const AppFolder folder(false);
    // An empty piece between separators matches every code of its market; two
    // "上证板块" hide Shanghai; nesting below a grouping element is found.
    const DVBlockInfoParser parser(WritePredefined(
        folder, "<上证板块><A股 prefix=\"600\"/></上证板块><上证板块><A股 prefix=\"601\"/></上证板块>"
                "<深证板块><组><指数 prefix=\"399;;\"/></组><A股 prefix=\"000\"/></深证板块>"));
    // The first of the two elements does hold 600, so a parser that simply took the first one
    // would answer STOCKA here.
    EXPECT_EQ(parser.GetKindByCode(SH, "600000"), 0);
    EXPECT_EQ(parser.GetKindByCode(SZ, "000001"), STOCKA);  // A-shares are tried before indexes
    // 123456 begins with neither 000 nor 399. The piece between the two separators of "399;;" is
    // empty, and that is what matches.
    EXPECT_EQ(parser.GetKindByCode(SZ, "123456"), INDEX);
    // A code must be longer than the prefix it matches, as with "600" above, so the empty code
    // does not match even the empty prefix.
    EXPECT_EQ(parser.GetKindByCode(SZ, ""), 0);

    // A missing or malformed file still gives a usable parser: construction succeeds and lookups
    // answer 0.
    const DVBlockInfoParser missing(folder.Dir() + L"/blocks/none.xml");
    EXPECT_EQ(missing.GetKindByCode(SH, "600000"), 0);
    folder.Write("/blocks/broken.xml", "<板块><上证板块>");
    const DVBlockInfoParser broken(folder.Dir() + L"/blocks/broken.xml");
    EXPECT_EQ(broken.GetKindByCode(SH, "600000"), 0);
    // Holds a prefix beforehand, to show that the list is cleared even when no document could be
    // read.
    BlockDef block;
    block.prefixes = {"x"};
    broken.GetPredefinedBlock(DVBlockInfoParser::MARKET_TYPE_SH, STOCKA, block);
    EXPECT_TRUE(block.prefixes.empty());
}

// GoogleTest builds a new fixture object for each test, so every test starts from its own folder
// and the saves of one do not reach the next.
class UserBlocks : public ::testing::Test
{
protected:
    std::wstring File() const { return folder.Dir() + L"/blocks/sdef.xml"; }
    static std::list<SecurityID_t> Members(const DVSelfDefBlockHolder& holder, int list, const std::wstring& name)
    {
        std::list<SecurityID_t> out;
        holder.GetMembers(list, name, out);
        return out;
    }
    static std::list<std::wstring> Names(const DVSelfDefBlockHolder& holder, int list)
    {
        std::list<std::wstring> out;
        holder.GetBlockNames(list, out);
        return out;
    }

    // Holds the fixture files from the start. Being a member, it outlives the holders, which are
    // locals of the test bodies.
    AppFolder folder;
};

TEST_F(UserBlocks, FixtureReadsAndChangesAreWrittenAtOnce)
{
    DVSelfDefBlockHolder holder(File());
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{CUSTOM, L"银行"}));
    EXPECT_EQ(Members(holder, 0, L"银行"), (std::list<SecurityID_t>{SecurityID_t(SZ, "000001"),
                                                                    SecurityID_t(SH, "600036"),
                                                                    SecurityID_t(SH, "601398")}));
    // The list number is part of the lookup: the same block and member are found in list 1 but not
    // in list 0, and the number 2, past both lists, answers false instead of failing.
    EXPECT_TRUE(holder.Contains(1, L"金属", SecurityID_t(NEWYORK_METAL, "GC")));
    EXPECT_FALSE(holder.Contains(0, L"金属", SecurityID_t(NEWYORK_METAL, "GC")));
    EXPECT_FALSE(holder.Contains(2, CUSTOM, SecurityID_t(SH, "600000")));

    std::vector<std::pair<bool, SecurityID_t>> signals;
    // Records each change with its direction, true for added and false for removed. The three
    // calls below must leave two entries, because the one refused for its list number sends no
    // signal.
    holder.ConnectChanged([&](bool added, const SecurityID_t& id) { signals.emplace_back(added, id); });
    // The block does not exist yet; adding its first member creates it.
    EXPECT_EQ(holder.AddSecurity(0, L"新块", SecurityID_t(SH, "600519")), BlockResult::Ok);
    EXPECT_EQ(holder.RemoveSecurity(0, L"银行", SecurityID_t(SZ, "000001")), BlockResult::Ok);
    EXPECT_EQ(holder.AddSecurity(5, CUSTOM, SecurityID_t(SH, "600519")), BlockResult::BadList);
    ASSERT_EQ(signals.size(), 2u);
    EXPECT_TRUE(signals[0].first);
    EXPECT_FALSE(signals[1].first);

    // Save was not called, so whatever a second holder reads here was written by the changes
    // themselves.
    const DVSelfDefBlockHolder reread(File());
    EXPECT_EQ(Members(reread, 0, L"新块"), (std::list<SecurityID_t>{SecurityID_t(SH, "600519")}));
    EXPECT_FALSE(reread.Contains(0, L"银行", SecurityID_t(SZ, "000001")));
    // The futures list was not changed, but it has to survive the file being written again for the
    // stock list.
    EXPECT_EQ(Members(reread, 1, L"金属").size(), 2u);
}

TEST_F(UserBlocks, EmptiedBlocksGoExceptTheDefault)
{
    DVSelfDefBlockHolder holder(File());
    holder.RemoveSecurity(0, CUSTOM, SecurityID_t(SH, "600000"));
    holder.RemoveSecurity(0, CUSTOM, SecurityID_t(SZ, "000001"));
    // Both names are still there, which the empty member list below could not show on its own.
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{CUSTOM, L"银行"}));
    EXPECT_TRUE(Members(holder, 0, CUSTOM).empty());

    // The last code is not a member of the block. It is passed over, and the call still answers Ok
    // for the three that were removed. No list number is given, only the block's name.
    EXPECT_EQ(holder.RemoveSecurities(L"银行", {SecurityID_t(SZ, "000001"), SecurityID_t(SH, "600036"),
                                               SecurityID_t(SH, "601398"), SecurityID_t(SH, "600000")}),
              BlockResult::Ok);
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{CUSTOM}));

    EXPECT_EQ(holder.AddSecurities(L"期货块", {SecurityID_t(SH_FUTURES, "cu2405"), SecurityID_t(SH, "600000")}),
              BlockResult::Ok);
    EXPECT_TRUE(holder.Contains(1, L"期货块", SecurityID_t(SH, "600000")));  // the first decides the list

    // The raw bytes, to show that a refused removal leaves the file as it was.
    const std::string before = folder.Read("/blocks/sdef.xml");
    EXPECT_EQ(holder.RemoveSecurities(L"没有", {SecurityID_t(SH, "600000")}), BlockResult::NoBlock);
    EXPECT_EQ(folder.Read("/blocks/sdef.xml"), before);
    // The mutex was released: the holder still answers.
    EXPECT_EQ(Names(holder, 1).size(), 3u);
}

TEST_F(UserBlocks, MissingFileGivesEmptyListsAndTheFirstSaveACompleteFile)
{
    // Used in place of the fixture's folder, which already has a block file.
    const AppFolder empty(false);
    const std::wstring file = empty.Dir() + L"/blocks/sdef.xml";
    DVSelfDefBlockHolder holder(file);
    EXPECT_TRUE(Names(holder, 0).empty());
    EXPECT_TRUE(Names(holder, 1).empty());
    // A change to list 1 alone is enough to write the default block into both lists.
    EXPECT_EQ(holder.AddSecurity(1, L"Metals", SecurityID_t(SH_FUTURES, "cu2405")), BlockResult::Ok);
    // Memory says what the file says: both lists hold the default block now.
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{CUSTOM}));
    // The order counts: the new block comes first and the default is appended during the save.
    EXPECT_EQ(Names(holder, 1), (std::list<std::wstring>{L"Metals", CUSTOM}));
    const DVSelfDefBlockHolder reread(file);
    EXPECT_EQ(Names(reread, 1), Names(holder, 1));
    EXPECT_EQ(Names(reread, 0), Names(holder, 0));
}

TEST_F(UserBlocks, NamesThatCannotBeStoredAreRefusedBeforeAnyChange)
{
    DVSelfDefBlockHolder holder(File());
    const std::string before = folder.Read("/blocks/sdef.xml");
    // A block's name becomes an XML element name in the file, hence the refusal of a leading
    // digit, spaces, markup, control characters and "xml" at the start in either case. The long
    // name is one character over the limit.
    const std::wstring refused[] = {
        L"",
        L"1abc",
        L"xmlBlock",
        L"XmLx",
        L"a b",
        L"a<b",
        L"tab\tname",
        std::wstring(BlockInfoWriter::MAX_BLOCK_NAME_LENGTH + 1, L'a'),
        std::wstring(L"bell\x07"),
    };
    for (const std::wstring& name : refused) {
        SCOPED_TRACE(CodePage::WideToUTF8(name));
        EXPECT_FALSE(BlockInfoWriter::IsValidBlockName(name));
        EXPECT_EQ(holder.AddSecurity(0, name, SecurityID_t(SH, "600000")), BlockResult::BadName);
        EXPECT_EQ(holder.AddSecurities(name, {SecurityID_t(SH, "600000")}), BlockResult::BadName);
    }
    // Nine names through two calls each have been refused by now; neither the file nor the two
    // blocks in memory may show a trace of them.
    EXPECT_EQ(folder.Read("/blocks/sdef.xml"), before);
    EXPECT_EQ(Names(holder, 0).size(), 2u);
    // The accepted side of the same limits: a name of exactly the maximum length, and "xml" that
    // is not at the start.
    for (const std::wstring& name : {std::wstring(L"自选_1"), std::wstring(L"a.b-c"), std::wstring(L"_x"),
                                     std::wstring(BlockInfoWriter::MAX_BLOCK_NAME_LENGTH, L'b'), std::wstring(L"axml")}) {
        SCOPED_TRACE(CodePage::WideToUTF8(name));
        EXPECT_TRUE(BlockInfoWriter::IsValidBlockName(name));
        EXPECT_EQ(holder.AddSecurity(0, name, SecurityID_t(SH, "600000")), BlockResult::Ok);
    }
}

TEST_F(UserBlocks, FailedSaveIsReportedAndMemoryStaysWithTheFile)
{
    DVSelfDefBlockHolder holder(File());
    const std::string before = folder.Read("/blocks/sdef.xml");
    bool signalled = false;
    // A signal may follow only a change that was saved, so the flag must still be false at the
    // end.
    holder.ConnectChanged([&](bool, const SecurityID_t&) { signalled = true; });
    // The block folder is set aside and a plain file stands in its place, so
    // the folder can be neither used nor made.
    std::filesystem::rename(folder.Path("/blocks"), folder.Path("/blocks.kept"));
    folder.Write("/blocks", "not a folder");
    {
        // Ends with this scope, before the folder is put back.
        TestSupport::LogCapture log;
        EXPECT_EQ(holder.AddSecurity(0, L"新块", SecurityID_t(SH, "600519")), BlockResult::SaveFailed);
        EXPECT_EQ(holder.RemoveSecurity(0, L"银行", SecurityID_t(SH, "600036")), BlockResult::SaveFailed);
        EXPECT_EQ(holder.AddSecurities(CUSTOM, {SecurityID_t(SH, "600519")}), BlockResult::SaveFailed);
        EXPECT_FALSE(holder.Save());
        // One line for each attempt: the three changes and the direct Save.
        EXPECT_EQ(log.Starting("User-defined blocks not saved").size(), 4u);
    }
    // The plain file has to go first, because a folder cannot be renamed onto a file.
    std::filesystem::remove(folder.Path("/blocks"));
    std::filesystem::rename(folder.Path("/blocks.kept"), folder.Path("/blocks"));
    EXPECT_FALSE(signalled);
    EXPECT_EQ(folder.Read("/blocks/sdef.xml"), before);
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{CUSTOM, L"银行"}));
    // Both directions are undone in memory: the member whose removal failed is back, and the one
    // whose addition failed is absent.
    EXPECT_TRUE(holder.Contains(0, L"银行", SecurityID_t(SH, "600036")));
    EXPECT_FALSE(holder.Contains(0, CUSTOM, SecurityID_t(SH, "600519")));

    // A path without a folder is refused by the writer.
    BlockInfoWriter writer;
    EXPECT_FALSE(writer.Write(L"sdef.xml", {}, {}));
    EXPECT_FALSE(writer.Write(L"", {}, {}));
}

TEST_F(UserBlocks, MembersWithoutMarketOrCodeAreLeftOutWithALogLine)
{
    // The first block has a member whose market is not a number, one without a code, and a good
    // one. The second block repeats the name with a well-formed member, which is dropped as well
    // but not counted in the log line.
    folder.Write("/blocks/sdef.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?><板块定义><股票><块><品种 市场=\"x\" 代码=\"600000\"/>"
                 "<品种 市场=\"2\"/><品种 市场=\"2\" 代码=\"600036\"/></块><块><品种 市场=\"1\" 代码=\"1\"/></块>"
                 "</股票></板块定义>");
    // Has to exist before the holder, which reads the file and logs while it is constructed.
    TestSupport::LogCapture log;
    const DVSelfDefBlockHolder holder(File());
    EXPECT_EQ(Members(holder, 0, L"块"), (std::list<SecurityID_t>{SecurityID_t(SH, "600036")}));  // the first "块" stays
    // The file has no default block; loading appends it to the list whose section is present. The
    // list without a section stays empty.
    EXPECT_EQ(Names(holder, 0), (std::list<std::wstring>{L"块", CUSTOM}));
    EXPECT_TRUE(Names(holder, 1).empty());  // no "期货"
    EXPECT_EQ(log.Starting("2 block members").size(), 1u);
}

} // namespace

} // namespace BlockFiles_test
