// Descriptions read and written: the elements as they count (first Url of
// each kind, parameters, methods, namespaces, where reading stops), the
// real description from Debian's Python documentation, malformed and
// truncated documents, every limit at and past its value, and the round
// trip through the writer.

#include <gtest/gtest.h>

#include <memory>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include "OpenSearchDescriptionReader.h"
#include "OpenSearchDescriptionWriter.h"
#include "OpenSearchEngine.h"
#include "TestSupport.h"

namespace {

using Parameters = OpenSearchEngine::Parameters;

// Builds small XML documents in memory, or loads fixtures, runs them through
// OpenSearchDescriptionReader, and compares the resulting engine, error flag and error text with
// what is expected. Tests hand over bytes through read(), which gathers the three results of one
// parse into a Read; one test reads from a device instead, to see how far the reader goes. Two
// tables of rows cover which elements count and which limits refuse a document, while further
// tests cover wrong roots and cut input. The writer tests go the other way: an engine is
// serialised, parsed again and compared. The tests share no mutable state, only the constant
// fragments below, so they can run in any order.
const QByteArray ROOT = "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">";
const QByteArray END = "</OpenSearchDescription>";
// Must stay below ROOT: constants in one source file are initialised in order of definition, and
// this one copies ROOT's bytes at start-up. The root element is left open, so a document built on
// it still has to append END.
const QByteArray NAMED = ROOT + "<ShortName>n</ShortName>";

struct Read
{
    // Owns the engine that the reader returns as a raw pointer. The tests also dereference it
    // after a failed read, so they rely on getting an engine even when error is true.
    std::unique_ptr<OpenSearchEngine> engine;
    bool error;
    QString errorString;
};

Read read(const QByteArray& bytes)
{
    OpenSearchDescriptionReader reader;
    // The order inside the braces matters. A braced list is evaluated left to right, so read() has
    // finished before hasError() and errorString() are asked; as ordinary function arguments the
    // order would not be guaranteed.
    Read result{std::unique_ptr<OpenSearchEngine>(reader.read(bytes)), reader.hasError(), reader.errorString()};
    return result;
}

QByteArray fixture(const char* name)
{
    QFile file(QString::fromStdString(TestSupport::FixturePath(std::string("browser/opensearch/") + name)));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. If the
    // file can't be opened, the test is marked failed and goes on with an empty array.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// Pastes its arguments in unescaped, so they must already be valid XML. extra lands straight after
// the template's closing quote and therefore has to begin with a space, as in " method=\"GET\"".
// children becomes the element's content, used for parameters.
QByteArray url(const QByteArray& type, const QByteArray& urlTemplate, const QByteArray& extra = QByteArray(),
               const QByteArray& children = QByteArray())
{
    return "<Url type=\"" + type + "\" template=\"" + urlTemplate + "\"" + extra + ">" + children + "</Url>";
}

TEST(OpenSearchReader, ElementsAsTheyCount)
{
    struct Row
    {
        const char* name;
        QByteArray document;
        QString searchTemplate;
        QString searchMethod;
        Parameters searchParameters;
        QString suggestionsTemplate;
        QString imageUrl;
    };
    const QByteArray a = "http://a.test/?q={searchTerms}";
    const QByteArray b = "http://b.test/?q={searchTerms}";
    const QString qa = QString::fromLatin1(a);
    // Trailing {} entries mean that the value must be empty. In the parameters row a, b and c
    // survive, while the empty name, the empty value, the missing value and the element called
    // Other are dropped. In the Image rows, reading stops once name, description, result template,
    // suggestions template and image are all known, so 1.png stays; with description and
    // suggestions missing the set is not complete, and 2.png replaces it.
    const Row rows[] = {
        {"two result Urls, the first wins", NAMED + url("text/html", a) + url("text/html", b) + END, qa,
         QStringLiteral("get"), {}, {}, {}},
        {"text/html after an empty type", NAMED + url("", a) + url("text/html", b) + END, qa,
         QStringLiteral("get"), {}, {}, {}},
        {"xhtml counts as a result page", NAMED + url("application/xhtml+xml", a) + END, qa,
         QStringLiteral("get"), {}, {}, {}},
        {"a feed changes nothing", NAMED + url("application/rss+xml", b) + url("text/html", a) + END, qa,
         QStringLiteral("get"), {}, {}, {}},
        {"an empty template is skipped", NAMED + url("text/html", "") + url("text/html", a) + END, qa,
         QStringLiteral("get"), {}, {}, {}},
        {"GET", NAMED + url("text/html", a, " method=\"GET\"") + END, qa, QStringLiteral("get"), {}, {}, {}},
        {"Post", NAMED + url("text/html", a, " method=\"Post\"") + END, qa, QStringLiteral("post"), {}, {}, {}},
        {"put leaves get", NAMED + url("text/html", a, " method=\"put\"") + END, qa, QStringLiteral("get"), {}, {},
         {}},
        {"parameters, both names, any prefix, empty ones dropped",
         ROOT + "<ShortName>n</ShortName>" +
             url("text/html", a, " xmlns:p=\"http://a9.com/-/spec/opensearch/extensions/parameters/1.0/\"",
                 "<Param name=\"a\" value=\"1\"/><p:Parameter name=\"b\" value=\"{searchTerms}\"/>"
                 "<x:Param xmlns:x=\"urn:x\" name=\"c\" value=\"3\"/><Param name=\"\" value=\"4\"/>"
                 "<Param name=\"e\" value=\"\"/><Param name=\"f\"/><Other name=\"g\" value=\"7\"/>") +
             END,
         qa, QStringLiteral("get"),
         {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("{searchTerms}")},
          {QStringLiteral("c"), QStringLiteral("3")}},
         {}, {}},
        {"elements in other namespaces and depths count", ROOT + "<x:ShortName xmlns:x=\"urn:x\">n</x:ShortName>"
             "<wrap><Url template=\"" + a + "\"/></wrap>" + END, qa, QStringLiteral("get"), {}, {}, {}},
        {"a second Image after a complete set is not read",
         ROOT + "<ShortName>n</ShortName><Description>d</Description>" + url("text/html", a) +
             url("application/x-suggestions+json", b) + "<Image>http://a.test/1.png</Image>"
             "<Image>http://a.test/2.png</Image>" + END,
         qa, QStringLiteral("get"), {}, QString::fromLatin1(b), QStringLiteral("http://a.test/1.png")},
        {"without a complete set the later Image wins",
         NAMED + url("text/html", a) + "<Image>http://a.test/1.png</Image><Image>http://a.test/2.png</Image>" + END,
         qa, QStringLiteral("get"), {}, {}, QStringLiteral("http://a.test/2.png")},
        {"a nested Url ends the parameters",
         NAMED + url("text/html", a, "", "<Param name=\"a\" value=\"1\"/><Url/><Param name=\"b\" value=\"2\"/>") + END,
         qa, QStringLiteral("get"), {{QStringLiteral("a"), QStringLiteral("1")}}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read r = read(row.document);
        EXPECT_FALSE(r.error) << r.errorString.toStdString();
        // The name is not a column of the table: every row's document carries the ShortName n,
        // including the one that puts it in another namespace.
        EXPECT_EQ(r.engine->name(), QStringLiteral("n"));
        EXPECT_EQ(r.engine->searchUrlTemplate(), row.searchTemplate);
        EXPECT_EQ(r.engine->searchMethod(), row.searchMethod);
        EXPECT_EQ(r.engine->searchParameters(), row.searchParameters);
        EXPECT_EQ(r.engine->suggestionsUrlTemplate(), row.suggestionsTemplate);
        EXPECT_EQ(r.engine->imageUrl(), row.imageUrl);
        // Most rows have no description, suggestions or image, so this also pins down that an
        // engine with a name and a usable result template is valid without them.
        EXPECT_TRUE(r.engine->isValid());
    }
}

TEST(OpenSearchReader, TheRealDescriptionAndTheFixture)
{
    const Read python = read(fixture("python.xml"));
    ASSERT_FALSE(python.error) << python.errorString.toStdString();
    EXPECT_TRUE(python.engine->isValid());
    EXPECT_EQ(python.engine->name(), QStringLiteral("Python"));
    EXPECT_EQ(python.engine->description(), QStringLiteral("Search Python 3.11.2 documentation"));
    // Goes one step past parsing: the template that was read is filled in, and the space in the
    // terms must arrive as %20.
    EXPECT_EQ(python.engine->searchUrl(QStringLiteral("a b")),
              QUrl(QStringLiteral("https://docs.python.org/3.11/search.html?q=a%20b")));
    EXPECT_EQ(python.engine->imageUrl(), QStringLiteral("https://www.python.org/images/favicon16x16.ico"));

    const Read full = read(fixture("full.xml"));
    ASSERT_FALSE(full.error) << full.errorString.toStdString();
    EXPECT_EQ(full.engine->name(), QStringLiteral("行情搜索"));
    EXPECT_EQ(full.engine->description(), QStringLiteral("Quotes & news of the demo site"));
    EXPECT_EQ(full.engine->searchMethod(), QStringLiteral("post"));
    // Placeholders are expected exactly as written. Reading does not substitute {searchTerms} or
    // {language} in parameter values.
    EXPECT_EQ(full.engine->searchParameters(),
              (Parameters{{QStringLiteral("q"), QStringLiteral("{searchTerms}")},
                          {QStringLiteral("hl"), QStringLiteral("{language}")}}));
    EXPECT_EQ(full.engine->suggestionsUrlTemplate(), QStringLiteral("http://127.0.0.1/suggest?q={searchTerms}&n={count}"));
    EXPECT_EQ(full.engine->imageUrl(), QStringLiteral("http://127.0.0.1/favicon.ico"));
    EXPECT_TRUE(full.engine->isValid());
}

TEST(OpenSearchReader, NotADescription)
{
    const QString refusal = QStringLiteral("The file is not an OpenSearch 1.1 file.");
    // Complete on its own, with a name and a usable Url, so the root element is the only reason
    // for each refusal below.
    const QByteArray inner = "<ShortName>n</ShortName><Url template=\"http://a.test/{searchTerms}\"/>";
    // Four wrong roots: no namespace, the 1.0 namespace, the right local name in a foreign
    // namespace, and the right namespace on an element called Description. The last is made from a
    // copy of ROOT because replace() changes the array in place.
    for (const QByteArray& document :
         {QByteArray("<OpenSearchDescription>" + inner + "</OpenSearchDescription>"),
          QByteArray("<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.0/\">" + inner +
                     "</OpenSearchDescription>"),
          QByteArray("<o:OpenSearchDescription xmlns:o=\"urn:other\">" + inner + "</o:OpenSearchDescription>"),
          QByteArray(QByteArray(ROOT).replace("OpenSearchDescription", "Description") + inner + "</Description>")}) {
        SCOPED_TRACE(document.toStdString());
        const Read r = read(document);
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.errorString, refusal);
        // The ShortName inside is well formed, so an empty name shows that nothing below a refused
        // root is taken over.
        EXPECT_TRUE(r.engine->name().isEmpty());
        EXPECT_FALSE(r.engine->isValid());
    }
}

TEST(OpenSearchReader, MalformedAndCutDocumentsKeepWhatCameBefore)
{
    const QByteArray whole = fixture("full.xml");
    // Every cut before the five texts are known fails cleanly; what was read
    // before the cut stays.
    const int known = whole.indexOf("</Image>") + 8;
    // Tries every proper prefix, beginning with the empty document, which must be an error too.
    for (int size = 0; size < whole.size(); ++size) {
        const Read r = read(whole.left(size));
        EXPECT_EQ(r.error, size < known) << size;
        // The template may be absent or whole, but not partial: a cut inside the attribute must
        // not leave half an address in the engine.
        if (!r.engine->searchUrlTemplate().isEmpty()) {
            EXPECT_EQ(r.engine->searchUrlTemplate(), QStringLiteral("http://127.0.0.1/search")) << size;
        }
    }
    // The cut falls inside the second Param's tag. The Url's template and the first parameter were
    // complete by then and must be kept.
    const Read cutInUrl = read(NAMED + "<Url template=\"http://a.test/\"><Param name=\"a\" value=\"1\"/><Param");
    EXPECT_TRUE(cutInUrl.error);
    EXPECT_EQ(cutInUrl.engine->searchParameters(), (Parameters{{QStringLiteral("a"), QStringLiteral("1")}}));
    EXPECT_EQ(cutInUrl.engine->searchUrlTemplate(), QStringLiteral("http://a.test/"));
    // A child element inside ShortName is an error, and the text n in front of it must not be kept
    // as a name.
    const Read child = read(ROOT + "<ShortName>n<b>x</b></ShortName>" + END);
    EXPECT_TRUE(child.error);
    EXPECT_TRUE(child.engine->name().isEmpty());
}

TEST(OpenSearchReader, LimitsAtAndPastTheirValues)
{
    const QByteArray good = url("text/html", "http://a.test/?q={searchTerms}");
    // Counts from 2 because the root is level 1. nested(16) is therefore 15 elements; placed
    // inside a Url, which is itself at level 2, they take levels 3 to 17.
    auto nested = [](int depth) -> QByteArray {
        QByteArray open, close;
        for (int i = 2; i <= depth; ++i) {
            open += "<d>";
            close += "</d>";
        }
        return open + close;
    };
    // count includes the good Url at the front, so urls(32) adds 31 empty ones. Those have no
    // template and can't become the result page, but they still use up the limit.
    auto urls = [&](int count) -> QByteArray {
        QByteArray all = good;
        for (int i = 1; i < count; ++i)
            all += "<Url/>";
        return all;
    };
    // Numbers the names n0, n1 and so on, so that no two parameters are alike and the count
    // doesn't depend on how duplicates are treated.
    auto parameters = [](int count) -> QByteArray {
        QByteArray all;
        for (int i = 0; i < count; ++i)
            all += "<Param name=\"n" + QByteArray::number(i) + "\" value=\"v\"/>";
        return url("text/html", "http://a.test/?q={searchTerms}", "", all);
    };
    // Pads with an XML comment just before END, so the content stays the same and only the size
    // changes. The comment's marks take 4 + 3 = 7 bytes: a document of D bytes gets size - D - 7
    // filler bytes and ends at exactly size. size must be at least D + 7.
    auto padded = [&](qint64 size) -> QByteArray {
        QByteArray document = NAMED + good + END;
        document.insert(document.size() - END.size(),
                        "<!--" + QByteArray(int(size - document.size() - 7), 'x') + "-->");
        EXPECT_EQ(document.size(), size);
        return document;
    };
    const QByteArray dataPrefix = "data:image/png;base64,";
    auto image = [&](const QByteArray& prefix, int length) -> QByteArray {
        return "<Image>" + prefix + QByteArray(length - prefix.size(), 'A') + "</Image>";
    };
    // Entity c would expand to 10 x 10 x 10 = 1000 characters, well within the 4096 allowed for a
    // name. The length limit therefore can't be what stops this document; the refusal has to come
    // from the DOCTYPE itself, before the entities, one of them pointing to a local file, are
    // expanded.
    const QByteArray laughs =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE OpenSearchDescription [\n <!ENTITY a \"aaaaaaaaaa\">\n"
        " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
        " <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n" +
        ROOT + "<ShortName>&c;&ext;</ShortName>" + good + END;
    struct Row
    {
        const char* name;
        QByteArray document;
        // Kept apart from error because the two can differ: a document may parse without an error
        // and still give an engine that is not valid.
        bool valid;
        const char* error;  // part of the refusal, "" for none
    };
    const Row rows[] = {
        {"256 KiB", padded(BoundedXmlReader::MAX_INPUT_BYTES), true, ""},
        {"256 KiB and a byte", padded(BoundedXmlReader::MAX_INPUT_BYTES + 1), false, "larger than 256 KiB"},
        {"300 KiB", padded(300 * 1024), false, "larger than 256 KiB"},
        {"a DOCTYPE with entities", laughs, false, "document type declaration"},
        {"a bare DOCTYPE", "<!DOCTYPE x>" + NAMED + good + END, false, "document type declaration"},
        {"depth 16", NAMED + good + nested(15) + END, true, ""},
        {"depth 17", NAMED + good.left(good.size() - 6) + nested(16) + "</Url>" + END, false, "deeper than 16"},
        {"depth 100", NAMED + nested(100) + good + END, false, "deeper than 16"},
        {"32 Url elements", NAMED + urls(32) + END, true, ""},
        {"33 Url elements", NAMED + urls(33) + END, false, "More than 32 \"Url\""},
        {"10,000 Url elements", NAMED + urls(10000) + END, false, "More than 32 \"Url\""},
        {"64 parameters", NAMED + parameters(64) + END, true, ""},
        {"65 parameters", NAMED + parameters(65) + END, false, "More than 64 \"Param\""},
        {"a name of 4,096", ROOT + "<ShortName>" + QByteArray(4096, 'n') + "</ShortName>" + good + END, true, ""},
        {"a name of 4,097", ROOT + "<ShortName>" + QByteArray(4097, 'n') + "</ShortName>" + good + END, false,
         "\"ShortName\" is longer than 4096"},
        {"a description of 4,097", NAMED + "<Description>" + QByteArray(4097, 'd') + "</Description>" + good + END,
         false, "\"Description\" is longer"},
        {"a template of 4,097", NAMED + url("text/html", "http://a.test/" + QByteArray(4097 - 14, 't')) + END, false,
         "\"template\" is longer"},
        {"a parameter value of 4,097",
         NAMED + url("text/html", "http://a.test/", "", "<Param name=\"n\" value=\"" + QByteArray(4097, 'v') + "\"/>") +
             END,
         false, "\"value\" is longer"},
        {"an image address of 4,096", NAMED + good + image("http://a.test/", 4096) + END, true, ""},
        {"an image address of 4,097", NAMED + good + image("http://a.test/", 4097) + END, false,
         "\"Image\" is longer than 4096"},
        {"a data image of 64 KiB", NAMED + good + image(dataPrefix, 64 * 1024) + END, true, ""},
        {"a data image of 64 KiB and one", NAMED + good + image(dataPrefix, 64 * 1024 + 1) + END, false,
         "\"Image\" is longer than 65536"},
        {"a javascript template", NAMED + url("text/html", "javascript:alert('{searchTerms}')") + END, false, ""},
        {"a data template", NAMED + url("text/html", "data:text/html,{searchTerms}") + END, false, ""},
        {"a file template", NAMED + url("text/html", "file:///home/{searchTerms}") + END, false, ""},
        {"a javascript suggestions template",
         NAMED + good + url("application/x-suggestions+json", "javascript:x({searchTerms})") + END, false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Read r = read(row.document);
        EXPECT_EQ(r.engine->isValid(), row.valid);
        const QString error = QString::fromUtf8(row.error);
        EXPECT_EQ(r.error, !error.isEmpty()) << r.errorString.toStdString();
        // An empty string is contained in any string, so this line only tests rows that name a
        // refusal; for the others the check above does the work.
        EXPECT_TRUE(r.errorString.contains(error)) << r.errorString.toStdString();
        // Past a limit nothing read before it counts.
        if (!error.isEmpty()) {
            // This differs from malformed or cut documents, which keep what came before the fault.
            // Here even the n from NAMED must be gone.
            EXPECT_TRUE(r.engine->name().isEmpty() && r.engine->searchUrlTemplate().isEmpty());
        }
    }
}

TEST(OpenSearchReader, AReplyIsReadNoFurtherThanTheLimit)
{
    QByteArray huge = NAMED + url("text/html", "http://a.test/") + END;
    // Whitespace after the root element is legal XML, so the document stays well formed and only
    // its size can be the reason for refusing it.
    huge += QByteArray(1024 * 1024, ' ');
    QBuffer device(&huge);
    OpenSearchDescriptionReader reader;
    std::unique_ptr<OpenSearchEngine> engine(reader.read(&device));
    EXPECT_TRUE(reader.hasError());
    EXPECT_FALSE(engine->isValid());
    // One byte past the limit is enough to tell a document of exactly the allowed size from a
    // larger one. Of more than 1 MiB on offer, the reader may take 262,145 bytes and no more.
    EXPECT_EQ(device.pos(), BoundedXmlReader::MAX_INPUT_BYTES + 1);
}

TEST(OpenSearchWriter, WhatIsWrittenReadsBackEqual)
{
    OpenSearchEngine engine;
    engine.setName(QStringLiteral("行情 \"搜索\" <&>"));
    // XML parsers turn a raw \r\n or \r into \n. These carriage returns only come back unchanged
    // if the writer stores them as character references.
    engine.setDescription(QStringLiteral("d & <e>\nsecond line\r\nthird\rfourth\r"));
    engine.setSearchUrlTemplate(QStringLiteral("http://a.test/s?q={searchTerms}&x=\"1\"<2>"));
    engine.setSearchMethod(QStringLiteral("post"));
    engine.setSearchParameters({{QStringLiteral("q"), QStringLiteral("{searchTerms}")},
                                {QStringLiteral("a&b"), QStringLiteral("\"<v>\"")}});
    // The tab is here because a parser turns a raw tab or newline in an attribute value into a
    // space. The newline in the parameter below tests the same rule.
    engine.setSuggestionsUrlTemplate(QStringLiteral("https://a.test/c?q={searchTerms}&t=a\tb"));
    engine.setSuggestionsParameters({{QStringLiteral("s"), QStringLiteral("line\none")}});
    engine.setImageUrl(QStringLiteral("http://a.test/i.png"));

    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("e.xml")));
    OpenSearchDescriptionWriter writer;
    // The file is passed in unopened, so write() has to open it.
    ASSERT_TRUE(writer.write(&file, &engine));
    // Closing flushes what was written and lets the same object be opened again, this time for
    // reading.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << bytes.toStdString();
    EXPECT_TRUE(bytes.contains("<p:Parameter ")) << bytes.toStdString();
    const Read back = read(bytes);
    ASSERT_FALSE(back.error) << back.errorString.toStdString();
    EXPECT_TRUE(*back.engine == engine) << bytes.toStdString();
    EXPECT_EQ(back.engine->searchMethod(), QStringLiteral("post"));
    // No suggestions method was set on the engine, so get is the default and must survive the
    // round trip. These single checks hold whatever operator== compares.
    EXPECT_EQ(back.engine->suggestionsMethod(), QStringLiteral("get"));
    EXPECT_EQ(back.engine->suggestionsParameters(), engine.suggestionsParameters());

    // An xhtml result page comes back as text/html; nothing else is written.
    const Read xhtml = read(NAMED + url("application/xhtml+xml", "http://a.test/") + END);
    QBuffer buffer;
    ASSERT_TRUE(writer.write(&buffer, xhtml.engine.get()));
    EXPECT_TRUE(buffer.data().contains("type=\"text/html\"")) << buffer.data().toStdString();
    EXPECT_FALSE(buffer.data().contains("<Description>")) << buffer.data().toStdString();
    // This engine has neither description nor image. Both elements must be left out altogether,
    // not written empty.
    EXPECT_FALSE(buffer.data().contains("Image")) << buffer.data().toStdString();
}

TEST(OpenSearchWriter, RefusesNoEngineAndADeviceThatDoesNotOpen)
{
    OpenSearchEngine engine;
    OpenSearchDescriptionWriter writer;
    QBuffer buffer;
    EXPECT_FALSE(writer.write(&buffer, nullptr));
    QTemporaryDir folder;
    // The path names an existing folder, which can't be opened as a file for writing.
    QFile intoFolder(folder.path());
    EXPECT_FALSE(writer.write(&intoFolder, &engine));
    // The same empty engine is accepted here, so the refusal above came from the device and not
    // from the engine's missing name or template. The buffer also remains usable after the refused
    // null engine.
    EXPECT_TRUE(writer.write(&buffer, &engine));
}

} // namespace
