// The chart value types: a fresh cursor record is all zero (a pane may read
// it before its owner sets it), and copies carry every field, each changed on
// its own so a field left out of a copy shows.

#include <gtest/gtest.h>

#include <functional>

#include "PaneTitle.h"
#include "WhitePos_s.h"

namespace ChartValueTypes_test {

namespace {

// Compares field by field. A field added to the record needs a term here and an entry in the list
// of changes below, or a copy that loses it goes unnoticed.
bool sameRecord(const WhitePos_s& a, const WhitePos_s& b)
{
    return a.shown == b.shown && a.mode == b.mode && a.barIndex == b.barIndex && a.x == b.x
        && a.y == b.y && a.penWidth == b.penWidth && a.colour == b.colour;
}

TEST(WhitePos_s, StartsAtZeroWithNoColour)
{
    // A const object without an initializer compiles only if the type sets its own defaults.
    const WhitePos_s pos;
    EXPECT_FALSE(pos.shown);
    EXPECT_EQ(pos.mode, WhitePos_s::MODE_MOUSE);
    EXPECT_EQ(pos.barIndex, 0);
    EXPECT_EQ(pos.x, 0);
    EXPECT_EQ(pos.y, 0);
    EXPECT_EQ(pos.penWidth, 0);
    EXPECT_FALSE(pos.colour.isValid());
}

TEST(WhitePos_s, CopyAndAssignmentCarryEachField)
{
    // Each value must differ from the default of its field.
    const std::vector<std::pair<const char*, std::function<void(WhitePos_s&)>>> changes = {
        {"shown", [](WhitePos_s& p) { p.shown = true; }},
        {"mode", [](WhitePos_s& p) { p.mode = WhitePos_s::MODE_BAR; }},
        {"barIndex", [](WhitePos_s& p) { p.barIndex = 4999; }},
        {"x", [](WhitePos_s& p) { p.x = -3; }},
        {"y", [](WhitePos_s& p) { p.y = 417; }},
        {"penWidth", [](WhitePos_s& p) { p.penWidth = 1; }},
        {"colour", [](WhitePos_s& p) { p.colour = QColor(230, 230, 230); }},
    };
    for (const auto& [field, change] : changes) {
        SCOPED_TRACE(field);
        WhitePos_s source;
        change(source);
        // A change that left the record equal to a fresh one would let the copy checks pass
        // without proving anything.
        ASSERT_FALSE(sameRecord(source, WhitePos_s()));
        const WhitePos_s copied(source);
        EXPECT_TRUE(sameRecord(copied, source));
        WhitePos_s assigned;
        // The target starts with an x of its own: for every entry but "x" the source holds 0, so
        // an assignment that skipped x would leave 12.
        assigned.x = 12;
        assigned = source;
        EXPECT_TRUE(sameRecord(assigned, source));
    }
}

TEST(PaneTitle, EmptyByDefaultAndCopiedWhole)
{
    const PaneTitle empty;
    EXPECT_TRUE(empty.text.isEmpty());
    EXPECT_FALSE(empty.colour.isValid());
    EXPECT_EQ(empty.font, QFont());

    PaneTitle title;
    title.text = QStringLiteral("\u6D66\u53D1\u94F6\u884C");
    title.colour = QColor(230, 230, 230);
    title.font.setPixelSize(15);
    PaneTitle assigned;
    assigned = title;
    const PaneTitle copied(title);
    // The cast gives both pointers one type, without which the braced list could not be deduced.
    for (const PaneTitle* t : {static_cast<const PaneTitle*>(&assigned), &copied}) {
        EXPECT_EQ(t->text, title.text);
        EXPECT_EQ(t->colour, title.colour);
        EXPECT_EQ(t->font.pixelSize(), 15);
    }
}

} // namespace

} // namespace ChartValueTypes_test
