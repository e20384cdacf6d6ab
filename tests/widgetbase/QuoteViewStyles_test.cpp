// The column style maps against the list of columns as the column-style
// table gives them (written out independently of the builders), and the
// widget constants the quote views share.

#include <gtest/gtest.h>

#include <QFontInfo>

#include "QuoteViewStyles.h"
#include "ShowItemSort.h"
#include "WidgetTestSupport.h"

namespace QuoteViewStyles_test {

namespace {

// One expected column: the key in the style map, the width, a one-letter colour code and whether
// the column can be sorted.
struct Row
{
    int kind;
    double width;
    char colour;  // 'y' yellow, 'g' grey, 'G' green, 'r' red, 'u' up/down
    bool sortable;
};

// Turns a row's letter into the exact colour expected. A letter outside the four, 'u' included,
// gives an invalid QColor; expectMap handles 'u' before it would ask for a colour, so a mistyped
// letter fails the comparison.
QColor colourOf(char c)
{
    switch (c) {
    case 'y': return QColor(200, 200, 0);
    case 'g': return QColor(230, 230, 230);
    case 'G': return QColor(0, 200, 0);
    case 'r': return QColor(255, 60, 60);
    default: return QColor();
    }
}

// Compares a map with its rows in both directions. Equal sizes plus a successful lookup for each
// row mean that the map holds no extra column, provided the rows' kinds are distinct.
void expectMap(const ColumnStyleMap& map, const std::vector<Row>& rows)
{
    EXPECT_EQ(map.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const auto it = map.find(row.kind);
        // ASSERT because the lines below dereference the iterator. It returns from this helper
        // only; the calling test goes on.
        ASSERT_NE(it, map.end());
        EXPECT_EQ(it->second.width, row.width);
        EXPECT_EQ(it->second.sortable, row.sortable);
        // An up/down column takes its colour from the quote at hand, so the mode is checked and
        // the stored colour is left alone.
        if (row.colour == 'u') {
            EXPECT_EQ(it->second.colourMode, ColumnStyle::UP_DOWN_COLOUR);
        } else {
            EXPECT_EQ(it->second.colourMode, ColumnStyle::FIXED_COLOUR);
            EXPECT_EQ(it->second.colour, colourOf(row.colour));
            EXPECT_EQ(it->second.colour.alpha(), 255);
        }
    }
}

TEST(QuoteViewStyles, StockMapHoldsTheFortyNineColumns)
{
    std::vector<Row> rows = {
        {0, 55, 'y', true},  {1, 77, 'y', true},  {2, 60, 'u', true},  {3, 60, 'u', true},  {4, 60, 'u', true},
        {5, 60, 'u', true},  {6, 68, 'u', true},  {7, 60, 'u', true},  {8, 60, 'u', true},  {9, 68, 'y', true},
        {10, 75, 'g', true}, {11, 52, 'u', true}, {12, 60, 'u', true}, {14, 71, 'u', true}, {15, 53, 'g', true},
        {16, 60, 'u', true}, {17, 68, 'g', true}, {18, 60, 'u', true}, {19, 60, 'G', true}, {20, 60, 'r', true},
        {21, 60, 'g', true}, {22, 68, 'g', true}, {23, 60, 'y', true}, {24, 60, 'y', true}, {25, 60, 'u', true},
        {26, 60, 'u', true}, {27, 60, 'u', true}, {28, 60, 'y', true}, {29, 60, 'u', true}, {30, 60, 'y', true},
        {31, 60, 'u', true}, {32, 60, 'y', true}, {33, 60, 'u', true}, {34, 60, 'y', true}, {35, 54, 'g', true},
        {36, 68, 'g', true}, {37, 84, 'g', true}, {38, 92, 'g', true}, {39, 92, 'g', true}, {46, 60, 'u', true},
        {0xFF00, 36, 'g', true}, {0xFF01, 60, 'u', true}, {0xFF02, 60, 'u', true}, {0xFF03, 60, 'y', true},
        {0xFF04, 60, 'y', true}, {0xFF05, 60, 'u', true}, {0xFF06, 60, 'u', true}, {0xFF07, 60, 'y', true},
        {0xFF08, 60, 'y', true},
    };
    // Guards the table itself: a row dropped or added by mistake is reported here, before the map
    // is blamed for it.
    ASSERT_EQ(rows.size(), 49u);
    expectMap(StockColumnStyles(), rows);
    // The gaps in the stock numbering. Kinds 40 to 45 belong to the futures map, and 13 is in
    // neither.
    for (int kind : {13, 40, 41, 42, 43, 44, 45})
        EXPECT_EQ(StockColumnStyles().count(kind), 0u) << kind;
}

// The sortable kinds are 0, 1 and 6; the other sixteen are not. Kinds shared with the stock map
// can differ in width too: kind 3 is 80 wide here and 60 there.
TEST(QuoteViewStyles, FuturesMapSortsOnlyCodeNameAndPrice)
{
    std::vector<Row> rows = {
        {0, 55, 'y', true},   {1, 77, 'y', true},   {3, 80, 'u', false},  {4, 80, 'u', false},
        {5, 80, 'u', false},  {6, 80, 'u', true},   {7, 80, 'u', false},  {8, 80, 'u', false},
        {9, 68, 'y', false},  {11, 60, 'u', false}, {12, 70, 'u', false}, {14, 71, 'u', false},
        {40, 60, 'y', false}, {41, 60, 'y', false}, {42, 80, 'y', false}, {43, 80, 'y', false},
        {44, 80, 'u', false}, {45, 80, 'g', false}, {0xFF00, 36, 'g', false},
    };
    expectMap(FuturesColumnStyles(), rows);
}

// Compares addresses, not contents: the selector has to hand out the shared maps themselves. Kinds
// 0, 1 and 2 each have a map of their own, and a number outside them, such as 7 or -1, falls back
// to the stock map.
TEST(QuoteViewStyles, StyleKindSelectsTheMap)
{
    EXPECT_EQ(&ColumnStylesOfKind(0), &StockColumnStyles());
    EXPECT_EQ(&ColumnStylesOfKind(1), &FuturesColumnStyles());
    EXPECT_EQ(&ColumnStylesOfKind(2), &EmptyColumnStyles());
    EXPECT_EQ(&ColumnStylesOfKind(7), &StockColumnStyles());
    EXPECT_EQ(&ColumnStylesOfKind(-1), &StockColumnStyles());
    EXPECT_TRUE(EmptyColumnStyles().empty());
    // A builder given a used map leaves exactly its own entries.
    ColumnStyleMap used = FuturesColumnStyles();
    // The builder works on a copy, so the shared futures map keeps its columns for the other
    // tests.
    EXPECT_TRUE(BuildEmptyColumnStyles(used).empty());
    // Kind 13 is planted because no stock column uses it. A builder that merely overwrote its own
    // entries would leave it behind, while one that empties the map first removes it.
    used[13] = ColumnStyle{};
    EXPECT_EQ(BuildStockColumnStyles(used).count(13), 0u);
}

// The same five columns are named in two scopes, one used for display and one for sorting.
// Renumbering one scope without the other fails here.
TEST(QuoteViewStyles, KindsAgreeWithTheBlockFillersSortColumns)
{
    EXPECT_EQ(ShowItem::Code, ShowItemSort::CODE);
    EXPECT_EQ(ShowItem::Name, ShowItemSort::NAME);
    EXPECT_EQ(ShowItem::YClosePrice, ShowItemSort::YCLOSE_PRICE);
    EXPECT_EQ(ShowItem::CurPrice, ShowItemSort::CUR_PRICE);
    EXPECT_EQ(ShowItem::UpRate, ShowItemSort::UP_RATE);
}

TEST(QuoteViewStyles, WidgetConstants)
{
    using namespace ViewConstants;
    EXPECT_EQ(TSPGridRows, 21.0);
    // 21 * 12 + 110 is 252 + 110 = 362. Whole numbers of this size are exact in floating point, so
    // plain equality is enough.
    EXPECT_EQ(TSPGridRows * 12 + 110, 362.0);
    EXPECT_EQ(KAxisColour(), QColor(160, 15, 15));
    EXPECT_EQ(TSPGridColour(), QColor(255, 60, 60));
    EXPECT_EQ(BlockBarCurrentBackColour(), QColor(230, 230, 230));
    EXPECT_EQ(BlockBarCurrentMarkColour(), QColor(0, 0, 0));
    EXPECT_EQ(ItemButtonTextColour(), QColor(0, 255, 255));
    EXPECT_EQ(ItemButtonSelectedTextColour(), QColor(255, 60, 60));
    // QFont::family() returns the family that was asked for, not the one the system substitutes,
    // so these checks pass on a machine without the font.
    for (const QFont& font : {LineFont(), TreeViewFont(), ItemButtonFont()}) {
        EXPECT_EQ(font.family(), QStringLiteral("宋体"));
        EXPECT_EQ(font.pointSize(), 12);
        EXPECT_FALSE(font.italic());
        EXPECT_EQ(font.weight(), QFont::Normal);
    }
    // The two bars use a 9 point font, against 12 point for the three fonts in the loop above.
    EXPECT_EQ(BlockBarFont().pointSize(), 9);
    EXPECT_EQ(StatusBarFont().pointSize(), 9);
    EXPECT_EQ(BlockBarFont().family(), QStringLiteral("宋体"));
    EXPECT_EQ(StatusBarFont().family(), QStringLiteral("宋体"));
}

TEST(QuoteViewStyles, TimeShareRowsAndTheRemainingColours)
{
    using namespace ViewConstants;
    // The time-share grid: price rows above volume rows; the chart's grid rule
    // itself is tested with the chart.
    EXPECT_EQ(TSP_PRICE_ROWS, 14.0);
    // 14 price rows and 7 volume rows add up to the 21 of TSPGridRows; a change to one of the
    // three has to be carried into the others.
    EXPECT_EQ(TSP_VOLUME_ROWS, 7.0);
    // The name is carried along for the failure message, since the one loop below reports the same
    // source position for every entry.
    const struct
    {
        const char* name;
        QColor colour;
        QColor expected;
    } colours[] = {
        {"MarginBackColour", MarginBackColour(), QColor(0, 0, 0)},
        {"BlockBarBackColour", BlockBarBackColour(), QColor(0, 0, 0)},
        {"BlockBarTextColour", BlockBarTextColour(), QColor(230, 230, 230)},
        {"BlockBarCurrentTextColour", BlockBarCurrentTextColour(), QColor(0, 0, 0)},
        {"BlockBarBorderColour", BlockBarBorderColour(), QColor(255, 60, 60)},
        {"BlockBarMarkPenColour", BlockBarMarkPenColour(), QColor(255, 60, 60)},
        {"BlockBarMarkColour", BlockBarMarkColour(), QColor(230, 230, 230)},
        {"ItemButtonBackColour", ItemButtonBackColour(), QColor(0, 0, 0)},
        {"ItemButtonSelectedBackColour", ItemButtonSelectedBackColour(), QColor(230, 230, 230)},
    };
    for (const auto& c : colours) {
        EXPECT_EQ(c.colour, c.expected) << c.name;
        // A colour built from three components is opaque. The separate check names the alpha when
        // that is the part that differs.
        EXPECT_EQ(c.colour.alpha(), 255) << c.name;
    }
}

} // namespace

} // namespace QuoteViewStyles_test
