// What a download is saved as (from the server's header or the address's
// path, numbered past existing files) and the download list kept in the
// settings, read back with its limits.

#include <gtest/gtest.h>

#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include "DownloadListFormat.h"
#include "DownloadNames.h"

namespace DownloadFormats_test {

// Each row goes through DefaultFileName with the folder "/d/", numbering on and a callback that
// finds no file existing, so the result must be exactly the folder plus the expected name. The
// rows cover the order of preference: a readable filename*, then filename, then the last part of
// the path, and "unnamed_download" when none gives a name.
TEST(DownloadNames, HeaderAndPathGiveTheFileName)
{
    const struct
    {
        // Only labels the row in a failure message; it plays no part in the result.
        const char* name;
        // The header value as raw bytes, since filename* carries percent-encoded bytes in a
        // charset of its own. An empty array stands for a response without the header.
        QByteArray header;
        // Rows that expect a name from the header use "/get", so a wrong fallback to the path
        // would show up as "/d/get". The dot-only rows use it too: a header name of "..", unlike
        // an empty one, ends as "unnamed_download" and not as the path's name.
        QString path;
        // The bare file name; the loop puts "/d/" in front before comparing.
        QString expected;
    } rows[] = {
        {"quoted filename", "attachment; filename=\"report.pdf\"", QStringLiteral("/get"), QStringLiteral("report.pdf")},
        {"token filename", "attachment; filename=report.pdf", QStringLiteral("/get"), QStringLiteral("report.pdf")},
        {"filename* in UTF-8", "attachment; filename*=UTF-8''%E8%A1%8C%E6%83%85.zip", QStringLiteral("/get"),
         QStringLiteral("行情.zip")},
        {"filename* wins, whichever comes first",
         "attachment; filename*=utf-8''%E8%A1%8C%E6%83%85.zip; filename=\"plain.zip\"", QStringLiteral("/get"),
         QStringLiteral("行情.zip")},
        {"filename* after filename wins too", "attachment; filename=\"plain.zip\"; filename*=UTF-8''a%20b.zip",
         QStringLiteral("/get"), QStringLiteral("a b.zip")},
        {"filename* in Latin-1", "attachment; filename*=iso-8859-1'en'%E9t%E9.txt", QStringLiteral("/get"),
         QStringLiteral("été.txt")},
        {"filename* of an unknown charset falls back", "attachment; filename*=koi8-r''%C1.txt; filename=b.txt",
         QStringLiteral("/get"), QStringLiteral("b.txt")},
        {"filename* not UTF-8 falls back to the path", "attachment; filename*=UTF-8''%FF%FE.txt",
         QStringLiteral("/files/x.bin"), QStringLiteral("x.bin")},
        {"the value ends at the semicolon", "attachment; filename=\"a.pdf\"; size=1", QStringLiteral("/get"),
         QStringLiteral("a.pdf")},
        {"token ends at the semicolon", "attachment; filename=a.pdf; size=1", QStringLiteral("/get"),
         QStringLiteral("a.pdf")},
        {"parameter names in any case", "attachment; FileName=\"A.PDF\"", QStringLiteral("/get"),
         QStringLiteral("A.PDF")},
        {"escaped quote inside", "attachment; filename=\"say \\\"hi\\\".txt\"", QStringLiteral("/get"),
         QStringLiteral("say \"hi\".txt")},
        {"semicolon inside quotes", "attachment; filename=\"a;b.txt\"", QStringLiteral("/get"),
         QStringLiteral("a;b.txt")},
        {"no header: the path", QByteArray(), QStringLiteral("/files/report.csv"), QStringLiteral("report.csv")},
        {"header without a name: the path", "attachment", QStringLiteral("/files/report.csv"),
         QStringLiteral("report.csv")},
        {"empty filename: the path", "attachment; filename=\"\"", QStringLiteral("/files/report.csv"),
         QStringLiteral("report.csv")},
        {"path /", QByteArray(), QStringLiteral("/"), QStringLiteral("unnamed_download")},
        {"empty path", QByteArray(), QString(), QStringLiteral("unnamed_download")},
        {"folders dropped", "attachment; filename=\"../x.exe\"", QStringLiteral("/get"), QStringLiteral("x.exe")},
        {"absolute folder dropped", "attachment; filename=\"/etc/passwd\"", QStringLiteral("/get"),
         QStringLiteral("passwd")},
        {"encoded folders dropped", "attachment; filename*=UTF-8''..%2F..%2Fx.exe", QStringLiteral("/get"),
         QStringLiteral("x.exe")},
        {"two dots", "attachment; filename=\"..\"", QStringLiteral("/get"), QStringLiteral("unnamed_download")},
        {"three dots", "attachment; filename=\"...\"", QStringLiteral("/get"), QStringLiteral("unnamed_download")},
        {"one dot", "attachment; filename=\".\"", QStringLiteral("/get"), QStringLiteral("unnamed_download")},
        {"hidden file name", QByteArray(), QStringLiteral("/.profile"), QStringLiteral("unnamed_download.profile")},
        {"double extension", QByteArray(), QStringLiteral("/files/archive.tar.gz"), QStringLiteral("archive.tar.gz")},
    };
    for (const auto& row : rows) {
        // Adds the row's label to a failure below. With EXPECT rather than ASSERT, the remaining
        // rows still run.
        SCOPED_TRACE(row.name);
        // Both sides are compared as UTF-8 std::string, which gtest prints as text when they
        // differ.
        EXPECT_EQ(DownloadNames::DefaultFileName(QStringLiteral("/d/"), row.header, row.path, true,
                                                 [](const QString&) { return false; })
                      .toStdString(),
                  "/d/" + row.expected.toStdString());
    }
}

// An existing name gets the first free number before its extension; with the
// name asked for (not numbered) the name stands.
TEST(DownloadNames, NumberedPastExistingFiles)
{
    // Stands in for the disk. It holds full paths because the callback is asked about folder and
    // name together.
    QSet<QString> existing{QStringLiteral("/d/archive.tar.gz")};
    // Captures the set by reference, so names added or replaced later count in the next call.
    const auto exists = [&existing](const QString& name) { return existing.contains(name); };
    const QString path = QStringLiteral("/files/archive.tar.gz");
    // Only the last suffix counts as the extension: "archive.tar.gz" splits into "archive.tar" and
    // ".gz", and "-1" goes between them.
    EXPECT_EQ(DownloadNames::DefaultFileName(QStringLiteral("/d/"), {}, path, true, exists),
              QStringLiteral("/d/archive.tar-1.gz"));
    // With the plain name and "-1" both taken, the count has to move on to 2.
    existing << QStringLiteral("/d/archive.tar-1.gz");
    EXPECT_EQ(DownloadNames::DefaultFileName(QStringLiteral("/d/"), {}, path, true, exists),
              QStringLiteral("/d/archive.tar-2.gz"));
    EXPECT_EQ(DownloadNames::DefaultFileName(QStringLiteral("/d/"), {}, path, false, exists),
              QStringLiteral("/d/archive.tar.gz"));
    // Replaces the whole set, so the archive names are free again. "unnamed_download" has no
    // extension, which puts the number at the very end.
    existing = {QStringLiteral("/d/unnamed_download")};
    EXPECT_EQ(DownloadNames::DefaultFileName(QStringLiteral("/d/"), {}, QStringLiteral("/"), true, exists),
              QStringLiteral("/d/unnamed_download-1"));
    // Everything taken: counting ends, it does not run on.
    EXPECT_EQ(DownloadNames::DefaultFileName(QString(), {}, QStringLiteral("/a.txt"), true,
                                             [](const QString&) { return true; }),
              QStringLiteral("a-%1.txt").arg(DownloadNames::MAX_NUMBER));
}

// Gives each test its own settings file in a temporary folder, so no entry carries over from one
// test to the next or touches the user's settings.
class DownloadListFormatTest : public ::testing::Test
{
protected:
    // Must stay declared before settings: its path is needed to build them, and members are
    // destroyed in reverse order, so the settings write out while the folder still exists.
    QTemporaryDir folder;
    QSettings settings{folder.path() + QStringLiteral("/list.ini"), QSettings::IniFormat};

    // Writes the raw keys directly instead of going through Write, so a test can lay down gaps,
    // missing keys and wrong types. An invalid QVariant leaves its key out, as the default for
    // done does; url is written in every case.
    void put(int i, const QVariant& url, const QVariant& location, const QVariant& done = QVariant())
    {
        // For i = 2 the keys become "downloadmanager/download_2_url", "..._location" and
        // "..._done".
        const QString prefix = QStringLiteral("downloadmanager/download_%1_").arg(i);
        settings.setValue(prefix + QStringLiteral("url"), url);
        if (location.isValid())
            settings.setValue(prefix + QStringLiteral("location"), location);
        if (done.isValid())
            settings.setValue(prefix + QStringLiteral("done"), done);
    }
    // Looks at the url key alone; a leftover location or done key needs a check of its own.
    bool has(int i) { return settings.contains(QStringLiteral("downloadmanager/download_%1_url").arg(i)); }
};

// Three entries, the second without a location: two read, and writing those
// two back numbers them 0 and 1 and removes entry 2's keys.
TEST_F(DownloadListFormatTest, EntriesWithoutALocationAreSkippedAndStaleKeysGo)
{
    put(0, QUrl(QStringLiteral("http://127.0.0.1/a.zip")), QStringLiteral("/d/a.zip"), false);
    // A QVariant holding a null QString is still valid, so put does store the location key here,
    // with an empty value. Read has to treat that as no location.
    put(1, QUrl(QStringLiteral("http://127.0.0.1/b.zip")), QString());
    // No done value is passed, so the key is absent and the default applies when reading.
    put(2, QUrl(QStringLiteral("http://127.0.0.1/c.zip")), QStringLiteral("/d/c.zip"));
    settings.setValue(QStringLiteral("downloadmanager/removeDownloadsPolicy"), QStringLiteral("SuccessFullDownload"));
    settings.setValue(QStringLiteral("downloadmanager/size"), QSize(500, 300));

    const DownloadListFormat::Stored stored = DownloadListFormat::Read(settings);
    // ASSERT, because the lines below index entries 0 and 1.
    ASSERT_EQ(stored.entries.size(), 2);
    EXPECT_EQ(stored.skipped, 1);
    EXPECT_EQ(stored.entries[0].location, QStringLiteral("/d/a.zip"));
    EXPECT_FALSE(stored.entries[0].done);
    // Stored entry 2 is now at index 1: a skipped entry leaves no hole in the list.
    EXPECT_EQ(stored.entries[1].url, QUrl(QStringLiteral("http://127.0.0.1/c.zip")));
    EXPECT_TRUE(stored.entries[1].done) << "done defaults to true";
    EXPECT_EQ(stored.policy, QStringLiteral("SuccessFullDownload"));
    EXPECT_EQ(stored.size, QSize(500, 300));

    // Policy and size differ from the stored ones, and the entries are passed by pointer so that a
    // null one can mean none.
    ASSERT_TRUE(DownloadListFormat::Write(settings, QStringLiteral("Never"), QSize(400, 200), &stored.entries));
    EXPECT_TRUE(has(0));
    EXPECT_TRUE(has(1));
    EXPECT_FALSE(has(2));
    EXPECT_FALSE(settings.contains(QStringLiteral("downloadmanager/download_2_location")));
    // The url key of entry 1 existed before the write as well, so has(1) alone proves little; the
    // location shows that c.zip moved down from 2 to 1.
    EXPECT_EQ(settings.value(QStringLiteral("downloadmanager/download_1_location")).toString(),
              QStringLiteral("/d/c.zip"));
    // Reading again finds nothing to skip, as the entry without a location was not written back.
    const DownloadListFormat::Stored again = DownloadListFormat::Read(settings);
    EXPECT_EQ(again.entries.size(), 2);
    EXPECT_EQ(again.skipped, 0);
}

// Saving without entries (the Exit policy) removes those written before, so
// the list does not come back at the next start.
TEST_F(DownloadListFormatTest, WritingNoEntriesRemovesTheOldOnes)
{
    put(0, QUrl(QStringLiteral("http://127.0.0.1/a.zip")), QStringLiteral("/d/a.zip"));
    put(1, QUrl(QStringLiteral("http://127.0.0.1/b.zip")), QStringLiteral("/d/b.zip"));
    // The null pointer means no entries are saved, while policy and size still are.
    ASSERT_TRUE(DownloadListFormat::Write(settings, QStringLiteral("Exit"), QSize(10, 10), nullptr));
    EXPECT_FALSE(has(0));
    EXPECT_FALSE(has(1));
    EXPECT_EQ(settings.value(QStringLiteral("downloadmanager/removeDownloadsPolicy")).toString(),
              QStringLiteral("Exit"));
    EXPECT_TRUE(DownloadListFormat::Read(settings).entries.isEmpty());
}

// The list ends at the first gap; past MAX_ENTRIES nothing more is read;
// values of the wrong kind read as empty, never as made-up entries.
TEST_F(DownloadListFormatTest, GapsCapAndWrongKinds)
{
    // Fills 0 to MAX_ENTRIES without a gap, one entry more than the limit, so it is the limit that
    // ends the reading.
    for (int i = 0; i < DownloadListFormat::MAX_ENTRIES + 1; ++i)
        put(i, QStringLiteral("http://127.0.0.1/%1").arg(i), QStringLiteral("/d/%1").arg(i));
    put(DownloadListFormat::MAX_ENTRIES + 3, QStringLiteral("http://127.0.0.1/x"), QStringLiteral("/d/x"));
    DownloadListFormat::Stored stored = DownloadListFormat::Read(settings);
    EXPECT_EQ(stored.entries.size(), DownloadListFormat::MAX_ENTRIES);
    EXPECT_TRUE(stored.capped);

    // Removing the group name removes every key below it, which clears the ground for the next
    // case.
    settings.remove(QStringLiteral("downloadmanager"));
    put(0, QStringLiteral("http://127.0.0.1/a"), QStringLiteral("/d/a"));
    // Index 1 is left out, so reading stops after entry 0 and never reaches this one.
    put(2, QStringLiteral("http://127.0.0.1/c"), QStringLiteral("/d/c"));
    stored = DownloadListFormat::Read(settings);
    ASSERT_EQ(stored.entries.size(), 1) << "the entry after the gap is not read";
    // Stopping at a gap does not count as being capped.
    EXPECT_FALSE(stored.capped);

    settings.remove(QStringLiteral("downloadmanager"));
    // A size cannot be converted to an address, so the entry is skipped although its location is
    // good.
    put(0, QVariant(QSize(1, 2)), QStringLiteral("/d/a"));
    // The list needs two strings: QVariant would turn a list of one into a plain string, which
    // would pass as a location.
    put(1, QStringLiteral("http://127.0.0.1/b"), QVariant(QStringList{QStringLiteral("x"), QStringLiteral("y")}));
    settings.setValue(QStringLiteral("downloadmanager/size"), QStringLiteral("wide"));
    stored = DownloadListFormat::Read(settings);
    EXPECT_TRUE(stored.entries.isEmpty());
    // Both entries are counted, so a bad entry is passed over and does not end the list as a gap
    // does.
    EXPECT_EQ(stored.skipped, 2);
    // Text that is no size reads as a default QSize, which is -1 by -1 and therefore invalid.
    EXPECT_FALSE(stored.size.isValid());
}

} // namespace DownloadFormats_test
