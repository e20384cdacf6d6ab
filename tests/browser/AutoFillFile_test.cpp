// The saved logins' file without widgets: the plain layout byte for byte,
// every cut of a good list, counts far past the bytes, the protected form
// (no clear bytes, damage and another user's key give nothing), and the
// decoding of sent form bodies.

#include "AutoFillFile.h"

#include <string>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>

#include "Protect.h"

namespace AutoFillFile_test {

namespace {

using AutoFillFile::Form;

QByteArray be32(quint32 value)
{
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    return QByteArray(bytes, 4);
}

QByteArray utf16(const QString& text)
{
    QByteArray out = be32(static_cast<quint32>(text.size() * 2));
    for (const QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

Form login()
{
    Form form;
    form.elements = {{QStringLiteral("user"), QString::fromUtf8("张三")},
                     {QStringLiteral("password"), QStringLiteral("s\"e\\c</script>\nret")}};
    form.url = QUrl(QStringLiteral("http://127.0.0.1:8080/login.html"));
    form.name = QStringLiteral("login");
    form.hasPassword = true;
    return form;
}

Form second()
{
    Form form;
    form.elements = {{QStringLiteral("uid"), QString()}, {QString(), QStringLiteral("")}};
    form.url = QUrl(QStringLiteral("http://example.cn/a"));
    form.hasPassword = false;
    return form;
}

// A key folder of the test's own while it lives.
class KeyFolder final
{
public:
    KeyFolder() { Protect::SetKeyFolder(m_dir.path().toStdString() + "/key"); }
    ~KeyFolder() { Protect::SetKeyFolder(std::string()); }
    KeyFolder(const KeyFolder&) = delete;
    KeyFolder& operator=(const KeyFolder&) = delete;

private:
    QTemporaryDir m_dir;
};

} // namespace

// The layout is the QDataStream one: big-endian counts, UTF-16 texts with
// byte lengths, null texts as 0xFFFFFFFF, the address as encoded bytes.
TEST(AutoFillFile, ThePlainLayoutIsTheStreamsByteForByte)
{
    QByteArray expected = be32(2);
    expected += be32(2) + utf16(QStringLiteral("user")) + utf16(QString::fromUtf8("张三")) +
                utf16(QStringLiteral("password")) + utf16(QStringLiteral("s\"e\\c</script>\nret"));
    expected += be32(32) + QByteArray("http://127.0.0.1:8080/login.html");
    expected += utf16(QStringLiteral("login")) + QByteArray(1, '\1');
    expected += be32(2) + utf16(QStringLiteral("uid")) + be32(0xFFFFFFFF) + be32(0xFFFFFFFF) + be32(0);
    expected += be32(19) + QByteArray("http://example.cn/a") + be32(0xFFFFFFFF) + QByteArray(1, '\0');
    const QList<Form> forms = {login(), second()};
    EXPECT_EQ(AutoFillFile::encode(forms).toHex(), expected.toHex());

    const AutoFillFile::ReadResult read = AutoFillFile::decodePlain(expected);
    EXPECT_TRUE(read.error.isEmpty()) << read.error.toStdString();
    EXPECT_EQ(read.layout, AutoFillFile::Layout::Plain);
    ASSERT_EQ(read.forms.size(), 2);
    EXPECT_EQ(read.forms, forms);
    // Null and empty stay apart.
    EXPECT_TRUE(read.forms.at(1).elements.at(0).second.isNull());
    EXPECT_FALSE(read.forms.at(1).elements.at(1).second.isNull());
    EXPECT_TRUE(read.forms.at(1).name.isNull());
}

// A cut anywhere keeps the records read whole before it; a cut right after
// the count or a record is the stream's end, which is no damage.
TEST(AutoFillFile, EveryCutKeepsTheWholeRecordsBeforeIt)
{
    const QByteArray first = AutoFillFile::encode({login()});
    const QByteArray whole = AutoFillFile::encode({login(), second()});
    const int firstEnd = first.size();
    for (int cut = 0; cut < whole.size(); ++cut) {
        SCOPED_TRACE(cut);
        const AutoFillFile::ReadResult read = AutoFillFile::decodePlain(whole.left(cut));
        const int expected = cut >= firstEnd ? 1 : 0;
        ASSERT_EQ(read.forms.size(), expected);
        if (expected == 1) {
            EXPECT_EQ(read.forms.first(), login());
        }
        EXPECT_EQ(read.error.isEmpty(), cut == 0 || cut == 4 || cut == firstEnd);
    }
}

// Counts from the file are checked against the bytes present before
// anything is made for them.
TEST(AutoFillFile, CountsPastTheBytesAllocateNothingForThem)
{
    const QByteArray record = AutoFillFile::encode({login()}).mid(4);
    const struct
    {
        const char* name;
        QByteArray bytes;
        int forms;
        bool damaged;
    } cases[] = {
        {"record count far past the bytes", be32(0xFFFFFFFE) + record, 1, false},
        {"element count far past the bytes", be32(1) + be32(0x7FFFFFFF) + be32(0), 0, true},
        {"text longer than the bytes", be32(1) + be32(1) + be32(0xFFFFFFF0) + QByteArray(8, 'a'), 0, true},
        {"odd text length", be32(1) + be32(1) + be32(3) + QByteArray("abc") + be32(0), 0, true},
        {"address longer than the bytes", be32(1) + be32(0) + be32(0x7FFFFFFF) + QByteArray(9, 'x'), 0, true},
        {"bytes after the last record", be32(1) + record + QByteArray("zz"), 1, true},
        {"count cut short", QByteArray("\0\0", 2), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AutoFillFile::ReadResult read = AutoFillFile::decodePlain(c.bytes);
        EXPECT_EQ(read.forms.size(), c.forms);
        EXPECT_EQ(!read.error.isEmpty(), c.damaged) << read.error.toStdString();
        // The reason names no field and no value.
        EXPECT_FALSE(read.error.contains(QStringLiteral("user")));
    }
}

// The file's content is protected: it starts with the prefix and holds
// neither the password's UTF-8 nor its UTF-16 bytes; it reads back whole.
// Damage or another user's key gives no records and says why.
TEST(AutoFillFile, TheProtectedFormHidesThePasswordAndOnlyItsKeyOpensIt)
{
    QByteArray stored;
    {
        const KeyFolder key;
        QString error;
        stored = AutoFillFile::protect({login(), second()}, &error);
        ASSERT_FALSE(stored.isEmpty()) << error.toStdString();
        EXPECT_TRUE(stored.startsWith(Protect::PREFIX));
        const QString password = login().elements.at(1).second;
        EXPECT_FALSE(stored.contains(password.toUtf8()));
        EXPECT_FALSE(stored.contains(utf16(password).mid(4)));
        EXPECT_FALSE(stored.contains(QString::fromUtf8("张三").toUtf8()));

        const AutoFillFile::ReadResult read = AutoFillFile::decode(stored);
        EXPECT_EQ(read.layout, AutoFillFile::Layout::Protected);
        EXPECT_TRUE(read.error.isEmpty());
        EXPECT_EQ(read.forms, (QList<Form>{login(), second()}));

        QByteArray damaged = stored;
        damaged[damaged.size() - 3] = damaged.at(damaged.size() - 3) == 'A' ? 'B' : 'A';
        for (const QByteArray& bad : {damaged, stored.left(stored.size() - 4), QByteArray(Protect::PREFIX)}) {
            const AutoFillFile::ReadResult none = AutoFillFile::decode(bad);
            EXPECT_EQ(none.layout, AutoFillFile::Layout::Protected);
            EXPECT_TRUE(none.forms.isEmpty());
            EXPECT_FALSE(none.error.isEmpty());
        }
    }
    const KeyFolder otherUser;
    const AutoFillFile::ReadResult none = AutoFillFile::decode(stored);
    EXPECT_TRUE(none.forms.isEmpty());
    EXPECT_FALSE(none.error.isEmpty());
    // The plain layout is still read as such.
    const AutoFillFile::ReadResult plain = AutoFillFile::decode(AutoFillFile::encode({second()}));
    EXPECT_EQ(plain.layout, AutoFillFile::Layout::Plain);
    EXPECT_EQ(plain.forms, QList<Form>{second()});
}

TEST(AutoFillFile, FormBodiesDecodeBlanksPlusesAndUtf8)
{
    using Pairs = QList<QPair<QString, QString>>;
    const struct
    {
        const char* body;
        Pairs pairs;
    } cases[] = {
        {"user=a+b&password=c%2Bd", {{QStringLiteral("user"), QStringLiteral("a b")}, {QStringLiteral("password"), QStringLiteral("c+d")}}},
        {"user=%E5%BC%A0%E4%B8%89", {{QStringLiteral("user"), QString::fromUtf8("张三")}}},
        // A plus in a name stays; only values turn it into a blank.
        {"a+b=1", {{QStringLiteral("a+b"), QStringLiteral("1")}}},
        {"&&flag&=v&x==y", {{QStringLiteral("flag"), QString()}, {QString(), QStringLiteral("v")}, {QStringLiteral("x"), QStringLiteral("=y")}}},
        {"q=%22%5C%3C%2Fscript%3E%0A", {{QStringLiteral("q"), QStringLiteral("\"\\</script>\n")}}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const Pairs decoded = AutoFillFile::decodeFormBody(QByteArray(c.body));
        ASSERT_EQ(decoded.size(), c.pairs.size());
        for (int i = 0; i < decoded.size(); ++i) {
            EXPECT_EQ(decoded.at(i).first, c.pairs.at(i).first);
            EXPECT_EQ(decoded.at(i).second, c.pairs.at(i).second);
        }
    }
}

} // namespace AutoFillFile_test
