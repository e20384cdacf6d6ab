// The saved tab, window and session states: hand-made byte fixtures read
// field by field, refusals, and damaged records that must be refused whole
// (or, for a session, restore only the windows read whole); the words of the
// single-instance socket.

#include "BrowserStateFormat.h"
#include "InstanceMessages.h"

#include <random>

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFileInfo>
#include <QTemporaryDir>

namespace BrowserStateFormat_test {

using namespace BrowserState;

namespace {

// Builds a record as the tables give it, with explicit integer widths, so a
// fixture does not depend on the encoder under test.
class Bytes
{
public:
    // Appends the four bytes of the word high byte first, the default byte order of QDataStream:
    // 186 becomes 00 00 00 BA. Negative values are passed as their unsigned pattern, so -1 is
    // 0xFFFFFFFF. Returning the object lets a fixture be written as one chain in record order.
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
    // Keeps null and empty apart, as QDataStream does: a null array is the length word 0xFFFFFFFF
    // alone, an empty one the length word 0, and neither has bytes after it.
    Bytes& array(const QByteArray& a)
    {
        if (a.isNull())
            return i32(0xFFFFFFFF);
        i32(static_cast<quint32>(a.size()));
        m_bytes.append(a);
        return *this;
    }
    Bytes& nullArray() { return i32(0xFFFFFFFF); }
    // Writes the QDataStream form of a QString: a length word, then UTF-16 units with the high
    // byte first. A null string is 0xFFFFFFFF without content, which differs from an empty string
    // of length 0.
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

// Builds a whole version 3 window record around the given tab state, which is nested as an opaque
// array. Without the tab bytes the record is 56 bytes long. Tests index into it by offset and
// count its bytes, so the order and width of the fields must stay as they are.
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

// Marker, version, a counted list of addresses, the current index 2, then a counted list of
// histories. Both lists have three entries, and the terminal pages have a null address and a null
// history. The record is 87 bytes long, so a window built around it by windowV3 has 143.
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
    // Encoding the decoded fields must give back the hand-built bytes, so the encoder is checked
    // against a fixture it did not produce.
    EXPECT_EQ(EncodeWindowState(s), windowV3(QByteArrayLiteral("tabs")));
}

TEST(WindowStateFormat, VersionTwoTakesDefaultsAndTheStatusBarField)
{
    // A version 2 record ends after the two bar areas. It has no bytes for the maximised and
    // full-screen states, the two flags or the layout, so what the test expects of those must come
    // from defaults or from the earlier fields.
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
    // A default QByteArray is null, so windowV3 writes only the length word 0xFFFFFFFF for it.
    // That word starts at offset 19, after the fields added up below.
    const QByteArray bytes = windowV3(QByteArray());
    // marker, version, size, three bools, then the length word
    EXPECT_EQ(bytes.mid(4 + 4 + 8 + 3, 4), QByteArray("\xFF\xFF\xFF\xFF", 4));
    const auto decoded = DecodeWindowState(bytes);
    ASSERT_TRUE(decoded);
    // Tests for null, not just for empty: a decoder that turned the null array into an empty one
    // would write back the length 0 instead of 0xFFFFFFFF.
    EXPECT_TRUE(decoded.value->tabState.isNull());
}

TEST(TabStateFormat, TwoTerminalPagesAndOneWebPage)
{
    const auto decoded = DecodeTabState(tabStateOfTwoPagesAndOneWeb());
    ASSERT_TRUE(decoded) << decoded.error.toStdString();
    const TabState& s = *decoded.value;
    // Stops the test here on a wrong count, because the lines below index the list up to 2.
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
    // Numbers are stored high byte first, so byte 7 is the low byte of the version word at offsets
    // 4 to 7. In the same way byte 3 below is the low byte of the marker.
    window4[7] = 4;
    QByteArray tabAB = tabStateOfTwoPagesAndOneWeb();
    tabAB[3] = static_cast<char>(0xAB);
    QByteArray tabVersion2 = tabStateOfTwoPagesAndOneWeb();
    tabVersion2[7] = 2;
    // Each row is one record with the decoder it goes to. The row with a byte more is a complete
    // window record and one zero byte, so leftover input is a reason to refuse. A string length of
    // 3 cannot be a whole number of two-byte characters.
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
            // A refusal must also say why, so an empty error text fails the row.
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
    // The cuts run from 0 to one byte short of the full record; the whole record is left out
    // because it must decode.
    for (int cut = 0; cut < window.size(); ++cut)
        EXPECT_FALSE(DecodeWindowState(window.left(cut))) << "window cut at " << cut;
    for (int cut = 0; cut < tabs.size(); ++cut)
        EXPECT_FALSE(DecodeTabState(tabs.left(cut))) << "tabs cut at " << cut;

    // A fixed seed makes std::mt19937 give the same sequence on each run, so a failing round can
    // be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        const bool onWindow = (round % 2) == 0;
        QByteArray bytes = onWindow ? window : tabs;
        // One to four changes. Two may hit the same byte, and a new value may equal the old one,
        // so a round can leave the record intact; decoding is therefore allowed to succeed.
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
                // After the first encoding the bool bytes are 0 or 1, so from here on the bytes
                // must no longer change. A damaged bool byte of 7, for example, becomes 1 in the
                // first pass and stays 1 in the second.
                const auto twice = DecodeWindowState(again);
                ASSERT_TRUE(twice);
                EXPECT_EQ(EncodeWindowState(*twice.value), again);
            }
        } else {
            const auto decoded = DecodeTabState(bytes);
            if (decoded) {
                // Each address takes at least its four-byte length word, so the 87 bytes of input
                // cannot hold more than 21 addresses.
                EXPECT_LE(decoded.value->addresses.size(), bytes.size() / 4);
                // A tab record has no bool bytes that could be normalised, so here the very same
                // bytes must come back, unlike for the window.
                EXPECT_EQ(EncodeTabState(*decoded.value), bytes);
            }
        }
    }
}

TEST(SessionFormat, TwoWindowsFieldByField)
{
    const QByteArray window = windowV3(tabStateOfTwoPagesAndOneWeb());
    // The session is a marker, a version and a count, then each window state as an array with its
    // own length word.
    const QByteArray bytes = Bytes().i32(0xEC).i32(2).i32(2).array(window).array(window).bytes();
    EXPECT_EQ(EncodeSession({window, window}), bytes);
    const auto session = DecodeSession(bytes);
    ASSERT_TRUE(session);
    EXPECT_EQ(session.value->windows, (QList<QByteArray>{window, window}));
    EXPECT_TRUE(session.value->damage.isEmpty());

    // Without a complete and matching header there is no session at all: empty input, a missing
    // count, a wrong marker and version 3 are refused. A count of 0, checked after this, is a
    // valid session without windows.
    for (const QByteArray& refused : {QByteArray(), Bytes().i32(0xEC).i32(2).bytes(),
                                      Bytes().i32(0xED).i32(2).i32(0).bytes(), Bytes().i32(0xEC).i32(3).i32(0).bytes()})
        EXPECT_FALSE(DecodeSession(refused)) << refused.toHex().toStdString();
    const auto none = DecodeSession(Bytes().i32(0xEC).i32(2).i32(0).bytes());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none.value->windows.isEmpty());
}

// Every truncation, a count of 0x7FFFFFFF, a negative count, a state that is
// no window state, and 20,000 random changes: never more windows than whole
// window states in the bytes.
TEST(SessionFormat, DamagedSessionsYieldOnlyTheWindowsReadWhole)
{
    const QByteArray window = windowV3(tabStateOfTwoPagesAndOneWeb());
    const QByteArray two = EncodeSession({window, window});
    const int header = 12;
    // The length word and the 143 bytes of the state make 147 bytes for each window.
    const int oneState = 4 + window.size();
    // Starts at 12 because from there on the header is whole, and a session must come back however
    // little follows it.
    for (int cut = 12; cut < two.size(); ++cut) {
        const auto session = DecodeSession(two.left(cut));
        ASSERT_TRUE(session) << cut;
        // Integer division counts the states that fit entirely before the cut: a cut at 158 leaves
        // 146 bytes after the header and gives 0 windows, 159 gives 1, and 305 still gives 1.
        // Damage is noted each time, since the count promises two.
        EXPECT_EQ(session.value->windows.size(), (cut - header) / oneState) << cut;
        EXPECT_FALSE(session.value->damage.isEmpty()) << cut;
    }
    const struct
    {
        const char* name;
        QByteArray bytes;
        // How many windows must survive. An unreadable state costs only itself, so the window
        // after "junk" is still restored, while a negative count yields none even though a whole
        // window follows. Bytes after the last counted state cost no window but are noted as
        // damage.
        int windows;
    } rows[] = {
        {"count 0x7FFFFFFF", Bytes().i32(0xEC).i32(2).i32(0x7FFFFFFF).array(window).bytes(), 1},
        {"negative count", Bytes().i32(0xEC).i32(2).i32(0xFFFFFFFF).array(window).bytes(), 0},
        {"a state that is no window", Bytes().i32(0xEC).i32(2).i32(2).array("junk").array(window).bytes(), 1},
        {"a null state", Bytes().i32(0xEC).i32(2).i32(1).nullArray().bytes(), 0},
        {"a length past the bytes", Bytes().i32(0xEC).i32(2).i32(1).i32(0x7FFFFFF0).bytes(), 0},
        {"bytes after the count", two + QByteArrayLiteral("x"), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto session = DecodeSession(row.bytes);
        ASSERT_TRUE(session);
        EXPECT_EQ(session.value->windows.size(), row.windows);
        EXPECT_FALSE(session.value->damage.isEmpty());
    }

    std::mt19937 random(20261218);
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = two;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i)
            bytes[static_cast<int>(random() % static_cast<unsigned>(bytes.size()))] = static_cast<char>(random());
        const auto session = DecodeSession(bytes);
        // Changes in the marker or version may refuse the whole session, which is a correct
        // outcome here.
        if (!session)
            continue;
        // Each window needs at least a length word, so the 294 bytes after the header bound the
        // list at 73.
        ASSERT_LE(session.value->windows.size(), (bytes.size() - header) / 4);
        for (const QByteArray& state : session.value->windows)
            ASSERT_TRUE(DecodeWindowState(state));
        // A damaged count word can read as negative, and then even an empty list would fail the
        // comparison.
        if (session.value->declaredCount >= 0) {
            ASSERT_LE(session.value->windows.size(), session.value->declaredCount);
        }
    }
}

TEST(InstanceWords, KindsAndIds)
{
    using namespace InstanceMessages;
    const struct
    {
        QByteArray bytes;
        bool cut;
        Kind kind;
        QString text;
        // Stays 0 when the word carries no readable number, as for "winid/x1", whose kind is still
        // WinId.
        quint64 id;
    } rows[] = {
        {"", false, Kind::Empty, {}, 0},
        {" \r\n\t", false, Kind::Empty, {}, 0},
        {"verandomessage://getwinid", false, Kind::GetWinId, QStringLiteral("verandomessage://getwinid"), 0},
        {"verandomessage://getwinidmore", false, Kind::GetWinId, QStringLiteral("verandomessage://getwinidmore"), 0},
        {"verandomessage://winid/4194311", false, Kind::WinId, QStringLiteral("verandomessage://winid/4194311"),
         4194311},
        {"verandomessage://winid/x1", false, Kind::WinId, QStringLiteral("verandomessage://winid/x1"), 0},
        {"verandomessage://winid", false, Kind::WinId, QStringLiteral("verandomessage://winid"), 0},
        {"VERANDOMESSAGE://getwinid", false, Kind::Address, QStringLiteral("VERANDOMESSAGE://getwinid"), 0},
        {"verandomessage://", false, Kind::OtherCommand, QStringLiteral("verandomessage://"), 0},
        {"  http://a/ b", false, Kind::Address, QStringLiteral("http://a/"), 0},
        {"http://a/ b", true, Kind::Address, QStringLiteral("http://a/"), 0},
        {"http://a/", true, Kind::Refused, {}, 0},
        {"\xe4\xb8\x8a\xe8\xaf\x81", false, Kind::Address, QStringLiteral("上证"), 0},
        {"\xe4\xb8", false, Kind::Refused, {}, 0},
    };
    for (const auto& row : rows) {
        // The trace shows hex because some rows hold control characters or incomplete UTF-8.
        SCOPED_TRACE(row.bytes.toHex().toStdString());
        const Word word = FirstWord(row.bytes, row.cut);
        EXPECT_EQ(word.kind, row.kind);
        EXPECT_EQ(word.text, row.text);
        EXPECT_EQ(word.winId, row.id);
        // The refusal text is filled exactly when the word is refused, so both sides must agree in
        // each row.
        EXPECT_EQ(word.kind == Kind::Refused, !word.refusal.isEmpty());
    }
    EXPECT_EQ(WinIdAnswer(77), QByteArrayLiteral("verandomessage://winid/77"));
}

// 100,000 random and mutated words: only http and https addresses with a
// host and existing regular files are ever let through.
TEST(InstanceWords, RandomWordsOpenOnlyTheAllowedForms)
{
    using namespace InstanceMessages;
    QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/f.html");
    {
        // Opening for writing creates the empty file, and the end of the block closes it. It has
        // to exist, because the file seeds below name it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QList<QByteArray> seeds = {"http://127.0.0.1:8080/a.html", "https://h/", file.toUtf8(),
                                     QUrl::fromLocalFile(file).toEncoded(), "javascript:x", "data:,x",
                                     "ftp://h/", "verandomessage://getwinid", "file://h/etc/hostname"};
    // Mixes URL punctuation, characters that can break or form a scheme, host or escape,
    // whitespace that ends a word, and two bytes that are not valid UTF-8 by themselves.
    const QByteArray alphabet = QByteArrayLiteral(":/.%@?#[]abcdefhjpstx019 \t\xff\xe4");
    std::mt19937 random(20261219);
    int opened = 0;
    for (int round = 0; round < 100000; ++round) {
        QByteArray bytes = seeds[static_cast<int>(random() % static_cast<unsigned>(seeds.size()))];
        const int changes = static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            // The extra 1 allows a position just past the end, so an insertion can append, and it
            // keeps the modulus above zero when removals have emptied the word.
            const int at = static_cast<int>(random() % static_cast<unsigned>(bytes.size() + 1));
            const char c = alphabet[static_cast<int>(random() % static_cast<unsigned>(alphabet.size()))];
            switch (random() % 3) {
            case 0:
                bytes.insert(at, c);
                break;
            case 1:
                // The position may equal the size, where there is no byte to replace; removing
                // there does nothing.
                if (at < bytes.size())
                    bytes[at] = c;
                break;
            default:
                bytes.remove(at, 1);
                break;
            }
        }
        const Word word = FirstWord(bytes, false);
        if (word.kind != Kind::Address)
            continue;
        const Address address = AddressToOpen(word.text);
        // There is no silent outcome: an address gives either a valid URL or a text saying why it
        // was refused.
        if (!address.url.isValid()) {
            ASSERT_FALSE(address.refusal.isEmpty());
            continue;
        }
        ++opened;
        const QString scheme = address.url.scheme();
        if (scheme == QLatin1String("file")) {
            ASSERT_TRUE(QFileInfo(address.url.toLocalFile()).isFile()) << bytes.toStdString();
        } else {
            ASSERT_TRUE((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                        !address.url.host().isEmpty())
                << bytes.toStdString();
        }
    }
    // Guards against a test that passes because nothing was opened and so nothing was checked.
    // About a quarter of the rounds leave their seed unchanged, which should put the count far
    // above this floor.
    EXPECT_GT(opened, 1000);
}

} // namespace BrowserStateFormat_test
