// The bond chart's arithmetic without a window: the yield scale of the x10
// passes (with the float arithmetic of the passes themselves: 4.3 / 0.1
// truncates to 42) and the term scale at every knot.

#include "BondChartScale.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "BondPageFixture.h"

namespace BondChartScale_test {

namespace {

// Compute leaves 35 pixels of the height unused, so 420 gives 385 / largest pixels per unit. A
// step fits when its lines, pixels / trunc(largest / step), are far enough apart, and the count
// adds one for the line at 0: trunc(4.3 / 0.25) = 17 gives 18.
TEST(BondYieldScale, StepAndCountFromTheLargestYieldAndHeight)
{
    struct Row
    {
        const char* name;
        double largest;
        int height;
        double pixelsPerUnit;
        double step;
        int count;
    };
    const Row rows[] = {
        // 385 pixels: 0.1 spaces 9.2, 0.2 18.3, 0.25 22.6 -> 0.25, values 0.00 ... 4.25.
        {"4.3 at 420", 4.3, 420, 385 / 4.3, 0.25, 18},
        {"first paint", 1.0, 420, 385.0, 0.1, 11},
        {"at the cap", 15.0, 420, 385 / 15.0, 1, 16},
        {"small yield", 0.0005, 420, 1000, 0.001, 1},
        {"0.001 is not above 0.001", 0.001, 420, 1000, 0.001, 2},
        {"a low page: the first step with no value above 0", 4.3, 40, 5 / 4.3, 5, 1},
        {"a tall page: 4.3 / 0.1 truncates to 42", 4.3, 1200, 1165 / 4.3, 0.1, 43},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        BondYieldScale scale;
        scale.Compute(row.largest, row.height);
        EXPECT_NEAR(scale.pixelsPerUnit, row.pixelsPerUnit, 1e-9);
        EXPECT_NEAR(scale.step, row.step, 1e-12);
        EXPECT_EQ(scale.gridCount, row.count);
    }
}

TEST(BondYieldScale, NoPositiveFiniteYieldKeepsThePreviousScale)
{
    for (double largest : {0.0, -2.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(largest);
        BondYieldScale scale;
        // A valid scale comes first, so the fields hold real values that a refused yield could
        // spoil.
        scale.Compute(4.3, 420);
        const BondYieldScale before = scale;
        scale.Compute(largest, 420);
        EXPECT_EQ(scale.pixelsPerUnit, before.pixelsPerUnit);
        EXPECT_EQ(scale.step, before.step);
        EXPECT_EQ(scale.gridCount, before.gridCount);
    }
}

TEST(BondTermFraction, KnotsAndBeyond)
{
    struct Row
    {
        double days;
        double fraction;
    };
    // Up to 365 days the slope is 1 / 1820, from 366 on 1 / 7300 counted from day 365. Day 365
    // thus lands at 0.20055, slightly right of day 366 at 0.20014.
    const Row rows[] = {
        {0, 0},          {100, 100 / 1820.0}, {182, 0.1},  {365, 0.1 + 183 / 1820.0},
        {366, 0.2 + 1 / 7300.0}, {1095, 0.3}, {1825, 0.4}, {2555, 0.5},
        {3650, 0.6},     {5475, 0.7},         {7300, 0.8}, {10950, 0.9},
        {14600, 0.91},   {-5, -5 / 1820.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.days);
        EXPECT_NEAR(BondTermFraction(row.days), row.fraction, 1e-12);
        // The page tests place bonds with their own copy of this formula, so the two must agree.
        EXPECT_NEAR(BondTermFraction(row.days), BondPageTest::TermFraction(row.days), 1e-12);
    }
    EXPECT_NEAR(BondTermFraction(100), 0.055, 0.0001);
    EXPECT_LT(BondTermFraction(-5), 0) << "a matured bond lies left of the yield axis";
}

} // namespace

} // namespace BondChartScale_test
