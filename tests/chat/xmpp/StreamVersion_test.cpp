/*
 * Checks a stream version that packs its major number into the high byte and its minor number into
 * the low byte of one value. Text that is not digits, a dot and digits reads as 0, the same value
 * as 0.0, so it cannot be told from a real 0.0.
 */
#include "StreamVersion.h"

#include <gtest/gtest.h>

#include "XmppDataTestSupport.h"

namespace StreamVersion_test {

TEST(StreamVersionText, ReadsOnlyMajorDotMinor)
{
    // The cases with a space or a sign matter because QString's own number conversion would accept
    // them.
    const struct
    {
        QString text;
        // For "1.10" this is 1 * 256 + 10 = 0x010A, so 1.10 ranks above 1.9.
        int value;
    } cases[] = {
        {QStringLiteral("1.0"), 0x0100},
        {QStringLiteral("0.9"), 0x0009},
        {QStringLiteral("1.10"), 0x010A},
        {QStringLiteral("2.255"), 0x02FF},
        {QStringLiteral("1"), 0},
        {QStringLiteral("1.0.0"), 0},
        {QStringLiteral("1."), 0},
        {QStringLiteral(".0"), 0},
        {QStringLiteral("1.a"), 0},
        {QStringLiteral("x.0"), 0},
        {QStringLiteral(" 1.0"), 0},
        {QStringLiteral("+1.0"), 0},
        {QStringLiteral("1.-0"), 0},
        {QString(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(StreamVersion(c.text).value(), c.value);
    }
}

TEST(StreamVersionText, CompareAndParts)
{
    const StreamVersion one(1, 0);
    EXPECT_EQ(StreamVersion(QStringLiteral("1.0")).compare(one), 0);
    EXPECT_EQ(StreamVersion(QStringLiteral("0.9")).compare(one), -1);
    EXPECT_EQ(one.compare(StreamVersion(QStringLiteral("0.9"))), 1);
    EXPECT_EQ(StreamVersion(QStringLiteral("1.1")).compare(one), 1);
    // A header without a version reads as 0, below 1.0.
    EXPECT_EQ(StreamVersion(QString()).compare(one), -1);
    EXPECT_EQ(StreamVersion().compare(StreamVersion(0, 0)), 0);

    const StreamVersion version(QStringLiteral("3.14"));
    EXPECT_EQ(version.major(), 3);
    EXPECT_EQ(version.minor(), 14);
    EXPECT_EQ(version.toString(), QStringLiteral("3.14"));
    EXPECT_EQ(StreamVersion().toString(), QStringLiteral("0.0"));
    // Cut to 16 bits, the minor number ORed into the major's.
    EXPECT_EQ(StreamVersion(1, 0x1FF).value(), 0x01FF);
    // 0x1FF shifted by eight is 0x1FF00, cut to 0xFF00; ORing in 2 gives 0xFF02.
    EXPECT_EQ(StreamVersion(0x1FF, 2).value(), 0xFF02);
}

} // namespace StreamVersion_test
