// The inter-process message against a hand-written hex fixture, its text
// setters at the 255-unit cut, and the code names and log texts against the
// table transcribed in tests/fixtures/exportif/message_codes.tsv.

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DVAI_InterMessage_t.h"
#include "InterMessageCodes.h"
#include "TestSupport.h"

namespace InterMessage_test {

namespace {

// "offset: hex hex*N ..." lines over a zeroed message.
std::string readHexFixture(const std::string& path)
{
    // Bytes that no fixture line names stay zero, so the fixture need only list the spans that
    // differ from zero.
    std::string bytes(DVAI_InterMessage_t::SIZE, '\0');
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string offsetText;
        words >> offsetText;
        // stoul stops at the colon, so "12:" gives 12; the position then runs on through the
        // tokens of that line.
        std::size_t at = std::stoul(offsetText);
        std::string token;
        while (words >> token) {
            const auto star = token.find('*');
            // Without a star, find returns npos, so substr takes the whole token and it is written
            // once. "4100*3" writes the two bytes 41 00 three times, six bytes in all.
            const std::string hex = token.substr(0, star);
            const int times = star == std::string::npos ? 1 : std::stoi(token.substr(star + 1));
            for (int t = 0; t < times; ++t)
                for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
                    bytes.at(at++) = static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        }
    }
    return bytes;
}

TEST(InterMessage, EqualsTheHandWrittenFixture)
{
    DVAI_InterMessage_t m;
    m.type = MES_AI_GET_CONTENT;
    // Eight different bytes, so a wrong byte order or swapped halves cannot match the fixture by
    // chance.
    m.value = 0x1122334455667788ULL;
    m.SetWorkbook(L"工作薄");
    m.SetWorksheet(std::wstring(300, L'A'));
    m.SetDetail(std::string(300, 'x'));
    const std::string expected = readHexFixture(TestSupport::FixturePath("exportif/message.hex"));
    // The raw object is compared, so members this test does not set count too, and a sizeof(m)
    // other than SIZE fails on length alone.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&m), sizeof(m)), expected);
    EXPECT_EQ(m.Workbook(), L"工作薄");
    EXPECT_EQ(m.Worksheet(), std::wstring(255, L'A'));
    EXPECT_EQ(m.Detail(), std::string(255, 'x'));
}

TEST(InterMessage, TextsAreCutTo255UnitsWithoutSplittingAPair)
{
    const std::wstring pair = L"\U0001F600";  // two UTF-16 units
    const struct
    {
        const char* what;
        std::wstring text;
        std::wstring kept;
    } cases[] = {
        {"255 units fit", std::wstring(255, L'a'), std::wstring(255, L'a')},
        {"256 units lose one", std::wstring(256, L'a'), std::wstring(255, L'a')},
        {"pair at 253-254 fits", std::wstring(253, L'a') + pair, std::wstring(253, L'a') + pair},
        {"pair across the cut goes whole", std::wstring(254, L'a') + pair, std::wstring(254, L'a')},
        {"setting again clears the rest", L"b", L"b"},
    };
    // One message serves all cases, so each text lands on the one before it. The last case puts
    // "b" over 254 units, whose tail would show up if the new text were not ended.
    DVAI_InterMessage_t m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m.SetWorkbook(c.text);
        EXPECT_EQ(m.Workbook(), c.kept);
        // A kept text may use indexes 0 to 254 only. A pair after 253 units takes 253 and 254;
        // after 254 units its second half would need 255, the terminator's place, so the whole
        // pair is dropped.
        EXPECT_EQ(m.workbook[255], 0);
    }
}

// The relay channel's names use the whole field: 256 units arrive without a
// terminator, a longer name is refused and leaves the field empty (a cut
// one would name another workbook).
TEST(InterMessage, FullWidthNamesFillTheFieldOrAreRefused)
{
    const std::wstring pair = L"\U0001F600";
    const struct
    {
        const char* what;
        std::wstring text;
        bool accepted;
    } cases[] = {
        {"256 units fill the field", std::wstring(256, L'表'), true},
        {"255 units keep a terminator", std::wstring(255, L'a'), true},
        {"128 pairs are 256 units", [&] { std::wstring t; for (int i = 0; i < 128; ++i) t += pair; return t; }(), true},
        {"257 units are refused", std::wstring(257, L'a'), false},
        {"255 units and a pair are refused", std::wstring(255, L'a') + pair, false},
        {"empty", L"", true},
    };
    DVAI_InterMessage_t m;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starting from "old" tells a field that was emptied on refusal from one that was merely
        // left alone.
        m.SetWorkbook(L"old");
        m.SetWorksheet(L"old");
        // The return value is what separates an accepted empty name from a refused one, since both
        // leave the field empty.
        EXPECT_EQ(m.SetWorkbookFull(c.text), c.accepted);
        EXPECT_EQ(m.SetWorksheetFull(c.text), c.accepted);
        // At 256 units the getter finds no terminator in the field and must stop at the field's
        // width.
        EXPECT_EQ(m.Workbook(), c.accepted ? c.text : std::wstring());
        EXPECT_EQ(m.Worksheet(), c.accepted ? c.text : std::wstring());
    }
}

struct CodeRow
{
    std::string name;
    std::wstring text;
};

// Rows are keyed by code, so a code listed twice keeps its last row and the count checked by the
// test comes out short.
std::map<uint32_t, CodeRow> readCodeTable()
{
    std::map<uint32_t, CodeRow> rows;
    std::ifstream in(TestSupport::FixturePath("exportif/message_codes.tsv"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab1 = line.find('\t');
        const auto tab2 = line.find('\t', tab1 + 1);
        // For code 531 the tabs are at 3 and 21: the name is the 17 characters between them, and
        // substr(22) at the line's end gives an empty text.
        rows[static_cast<uint32_t>(std::stoul(line.substr(0, tab1)))] = {
            line.substr(tab1 + 1, tab2 - tab1 - 1), CodePage::UTF8ToWide(line.substr(tab2 + 1))};
    }
    return rows;
}

TEST(InterMessage, NamesAndTextsFollowTheTable)
{
    const std::map<uint32_t, CodeRow> table = readCodeTable();
    // A table that failed to load would be empty and make the loop below expect empty strings
    // everywhere, so the count is settled first.
    ASSERT_EQ(table.size(), 105u);
    // Every code up to past the last, gaps and 734 included.
    for (uint32_t code = 0; code <= 800; ++code) {
        SCOPED_TRACE(code);
        const auto row = table.find(code);
        EXPECT_EQ(InterMessageName(code, 0), row == table.end() ? std::string() : row->second.name);
        EXPECT_EQ(InterMessageText(code, 0), row == table.end() ? std::wstring() : row->second.text);
    }
    // These are stated apart from the table, so a row added to both the table and the code for one
    // of them still fails here.
    for (const uint32_t gap : {516u, 517u, 519u, 522u, 525u, 565u, 567u, 570u, 573u, 734u})
        EXPECT_EQ(InterMessageName(gap, 0), "") << gap;
    // An empty text does not mean an unknown code: 531 has a name and no text.
    EXPECT_EQ(InterMessageName(531, 0), "MES_EPIF_GET_IDKB");
    EXPECT_EQ(InterMessageText(531, 0), L"");
    EXPECT_EQ(InterMessageText(578, 0), L"");
    EXPECT_EQ(InterMessageText(542, 0), L"MES_EPIF_GET_BONDINFO");
    // A high half of 1 names nothing, whatever the low half.
    EXPECT_EQ(InterMessageName(1, 1), "");
    EXPECT_EQ(InterMessageText(1, 1), L"");
    // The shift binds before the or, giving 0x100000001: high half 1, low half 1, the same code as
    // the two-argument call above.
    EXPECT_EQ(InterMessageName(uint64_t{1} << 32 | 1), "");
    EXPECT_EQ(InterMessageName(uint64_t{MES_GEN_REGIST}), "MES_GEN_REGIST");
}

} // namespace

} // namespace InterMessage_test
