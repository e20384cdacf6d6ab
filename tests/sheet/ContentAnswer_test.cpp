// The content answer in the relay channel's cell table: the size rule and its
// one-cell answer at the table's limits, and that only an exchange still held
// for this process is written.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ContentAnswer.h"
#include "RelaySharedBlock.h"
#include "SegmentLock.h"

namespace ContentAnswer_test {

namespace {

// Ids written into the lock; no such processes need to run. They must differ from each other and
// from 0, which the exchange cases use for a free lock.
constexpr uint32_t OUR_PID = 4242;
constexpr uint32_t OTHER_PID = 777;

// The segment comes from calloc and is held as void*, which the default deleter cannot handle, so
// it has to go back through free.
struct FreeSegment
{
    void operator()(void* p) const { std::free(p); }
};

// A whole zeroed segment, as the relay creates it; pages are touched only
// where written.
class Segment
{
public:
    // calloc leaves every word 0, the capacity included, so the capacity is set here. The limit
    // cases overwrite it afterwards through answer().
    Segment() : m_memory(std::calloc(1, RELAY_SEGMENT_BYTES))
    {
        block()->dataCapacity = RelaySharedBlock::DATA_CAPACITY;
    }
    RelaySharedBlock* block() { return static_cast<RelaySharedBlock*>(m_memory.get()); }
    char16_t* area() { return reinterpret_cast<char16_t*>(block()->Area()); }
    // The cell index uses the fixed stride MAX_COLUMNS, not the sheet's own column count: in a
    // sheet of 2 columns, cell (1, 0) is entry MAX_COLUMNS, not entry 2. The entry is an offset
    // into the area in char16_t units, and the text runs from there to its terminating zero.
    std::u16string cell(uint32_t r, uint32_t c)
    {
        return std::u16string(area() + block()->cells[r * RelaySharedBlock::MAX_COLUMNS + c]);
    }

private:
    std::unique_ptr<void, FreeSegment> m_memory;
};

struct Answered
{
    // The last step reported; answer() stops at the first one that is not Ok, so a failure is
    // never overwritten by a later cell.
    ContentAnswer::Step step = ContentAnswer::Step::Ok;
    std::vector<std::vector<std::u16string>> cells;  // read back through the counts
};

// Answers a sheet of texts with the lock held for us, then reads it back.
Answered answer(Segment& segment, uint32_t capacity, uint64_t rows, uint64_t columns,
                const std::vector<std::vector<std::u16string>>& texts)
{
    RelaySharedBlock* block = segment.block();
    block->dataCapacity = capacity;
    // The lock is taken before its change count is read, so the count handed to the writer belongs
    // to this holding of the lock.
    EXPECT_TRUE(SegmentLock::Take(block->lock, OUR_PID, 1, 0));
    ContentAnswer writer(block, OUR_PID, block->lock.changes.load());
    Answered result;
    EXPECT_TRUE(writer.Begin());
    result.step = writer.BeginContent(rows, columns);
    // Writing has to stop with the first step that is not Ok: after TooLarge the table already
    // holds its one-cell answer, and another PutCell would work on that.
    for (uint32_t r = 0; r < texts.size() && result.step == ContentAnswer::Step::Ok; ++r)
        for (uint32_t c = 0; c < texts[r].size() && result.step == ContentAnswer::Step::Ok; ++c)
            result.step = writer.PutCell(r, c, texts[r][c]);
    EXPECT_TRUE(writer.StillOurs());
    // The size comes from the block's counts, not from the texts sent in. A sheet that is too
    // large therefore reads back as one row with one cell, and an empty sheet as no rows at all.
    for (uint32_t r = 0; r < block->Rows(); ++r) {
        result.cells.emplace_back();
        for (uint32_t c = 0; c < block->Columns(); ++c)
            result.cells.back().push_back(segment.cell(r, c));
    }
    SegmentLock::Release(block->lock, OUR_PID);
    return result;
}

std::vector<std::vector<std::u16string>> grid(std::size_t rows, std::size_t columns, std::size_t length)
{
    return std::vector<std::vector<std::u16string>>(rows,
                                                    std::vector<std::u16string>(columns, std::u16string(length, u'x')));
}


} // namespace

// The size rule is strict: a cell fits while its offset plus twice its length stays below the
// capacity. So 3 + 40 = 43 passes at 44 and fails at 43, and a first cell of 20 characters fails
// at 40. The cases with 70,000 rows and 300 columns send no texts, so their TooLarge must come
// from BeginContent. For the oversized capacity word, half of DATA_CAPACITY doubled reaches the
// limit exactly; taken at its word, 0xFFFFFFFF would have let the text in.
TEST(ContentAnswerLimits, CasesTable)
{
    // Built here: the table's text is a static of another unit.
    const std::vector<std::vector<std::u16string>> TOO_LARGE = {{SharedCellTable::TOO_LARGE_TEXT}};
    // Empty texts sit at the end of one row and at the start of another, so a writer that skipped
    // them would shift or lose a neighbour on reading back.
    const std::vector<std::vector<std::u16string>> small = {{u"代码", u""}, {u"600000", u"浦发银行"}, {u"", u"末行"}};
    struct Case
    {
        const char* label;
        uint32_t capacity;
        uint64_t rows, columns;
        std::vector<std::vector<std::u16string>> texts;
        ContentAnswer::Step step;
        std::vector<std::vector<std::u16string>> expected;
    };
    const Case cases[] = {
        {"3 x 2 with empty cells", RelaySharedBlock::DATA_CAPACITY, 3, 2, small, ContentAnswer::Step::Ok, small},
        {"no used cells", RelaySharedBlock::DATA_CAPACITY, 0, 0, {}, ContentAnswer::Step::Ok, {}},
        {"one empty cell", RelaySharedBlock::DATA_CAPACITY, 1, 1, {{u""}}, ContentAnswer::Step::Ok, {{u""}}},
        {"70,000 rows", RelaySharedBlock::DATA_CAPACITY, 70000, 2, {}, ContentAnswer::Step::TooLarge, TOO_LARGE},
        {"300 columns", RelaySharedBlock::DATA_CAPACITY, 2, 300, {}, ContentAnswer::Step::TooLarge, TOO_LARGE},
        {"texts filling the area", RelaySharedBlock::DATA_CAPACITY, 1000, 2, grid(1000, 2, 2100),
         ContentAnswer::Step::TooLarge, TOO_LARGE},
        // "ab" ends at offset 3; then 3 + 2 x 20 against the capacity.
        {"offset + 2 x length = capacity - 1", 44, 1, 2, {{u"ab", std::u16string(20, u'y')}},
         ContentAnswer::Step::Ok, {{u"ab", std::u16string(20, u'y')}}},
        {"offset + 2 x length = capacity", 43, 1, 2, {{u"ab", std::u16string(20, u'y')}},
         ContentAnswer::Step::TooLarge, TOO_LARGE},
        // The characters alone would fit: twice the length is the rule.
        {"first cell at capacity", 40, 1, 1, {{std::u16string(20, u'z')}}, ContentAnswer::Step::TooLarge, TOO_LARGE},
        // A relay's capacity word beyond the area counts as the area.
        {"capacity word past the area", 0xFFFFFFFFu, 1, 1, grid(1, 1, RelaySharedBlock::DATA_CAPACITY / 2),
         ContentAnswer::Step::TooLarge, TOO_LARGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Segment segment;
        const Answered got = answer(segment, c.capacity, c.rows, c.columns, c.texts);
        EXPECT_EQ(got.step, c.step);
        EXPECT_EQ(got.cells, c.expected);
        // The leftovers matter most in the case that fills the area, where many cells are written
        // before the overflow. The text starts the area, so the unit at its length is its
        // terminator; the string of 64 units is built with an explicit count and so compares the
        // zeros themselves. AreaSize() is halved because a char16_t takes two bytes.
        if (c.step == ContentAnswer::Step::TooLarge) {
            // Nothing of the cells written before stays behind the one text.
            const std::size_t units = segment.block()->AreaSize() / 2;
            const std::size_t after = SharedCellTable::TOO_LARGE_TEXT.size();
            EXPECT_EQ(segment.area()[after], u'\0');
            EXPECT_EQ(std::u16string(segment.area() + after + 1, 64), std::u16string(64, u'\0'));
            EXPECT_EQ(segment.area()[units - 1], u'\0');
        }
    }
}

// The limits are inclusive: a range of exactly MAX_ROWS by MAX_COLUMNS is accepted, and both
// counts are stored uncut. No cells are written, so only the range check is tested.
TEST(ContentAnswerLimits, TablesFullSizeIsAccepted)
{
    Segment segment;
    SegmentLock::Take(segment.block()->lock, OUR_PID, 1, 0);
    ContentAnswer writer(segment.block(), OUR_PID, segment.block()->lock.changes.load());
    ASSERT_TRUE(writer.Begin());
    EXPECT_EQ(writer.BeginContent(RelaySharedBlock::MAX_ROWS, RelaySharedBlock::MAX_COLUMNS), ContentAnswer::Step::Ok);
    EXPECT_EQ(segment.block()->rowCount, RelaySharedBlock::MAX_ROWS);
    EXPECT_EQ(segment.block()->columnCount, RelaySharedBlock::MAX_COLUMNS);
}

// An exchange is ours only if the lock names our process and its change count is still the one
// seen with the request. The last case needs the second condition: the holder is our own id again,
// and only the count tells that the old request has ended.
TEST(ContentAnswerExchange, OnlyAnExchangeStillOursIsWritten)
{
    struct Case
    {
        const char* label;
        uint32_t holder;    // 0: lock free
        bool retaken;       // released and taken again after the request
        bool written;
    };
    const Case cases[] = {
        {"held for us", OUR_PID, false, true},
        {"held for another client", OTHER_PID, false, false},
        {"free", 0, false, false},
        {"given up and taken for us again", OUR_PID, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Segment segment;
        RelaySharedBlock* block = segment.block();
        // Marks to detect writing: a Begin that is allowed clears the first unit and sets the row
        // count to 0, while a refused one must leave both as they are.
        segment.area()[0] = u'K';
        block->rowCount = 7;
        if (c.holder != 0) {
            ASSERT_TRUE(SegmentLock::Take(block->lock, c.holder, 1, 0));
        }
        // Read before the lock is released and retaken below, as the count that belonged to the
        // request.
        const uint32_t seen = block->lock.changes.load();
        if (c.retaken) {
            SegmentLock::Release(block->lock, c.holder);
            ASSERT_TRUE(SegmentLock::Take(block->lock, c.holder, 2, 0));
        }
        ContentAnswer writer(block, OUR_PID, seen);
        EXPECT_EQ(writer.StillOurs(), c.written);
        EXPECT_EQ(writer.Begin(), c.written);
        EXPECT_EQ(segment.area()[0], c.written ? u'\0' : u'K');
        EXPECT_EQ(block->rowCount, c.written ? 0u : 7u);
    }
}

TEST(ContentAnswerExchange, AnExchangeLostMidwayIsDropped)
{
    Segment segment;
    RelaySharedBlock* block = segment.block();
    ASSERT_TRUE(SegmentLock::Take(block->lock, OUR_PID, 1, 0));
    ContentAnswer writer(block, OUR_PID, block->lock.changes.load());
    ASSERT_TRUE(writer.Begin());
    // A million cells, to leave the loop below ample room to reach the writer's next check of the
    // lock.
    ASSERT_EQ(writer.BeginContent(10000, 100), ContentAnswer::Step::Ok);
    // The relay times out, and another client's exchange begins.
    SegmentLock::Release(block->lock, OUR_PID);
    ASSERT_TRUE(SegmentLock::Take(block->lock, OTHER_PID, 2, 0));
    ContentAnswer::Step step = ContentAnswer::Step::Ok;
    uint32_t written = 0;
    // The counter moves in the loop's increment, after PutCell has returned, so the call that
    // reports Dropped is counted too. The loss must therefore show by call number CHECK_EVERY at
    // the latest.
    for (uint32_t r = 0; r < 10000 && step == ContentAnswer::Step::Ok; ++r)
        for (uint32_t c = 0; c < 100 && step == ContentAnswer::Step::Ok; ++c, ++written)
            step = writer.PutCell(r, c, u"1");
    EXPECT_EQ(step, ContentAnswer::Step::Dropped);
    EXPECT_LE(written, ContentAnswer::CHECK_EVERY);
    EXPECT_FALSE(writer.StillOurs());
}

// The answer for an overflow clears the table, so the writer has to look at the lock again right
// before it, even when the periodic check is not due. Otherwise it would wipe the table of the
// client that now holds the lock.
TEST(ContentAnswerExchange, AnOverflowOnAnExchangeGivenUpClearsNothing)
{
    // Overflowing in the range (BeginContent) or at a cell too long for the
    // area (PutCell), soon after the last check: the other client's table
    // stays as it wrote it.
    for (const bool atBegin : {true, false}) {
        SCOPED_TRACE(atBegin ? "range too large" : "cell too long");
        Segment segment;
        RelaySharedBlock* block = segment.block();
        ASSERT_TRUE(SegmentLock::Take(block->lock, OUR_PID, 1, 0));
        ContentAnswer writer(block, OUR_PID, block->lock.changes.load());
        ASSERT_TRUE(writer.Begin());
        // One accepted cell first, so that the overflow comes from a later PutCell and not from
        // the first one after BeginContent.
        if (!atBegin) {
            ASSERT_EQ(writer.BeginContent(2, 1), ContentAnswer::Step::Ok);
            ASSERT_EQ(writer.PutCell(0, 0, u"1"), ContentAnswer::Step::Ok);
        }
        SegmentLock::Release(block->lock, OUR_PID);
        ASSERT_TRUE(SegmentLock::Take(block->lock, OTHER_PID, 2, 0));
        // Written after the lock has changed hands: this is the other client's table, which must
        // survive.
        segment.area()[0] = u'K';
        block->rowCount = 7;
        const ContentAnswer::Step step =
            atBegin ? writer.BeginContent(SharedCellTable::MAX_CONTENT_ROWS + 1, 1)
                    : writer.PutCell(1, 0, std::u16string(RelaySharedBlock::DATA_CAPACITY, u'x'));
        EXPECT_EQ(step, ContentAnswer::Step::Dropped);
        EXPECT_EQ(segment.area()[0], u'K');
        EXPECT_EQ(block->rowCount, 7u);
    }
}

TEST(ContentAnswerText, WideTextsBecomeUtf16)
{
    EXPECT_EQ(ToTableText(L"行情"), u"行情");
    // Needs a wchar_t of 32 bits. The character lies above 0xFFFF and so becomes two UTF-16 units,
    // 0xD842 and 0xDFB7.
    EXPECT_EQ(ToTableText(std::wstring(1, static_cast<wchar_t>(0x20BB7))), u"\U00020BB7");
    // One past 0x10FFFF, the last Unicode code point; it has no UTF-16 form and becomes the
    // replacement character.
    EXPECT_EQ(ToTableText(std::wstring(1, static_cast<wchar_t>(0x110000))), u"\uFFFD");
    EXPECT_EQ(ToTableText(L""), u"");
}

} // namespace ContentAnswer_test
