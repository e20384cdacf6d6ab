// The bookmark tree's files: XBEL as the writer makes it (byte for byte, a
// document xmllint accepts, read back equal) and as the reader takes it
// (versions, unknown elements, entities, missing titles, nesting), and HTML
// bookmark files read directly and through the converter htmlToXBel.

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BookmarkNode.h"
#include "HtmlBookmarks.h"
#include "TestSupport.h"
#include "XbelStream.h"

namespace BookmarksXbel_test {

// A file that cannot be opened comes back as an empty array, the same as an empty file, so a test
// that compares against a fixture has to rule out the empty case itself.
QByteArray Fixture(const char* name)
{
    QFile file(QString::fromStdString(TestSupport::FixturePath(std::string("browser/bookmarks/") + name)));
    return file.open(QFile::ReadOnly) ? file.readAll() : QByteArray();
}

// The constructor hooks the new node into its parent's children, so the calls run in document
// order. The returned pointer is for setting further fields or adding children below it.
BookmarkNode* Add(BookmarkNode* parent, BookmarkNode::Type type, const QString& title, const QString& url = {})
{
    auto* node = new BookmarkNode(type, parent);
    node->title = title;
    node->url = url;
    return node;
}

// The caller supplies the reader so that error() and errorString() can still be checked after the
// read. The pointer that read() returns is owned from here on by the unique_ptr.
std::unique_ptr<BookmarkNode> Read(const QByteArray& document, XbelStreamReader& reader)
{
    QBuffer buffer;
    buffer.setData(document);
    buffer.open(QBuffer::ReadOnly);
    return std::unique_ptr<BookmarkNode>(reader.read(&buffer));
}

// EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions that
// return void. After a failed write the caller still gets whatever reached the buffer.
QByteArray Write(const BookmarkNode* node)
{
    QBuffer buffer;
    buffer.open(QBuffer::WriteOnly);
    XbelStreamWriter writer;
    EXPECT_TRUE(writer.write(&buffer, node));
    return buffer.data();
}

// Folders folded and not, bookmarks with and without address and
// description, separators, Chinese titles, "&" and "<" in titles.
std::unique_ptr<BookmarkNode> FixtureTree()
{
    // This tree and the fixture tree.xbel describe the same document, so a change to any title,
    // address or order here needs the same change in that file.
    auto root = std::make_unique<BookmarkNode>(BookmarkNode::Root);
    BookmarkNode* bar = Add(root.get(), BookmarkNode::Folder, QStringLiteral("Bookmarks Bar"));
    BookmarkNode* quotes = Add(bar, BookmarkNode::Bookmark, QStringLiteral("沪深行情 & 资讯"),
                               QStringLiteral("http://127.0.0.1/quotes.html?a=1&b=2"));
    quotes->desc = QStringLiteral("每日收盘后 <更新>");
    Add(bar, BookmarkNode::Separator, {});
    Add(bar, BookmarkNode::Bookmark, QStringLiteral("无地址"));
    BookmarkNode* menu = Add(root.get(), BookmarkNode::Folder, QStringLiteral("Bookmarks Menu"));
    menu->expanded = true;
    BookmarkNode* bonds = Add(menu, BookmarkNode::Folder, QStringLiteral("债券 <国债>"));
    bonds->expanded = true;
    Add(bonds, BookmarkNode::Bookmark, QStringLiteral("收益率"), QStringLiteral("http://127.0.0.1/bonds.html"));
    Add(menu, BookmarkNode::Folder, QStringLiteral("空"));
    return root;
}

TEST(XbelWriter, WritesTheCheckedInDocumentWhichReadsBackEqual)
{
    const std::unique_ptr<BookmarkNode> tree = FixtureTree();
    const QByteArray written = Write(tree.get());
    const QByteArray golden = Fixture("tree.xbel");
    // Without this, an unreadable fixture would show up as a long text mismatch below instead of
    // as a missing file.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(written.toStdString(), golden.toStdString());
    // Checked apart from the fixture, so the XML declaration and the DOCTYPE stay pinned even if
    // tree.xbel is regenerated from the writer's own output.
    EXPECT_TRUE(written.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE xbel>\n"));

    // xmllint takes a path, so the tree goes to disk here. That also exercises the overloads of
    // write() and read() that open the file themselves. The directory is removed when the test
    // ends.
    QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/tree.xbel");
    XbelStreamWriter fileWriter;
    ASSERT_TRUE(fileWriter.write(path, tree.get()));
    const TestSupport::CommandResult lint = TestSupport::RunCommand({"xmllint", "--noout", path.toStdString()});
    EXPECT_EQ(lint.exitCode, 0) << lint.output;

    XbelStreamReader reader;
    const std::unique_ptr<BookmarkNode> back(reader.read(path));
    EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();
    // Both sides are dereferenced to compare the trees; comparing the unique_ptrs would only
    // compare addresses.
    EXPECT_TRUE(*back == *tree);
}

TEST(XbelWriter, OneNodeIsAWholeDocumentAndFailuresAreReported)
{
    // A node that is not a Root can be written on its own. Reading the result gives a Root with
    // that node as its single child, so the comparison is with children().first() and not with the
    // returned node.
    BookmarkNode bookmark(BookmarkNode::Bookmark);
    bookmark.url = QStringLiteral("http://127.0.0.1/a.html");
    bookmark.title = QStringLiteral("甲");
    XbelStreamReader reader;
    const std::unique_ptr<BookmarkNode> back = Read(Write(&bookmark), reader);
    ASSERT_EQ(back->children().size(), 1);
    EXPECT_TRUE(*back->children().first() == bookmark);

    // A folder's description is not kept; an empty address is not written.
    BookmarkNode folder(BookmarkNode::Folder);
    folder.desc = QStringLiteral("lost");
    Add(&folder, BookmarkNode::Bookmark, QStringLiteral("b"));
    const QByteArray document = Write(&folder);
    // The raw text is searched because reading back alone could not tell whether the writer left
    // something out or the reader dropped it.
    EXPECT_FALSE(document.contains("lost"));
    EXPECT_FALSE(document.contains("href"));
    const std::unique_ptr<BookmarkNode> folderBack = Read(document, reader);
    EXPECT_TRUE(folderBack->children().first()->desc.isEmpty());
    EXPECT_TRUE(folderBack->children().first()->children().first()->url.isEmpty());

    // Characters XML cannot hold never make the file unreadable.
    BookmarkNode odd(BookmarkNode::Bookmark);
    // U+0001, the lone high surrogate U+D800 and the noncharacter U+FFFF are each replaced by one
    // U+FFFD, so five code units stay five. U+D800 counts as lone because U+FFFF after it is no
    // low surrogate.
    odd.title = QStringLiteral("a") + QChar(0x01) + QStringLiteral("b") + QChar(0xD800) + QChar(0xFFFF);
    odd.url = QStringLiteral("http://127.0.0.1/") + QChar(0x1F);
    // U+D83D and U+DE00 together encode U+1F600, which XML allows, so the writer has to look at
    // pairs and not judge each QChar by itself.
    odd.desc = QStringLiteral("\t") + QChar(0xD83D) + QChar(0xDE00);   // a tab and a whole pair stay
    const std::unique_ptr<BookmarkNode> oddBack = Read(Write(&odd), reader);
    EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();
    ASSERT_EQ(oddBack->children().size(), 1);
    EXPECT_EQ(oddBack->children().first()->title, QStringLiteral("a\uFFFDb\uFFFD\uFFFD"));
    EXPECT_EQ(oddBack->children().first()->url, QStringLiteral("http://127.0.0.1/\uFFFD"));
    EXPECT_EQ(oddBack->children().first()->desc, odd.desc);

    XbelStreamWriter writer;
    QTemporaryDir scratch;
    // The parent directory does not exist. The write has to fail and must not create it.
    EXPECT_FALSE(writer.write(scratch.path() + QStringLiteral("/missing/b.xbel"), &bookmark));
    EXPECT_FALSE(QFile::exists(scratch.path() + QStringLiteral("/missing")));
    // A null node is refused without leaving an empty file behind.
    EXPECT_FALSE(writer.write(scratch.path() + QStringLiteral("/b.xbel"), nullptr));
    EXPECT_FALSE(QFile::exists(scratch.path() + QStringLiteral("/b.xbel")));
}

// Compared in full with the reader's errorString(), so a rewording there has to be repeated here.
const char NOT_XBEL[] = "The file is not an XBEL version 1.0 file.";

TEST(XbelReader, TakesWhatTheFormatAllowsAndRefusesTheRest)
{
    using Check = std::function<void(const BookmarkNode& root)>;
    // Builds a check for one expected title. The inner lambda keeps only the pointer, which is
    // enough because the titles passed in are string literals and outlive the table.
    const auto firstTitle = [](const char* title) -> Check {
        return [title](const BookmarkNode& root) {
            ASSERT_FALSE(root.children().isEmpty());
            EXPECT_EQ(root.children().first()->title.toStdString(), title);
        };
    };
    const struct
    {
        const char* name;
        const char* document;
        const char* error;   // nullptr: none; "": any
        // May be left empty with {}; the loop below then checks only the error.
        Check check;
    } rows[] = {
        {"no version", "<xbel><bookmark href='http://a/'><title>a</title></bookmark></xbel>", nullptr,
         firstTitle("a")},
        {"version 1.1", "<xbel version='1.1'><bookmark><title>a</title></bookmark></xbel>", NOT_XBEL,
         [](const BookmarkNode& root) { EXPECT_TRUE(root.children().isEmpty()); }},
        {"version 2.0", "<xbel version='2.0'/>", NOT_XBEL, {}},
        {"an HTML file", "<html><body><a href='http://a/'>a</a></body></html>", NOT_XBEL, {}},
        {"unknown elements at any depth",
         "<xbel version='1.0'><info><metadata owner='x'><folder><title>no</title></folder></metadata></info>"
         "<folder folded='no'><title>f</title><info><deep><deeper/></deep></info>"
         "<bookmark href='http://b/'><info><title>no</title></info><title>b</title><desc>d</desc></bookmark>"
         "</folder><title>skipped in xbel</title></xbel>",
         nullptr,
         [](const BookmarkNode& root) {
             // The folder inside metadata must not count as a child, and the title inside info
             // must not replace "b". The title directly under xbel is skipped as well, so the
             // root's own stays empty.
             ASSERT_EQ(root.children().size(), 1);
             const BookmarkNode* folder = root.children().first();
             EXPECT_EQ(folder->title, QStringLiteral("f"));
             EXPECT_TRUE(folder->expanded);
             ASSERT_EQ(folder->children().size(), 1);
             EXPECT_EQ(folder->children().first()->title, QStringLiteral("b"));
             EXPECT_EQ(folder->children().first()->desc, QStringLiteral("d"));
             EXPECT_TRUE(root.title.isEmpty());
         }},
        {"nbsp reads as a space", "<xbel><bookmark><title>a&nbsp;b</title></bookmark></xbel>", nullptr,
         firstTitle("a b")},
        {"another undeclared entity", "<xbel><bookmark><title>a&copy;b</title></bookmark></xbel>", "", {}},
        {"a bookmark without a title, a folder without one",
         "<xbel><bookmark href='http://a/'/><folder/></xbel>", nullptr,
         [](const BookmarkNode& root) {
             // Only the bookmark gets a placeholder title; a folder without one keeps an empty
             // title.
             ASSERT_EQ(root.children().size(), 2);
             EXPECT_EQ(root.children().at(0)->title, QStringLiteral("Unknown title"));
             EXPECT_TRUE(root.children().at(1)->title.isEmpty());
         }},
        {"folded other than no", "<xbel><folder folded='NO'/><folder folded='yes'/><folder/><folder folded='no'/></xbel>",
         nullptr,
         [](const BookmarkNode& root) {
             // The attribute is matched exactly and in lower case: "NO", "yes" and a missing
             // attribute all leave the folder closed, and only "no" opens it.
             ASSERT_EQ(root.children().size(), 4);
             EXPECT_FALSE(root.children().at(0)->expanded);
             EXPECT_FALSE(root.children().at(1)->expanded);
             EXPECT_FALSE(root.children().at(2)->expanded);
             EXPECT_TRUE(root.children().at(3)->expanded);
         }},
        {"a separator with content ends no folder",
         "<xbel><folder><title>f</title><separator>x<info/></separator><bookmark><title>in</title></bookmark>"
         "</folder></xbel>",
         nullptr,
         [](const BookmarkNode& root) {
             // The two children are the separator and the bookmark after it. If the end tag of the
             // inner info or of the separator were taken for the folder's, the bookmark would land
             // outside the folder.
             ASSERT_EQ(root.children().size(), 1);
             EXPECT_EQ(root.children().first()->children().size(), 2);
         }},
        {"not well-formed keeps what came before",
         "<xbel><bookmark><title>kept</title></bookmark><folder><title>x</folder></xbel>", "", firstTitle("kept")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        XbelStreamReader reader;
        const std::unique_ptr<BookmarkNode> root = Read(row.document, reader);
        // Even a refused or broken document yields a Root node, holding whatever was read before
        // the error, so callers have to ask the reader whether the read succeeded.
        ASSERT_NE(root, nullptr);
        EXPECT_EQ(root->type(), BookmarkNode::Root);
        // Rows with "" fail in the XML parser, whose wording belongs to Qt, so only the presence
        // of an error is checked. The reader's own message is compared word for word.
        if (row.error == nullptr)
            EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();
        else if (*row.error == '\0')
            EXPECT_NE(reader.error(), QXmlStreamReader::NoError);
        else
            EXPECT_EQ(reader.errorString().toStdString(), row.error);
        if (row.check)
            row.check(*root);
    }
}

TEST(XbelReader, ExternalEntitiesAreNotReadAndNestingIsCapped)
{
    QTemporaryDir folder;
    const QString secret = folder.path() + QStringLiteral("/secret.txt");
    {
        // The inner scope closes the file, which flushes the text to disk before the reader could
        // look for it.
        QFile file(secret);
        ASSERT_TRUE(file.open(QFile::WriteOnly));
        file.write("SECRET-CONTENT");
    }
    // If the entity were resolved, the title would read "aSECRET-CONTENTb".
    const QByteArray external = "<?xml version='1.0'?><!DOCTYPE xbel [<!ENTITY leak SYSTEM '"
        + QUrl::fromLocalFile(secret).toEncoded() + "'>]><xbel><bookmark><title>a&leak;b</title></bookmark></xbel>";
    XbelStreamReader reader;
    const std::unique_ptr<BookmarkNode> root = Read(external, reader);
    // Refusing the document and keeping the bookmark without the entity both pass; what matters is
    // that no title carries the file's text.
    for (const BookmarkNode* node : root->children())
        EXPECT_FALSE(node->title.contains(QStringLiteral("SECRET"))) << node->title.toStdString();

    const auto nested = [](int depth) {
        QByteArray document = "<xbel>";
        for (int i = 0; i < depth; ++i)
            document += "<folder><title>f</title>";
        for (int i = 0; i < depth; ++i)
            document += "</folder>";
        // The explicit QByteArray fixes the lambda's return type. With QT_USE_STRINGBUILDER the
        // bare sum would be an expression object still referring to the local document.
        return QByteArray(document + "</xbel>");
    };
    // The reader has already been used for the document above, so this also expects read() to
    // start with a fresh error state.
    const std::unique_ptr<BookmarkNode> deepest = Read(nested(XbelStreamReader::MAX_DEPTH - 1), reader);
    EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();
    EXPECT_EQ(deepest->children().size(), 1);
    // CustomError is what raiseError() sets, so it tells the reader's own depth limit from a
    // parser error; the document itself is well-formed.
    const std::unique_ptr<BookmarkNode> tooDeep = Read(nested(100000), reader);
    EXPECT_EQ(reader.error(), QXmlStreamReader::CustomError);
    EXPECT_EQ(tooDeep->children().size(), 1);   // what came before the limit stays
}

// The converter's fixture: nested folders, a separator, character
// references, Chinese titles, descriptions, GBK declared.
std::unique_ptr<BookmarkNode> ExpectedHtmlTree(bool throughXbel)
{
    // The flag covers the two places where a trip through XBEL changes the tree: the folder's
    // description is lost, and the link without text comes back with the XBEL reader's placeholder
    // title.
    auto root = std::make_unique<BookmarkNode>(BookmarkNode::Root);
    BookmarkNode* news = Add(root.get(), BookmarkNode::Folder, QStringLiteral("行情 & 资讯"));
    if (!throughXbel)
        news->desc = QStringLiteral("常用的行情网站");   // XBEL keeps no folder description
    BookmarkNode* quotes = Add(news, BookmarkNode::Bookmark, QStringLiteral("沪深行情 <实时>"),
                               QStringLiteral("http://127.0.0.1/quotes.html?a=1&b=2"));
    quotes->desc = QStringLiteral("每日 收盘后 更新");
    Add(news, BookmarkNode::Separator, {});
    BookmarkNode* bonds = Add(news, BookmarkNode::Folder, QStringLiteral("债券"));
    bonds->expanded = true;
    Add(bonds, BookmarkNode::Bookmark, QStringLiteral("国债收益率"), QStringLiteral("http://127.0.0.1/bonds.html"));
    Add(root.get(), BookmarkNode::Bookmark, QStringLiteral("新闻 中心"), QStringLiteral("http://127.0.0.1/news.html"));
    Add(root.get(), BookmarkNode::Bookmark, throughXbel ? QStringLiteral("Unknown title") : QString(),
        QStringLiteral("http://127.0.0.1/empty.html"));
    return root;
}

TEST(HtmlBookmarks, ReadsTheFileInItsDeclaredCharset)
{
    const HtmlBookmarks::Result result = HtmlBookmarks::read(Fixture("netscape_gbk.html"));
    EXPECT_TRUE(result.error.isEmpty());
    ASSERT_NE(result.root, nullptr);
    // On failure the tree is printed as XBEL, which makes the difference readable.
    EXPECT_TRUE(*result.root == *ExpectedHtmlTree(false)) << Write(result.root.get()).toStdString();

    const struct
    {
        const char* name;
        // Raw bytes, since the choice of encoding is what the first three rows test. In the
        // byte-order mark row the meta tag claims GBK while the text is UTF-8, so the title is
        // right only if the mark is obeyed.
        QByteArray bytes;
        // In the references row, &#36; gives $ and &#x20AC; the euro sign, while zero and the
        // surrogate D800 each become U+FFFD. The unknown name, the reference without a semicolon
        // and the number too large for 32 bits stay as typed.
        QString text;
    } rows[] = {
        {"no charset: UTF-8", QStringLiteral("<A HREF=x>股票</A>").toUtf8(), QStringLiteral("股票")},
        {"a byte-order mark wins", "\xEF\xBB\xBF<meta charset=\"GBK\"><A HREF=x>" + QStringLiteral("股").toUtf8() + "</A>",
         QStringLiteral("股")},
        {"an unknown charset: UTF-8", "<meta charset='no-such'><A HREF=x>" + QStringLiteral("债").toUtf8() + "</A>",
         QStringLiteral("债")},
        {"references", "<A HREF=x>&#36;&#x20AC;&#0;&#xD800;&bogus;&amp&#9999999999;</A>",
         QStringLiteral("$\u20AC\uFFFD\uFFFD&bogus;&amp&#9999999999;")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const HtmlBookmarks::Result read = HtmlBookmarks::read(row.bytes);
        ASSERT_EQ(read.root->children().size(), 1);
        EXPECT_EQ(read.root->children().first()->title, row.text);
    }
}

TEST(HtmlBookmarks, DeepListsStayReadableAndOddMarkupLosesNothingBefore)
{
    // A thousand nested lists, none of them closed, with one link at the bottom.
    QByteArray deep;
    for (int i = 0; i < 1000; ++i)
        deep += "<DT><H3>f</H3><DL><p>";
    deep += "<DT><A HREF=\"http://a/\">leaf</A>";
    const HtmlBookmarks::Result result = HtmlBookmarks::read(deep);
    // Follows the last child at each level down to the leaf. Lists beyond the limit may add no
    // further depth, yet the link inside them must still be found; the one extra level allowed is
    // for the link itself.
    int depth = 0;
    const BookmarkNode* node = result.root.get();
    while (!node->children().isEmpty()) {
        node = node->children().last();
        ++depth;
    }
    EXPECT_LE(depth, HtmlBookmarks::MAX_DEPTH + 1);
    EXPECT_EQ(node->title, QStringLiteral("leaf"));
    XbelStreamReader reader;
    // The tree is dropped at once, as only the error counts: a tree from the HTML reader, once
    // written, has to stay within the XBEL reader's own depth limit.
    Read(Write(result.root.get()), reader);
    EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();

    // Surplus end tags must not close the root, a "<" followed by a space is plain text, and the
    // link cut off inside its address still yields the third child.
    const HtmlBookmarks::Result odd = HtmlBookmarks::read("<DL><DT><A HREF=\"http://a/\">a</A></DL></DL></DL>"
                                                          "<DT><A HREF=\"http://b/\">b < c</A><A HREF=\"http://c/");
    ASSERT_EQ(odd.root->children().size(), 3);
    EXPECT_EQ(odd.root->children().at(1)->title, QStringLiteral("b < c"));
}

TEST(HtmlToXBel, ConvertsTheFixtureAndFailsOnBadArguments)
{
    QProcess converter;
    // DV_HTMLTOXBEL has to be defined by the build as a string literal holding the converter's
    // path, since QStringLiteral accepts nothing else.
    converter.start(QStringLiteral(DV_HTMLTOXBEL),
                    {QString::fromStdString(TestSupport::FixturePath("browser/bookmarks/netscape_gbk.html"))});
    // Also false when the program could not be started, so a wrong path fails here and not at the
    // comparisons below.
    ASSERT_TRUE(converter.waitForFinished(30000));
    // Checked before the exit code, which means nothing after a crash.
    EXPECT_EQ(converter.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(converter.exitCode(), 0) << converter.readAllStandardError().toStdString();
    XbelStreamReader reader;
    const std::unique_ptr<BookmarkNode> tree = Read(converter.readAllStandardOutput(), reader);
    EXPECT_EQ(reader.error(), QXmlStreamReader::NoError) << reader.errorString().toStdString();
    EXPECT_TRUE(*tree == *ExpectedHtmlTree(true)) << Write(tree.get()).toStdString();

    const struct
    {
        // No argument or two arguments end with exit code 2, and a single path that does not exist
        // with 1.
        QStringList arguments;
        int exitCode;
    } rows[] = {{{}, 2}, {{QStringLiteral("a"), QStringLiteral("b")}, 2}, {{QStringLiteral("/nonexistent/b.html")}, 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess failing;
        failing.start(QStringLiteral(DV_HTMLTOXBEL), row.arguments);
        ASSERT_TRUE(failing.waitForFinished(30000));
        EXPECT_EQ(failing.exitCode(), row.exitCode);
        // On failure the message goes to standard error and standard output stays empty, so
        // redirected output never holds a partial document.
        EXPECT_TRUE(failing.readAllStandardOutput().isEmpty());
        EXPECT_FALSE(failing.readAllStandardError().isEmpty());
    }
}

} // namespace BookmarksXbel_test
