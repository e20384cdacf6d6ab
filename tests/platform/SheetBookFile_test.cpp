// Workbook files: a book of every cell kind, Chinese names and the far corner
// of the sheet comes back equal; every cut and every damaged field fails with
// a reason and no partial book; TSV text keeps its escapes, and a folder of
// TSV files opens in file-name order or in the order its list gives.

#include "SheetBookFile.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sys/stat.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace SheetBookFile_test {

namespace {

using namespace sheetapp;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Leaves number at its default; the kind says which of the two fields counts.
CellValue textCell(const std::wstring& t)
{
    CellValue c;
    c.kind = VariantKind::Text;
    c.text = t;
    return c;
}

CellValue numberCell(double v)
{
    CellValue c;
    c.kind = VariantKind::Double;
    c.number = v;
    return c;
}

// Covers what the file format has to carry: a sheet with each cell kind and a cell in the last row
// and column, a chart sheet without cells, and an empty sheet. activeSheet counts from 0, so 2 is
// the last of the three.
BookData sampleBook()
{
    BookData book;
    book.sheets.resize(3);
    book.sheets[0].name = L"行情";
    book.sheets[0].cells.Set(1, 1, textCell(L"代码\t名称\n"));
    book.sheets[0].cells.Set(1, 2, numberCell(-3.5));
    // Bool and Error have no field of their own: true is stored as 1 and an error as its result
    // code, both in number.
    CellValue flag;
    flag.kind = VariantKind::Bool;
    flag.number = 1;
    book.sheets[0].cells.Set(2, 1, flag);
    CellValue error;
    error.kind = VariantKind::Error;
    error.number = RESULT_VALUE_ERROR;
    book.sheets[0].cells.Set(2, 2, error);
    book.sheets[0].cells.Set(MAX_ROWS, MAX_COLUMNS, textCell(L"𠀀 beyond the basic plane"));
    book.sheets[1].type = 2;   // a chart sheet
    book.sheets[1].name = L"图表";
    book.sheets[2].name = L"sheet";
    book.activeSheet = 2;
    return book;
}

// The size check comes first because the loop indexes both books. Its ASSERT leaves only this
// helper, so the calling test still goes on.
void expectSameBook(const BookData& a, const BookData& b)
{
    ASSERT_EQ(a.sheets.size(), b.sheets.size());
    EXPECT_EQ(a.activeSheet, b.activeSheet);
    for (std::size_t i = 0; i < a.sheets.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.sheets[i].type, b.sheets[i].type);
        EXPECT_EQ(a.sheets[i].name, b.sheets[i].name);
        EXPECT_TRUE(a.sheets[i].cells == b.sheets[i].cells);
    }
}

// Replaces the trailing checksum, so a damaged field is seen by the field check.
std::string reseal(std::string bytes)
{
    // The last four bytes are the CRC-32 of everything before them, low byte first. The input must
    // hold at least those four, or the subtraction wraps round.
    bytes.resize(bytes.size() - 4);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size()));
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
    return bytes;
}

// Writes the low byte first, as the format does: 0x10000000 becomes 00 00 00 10. All four bytes
// from at on must lie inside the string, since nothing is appended.
void putU32At(std::string& bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The cell store against a plain ordered map: writes, overwrites, empties and
// cleared rectangles in any order, each followed by the same lookups, count,
// bounds and row-major walk of a rectangle.
TEST(SheetBookFile_testCells, TheStoreAgreesWithAnOrderedMapUnderAnyEdits)
{
    CellStore store;
    std::map<std::pair<std::int32_t, std::int32_t>, std::wstring> model;
    // A fixed seed makes the run of edits the same each time, so the step number in a failure
    // message is enough to find it again.
    std::uint32_t seed = 12345;
    auto next = [&](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The low 8 bits are dropped because in this kind of generator they repeat after very few
        // calls.
        return (seed >> 8) % n;
    };
    for (int step = 0; step < 4000; ++step) {
        // Only 40 by 12 cells for 4000 steps, so that edits often meet a cell already filled.
        const auto row = static_cast<std::int32_t>(1 + next(40));
        const auto column = static_cast<std::int32_t>(1 + next(12));
        // Of ten values, 0 to 5 write a text, 6 to 8 empty a cell and 9 clears a rectangle.
        const std::uint32_t what = next(10);
        if (what < 6) {
            const std::wstring text = L"v" + std::to_wstring(next(5));
            CellValue value;
            value.kind = VariantKind::Text;
            value.text = text;
            // Looking up a missing cell adds an empty text to the model, which differs from all
            // the texts used, so a new cell counts as changed. The next line fills it at once.
            // With only five texts, some writes repeat the old one, and Set must then return
            // false.
            const bool changed = model[{row, column}] != text;
            model[{row, column}] = text;
            EXPECT_EQ(store.Set(row, column, value), changed);
        } else if (what < 9) {
            // Storing an empty value removes the cell, and Set tells whether there was one. Were
            // it kept as an empty cell, Size would drift from the model.
            EXPECT_EQ(store.Set(row, column, CellValue()), model.erase({row, column}) > 0);
        } else {
            const auto rows = static_cast<std::int32_t>(1 + next(6));
            const auto columns = static_cast<std::int32_t>(1 + next(6));
            // The rectangle may reach past the cells in use, such as from row 40 to 45, and must
            // then clear just what is there.
            store.ClearArea(row, column, rows, columns);
            for (auto it = model.begin(); it != model.end();) {
                const bool inside = it->first.first >= row && it->first.first < row + rows
                                    && it->first.second >= column && it->first.second < column + columns;
                // Erasing invalidates the iterator, so the loop goes on from the one erase
                // returns.
                it = inside ? model.erase(it) : std::next(it);
            }
        }
        ASSERT_EQ(store.Size(), model.size()) << step;
        // The full comparison costs 533 lookups, so it runs on 42 of the 4000 steps; the size is
        // checked on each.
        if (step % 97 != 0)
            continue;
        // Goes one row and one column past the range of the edits, so cells that were never set
        // are looked up too.
        for (std::int32_t r = 1; r <= 41; ++r)
            for (std::int32_t c = 1; c <= 13; ++c) {
                const auto it = model.find({r, c});
                const CellValue* found = store.Find(r, c);
                ASSERT_EQ(found != nullptr, it != model.end()) << step << " " << r << "," << c;
                if (found) {
                    EXPECT_EQ(found->text, it->second);
                }
            }
        CellBounds bounds;
        ASSERT_EQ(store.Bounds(&bounds), !model.empty());
        std::vector<std::pair<std::int32_t, std::int32_t>> walked, expected;
        store.VisitArea(row, column, 10, 5, [&](std::int32_t r, std::int32_t c, const CellValue&) {
            walked.emplace_back(r, c);
            return true;
        });
        // The map is sorted by row, then column, so the filtered keys come out row by row.
        // Comparing the lists therefore checks the order of the walk as well as its cells.
        for (const auto& [at, text] : model)
            if (at.first >= row && at.first < row + 10 && at.second >= column && at.second < column + 5)
                expected.push_back(at);
        EXPECT_EQ(walked, expected) << step;
    }
}

TEST(SheetBookFile_testBook, RoundTripKeepsEveryKindAndName)
{
    const BookData book = sampleBook();
    BookData back;
    std::string error;
    ASSERT_EQ(DecodeBook(EncodeBook(book), &back, &error), RESULT_OK) << error;
    expectSameBook(book, back);

    TempDir dir;
    const std::string path = dir.file("行情表.dvbook");
    ASSERT_EQ(WriteBookFile(path, book, &error), RESULT_OK) << error;
    // back still holds the decoded book, so reading has to replace its sheets; adding to them
    // would give six.
    ASSERT_EQ(ReadBookFile(path, &back, &error), RESULT_OK) << error;
    expectSameBook(book, back);
}

TEST(SheetBookFile_testBook, EveryCutAndEveryFlippedByteFails)
{
    const std::string good = EncodeBook(sampleBook());
    // Begins with the empty input and ends one byte short of the whole.
    for (std::size_t n = 0; n < good.size(); ++n) {
        BookData out;
        std::string error;
        ASSERT_EQ(DecodeBook(good.substr(0, n), &out, &error), RESULT_IO_ERROR) << n;
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(out.sheets.empty());
    }
    for (std::size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // Any value other than 0 changes the byte; 0x21 flips two of its bits. Header, names,
        // cells and the checksum itself are each hit in turn.
        bad[i] = static_cast<char>(bad[i] ^ 0x21);
        BookData out;
        std::string error;
        ASSERT_EQ(DecodeBook(bad, &out, &error), RESULT_IO_ERROR) << i;
    }
}

TEST(SheetBookFile_testBook, DamagedFieldsUnderAGoodChecksumFail)
{
    // One sheet "S" holding 1 at A1: type at 16, name length at 17, name at
    // 21, cell count at 23, row at 27, column at 31, kind at 33, number at 34.
    BookData one;
    one.sheets.resize(1);
    one.sheets[0].name = L"S";
    one.sheets[0].cells.Set(1, 1, numberCell(1));
    const std::string good = EncodeBook(one);
    // Header 16, type 1, name length 4, name 2 and cell count 4 make 27. The cell adds 15 (row 4,
    // column 2, kind 1, number 8) and the checksum 4. If the format changes, this stops the test
    // before the offsets below hit the wrong fields.
    ASSERT_EQ(good.size(), 46U);

    // Each case breaks one field, and the error has to contain the word in reason, so a case can't
    // pass by failing some other check.
    struct Case {
        const char* label;
        std::function<void(std::string&)> damage;
        const char* reason;
    } cases[] = {
        {"version", [](std::string& b) { b[4] = 9; }, "version"},
        {"no sheet", [](std::string& b) { putU32At(b, 8, 0); }, "sheet count"},
        {"too many sheets", [](std::string& b) { putU32At(b, 8, BOOK_MAX_SHEETS + 1); }, "sheet count"},
        {"active sheet beyond", [](std::string& b) { putU32At(b, 12, 1); }, "sheet count"},
        {"sheet type", [](std::string& b) { b[16] = 7; }, "type"},
        {"empty name", [](std::string& b) { putU32At(b, 17, 0); }, "name"},
        {"name longer than the file", [](std::string& b) { putU32At(b, 17, 0x7FFFFFFF); }, "name"},
        {"control character in the name", [](std::string& b) { b[21] = 0x07; }, "name"},
        {"lone surrogate in the name", [](std::string& b) { b[21] = 0x00; b[22] = static_cast<char>(0xD8); }, "name"},
        {"reserved field", [](std::string& b) { b[6] = 1; }, "reserved"},
        {"cell count beyond the bytes", [](std::string& b) { putU32At(b, 23, 0x10000000); }, "cell count"},
        {"row 0", [](std::string& b) { putU32At(b, 27, 0); }, "outside"},
        {"row beyond the sheet", [](std::string& b) { putU32At(b, 27, MAX_ROWS + 1); }, "outside"},
        {"column beyond the sheet", [](std::string& b) { b[31] = 0x01; b[32] = 0x41; }, "outside"},
        {"cell kind", [](std::string& b) { b[33] = 9; }, "kind"},
        {"number not finite", [](std::string& b) { std::memset(&b[34], 0xFF, 8); }, "number"},
        {"chart with cells", [](std::string& b) { b[16] = 2; }, "cell count"},
        {"bytes after the sheets", [](std::string& b) { b.insert(42, "x"); }, "after"},
    };
    // Some of the damage is easier to see in numbers: the column bytes 01 41 are 0x4101, or 16641,
    // the name bytes 00 D8 are the lone unit 0xD800, and eight bytes of FF are a NaN. The byte
    // inserted at 42 lands between the last cell and the checksum, which reseal then replaces.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string bad = good;
        c.damage(bad);
        BookData out;
        std::string error;
        EXPECT_EQ(DecodeBook(reseal(bad), &out, &error), RESULT_IO_ERROR);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(SheetBookFile_testBook, RepeatedNamesAndCellOrderAreChecked)
{
    BookData two;
    two.sheets.resize(2);
    two.sheets[0].name = L"A";
    two.sheets[1].name = L"B";
    std::string bytes = EncodeBook(two);
    // Second sheet's name unit at 16 + 1 + 4 + 2 + 4 + 1 + 4 = 32.
    ASSERT_EQ(bytes[32], 'B');
    // Names are stored in two-byte units, low byte first, so changing this one byte turns B into
    // A, the name of the first sheet.
    bytes[32] = 'A';
    BookData out;
    std::string error;
    // reseal works on a copy, so bytes keeps its outdated checksum, and each further change needs
    // a reseal of its own.
    EXPECT_EQ(DecodeBook(reseal(bytes), &out, &error), RESULT_IO_ERROR);
    EXPECT_NE(error.find("name"), std::string::npos) << error;
    // Names differing in case only are two sheets.
    bytes[32] = 'a';
    EXPECT_EQ(DecodeBook(reseal(bytes), &out, &error), RESULT_OK) << error;

    BookData cells;
    cells.sheets.resize(1);
    cells.sheets[0].name = L"S";
    cells.sheets[0].cells.Set(1, 1, numberCell(1));
    cells.sheets[0].cells.Set(1, 2, numberCell(2));
    bytes = EncodeBook(cells);
    // Second cell's column (at 42 + 4) made 1: the same cell twice.
    bytes[46] = 1;
    // Cells have to be in strictly rising order, so an equal position is refused like a smaller
    // one, and no cell can come twice.
    EXPECT_EQ(DecodeBook(reseal(bytes), &out, &error), RESULT_IO_ERROR);
    EXPECT_NE(error.find("order"), std::string::npos) << error;
}

TEST(SheetBookFile_testBook, FailedWriteKeepsTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    const std::string path = dir.file("book.dvbook");
    std::string error;
    ASSERT_EQ(WriteBookFile(path, sampleBook(), &error), RESULT_OK);
    const std::string before = ReadFile(path);
    // Without write permission on the folder, no file can be made or renamed in it, while the mode
    // of the old file itself stays as it was.
    chmod(dir.path().c_str(), 0500);
    EXPECT_EQ(WriteBookFile(path, BookData{}, &error), RESULT_IO_ERROR);
    // Given back at once, so that the temporary folder can be emptied again.
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadFile(path), before);
}

TEST(SheetBookFile_testTsv, TextKeepsEscapesAndEmptySheetIsOneEmptyLine)
{
    CellStore cells;
    EXPECT_EQ(SheetToTsv(cells), "\n");
    cells.Set(3, 3, textCell(L"a\tb\\c\nd\re"));
    cells.Set(4, 5, numberCell(42));
    CellValue error;
    error.kind = VariantKind::Error;
    error.number = RESULT_FAIL;
    cells.Set(3, 4, error);
    const std::string tsv = SheetToTsv(cells);
    // The text covers only the rectangle in use, rows 3 to 4 and columns 3 to 5. The error cell is
    // written as an empty field, and the second line needs two tabs to bring 42 to the third
    // column.
    EXPECT_EQ(tsv, "a\\tb\\\\c\\nd\\re\t\t\n\t\t42\n");

    CellStore back;
    std::string why;
    ASSERT_EQ(TsvToSheet(tsv, &back, &why), RESULT_OK) << why;
    // A TSV starts at A1 and keeps texts only.
    ASSERT_NE(back.Find(1, 1), nullptr);
    // C3 has become A1, and likewise E4 is C2 below: the empty rows and columns before the first
    // cell aren't kept.
    EXPECT_EQ(back.Find(1, 1)->text, L"a\tb\\c\nd\re");
    EXPECT_EQ(back.Find(1, 2), nullptr);
    ASSERT_NE(back.Find(2, 3), nullptr);
    EXPECT_EQ(back.Find(2, 3)->text, L"42");
    // Empty fields make no cells, so of the six fields only two are stored.
    EXPECT_EQ(back.Size(), 2U);
}

TEST(SheetBookFile_testTsv, BadTextFails)
{
    // The control character's text is joined from two parts because a hex escape takes in all hex
    // digits after it: "\x01b" would be the single character 0x1B.
    struct Case {
        const char* label;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"not UTF-8", "ab\xC3\x28\n", "UTF-8"},
        {"cut UTF-8", "ab\xE8\xA1", "UTF-8"},
        {"unknown escape", "a\\x\n", "escape"},
        {"lone backslash", "a\\", "backslash"},
        {"control character", std::string("a\x01") + "b\n", "control"},
        {"too many columns", std::string(MAX_COLUMNS, '\t') + "x\n", "columns"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CellStore out;
        // A cell set beforehand shows that a failed read leaves the given store alone.
        out.Set(1, 1, textCell(L"kept"));
        std::string why;
        EXPECT_EQ(TsvToSheet(c.bytes, &out, &why), RESULT_IO_ERROR);
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
        EXPECT_EQ(out.Size(), 1U);   // nothing partial
    }
    CellStore out;
    std::string why;
    // One tab fewer than in the failing case puts x in the very last column, which is allowed. The
    // CR before the line feed belongs to the line end and not to the text.
    EXPECT_EQ(TsvToSheet(std::string(MAX_COLUMNS - 1, '\t') + "x\r\n", &out, &why), RESULT_OK) << why;
    EXPECT_NE(out.Find(1, MAX_COLUMNS), nullptr);
}

TEST(SheetBookFile_testTsv, FolderOpensInNameOrderOrInItsListsOrder)
{
    TempDir dir;
    WriteFile(dir.file("b.tsv"), "1\t2\n");
    WriteFile(dir.file("持仓.tsv"), "x\n");
    WriteFile(dir.file("a.tsv"), "\n");
    WriteFile(dir.file("notes.txt"), "not a sheet");
    BookData book;
    std::string error;
    ASSERT_EQ(ReadTsvFolder(dir.path(), &book, &error), RESULT_OK) << error;
    // The text file isn't counted, while a.tsv with its one empty line still gives a sheet, only
    // without cells.
    ASSERT_EQ(book.sheets.size(), 3U);
    EXPECT_EQ(book.sheets[0].name, L"a");
    EXPECT_EQ(book.sheets[1].name, L"b");
    EXPECT_EQ(book.sheets[2].name, L"持仓");
    EXPECT_EQ(book.sheets[1].cells.Size(), 2U);

    // The list also chooses: b.tsv isn't named in it and stays closed. Either line end, an empty
    // line between names and a missing last line end are all accepted.
    for (const char* order : {"持仓\na\n", "持仓\r\na\r\n", "持仓\r\n\r\na"}) {
        SCOPED_TRACE(order);
        WriteFile(dir.file("order.txt"), order);
        ASSERT_EQ(ReadTsvFolder(dir.path(), &book, &error), RESULT_OK) << error;
        ASSERT_EQ(book.sheets.size(), 2U);
        EXPECT_EQ(book.sheets[0].name, L"持仓");
        EXPECT_EQ(book.sheets[1].name, L"a");
    }

    // A name given twice or one without a file fails the whole folder instead of being skipped.
    WriteFile(dir.file("order.txt"), "a\na\n");
    EXPECT_EQ(ReadTsvFolder(dir.path(), &book, &error), RESULT_IO_ERROR);
    WriteFile(dir.file("order.txt"), "missing\n");
    EXPECT_EQ(ReadTsvFolder(dir.path(), &book, &error), RESULT_IO_ERROR);
    EXPECT_EQ(ReadTsvFolder(dir.file("none"), &book, &error), RESULT_IO_ERROR);

    TempDir out;
    // A dump fills the whole used rectangle with tabs and line ends, so the cell in the far corner
    // alone would cost MAX_ROWS lines.
    BookData sample = sampleBook();
    sample.sheets[0].cells.Set(MAX_ROWS, MAX_COLUMNS, CellValue());   // keep the dump small
    // The folder "book" doesn't exist yet; writing has to make it.
    ASSERT_EQ(WriteTsvFolder(out.path() + "/book", sample, &error), RESULT_OK) << error;
    ASSERT_EQ(ReadTsvFolder(out.path() + "/book", &book, &error), RESULT_OK) << error;
    ASSERT_EQ(book.sheets.size(), 2U);   // the chart sheet has no file
    // By file name, "sheet" would come first, so this order shows that the written folder keeps
    // the order of the book.
    EXPECT_EQ(book.sheets[0].name, L"行情");
    // The cells can't be compared directly, since numbers and flags come back as texts; their TSV
    // forms must still be equal.
    EXPECT_EQ(SheetToTsv(book.sheets[0].cells), SheetToTsv(sample.sheets[0].cells));
}

} // namespace

} // namespace SheetBookFile_test
