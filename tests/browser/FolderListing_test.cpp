// Local folder listings as a web page shows them, read from the page's DOM:
// the order of the rows, hidden entries, sizes, names that look like markup
// or placeholders, the root without "..", and folders that are missing or
// gone before the listing runs.

#include <gtest/gtest.h>

#include <string>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QWebElement>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserTestSupport.h"
#include "FileAccessReply.h"
#include "NetworkAccessManager.h"
#include "TestSupport.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace FolderListing_test {

namespace {

using WidgetTestSupport::WaitUntil;

QUrl FolderUrl(const std::string& path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path) + QLatin1Char('/'));
}

struct Row
{
    QString className;
    QString name;
    QString href;
    QString size;
};

// The listing's rows, as the page's DOM has them.
std::vector<Row> RowsOf(QWebFrame* frame)
{
    std::vector<Row> rows;
    for (const QWebElement& tr : frame->findAllElements(QStringLiteral("tr"))) {
        const QWebElement link = tr.findFirst(QStringLiteral("td.name a"));
        rows.push_back({tr.attribute(QStringLiteral("class")), link.toPlainText(), link.attribute(QStringLiteral("href")),
                        tr.findFirst(QStringLiteral("td.size")).toPlainText()});
    }
    return rows;
}

struct Ended
{
    QNetworkReply::NetworkError error;
    int readyReads;
    bool ours;
};

} // namespace

// Folders first, then files, each in name order; hidden ones in rows of
// class "hidden"; sizes in whole KB; hostile names shown as the very text
// they are, linking to their own percent-encoded address, with no element
// made from them.
TEST(FolderListingTest, APageListsTheFolderSafelyInOrder)
{
    TestSupport::TempDir dir;
    const std::string root = dir.path();
    for (const char* folder : {"b-dir", "a-dir", ".config"})
        QDir().mkpath(QString::fromStdString(root + "/" + folder));
    const struct {
        const char* name;
        std::size_t bytes;
    } files[] = {{"b.bin", 2048}, {"a.txt", 1023}, {".hidden", 1}, {"<img src=x onerror=alert(1)>", 5},
                 {"%1 %2", 3}, {"行情.txt", 4096}};
    for (const auto& f : files)
        TestSupport::WriteFile(root + "/" + f.name, std::string(f.bytes, 'x'));

    WebView view;
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, FolderUrl(root)));
    QWebFrame* frame = view.page()->mainFrame();
    const QString path = QDir(QString::fromStdString(root)).canonicalPath();
    EXPECT_EQ(view.page()->mainFrame()->title(), path);
    EXPECT_EQ(frame->findFirstElement(QStringLiteral("h1")).toPlainText(), QStringLiteral("Contents of ") + path);
    EXPECT_EQ(frame->findAllElements(QStringLiteral("img")).count(), 0);

    const struct {
        const char* name;
        bool hidden;
        const char* size;
    } expected[] = {
        {"..", false, ""},          {".config", true, ""},  {"a-dir", false, ""},
        {"b-dir", false, ""},       {"%1 %2", false, "0 KB"}, {".hidden", true, "0 KB"},
        {"<img src=x onerror=alert(1)>", false, "0 KB"}, {"a.txt", false, "0 KB"},
        {"b.bin", false, "2 KB"},   {"行情.txt", false, "4 KB"},
    };
    const std::vector<Row> rows = RowsOf(frame);
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].name, QString::fromUtf8(expected[i].name));
        EXPECT_EQ(rows[i].className, expected[i].hidden ? QStringLiteral("hidden") : QString());
        EXPECT_EQ(rows[i].size, QString::fromUtf8(expected[i].size));
        const QString target = i == 0 ? QFileInfo(path + QStringLiteral("/..")).canonicalFilePath()
                                      : path + QLatin1Char('/') + QString::fromUtf8(expected[i].name);
        EXPECT_EQ(QUrl(rows[i].href).toLocalFile(), target);
    }
    // Entries whose icons look alike share a class, and each class has one
    // rule in the page's style, however many rows use it.
    QSet<QString> classes;
    for (const QWebElement& link : frame->findAllElements(QStringLiteral("td.name a")))
        classes.insert(link.attribute(QStringLiteral("class")));
    EXPECT_LT(classes.size(), static_cast<int>(rows.size()));
    const QString style = frame->findFirstElement(QStringLiteral("style")).toPlainText();
    for (const QString& name : classes)
        EXPECT_EQ(style.count(QStringLiteral("a.") + name + QStringLiteral(" {")), 1) << name.toStdString();
    EXPECT_EQ(style.count(QStringLiteral("a.link_")), classes.size());
    // The markup name's link is encoded, not a tag.
    EXPECT_TRUE(rows[6].href.contains(QStringLiteral("%3Cimg"))) << rows[6].href.toStdString();
    // Hidden rows stay out of sight until the box is ticked.
    QWebElement hidden = frame->findFirstElement(QStringLiteral("tr.hidden"));
    EXPECT_EQ(hidden.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("none"));
    frame->evaluateJavaScript(QStringLiteral("var b = document.getElementById('showHiddenFiles'); b.checked = true; showHide();"));
    EXPECT_NE(hidden.styleProperty(QStringLiteral("display"), QWebElement::ComputedStyle), QStringLiteral("none"));

    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(&view, QUrl(QStringLiteral("file:///"))));
    const std::vector<Row> top = RowsOf(frame);
    ASSERT_FALSE(top.empty());
    for (const Row& row : top)
        EXPECT_NE(row.name, QStringLiteral(".."));
}

// A reply of the shared manager for a folder that is missing, or removed
// after the request but before its listing runs, ends with
// ContentNotFoundError and never offers data; a folder that is there gets a
// page, as the listing's own reply.
TEST(FolderListingTest, MissingOrVanishedFoldersEndNotFoundWithoutData)
{
    TestSupport::TempDir dir;
    QDir().mkpath(QString::fromStdString(dir.file("present")));
    QDir().mkpath(QString::fromStdString(dir.file("vanishing")));
    auto fetch = [](const std::string& path, const std::function<void()>& before = {}) {
        QNetworkReply* reply = BrowserApplication::sharedNetworkAccessManager()->get(QNetworkRequest(FolderUrl(path)));
        if (before)
            before();
        QSignalSpy ready(reply, &QNetworkReply::readyRead);
        QSignalSpy done(reply, &QNetworkReply::finished);
        EXPECT_TRUE(reply->isFinished() || WaitUntil([&] { return !done.isEmpty(); }));
        Ended ended{reply->error(), ready.count(), qobject_cast<FileAccessReply*>(reply) != nullptr};
        if (ended.ours && ended.error == QNetworkReply::NoError) {
            EXPECT_EQ(reply->header(QNetworkRequest::ContentTypeHeader).toString(), QStringLiteral("text/html; charset=UTF-8"));
            EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            EXPECT_TRUE(reply->readAll().contains("<table>"));
        }
        reply->deleteLater();
        return ended;
    };
    const Ended present = fetch(dir.file("present"));
    EXPECT_EQ(present.error, QNetworkReply::NoError);
    EXPECT_TRUE(present.ours);
    EXPECT_EQ(present.readyReads, 1);

    const Ended missing = fetch(dir.file("missing"));
    EXPECT_EQ(missing.error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(missing.readyReads, 0);

    const Ended vanished = fetch(dir.file("vanishing"), [&] { QDir(QString::fromStdString(dir.file("vanishing"))).removeRecursively(); });
    EXPECT_TRUE(vanished.ours);
    EXPECT_EQ(vanished.error, QNetworkReply::ContentNotFoundError);
    EXPECT_EQ(vanished.readyReads, 0);
}

} // namespace FolderListing_test
