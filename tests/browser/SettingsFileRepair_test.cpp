// The settings files mended before QSettings reads them: values Qt itself
// wrote pass untouched; "@Variant(" values whose counts or lengths overrun
// their bytes are dropped with one warning each and the rest of the file is
// read back as it was; a lock left empty or by a process that is gone goes,
// so the next QSettings neither stalls nor fails.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <QDataStream>
#include <QDateTime>
#include <QFile>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantMap>

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "SettingsFileRepair.h"

namespace SettingsFileRepair_test {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A QVariant stream as QSettings writes one (Qt 4.0), built field by field.
struct Stream
{
    QByteArray bytes;
    QDataStream out{&bytes, QIODevice::WriteOnly};
    Stream() { out.setVersion(QDataStream::Qt_4_0); }
    Stream& u32(quint32 v)
    {
        out << v;
        return *this;
    }
    Stream& string(const QString& s)
    {
        out << s;
        return *this;
    }
    Stream& name(const char* s)
    {
        out << s;
        return *this;
    }
};

// The stream as an INI value: every byte as \xHH, which Qt reads back whole
// (the next character is never a hex digit).
QByteArray iniValue(const QByteArray& stream)
{
    QByteArray value = "@Variant(";
    for (char c : stream)
        value += "\\x" + QByteArray::number(uchar(c), 16);
    return value + ")";
}

struct Warnings
{
    static QStringList& lines()
    {
        static QStringList seen;
        return seen;
    }
    Warnings()
    {
        lines().clear();
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                lines() << text;
        });
    }
    ~Warnings() { qInstallMessageHandler(nullptr); }
};

} // namespace

// Whatever Qt writes comes back through the check unchanged: the file is not
// touched and every value reads as written.
TEST(SettingsFileRepair, ValuesQtWroteAreLeftAsTheyAre)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("drovane.conf"));
    QVariantMap map;
    map.insert(QStringLiteral("键"), QVariantList{1, QStringLiteral("二"), QSize(3, 4)});
    map.insert(QStringLiteral("url"), QUrl(QStringLiteral("http://127.0.0.1/a b?c=d;e,f")));
    const std::vector<std::pair<QString, QVariant>> values = {
        {QStringLiteral("General/when"), QDateTime(QDate(2026, 12, 25), QTime(9, 30), Qt::UTC)},
        {QStringLiteral("AdBlock/subscriptions"),
         QStringList{QStringLiteral("abp:subscribe?location=a,b"), QStringLiteral("@Variant(not one)"), QString()}},
        {QStringLiteral("AdBlock/enabled"), true},
        {QStringLiteral("BrowserMainWindow/defaultState"), QByteArray("\0\x01\x7f\x80\xff;,=\"\\", 11)},
        {QStringLiteral("downloadmanager/size"), QSize(800, 600)},
        {QStringLiteral("websettings/map"), map},
        {QStringLiteral("websettings/list"), QVariantList{QVariant(), 1.5, QRect(1, 2, 3, 4), QStringList{QStringLiteral("x")}}},
        {QStringLiteral("websettings/empty"), QVariantList{}},
    };
    {
        QSettings settings(path, QSettings::IniFormat);
        for (const auto& value : values)
            settings.setValue(value.first, value.second);
    }
    const QByteArray before = readAll(path);
    ASSERT_TRUE(before.contains("@Variant(")) << before.toStdString();
    ASSERT_TRUE(before.contains("@DateTime(")) << before.toStdString();
    Warnings warnings;
    const SettingsFileRepair::Result result = SettingsFileRepair::Repair(path);
    EXPECT_TRUE(result.droppedKeys.isEmpty()) << result.droppedKeys.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(warnings.lines().isEmpty()) << warnings.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(readAll(path), before);
    QSettings settings(path, QSettings::IniFormat);
    EXPECT_EQ(settings.value(QStringLiteral("websettings/map")), QVariant(map));
    EXPECT_EQ(settings.value(QStringLiteral("General/when")), values.front().second);
}

// Each damaged value goes with one warning naming it; the lines around it,
// and its sound neighbours in the same group, stay.
TEST(SettingsFileRepair, DamagedStreamsAreDroppedAndTheRestIsKept)
{
    struct Row
    {
        const char* name;
        QByteArray stream;
    };
    Stream deep;
    for (int i = 0; i < SettingsFileRepair::MAX_DEPTH + 2; ++i)
        deep.u32(9).u32(1);
    deep.u32(2).u32(7);
    const Row rows[] = {
        {"string list of 2^32 - 1", Stream().u32(11).u32(0xFFFFFFFFu).bytes},
        {"string list of 2^31 - 1", Stream().u32(11).u32(0x7FFFFFFFu).string(QStringLiteral("a")).bytes},
        {"variant list longer than its bytes", Stream().u32(9).u32(1000).u32(2).u32(1).bytes},
        {"map longer than its bytes", Stream().u32(8).u32(0x10000000u).bytes},
        {"string longer than its bytes", Stream().u32(10).u32(0x7FFFFFF0u).bytes},
        {"string of an odd length", Stream().u32(10).u32(3).u32(0).bytes},
        {"date and time cut short", Stream().u32(16).u32(1).bytes},
        {"list element cut short", Stream().u32(11).u32(2).string(QStringLiteral("a")).u32(8).bytes},
        {"nested past the limit", deep.bytes},
        {"an element of a type the check does not know", Stream().u32(9).u32(1).u32(70).u32(0).bytes},
        {"no type at all", QByteArray("\x01\x02", 2)},
        {"a string list by its name, of 2^31 - 1", Stream().u32(127).name("QStringList").u32(0x7FFFFFFFu).bytes},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(SettingsFileRepair::VariantStreamSound(row.stream));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drovane.conf"));
        writeAll(path, "[General]\norganizationDomain=drovane.example\n\n[AdBlock]\nenabled=true\nsubscriptions=" +
                           iniValue(row.stream) + "\nlist=" + iniValue(Stream().u32(11).u32(1).string(QStringLiteral("好")).bytes) +
                           "\n\n[history]\nhistoryLimit=30\n");
        Warnings warnings;
        const SettingsFileRepair::Result result = SettingsFileRepair::Repair(path);
        EXPECT_EQ(result.droppedKeys, QStringList{QStringLiteral("[AdBlock] subscriptions")});
        ASSERT_EQ(warnings.lines().size(), 1) << warnings.lines().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(warnings.lines().front(), QStringLiteral("Settings: dropped the damaged value of [AdBlock] subscriptions in ") + path);
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("organizationDomain")).toString(), QStringLiteral("drovane.example"));
        EXPECT_TRUE(settings.value(QStringLiteral("AdBlock/enabled")).toBool());
        EXPECT_FALSE(settings.contains(QStringLiteral("AdBlock/subscriptions")));
        EXPECT_EQ(settings.value(QStringLiteral("AdBlock/list")).toStringList(), QStringList{QStringLiteral("好")});
        EXPECT_EQ(settings.value(QStringLiteral("history/historyLimit")).toInt(), 30);
    }
}

// Qt joins lines that its writer never writes: a quote left open or a
// backslash at the end takes the next line into the value. A damaged stream
// so hidden goes with the line it hides in; a quote in a comment joins
// nothing; the lines around stay byte for byte.
TEST(SettingsFileRepair, DamagedStreamsInLinesQtJoinsAreDropped)
{
    const QByteArray bad = iniValue(Stream().u32(11).u32(0x7FFFFFFFu).bytes);
    const QByteArray good = iniValue(Stream().u32(11).u32(1).string(QStringLiteral("好")).bytes);
    struct Row
    {
        const char* name;
        QByteArray damaged;  // the lines from "list" on
    };
    const Row rows[] = {
        {"a quoted value over two lines", "list=\"a\n b\", " + bad},
        {"a quoted value over lines ended by carriage returns", "list=\"a\r\r b\", " + bad},
        {"a backslash at the end of the line", "list=a\\\n" + bad},
        {"a backslash before a carriage return and line feed", "list=a\\\r\n" + bad},
        {"a quote before the equals sign", "list\"=\"=" + bad},
        {"a semicolon inside quotes", "list=\"a;\n\", " + bad},
        // Qt decodes "@DateTime(" as a whole variant as well.
        {"a list where a date and time belongs", "list=" + QByteArray(bad).replace("@Variant(", "@DateTime(")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drovane.conf"));
        const QByteArray head = "[General]\n; a \"comment\nkeep=" + good + "\n";
        const QByteArray tail = "\n; \"\nlast=" + good + "\n";
        writeAll(path, head + row.damaged + tail);
        Warnings warnings;
        const SettingsFileRepair::Result result = SettingsFileRepair::Repair(path);
        ASSERT_EQ(result.droppedKeys.size(), 1);
        EXPECT_TRUE(result.droppedKeys.front().startsWith(QStringLiteral("[General] list")))
            << result.droppedKeys.front().toStdString();
        EXPECT_EQ(readAll(path), head + tail);
        QSettings settings(path, QSettings::IniFormat);
        EXPECT_EQ(settings.value(QStringLiteral("keep")).toStringList(), QStringList{QStringLiteral("好")});
        EXPECT_EQ(settings.value(QStringLiteral("last")).toStringList(), QStringList{QStringLiteral("好")});
    }
}

// A lock the writer never filled in, or whose process is gone, is removed;
// a live one and another host's stay. After the repair a writable QSettings
// opens and saves at once (a stale lock held it 30 s), in a thread watched
// for 10 s.
TEST(SettingsFileRepair, AStaleLockIsRemovedAndALiveOneKept)
{
    const pid_t gone = fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        _exit(0);
    ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    struct Row
    {
        const char* name;
        QByteArray lock;
        bool removed;
    };
    const Row rows[] = {
        {"empty", QByteArray(), true},
        {"a process that is gone", QByteArray::number(gone) + "\nDrovane\n" + host + "\n", true},
        {"this process", QByteArray::number(getpid()) + "\nDrovane\n" + host + "\n", false},
        {"another host", QByteArray::number(gone) + "\nDrovane\nsomewhere-else\n", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("drovane.conf"));
        writeAll(path, "[General]\nkept=1\n");
        writeAll(path + QStringLiteral(".lock"), row.lock);
        Warnings warnings;
        const SettingsFileRepair::Result result = SettingsFileRepair::Repair(path);
        EXPECT_EQ(result.staleLockRemoved, row.removed);
        EXPECT_EQ(QFile::exists(path + QStringLiteral(".lock")), !row.removed);
        EXPECT_EQ(warnings.lines().size(), row.removed ? 1 : 0);
        if (!row.removed)
            continue;
        auto saved = std::async(std::launch::async, [path] {
            QSettings settings(path, QSettings::IniFormat);
            settings.setValue(QStringLiteral("written"), 2);
            settings.sync();
            return settings.status() == QSettings::NoError && settings.value(QStringLiteral("kept")).toInt() == 1;
        });
        ASSERT_EQ(saved.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "QSettings waits on the lock";
        EXPECT_TRUE(saved.get());
    }
}

// INI escapes as Qt writes and reads them, one value or a list.
TEST(SettingsFileRepair, IniValuesUnescapeAsQtReadsThem)
{
    struct Row
    {
        const char* written;
        QStringList items;  // empty: refused
    };
    const Row rows[] = {
        {"plain text", {QStringLiteral("plain text")}},
        {"  padded  ", {QStringLiteral("padded")}},
        {"\"a, b; c\"", {QStringLiteral("a, b; c")}},
        {"a, b", {QStringLiteral("a"), QStringLiteral("b")}},
        {"x ; a comment", {QStringLiteral("x")}},
        {"\\x4e2d\\0\\t\\\\\\\"", {QString(QChar(0x4e2d)) + QChar(0) + QLatin1Char('\t') + QStringLiteral("\\\"")}},
        {"\\101\\x41", {QStringLiteral("AA")}},
        {"\"open", {}},
        {"bad \\q escape", {}},
        {"\\x110000", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.written);
        QStringList items;
        const bool ok = SettingsFileRepair::UnescapeIniValues(QByteArray(row.written), &items);
        EXPECT_EQ(ok, !row.items.isEmpty());
        if (ok) {
            EXPECT_EQ(items, row.items);
        }
    }
}

} // namespace SettingsFileRepair_test
