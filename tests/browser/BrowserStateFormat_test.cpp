// The saved tab and window states: hand-made byte fixtures read field by
// field, refusals, and damaged records that must be refused whole.

#include "BrowserStateFormat.h"

#include <random>

#include <gtest/gtest.h>

#include <QDataStream>

using namespace BrowserState;

namespace {

// Builds a record as the tables give it, with explicit integer widths, so a
// fixture does not depend on the encoder under test.
class Bytes
{
public:
    Bytes& i32(quint32 v)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            m_bytes.append(static_cast<char>((v >> shift) & 0xFF));
        return *this;
    }
    Bytes& b(bool v)
    {
        m_bytes.append(v ? '\1' : '\0');
        return *this;
    }
    Bytes& array(const QByteArray& a)
    {
        if (a.isNull())
            return i32(0xFFFFFFFF);
        i32(static_cast<quint32>(a.size()));
        m_bytes.append(a);
        return *this;
    }
    Bytes& nullArray() { return i32(0xFFFFFFFF); }
    Bytes& string(const QString& s)
    {
        if (s.isNull())
            return i32(0xFFFFFFFF);
        i32(static_cast<quint32>(s.size() * 2));
        for (QChar c : s) {
            m_bytes.append(static_cast<char>(c.unicode() >> 8));
            m_bytes.append(static_cast<char>(c.unicode() & 0xFF));
        }
        return *this;
    }
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

QByteArray windowV3(const QByteArray& tabState)
{
    return Bytes()
        .i32(186).i32(3)
        .i32(1024).i32(768)           // size
        .b(true).b(false).b(true)     // tool bar, bookmarks bar, status bar shown
        .array(tabState)
        .array(QByteArrayLiteral("split"))
        .b(false)                     // tab bar always shown
        .i32(8).i32(1)                // tool bar bottom, bookmarks bar left
        .b(true).b(false)             // maximised, full screen
        .b(false).b(true)             // menu bar visible, menu-bar flag
        .b(false)                     // status-bar flag
        .array(QByteArrayLiteral("layout"))
        .bytes();
}

QByteArray tabStateOfTwoPagesAndOneWeb()
{
    return Bytes()
        .i32(0xAA).i32(1)
        .i32(3).string(QString()).string(QString()).string(QStringLiteral("http://127.0.0.1/a"))
        .i32(2)
        .i32(3).nullArray().nullArray().array(QByteArrayLiteral("history"))
        .bytes();
}

} // namespace

TEST(WindowStateFormat, VersionThreeReadsEveryField)
{
    const auto decoded = DecodeWindowState(windowV3(QByteArrayLiteral("tabs")));
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    const WindowState& s = *decoded.value;
    EXPECT_EQ(s.version, 3);
    EXPECT_EQ(s.size, QSize(1024, 768));
    EXPECT_TRUE(s.toolBarShown);
    EXPECT_FALSE(s.bookmarksBarShown);
    EXPECT_TRUE(s.statusBarShown);
    EXPECT_EQ(s.tabState, QByteArrayLiteral("tabs"));
    EXPECT_EQ(s.splitterState, QByteArrayLiteral("split"));
    EXPECT_FALSE(s.tabBarAlwaysShown);
    EXPECT_EQ(s.toolBarArea, 8);
    EXPECT_EQ(s.bookmarksBarArea, 1);
    EXPECT_TRUE(s.maximized);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_FALSE(s.menuBarVisible);
    EXPECT_TRUE(s.menuBarFlag);
    EXPECT_FALSE(s.statusBarFlag);
    EXPECT_EQ(s.layout, QByteArrayLiteral("layout"));
    EXPECT_EQ(EncodeWindowState(s), windowV3(QByteArrayLiteral("tabs")));
}

TEST(WindowStateFormat, VersionTwoTakesDefaultsAndTheStatusBarField)
{
    const QByteArray v2 = Bytes()
                              .i32(186).i32(2)
                              .i32(640).i32(480)
                              .b(false).b(true).b(false)
                              .nullArray()
                              .array(QByteArray())
                              .b(true)
                              .i32(2).i32(4)
                              .bytes();
    const auto decoded = DecodeWindowState(v2);
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    const WindowState& s = *decoded.value;
    EXPECT_EQ(s.size, QSize(640, 480));
    EXPECT_FALSE(s.toolBarShown);
    EXPECT_TRUE(s.bookmarksBarShown);
    EXPECT_TRUE(s.menuBarFlag);
    EXPECT_FALSE(s.maximized);
    EXPECT_FALSE(s.fullScreen);
    EXPECT_FALSE(s.statusBarFlag);  // from the status-bar field
    EXPECT_EQ(s.toolBarArea, 2);
    EXPECT_TRUE(s.layout.isEmpty());
}

TEST(WindowStateFormat, WithoutTabsTheTabStateIsANullArray)
{
    const QByteArray bytes = windowV3(QByteArray());
    // marker, version, size, three bools, then the length word
    EXPECT_EQ(bytes.mid(4 + 4 + 8 + 3, 4), QByteArray("\xFF\xFF\xFF\xFF", 4));
    const auto decoded = DecodeWindowState(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(decoded.value->tabState.isNull());
}

TEST(TabStateFormat, TwoTerminalPagesAndOneWebPage)
{
    const auto decoded = DecodeTabState(tabStateOfTwoPagesAndOneWeb());
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    const TabState& s = *decoded.value;
    ASSERT_EQ(s.addresses.size(), 3);
    EXPECT_TRUE(s.addresses[0].isNull());
    EXPECT_TRUE(s.addresses[1].isNull());
    EXPECT_EQ(s.addresses[2], QStringLiteral("http://127.0.0.1/a"));
    EXPECT_EQ(s.currentIndex, 2);
    ASSERT_EQ(s.histories.size(), 3);
    EXPECT_TRUE(s.histories[0].isNull());
    EXPECT_EQ(s.histories[2], QByteArrayLiteral("history"));
    EXPECT_EQ(EncodeTabState(s), tabStateOfTwoPagesAndOneWeb());
}

TEST(StateFormats, RefusedRecords)
{
    QByteArray window4 = windowV3(QByteArray());
    window4[7] = 4;
    QByteArray tabAB = tabStateOfTwoPagesAndOneWeb();
    tabAB[3] = static_cast<char>(0xAB);
    QByteArray tabVersion2 = tabStateOfTwoPagesAndOneWeb();
    tabVersion2[7] = 2;
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool window;
    } rows[] = {
        {"window marker 186 version 4", window4, true},
        {"empty window state", QByteArray(), true},
        {"window state of tab marker", tabStateOfTwoPagesAndOneWeb(), true},
        {"window state with a byte more", windowV3(QByteArray()) + '\0', true},
        {"tab marker 0xAB", tabAB, false},
        {"tab version 2", tabVersion2, false},
        {"empty tab state", QByteArray(), false},
        {"tab list count past the bytes", Bytes().i32(0xAA).i32(1).i32(0x7FFFFFFF).bytes(), false},
        {"tab list count past the cap",
         Bytes().i32(0xAA).i32(1).i32(MAX_SAVED_TABS + 1).bytes() + QByteArray(4 * (MAX_SAVED_TABS + 1), '\0'),
         false},
        {"odd string length", Bytes().i32(0xAA).i32(1).i32(1).i32(3).bytes() + "abc", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.window) {
            const auto decoded = DecodeWindowState(row.bytes);
            EXPECT_FALSE(decoded);
            EXPECT_FALSE(decoded.error.isEmpty());
        } else {
            const auto decoded = DecodeTabState(row.bytes);
            EXPECT_FALSE(decoded);
            EXPECT_FALSE(decoded.error.isEmpty());
        }
    }
}

// Every truncation is refused; random byte changes are refused or decode to
// a record that re-encodes to the same bytes (nothing read past, nothing
// made up), and never hold more addresses than were in the input.
TEST(StateFormats, DamagedRecordsAreRefusedWhole)
{
    const QByteArray window = windowV3(tabStateOfTwoPagesAndOneWeb());
    const QByteArray tabs = tabStateOfTwoPagesAndOneWeb();
    for (int cut = 0; cut < window.size(); ++cut)
        EXPECT_FALSE(DecodeWindowState(window.left(cut))) << "window cut at " << cut;
    for (int cut = 0; cut < tabs.size(); ++cut)
        EXPECT_FALSE(DecodeTabState(tabs.left(cut))) << "tabs cut at " << cut;

    std::mt19937 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        const bool onWindow = (round % 2) == 0;
        QByteArray bytes = onWindow ? window : tabs;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        if (onWindow) {
            const auto decoded = DecodeWindowState(bytes);
            if (decoded) {
                // A changed bool byte reads as true and writes back as 1; the
                // length and every other field stay.
                const QByteArray again = EncodeWindowState(*decoded.value);
                EXPECT_EQ(again.size(), bytes.size());
                const auto twice = DecodeWindowState(again);
                ASSERT_TRUE(twice);
                EXPECT_EQ(EncodeWindowState(*twice.value), again);
            }
        } else {
            const auto decoded = DecodeTabState(bytes);
            if (decoded) {
                EXPECT_LE(decoded.value->addresses.size(), bytes.size() / 4);
                EXPECT_EQ(EncodeTabState(*decoded.value), bytes);
            }
        }
    }
}
