/*
 * Checks the helpers that read and write settings as XML, decide which addresses may be opened,
 * find the user's folders, keep windows on the desktop, fill node menus and convert integer lists.
 * Most tests walk a table of rows, each with its input and expected result, and name the current
 * row with SCOPED_TRACE so that a failure can be located. The XML tests build a small parent
 * element and read its children back. The folder tests change environment variables of the
 * process, so they do it through an object that restores them when its scope ends.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>

#include "ChatCoreTestSupport.h"
#include "ChatSettings.h"
#include "ChatSupport.h"

namespace ChatSettings_test {

using ChatCoreTest::ChatLogCapture;
using ChatCoreTest::LoggedNode;

namespace {

// A parent element "p" whose children come from xml.
QDomElement Parent(QDomDocument& document, const QString& xml)
{
    // The xml goes in unescaped, so it must be well formed. EXPECT is used because ASSERT cannot
    // appear in a function that returns a value, so after a parse error the test goes on with the
    // failure recorded.
    EXPECT_TRUE(document.setContent(QStringLiteral("<p>") + xml + QStringLiteral("</p>")));
    return document.documentElement();
}

} // namespace

TEST(ChatSettingsValues, BoolsAndIntsReadOnlyTheirExactForms)
{
    // The readers are called with both defaults because that shows whether a text was understood.
    // "true" and "false" give the same answer twice, while "TRUE" or "1" give false and then true,
    // which is just the default coming back.
    struct Row
    {
        const char* xml;  // attribute a and child c of the same text, or neither
        bool boolFalseDefault;
        bool boolTrueDefault;
        int intValue;  // default 99
    };
    // An integer has to be the whole text in decimal: "12a" is not cut to 12 and "0x10" is not 16.
    // 99999999999 does not fit an int, so it gives the default of 99 too.
    const Row rows[] = {
        {"true", true, true, 99},
        {"false", false, false, 99},
        {"TRUE", false, true, 99},
        {"1", false, true, 1},
        {"", false, true, 99},
        {"12", false, true, 12},
        {"-7", false, true, -7},
        {"12a", false, true, 99},
        {"0x10", false, true, 99},
        {"99999999999", false, true, 99},
        {nullptr, false, true, 99},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.xml != nullptr ? row.xml : "(missing)");
        QDomDocument document;
        const QString text = QString::fromLatin1(row.xml != nullptr ? row.xml : "");
        // The one arg call fills both %1 places, so attribute and child carry the same text. The
        // empty row still creates both, while the null row creates neither.
        const QDomElement p = Parent(document, row.xml == nullptr
                                                   ? QString()
                                                   : QStringLiteral("<e a=\"%1\"/><c>%1</c>").arg(text));
        const QDomElement e = p.firstChildElement(QStringLiteral("e"));
        // In the missing row the attribute readers below receive a null element and must answer
        // with the default.
        if (row.xml == nullptr) {
            ASSERT_TRUE(e.isNull());
        }
        EXPECT_EQ(readBoolAttribute(e, "a", false), row.boolFalseDefault);
        EXPECT_EQ(readBoolAttribute(e, "a", true), row.boolTrueDefault);
        EXPECT_EQ(readChildBool(p, "c", false), row.boolFalseDefault);
        EXPECT_EQ(readChildBool(p, "c", true), row.boolTrueDefault);
        EXPECT_EQ(readIntAttribute(e, "a", 99), row.intValue);
        EXPECT_EQ(readChildInt(p, "c", 99), row.intValue);
    }
}

TEST(ChatSettingsValues, TextIsEmptyWhenPresentAndTheDefaultOnlyWhenMissing)
{
    QDomDocument document;
    const QDomElement p = Parent(document, QStringLiteral("<empty/><full>a<b>b</b>c</full><full>second</full>"));
    EXPECT_EQ(readChildText(p, "empty", QStringLiteral("dflt")), QString());
    // QString compares null and empty as equal, so the line above cannot tell them apart; isNull
    // shows that a present element gives an empty text that is not null.
    EXPECT_FALSE(readChildText(p, "empty", QStringLiteral("dflt")).isNull());
    EXPECT_EQ(readChildText(p, "missing", QStringLiteral("dflt")), QStringLiteral("dflt"));
    // The first child of the name, with all its text.
    EXPECT_EQ(readChildText(p, "full", QString()), QStringLiteral("abc"));
}

TEST(ChatSettingsValues, RectanglesNeedExactlyFourParts)
{
    const QRect fallback(1, 2, 200, 400);
    struct Row
    {
        const char* text;
        QRect expected;
    };
    // Only the number of commas decides between a rectangle and the fallback. With four parts, an
    // empty or unreadable part counts as 0, so "-5,x,300,200" becomes (-5, 0, 300, 200) and does
    // not fall back.
    const Row rows[] = {
        {"10,20,300,200", QRect(10, 20, 300, 200)},
        {"10,,300,200", QRect(10, 0, 300, 200)},
        {"-5,x,300,200", QRect(-5, 0, 300, 200)},
        {"10,20,300", fallback},
        {"10,20,300,200,5", fallback},
        {"", fallback},
        {"10;20;300;200", fallback},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        QDomDocument document;
        const QDomElement p = Parent(document, QStringLiteral("<g>%1</g>").arg(QString::fromLatin1(row.text)));
        EXPECT_EQ(readChildRect(p, "g", fallback), row.expected);
    }
    QDomDocument document;
    // Here the parent has no g child at all, which gives the same fallback as a malformed text.
    EXPECT_EQ(readChildRect(Parent(document, QString()), "g", fallback), fallback);
}

TEST(ChatSettingsValues, WrittenValuesReadBackThroughATextFile)
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("config"));
    document.appendChild(root);
    writeBoolAttribute(&root, "enabled", true);
    writeBoolAttribute(&root, "enabled", false);  // attributes are replaced
    writeIntAttribute(&root, "n", -42);
    writeChildRect(&document, &root, "geometry", QRect(-10, 20, 300, 200));
    writeChildText(&document, &root, "empty", QString());
    writeChildText(&document, &root, "name", QStringLiteral("张三 <&>"));
    writeChildBool(&document, &root, "flag", true);
    writeChildInt(&document, &root, "priority", 127);
    writeChildInt(&document, &root, "priority", 5);  // children are appended: the first one reads
    writeChildBase64(&document, &root, "secret", QStringLiteral("密码 p@ss"));
    writeChildBase64(&document, &root, "blank", QString());

    QDomDocument reread;
    // Going through text and a second parse, not the same document, proves that "<&>" is escaped
    // and that the Chinese characters survive.
    ASSERT_TRUE(reread.setContent(document.toString()));
    const QDomElement r = reread.documentElement();
    EXPECT_FALSE(readBoolAttribute(r, "enabled", true));
    EXPECT_EQ(readIntAttribute(r, "n", 0), -42);
    EXPECT_EQ(readChildRect(r, "geometry", QRect()), QRect(-10, 20, 300, 200));
    // The stored form is x, y, width, height, not two corners; changing it would make rectangles
    // already saved read differently.
    EXPECT_EQ(r.firstChildElement(QStringLiteral("geometry")).text(), QStringLiteral("-10,20,300,200"));
    EXPECT_EQ(readChildText(r, "empty", QStringLiteral("dflt")), QString());
    EXPECT_EQ(readChildText(r, "name", QString()), QStringLiteral("张三 <&>"));
    EXPECT_TRUE(readChildBool(r, "flag", false));
    // Both priority elements are in the text, 127 and then 5, and the reader takes the first.
    // Writing a child twice therefore does not update it, unlike an attribute.
    EXPECT_EQ(readChildInt(r, "priority", 0), 127);
    EXPECT_EQ(r.elementsByTagName(QStringLiteral("priority")).size(), 2);
    EXPECT_EQ(readChildBase64(r, "secret"), QStringLiteral("密码 p@ss"));
    EXPECT_NE(r.firstChildElement(QStringLiteral("secret")).text(), QStringLiteral("密码 p@ss"));
    const QString blank = readChildBase64(r, "blank");
    EXPECT_TRUE(blank.isEmpty());
    // An empty value that was stored is empty but not null, and a missing element is null, so
    // callers can tell the two apart.
    EXPECT_FALSE(blank.isNull());
    EXPECT_TRUE(readChildBase64(r, "missing").isNull());
}

TEST(ChatSettingsValues, Base64StopsAtAZeroByteAndRefusesWhatIsNotBase64)
{
    // The expected text carries two facts: its characters, and through null or not null whether
    // the element was refused.
    struct Row
    {
        const char* name;
        QByteArray elementText;
        QString expected;  // null: refused
        bool logged;
    };
    // The lengths 5 and 2 are given because a C string would end at the zero byte. "ab\0cd" then
    // decodes to "ab", and a leading zero leaves an empty text that is not null. "YW Jj" would be
    // "abc" without its space, so whitespace inside is refused and not skipped.
    const Row rows[] = {
        {"zero byte", QByteArray("ab\0cd", 5).toBase64(), QStringLiteral("ab"), false},
        {"leading zero", QByteArray("\0x", 2).toBase64(), QString(QLatin1String("")), false},
        {"padding kept", QByteArray("abcd").toBase64(), QStringLiteral("abcd"), false},
        {"not base64", "###", QString(), true},
        {"a space inside", "YW Jj", QString(), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDomDocument document;
        const QDomElement p =
            Parent(document, QStringLiteral("<s>%1</s>").arg(QString::fromLatin1(row.elementText)));
        // Each row gets its own capture, so a line logged for one row cannot satisfy the check of
        // another.
        ChatLogCapture capture;
        const QString text = readChildBase64(p, "s");
        EXPECT_EQ(text, row.expected);
        // Needed beside the comparison above, which would accept an empty text where a refusal is
        // expected.
        EXPECT_EQ(text.isNull(), row.expected.isNull());
        EXPECT_EQ(capture.contains(QStringLiteral("\"s\" is not Base64")), row.logged);
    }
}

TEST(ChatShell, OnlyWebAndMailAddressesAndTheReadMeOpen)
{
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    // Other.txt exists as well, so its refusal below is due to its name and not to a missing file.
    for (const char* name : {"ReadMe.txt", "Other.txt"}) {
        QFile file(data.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(QDir(data.path()).mkdir(QStringLiteral("sub")));
    const QString readMe = data.filePath(QStringLiteral("ReadMe.txt"));
    struct Row
    {
        QString target;
        bool allowed;
        const char* logged;  // part of the refusal's line
    };
    // The read-me is accepted as a plain absolute path, even when it is reached through "sub/..",
    // but not as a file address. An allowed scheme is not enough by itself: the http row without a
    // host and the mailto row without a recipient are refused. A relative "ReadMe.txt" is not
    // treated as a path but as an address with an empty scheme.
    const Row rows[] = {
        {QStringLiteral("http://www.example.test/index.html"), true, nullptr},
        {QStringLiteral("HTTPS://www.example.test/"), true, nullptr},
        {QStringLiteral("mailto:support@example.test"), true, nullptr},
        {readMe, true, nullptr},
        {data.filePath(QStringLiteral("sub/../ReadMe.txt")), true, nullptr},
        {QStringLiteral("file://") + readMe, false, "scheme \"file\""},
        {QStringLiteral("javascript:alert(1)"), false, "scheme \"javascript\""},
        {QStringLiteral("http://user:s3cret@/"), false, "scheme \"http\""},
        {QStringLiteral("mailto:"), false, "scheme \"mailto\""},
        {QStringLiteral("ftp://example.test/x"), false, "scheme \"ftp\""},
        {data.filePath(QStringLiteral("Other.txt")), false, "a path other than"},
        {data.filePath(QStringLiteral("sub/ReadMe.txt")), false, "a path other than"},
        {QStringLiteral("/bin/sh"), false, "a path other than"},
        {QStringLiteral("ReadMe.txt"), false, "scheme \"\""},
        {QString(), false, "scheme \"\""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.target.toStdString());
        ChatLogCapture capture;
        const QUrl url = shellOpenUrl(row.target, data.path());
        // An empty URL is how shellOpenUrl reports a refusal.
        EXPECT_EQ(!url.isEmpty(), row.allowed);
        // Only refused rows reach openWithShell, so running the test does not start a browser or
        // mail program.
        if (row.logged != nullptr) {
            EXPECT_TRUE(capture.contains(QString::fromLatin1(row.logged))) << capture.lines().join(QLatin1Char('\n')).toStdString();
            // Refused before anything reaches the desktop.
            EXPECT_FALSE(openWithShell(row.target, data.path()));
        }
        // No line ever carries the address itself (it may hold a password).
        for (const QString& line : capture.lines())
            EXPECT_FALSE(line.contains(QStringLiteral("s3cret")));
    }
    EXPECT_EQ(shellOpenUrl(readMe, data.path()), QUrl::fromLocalFile(readMe));
    // Without a data folder no path is the read-me, not even one in the current folder.
    EXPECT_TRUE(shellOpenUrl(readMe, QString()).isEmpty());
}

namespace {

// HOME and the XDG folders pointed at a temporary folder while it lives.
class TemporaryHome
{
public:
    // The old values are saved before either variable is changed. The temporary folder already
    // exists at this point because members are constructed before the body runs.
    TemporaryHome()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"})
            m_saved.append({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv("HOME", m_dir.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_dir.path() + QStringLiteral("/.config")).toLocal8Bit());
    }
    // A variable that was not set before is removed, not set to an empty text, since the two can
    // mean different things to later code. The body runs before m_dir deletes the folder, so HOME
    // does not point at a deleted folder afterwards.
    ~TemporaryHome()
    {
        for (const Saved& saved : m_saved) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    // One object holds the folder and the saved values, so there is no copy that could restore
    // them a second time.
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // A plain file where a folder should be: that folder cannot be made.
    void block(const QString& name) const
    {
        QFile file(path(name));
        // Opening for writing creates the file. It fails if a folder of that name is already
        // there, so such a folder has to be removed first.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    }

private:
    struct Saved
    {
        const char* name;
        QByteArray value;
        // qgetenv gives an empty value both for an unset and for an empty variable; this keeps
        // them apart.
        bool set;
    };
    QTemporaryDir m_dir;
    QList<Saved> m_saved;
};

} // namespace

TEST(ChatShell, SpecialFoldersAreMadeOrFallBackToDocumentsThenHome)
{
    {
        TemporaryHome home;
        EXPECT_EQ(specialFolderPath(SpecialFolder::Documents), home.path(QStringLiteral("Documents")));
        // The new home starts without a Documents folder, so finding one shows that the call above
        // made it.
        EXPECT_TRUE(QFileInfo(home.path(QStringLiteral("Documents"))).isDir());
        EXPECT_EQ(specialFolderPath(SpecialFolder::Pictures), home.path(QStringLiteral("Pictures")));
        EXPECT_EQ(specialFolderPath(SpecialFolder::Music), home.path(QStringLiteral("Music")));
        EXPECT_EQ(specialFolderPath(SpecialFolder::Videos), home.path(QStringLiteral("Videos")));
        // Values outside the known folders give a null path, not a fallback folder.
        EXPECT_TRUE(specialFolderPath(static_cast<SpecialFolder>(4)).isNull());
        EXPECT_TRUE(specialFolderPath(static_cast<SpecialFolder>(-1)).isNull());
    }
    {
        TemporaryHome home;
        home.block(QStringLiteral("Pictures"));
        // Pictures is blocked by a plain file, so the first fallback is used, and Documents is
        // made on the way.
        EXPECT_EQ(specialFolderPath(SpecialFolder::Pictures), home.path(QStringLiteral("Documents")));
        home.block(QStringLiteral("Music"));
        // The fallback above has just created this folder, and it must go before a file can take
        // its name. With Music and Documents both blocked, only the home folder is left.
        QDir(home.path(QStringLiteral("Documents"))).removeRecursively();
        home.block(QStringLiteral("Documents"));
        EXPECT_EQ(specialFolderPath(SpecialFolder::Music), QDir::homePath());
        // Confirms that homePath follows the changed HOME; otherwise the check above could pass
        // with the real home folder.
        EXPECT_EQ(QDir::homePath(), QDir(home.path(QString())).absolutePath());
    }
}

TEST(ChatSupportFunctions, ClampToDesktopMovesRightAndBottomLast)
{
    // The area covers x from 0 to 1279 and y from 30 to 1023, so a helper that took its origin as
    // 0,0 would fail the panel row.
    const QRect area(0, 30, 1280, 994);  // a panel at the top
    struct Row
    {
        const char* name;
        QRect rect;
        QRect expected;
    };
    // The size stays as it is and only the position moves: off the right gives x = 1280 - 400 =
    // 880, off the bottom gives y = 1024 - 300 = 724. A window larger than the area shows the
    // order of the steps. Right and bottom are applied last and win, so x = 1280 - 1500 = -220 and
    // y = 1024 - 1100 = -76, and it is the left and top that stick out.
    const Row rows[] = {
        {"inside", QRect(100, 100, 400, 300), QRect(100, 100, 400, 300)},
        {"off the right", QRect(1100, 100, 400, 300), QRect(880, 100, 400, 300)},
        {"off the left", QRect(-50, 100, 400, 300), QRect(0, 100, 400, 300)},
        {"under the panel", QRect(100, 0, 400, 300), QRect(100, 30, 400, 300)},
        {"off the bottom", QRect(100, 900, 400, 300), QRect(100, 724, 400, 300)},
        {"off two edges", QRect(2000, 2000, 400, 300), QRect(880, 724, 400, 300)},
        {"wider and higher", QRect(-100, -100, 1500, 1100), QRect(-220, -76, 1500, 1100)},
        {"exactly the area", area, area},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(clampToDesktop(row.rect, area), row.expected);
    }
    // Without an area the helper uses the available part of the screen. QRect::right() is left +
    // width - 1, so a width of 100 that ends on the right edge starts at right - 99.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(clampToDesktop(QRect(screen.right() - 10, screen.top(), 100, 50)),
              QRect(screen.right() - 99, screen.top(), 100, 50));
}

TEST(ChatSupportFunctions, NodeMenuTakesActionsSeparatorsAndTheDefault)
{
    QAction first(QStringLiteral("Chat"));
    QAction second(QStringLiteral("Remove"));
    LoggedNode node(QStringLiteral("n"), 0, QString(), true, nullptr);
    // A null entry in a node's action list stands for a separator.
    node.m_actions = {&first, nullptr, &second};
    node.m_default = &first;
    QMenu menu;
    fillNodeMenu(&menu, &node);
    const QList<QAction*> actions = menu.actions();
    ASSERT_EQ(actions.size(), 3);
    // The menu shows the node's own action objects and not copies, so triggering an entry reaches
    // the node's action.
    EXPECT_EQ(actions.at(0), &first);
    EXPECT_TRUE(actions.at(1)->isSeparator());
    EXPECT_EQ(actions.at(2), &second);
    EXPECT_EQ(menu.defaultAction(), &first);

    LoggedNode bare(QStringLiteral("b"), 0, QString(), true, nullptr);
    QMenu other;
    // A node without actions or default adds nothing, and a null menu or a null node is accepted
    // and ignored. The menu therefore has to be empty after all three calls.
    fillNodeMenu(&other, &bare);
    fillNodeMenu(nullptr, &node);
    fillNodeMenu(&other, nullptr);
    EXPECT_TRUE(other.actions().isEmpty());
    EXPECT_EQ(other.defaultAction(), nullptr);
}

TEST(ChatSupportFunctions, IntListsAsTextLists)
{
    EXPECT_EQ(toIntList({QStringLiteral("3"), QStringLiteral("x")}), (QList<int>{3, 0}));
    // Each text yields one number, so the list keeps its length and its positions; what cannot be
    // read becomes 0. "1e3" is not read as 1000, and "0400" is decimal 400, not octal 256.
    EXPECT_EQ(toIntList({QStringLiteral("-12"), QString(), QStringLiteral("1e3"), QStringLiteral("0400")}),
              (QList<int>{-12, 0, 0, 400}));
    EXPECT_EQ(toStringList({120, -1, 0}), (QStringList{QStringLiteral("120"), QStringLiteral("-1"), QStringLiteral("0")}));
    const QList<int> sizes{300, 80};
    // Sizes written as texts must come back as the same numbers in the same order.
    EXPECT_EQ(toIntList(toStringList(sizes)), sizes);
    EXPECT_TRUE(toIntList({}).isEmpty());
}

} // namespace ChatSettings_test
