#include "RandomHex.h"

#include <set>

#include <gtest/gtest.h>

#include "XmppDataTestSupport.h"

namespace RandomHex_test {

namespace {

bool LowerHex(const QString& text)
{
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

} // namespace

TEST(RandomHexText, ToHexHighHalfFirst)
{
    const unsigned char bytes[] = {0x00, 0x01, 0x7f, 0x80, 0xa5, 0xff};
    EXPECT_EQ(toHex(bytes, sizeof bytes), QByteArray("00017f80a5ff"));
    EXPECT_EQ(toHex(bytes, 0), QByteArray());
}

TEST(RandomHexText, LengthsAndDigits)
{
    for (const int n : {8, 5, 1, 2, 0}) {
        SCOPED_TRACE(n);
        const QString text = randomHexString(n);
        EXPECT_EQ(text.size(), n);
        EXPECT_TRUE(LowerHex(text)) << text.toStdString();
    }
    EXPECT_EQ(randomBytes(16).size(), 16);
    EXPECT_EQ(randomBytes(0).size(), 0);
}

// A generator left unseeded, or seeded from the clock per call, repeats
// itself; 64 draws of 32 bits do not.
TEST(RandomHexText, DrawsDoNotRepeat)
{
    std::set<QString> seen;
    for (int i = 0; i < 64; ++i)
        seen.insert(randomHexString(8));
    EXPECT_EQ(seen.size(), 64u);
    // Every digit value turns up among 64 x 8 digits of an even generator.
    std::set<QChar> digits;
    for (const QString& text : seen)
        for (const QChar c : text)
            digits.insert(c);
    EXPECT_EQ(digits.size(), 16u);
}

} // namespace RandomHex_test
