// The history file's reader and writers over the fixtures that
// tests/fixtures/browser/history/make_fixtures.py writes from the record
// layout, damaged records between good ones, every cut of a file, and a
// rewrite killed a dozen times while it writes.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "HistoryFile.h"

namespace HistoryFile_test {

QString fixturePath(const char* name)
{
    // The fixtures' root comes from the DV_FIXTURES environment variable, which has to be set
    // before the tests run. Unset, it reads as empty, and the path then starts at
    // "/browser/history/" in the root directory, so fixture() reports that the file can't be
    // opened.
    return QString::fromLocal8Bit(qgetenv("DV_FIXTURES")) + QStringLiteral("/browser/history/") +
           QLatin1String(name);
}

QByteArray fixture(const char* name)
{
    QFile file(fixturePath(name));
    // An ASSERT can't be used here, since it returns without a value and this function returns
    // bytes. After a failed open the test goes on with an empty array and its own checks fail too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

HistoryFile::ReadResult readBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return HistoryFile::read(buffer);
}

QStringList urlsOf(const QList<HistoryEntry>& entries)
{
    QStringList urls;
    for (const HistoryEntry& entry : entries)
        urls << entry.url;
    return urls;
}

// The fixtures' visits (make_fixtures.py).
const QString A = QStringLiteral("http://127.0.0.1/quotes/a.html");
const QString B = QStringLiteral("https://example.com/dir/");
const QString C = QStringLiteral("http://user@host.example/q?x=1");
const QString E = QStringLiteral("http://127.0.0.1/news.html");

// The length is written as given and not checked against the bytes, so a case can claim more than
// it holds or an odd count. QDataStream writes it big-endian, the order the UTF-16 bytes behind it
// must also be in.
QByteArray rawString(const QByteArray& utf16be, quint32 length)
{
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << length;
    return out + utf16be;
}

// A record around a body built by hand.
QByteArray recordOf(const QByteArray& body)
{
    // The prefix is always the body's true size, so damage in a record built here lies inside the
    // body and the reader can still find the next record.
    QByteArray out;
    QDataStream stream(&out, QIODevice::WriteOnly);
    stream << quint32(body.size());
    return out + body;
}

QByteArray goodBody()
{
    const QByteArray record = HistoryFile::encodeRecord(
        HistoryEntry(QStringLiteral("http://x/"), QDateTime(QDate(2026, 3, 1), QTime(8, 0)), QStringLiteral("t")));
    // The first 4 bytes are the record's length. They are dropped so that a case can change the
    // body and have recordOf() put a fitting length in front again.
    return record.mid(4);
}

TEST(HistoryFile, FixturesLoadNewestFirst)
{
    // A record that is passed over costs one entry and counts in skipped, while a file that ends
    // inside a record sets truncated and counts nothing as skipped. neededSort tells only whether
    // the file's own order had to be changed; the entries come out newest first either way.
    const struct {
        const char* file;
        QStringList urls;
        bool neededSort;
        int skipped;
        bool truncated;
    } cases[] = {
        {"ordered.history", {E, C, B, A}, false, 0, false},
        {"unordered.history", {E, C, B, A}, true, 0, false},
        {"repeated.history", {C, B, A}, false, 1, false},
        {"version22.history", {E, C, A}, false, 1, false},
        {"truncated.history", {B, A}, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const HistoryFile::ReadResult read = readBytes(fixture(c.file));
        EXPECT_EQ(urlsOf(read.entries), c.urls);
        EXPECT_EQ(read.neededSort, c.neededSort);
        EXPECT_EQ(read.recordsSkipped, c.skipped);
        EXPECT_EQ(read.truncated, c.truncated);
    }
    const HistoryFile::ReadResult read = readBytes(fixture("ordered.history"));
    ASSERT_EQ(read.entries.size(), 4);
    // Newest first puts the oldest visit, A, at index 3, then B at 2, C at 1 and E at 0.
    const HistoryEntry& a = read.entries.at(3);
    EXPECT_EQ(a.title, QStringLiteral("行情首页"));
    EXPECT_EQ(a.dateTime, QDateTime(QDate(2026, 12, 1), QTime(9, 15, 30, 250)));
    EXPECT_EQ(a.dateTime.timeSpec(), Qt::LocalTime);
    EXPECT_TRUE(read.entries.at(2).title.isNull()) << "a title never reported stays none";
    EXPECT_TRUE(read.entries.at(1).title.isEmpty());
    EXPECT_FALSE(read.entries.at(1).title.isNull()) << "an empty title stays empty";
    EXPECT_EQ(read.entries.at(0).dateTime, QDateTime(QDate(2026, 12, 12), QTime(23, 59, 59, 999)));
}

TEST(HistoryFile, WritingTheEntriesReproducesTheFixtureInOrder)
{
    const QByteArray ordered = fixture("ordered.history");
    for (const char* name : {"ordered.history", "unordered.history"}) {
        SCOPED_TRACE(name);
        const QList<HistoryEntry> entries = readBytes(fixture(name)).entries;
        // The list is newest first but the file is oldest first, so encodeRecords starts at the
        // given index and goes down to 0. With 4 entries, 3 writes them all. The unordered fixture
        // gives the same bytes because reading has already sorted it.
        EXPECT_EQ(HistoryFile::encodeRecords(entries, entries.size() - 1), ordered);
    }
    // The newest only: what an append writes after the other three. The cut
    // fixture holds those three less 3 bytes.
    const QList<HistoryEntry> entries = readBytes(ordered).entries;
    // The cut fixture's size plus the 3 lost bytes is the offset where the fourth record starts,
    // so mid() leaves that record alone.
    EXPECT_EQ(HistoryFile::encodeRecords(entries, 0), ordered.mid(fixture("truncated.history").size() + 3));
    // Index -1 means nothing to write and has to give no bytes.
    EXPECT_TRUE(HistoryFile::encodeRecords(entries, -1).isEmpty());
}

// Every cut of a file keeps exactly the records that lie whole before it.
TEST(HistoryFile, EveryCutKeepsTheWholeRecordsBeforeIt)
{
    const QByteArray bytes = fixture("ordered.history");
    std::vector<int> ends;
    // The record ends are found from the length prefixes alone, without the reader under test:
    // each step passes the 4 bytes of the prefix and the body it announces.
    for (int pos = 0; pos < bytes.size();) {
        QDataStream stream(bytes.mid(pos, 4));
        quint32 length = 0;
        stream >> length;
        pos += 4 + static_cast<int>(length);
        ends.push_back(pos);
    }
    ASSERT_EQ(ends.size(), 4u);
    // Both ends are included: cut 0 is an empty file, which counts as whole, and the last cut is
    // the full file.
    for (int cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const HistoryFile::ReadResult read = readBytes(bytes.left(cut));
        int whole = 0;
        bool atBoundary = cut == 0;
        for (int end : ends) {
            // A record counts once its end is at or before the cut. A cut 3 bytes past the first
            // end gives whole = 1 and no boundary, so the read must report truncated, even though
            // only part of a length prefix is left over.
            whole += end <= cut ? 1 : 0;
            atBoundary = atBoundary || end == cut;
        }
        EXPECT_EQ(read.entries.size(), whole);
        EXPECT_EQ(read.recordsRead, whole);
        EXPECT_EQ(read.truncated, !atBoundary);
    }
}

// A damaged record between two good ones is skipped; both good ones load.
TEST(HistoryFile, DamagedRecordsAreSkippedAndTheNextOnesLoad)
{
    const QByteArray good = goodBody();
    QByteArray version;
    {
        QDataStream stream(&version, QIODevice::WriteOnly);
        stream << quint32(23);
    }
    // The body of goodBody() with its time's bytes replaced: version (4),
    // the address "http://x/" (4 + 18), then the 9 bytes of the time.
    const int timeAt = 4 + 4 + 18;
    // The 9 bytes at 26 to 34 are exchanged and the title behind them stays. The sum is made a
    // QByteArray inside the lambda so that the return type is a real array and not an expression
    // over temporaries.
    auto withTime = [&](const QByteArray& time) { return QByteArray(good.left(timeAt) + time + good.mid(timeAt + 9)); };
    QByteArray badSpec = good;
    // Byte 34, the last of the nine, holds the time spec; date and time of day stay good.
    badSpec[timeAt + 8] = 5;
    QByteArray noTime = good;
    // Bytes 4 to 7 of the time are the time of day. The date before them and the spec after them
    // stay valid, so this is the one thing wrong.
    for (int i = 4; i < 8; ++i)
        noTime[timeAt + i] = '\xff';
    // Zeros behind a complete body bring it to exactly MAX_RECORD_BYTES. The record still loads,
    // so bytes after the title are ignored; one more byte and the size alone gets it skipped.
    QByteArray padded = good;
    padded.append(QByteArray(static_cast<int>(HistoryFile::MAX_RECORD_BYTES) - good.size(), '\0'));
    // Arrays with zero bytes are given their size, as a plain C string would end at the first one.
    // "no title" cuts 6 bytes, the length (4) and the one UTF-16 unit of "t" (2). "null body" is a
    // bare length of all ones with nothing behind it: it is skipped as one record, and the next
    // starts right after its 4 bytes.
    const struct {
        const char* name;
        QByteArray record;
        int loaded;  // of the damaged record itself
    } cases[] = {
        {"address longer than the body", recordOf(version + rawString(QByteArray("\0h", 2), 0x7ffffff0u)), 0},
        {"odd address length", recordOf(version + rawString(QByteArray("\0h\0", 3), 3) + good.mid(timeAt)), 0},
        {"time spec out of range", recordOf(badSpec), 0},
        {"no time of day", recordOf(noTime), 0},
        {"time cut short", recordOf(withTime(QByteArray(9, '\0')).left(timeAt + 5)), 0},
        {"no title", recordOf(good.left(good.size() - 6)), 0},
        {"empty body", recordOf(QByteArray()), 0},
        {"null body", QByteArray("\xff\xff\xff\xff", 4), 0},
        {"version 24", recordOf(QByteArray("\0\0\0\x18", 4) + good.mid(4)), 0},
        {"a body of the cap, padded", recordOf(padded), 1},
        {"a body one past the cap", recordOf(padded + QByteArray(1, '\0')), 0},
    };
    // The dates lie on both sides of goodBody()'s 1 March, so a damaged record that does load must
    // appear between these two.
    const HistoryEntry first(QStringLiteral("http://first/"), QDateTime(QDate(2026, 1, 1), QTime(1, 0)));
    const HistoryEntry last(QStringLiteral("http://last/"), QDateTime(QDate(2026, 6, 1), QTime(1, 0)));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = HistoryFile::encodeRecord(first) + c.record + HistoryFile::encodeRecord(last);
        const HistoryFile::ReadResult read = readBytes(bytes);
        QStringList expected{last.url};
        if (c.loaded == 1)
            expected << QStringLiteral("http://x/");
        expected << first.url;
        EXPECT_EQ(urlsOf(read.entries), expected);
        // Skipped records count as read, so the total is 3 in every case.
        EXPECT_EQ(read.recordsRead, 3);
        EXPECT_EQ(read.recordsSkipped, 1 - c.loaded);
        EXPECT_FALSE(read.truncated);
    }
}

TEST(HistoryFile, ALengthPastTheEndStopsTheRead)
{
    const HistoryEntry first(QStringLiteral("http://first/"), QDateTime(QDate(2026, 1, 1), QTime(1, 0)));
    // Only 12 bytes follow the length, so 13 is the smallest claim that runs past the end. A
    // length over the cap also ends the read here, because its body isn't there to be passed over;
    // in the test above the body was present and the next record loaded.
    for (quint32 claimed : {0x40000000u, 0xfffffffeu, HistoryFile::MAX_RECORD_BYTES + 1, 13u}) {
        SCOPED_TRACE(claimed);
        QByteArray bytes = HistoryFile::encodeRecord(first);
        {
            // Append puts the length behind the good record; without it the write would start at
            // the front, over that record.
            QDataStream stream(&bytes, QIODevice::WriteOnly | QIODevice::Append);
            stream << claimed;
        }
        bytes += QByteArray(12, 'x');
        const HistoryFile::ReadResult read = readBytes(bytes);
        EXPECT_EQ(urlsOf(read.entries), QStringList{first.url});
        EXPECT_TRUE(read.truncated);
    }
}

mode_t modeOf(const QString& path)
{
    struct stat st {};
    // A file that can't be examined gives 0, which never equals the 0600 the tests expect.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

TEST(HistoryFile, RewriteAndAppendKeepTheFilePrivate)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history"));
    const QByteArray ordered = fixture("ordered.history");
    QString error;
    // Appending creates a missing file, a rewrite replaces a readable one.
    ASSERT_EQ(HistoryFile::append(path, ordered.left(100), &error), HistoryFile::WriteResult::Written);
    EXPECT_EQ(modeOf(path), 0600u);
    // The split at byte 100 need not fall between records: append adds the bytes as they are.
    ASSERT_EQ(HistoryFile::append(path, ordered.mid(100), &error), HistoryFile::WriteResult::Written);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ordered);
    file.close();
    // This opens the file to 0644, so that the 0600 after the rewrite can't simply be the mode it
    // had before.
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther | QFileDevice::ReadGroup));
    // The new content is shorter than the old, so a tail left over from the old file would show in
    // the comparison.
    ASSERT_EQ(HistoryFile::rewrite(path, ordered.left(89), &error), HistoryFile::WriteResult::Written);
    EXPECT_EQ(modeOf(path), 0600u) << "the old file's looser mode is not kept";
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), ordered.left(89));
    file.close();
    // Hidden files are listed too, so a leftover whose name starts with a dot would be counted.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file stays";

    // The directory "gone" doesn't exist, and neither writer creates it. The message is cleared
    // before each call so that an earlier one can't pass for it.
    const QString missing = dir.filePath(QStringLiteral("gone/history"));
    error.clear();
    EXPECT_EQ(HistoryFile::rewrite(missing, ordered, &error), HistoryFile::WriteResult::OpenFailed);
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_EQ(HistoryFile::append(missing, ordered, &error), HistoryFile::WriteResult::OpenFailed);
    EXPECT_FALSE(error.isEmpty());
}

// A process rewriting the file over and over (two histories in turn) is
// killed a dozen times, each time after a few of its rewrites: the file is
// always one of the two, whole, and private.
TEST(HistoryFile, AKilledRewriteLeavesTheOldOrTheNewHistory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history"));
    QList<HistoryEntry> first;
    QList<HistoryEntry> second;
    const QDateTime start(QDate(2026, 1, 1), QTime(0, 0));
    // Prepending keeps the lists newest first, as encodeRecords expects. With 4000 entries a
    // rewrite takes long enough for a kill to land inside it.
    for (int i = 0; i < 4000; ++i) {
        first.prepend(HistoryEntry(QStringLiteral("http://a.example/%1").arg(i), start.addSecs(i),
                                   QStringLiteral("页面 %1").arg(i)));
        second.prepend(HistoryEntry(QStringLiteral("http://b.example/%1").arg(i), start.addSecs(i)));
    }
    const QByteArray bytes[2] = {HistoryFile::encodeRecords(first, first.size() - 1),
                                 HistoryFile::encodeRecords(second, second.size() - 1)};
    QString error;
    // A whole file must exist before the first kill, which could otherwise find none.
    ASSERT_EQ(HistoryFile::rewrite(path, bytes[0], &error), HistoryFile::WriteResult::Written);
    for (int kill = 0; kill < 12; ++kill) {
        SCOPED_TRACE(kill);
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ready[0]);
            // The loop has no end of its own: the child stops by the kill or by _exit, which
            // leaves without running the test program's exit handlers a second time.
            for (unsigned n = 0;; ++n) {
                QString ignored;
                if (HistoryFile::rewrite(path, bytes[n % 2], &ignored) != HistoryFile::WriteResult::Written)
                    ::_exit(1);
                // One byte is sent for each finished rewrite, which lets the parent count them
                // without looking at the file.
                const char done = 'w';
                if (::write(ready[1], &done, 1) != 1)
                    ::_exit(2);
            }
        }
        ::close(ready[1]);
        // Killed after one to three rewrites: in the middle of the next.
        for (int seen = 0; seen < 1 + kill % 3;) {
            char done = 0;
            const ssize_t n = ::read(ready[0], &done, 1);
            // With the parent's write end closed, a child that has exited gives 0 here instead of
            // a read that blocks forever.
            ASSERT_EQ(n, 1) << "the child stopped by itself";
            ++seen;
        }
        ::kill(child, SIGKILL);
        int status = 0;
        // The child must be gone before the file is read, or it could still be replacing it.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(ready[0]);
        // An exit with 1 or 2 would mean that a rewrite or the pipe failed, not that the kill
        // ended the child.
        EXPECT_TRUE(WIFSIGNALED(status));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray now = file.readAll();
        // Only the size is printed on failure, as the contents run to thousands of records.
        EXPECT_TRUE(now == bytes[0] || now == bytes[1]) << now.size() << " bytes";
        EXPECT_EQ(modeOf(path), 0600u);
    }
}

} // namespace HistoryFile_test
