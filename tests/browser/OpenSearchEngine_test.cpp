// The search engine: templates filled for a term, methods, schemes, POST
// bodies, suggestion replies parsed, equality and file names; then against
// the program's nginx: suggestions of the newest request only, replies past
// the limit dropped, and the icon fetched once whatever asks for it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QUrlQuery>

#include "BrowserTestNginx.h"
#include "LogCapture.h"
#include "OpenSearchEngine.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace {

using Parameters = OpenSearchEngine::Parameters;

// Swaps the process-wide default locale for the length of a scope. {language} is filled from that
// default, so a test that left zh_CN behind would change what later tests in the same process see.
class ScopedLocale
{
public:
    // A default-constructed QLocale is a copy of the current default. The member initialiser runs
    // before the body, so m_old holds the earlier locale and not the one being set.
    explicit ScopedLocale(const QString& name) : m_old(QLocale()) { QLocale::setDefault(QLocale(name)); }
    ~ScopedLocale() { QLocale::setDefault(m_old); }

private:
    QLocale m_old;
};

// Table test of the static fillTemplate(): a row gives a term and a template and the exact text
// that must come out. The rows need no engine object, since the result depends on the two
// arguments, the default locale and the application name.
TEST(OpenSearchEngineTemplate, FillsPlaceholdersForTheTerm)
{
    // Needed by the language row: the locale is named zh_CN with an underscore, while the filled
    // text must read zh-CN with a hyphen.
    const ScopedLocale locale(QStringLiteral("zh_CN"));
    const QString app = QCoreApplication::applicationName();
    // With an empty name the source row would expect just "|||", and a fill that merely deleted
    // the placeholders would pass as well.
    ASSERT_FALSE(app.isEmpty());
    struct Row
    {
        const char* name;
        QString term;
        QString searchTemplate;
        QString expected;
    };
    // In the first row "a b&c" becomes a%20b%26c, {count} becomes 20 and {startIndex} 0. {source}
    // is also known with a trailing ? or a prefix such as x:, but {searchTerms?}, {count?} and
    // {x:count} stay as typed, and so does {SearchTerms}, because case counts. The term {count}
    // comes out as %7Bcount%7D and not as 20, so text put in for the term is not searched for
    // placeholders again.
    const Row rows[] = {
        {"query of the issue", QStringLiteral("a b&c"),
         QStringLiteral("http://e.test/s?q={searchTerms}&num={count}&start={startIndex}"),
         QStringLiteral("http://e.test/s?q=a%20b%26c&num=20&start=0")},
        {"source forms", QString(), QStringLiteral("{source}|{source?}|{x:source}|{x:source?}"),
         app + QLatin1Char('|') + app + QLatin1Char('|') + app + QLatin1Char('|') + app},
        {"kept forms", QStringLiteral("t"), QStringLiteral("{sources}{searchTerms?}{count?}{x:count}{SearchTerms}"),
         QStringLiteral("{sources}{searchTerms?}{count?}{x:count}{SearchTerms}")},
        {"language", QString(), QStringLiteral("hl={language}"), QStringLiteral("hl=zh-CN")},
        {"page and encodings", QString(), QStringLiteral("{startPage}{inputEncoding}{outputEncoding}"),
         QStringLiteral("0UTF-8UTF-8")},
        {"UTF-8 term", QStringLiteral("股"), QStringLiteral("q={searchTerms}"), QStringLiteral("q=%E8%82%A1")},
        {"unreserved kept", QStringLiteral("-._~aZ9"), QStringLiteral("{searchTerms}"),
         QStringLiteral("-._~aZ9")},
        {"a term is not filled again", QStringLiteral("{count}"), QStringLiteral("{searchTerms}"),
         QStringLiteral("%7Bcount%7D")},
        {"every occurrence", QStringLiteral("x"), QStringLiteral("{searchTerms}{searchTerms}{count}{count}"),
         QStringLiteral("xx2020")},
    };
    for (const Row& row : rows) {
        // Names the row in a failure message. The check below is an EXPECT, so one bad row does
        // not hide the rows after it.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OpenSearchEngine::fillTemplate(row.term, row.searchTemplate), row.expected);
    }
}

// Used as the replacement text of a QRegularExpression, \1 in the name would be read as a
// reference to a capture. The name must come out character for character instead.
TEST(OpenSearchEngineTemplate, ApplicationNameWithBackslashesGoesInAsItIs)
{
    const QString old = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("a\\1$0b"));
    const QString filled = OpenSearchEngine::fillTemplate(QString(), QStringLiteral("[{x:source}]"));
    // Put back before the check: the name belongs to the whole process, and a default-constructed
    // QSettings picks its storage by it.
    QCoreApplication::setApplicationName(old);
    EXPECT_EQ(filled, QStringLiteral("[a\\1$0b]"));
}

// The setters take "get" and "post" in any case and store them in lower case. Another text leaves
// the method as it was, which the sequence after the table shows.
TEST(OpenSearchEngineMethods, OnlyGetAndPostInAnyCase)
{
    struct Row
    {
        QString method;
        QString after;  // from "post" for "get" rows and from "get" otherwise
    };
    const Row rows[] = {
        {QStringLiteral("POST"), QStringLiteral("post")}, {QStringLiteral("Post"), QStringLiteral("post")},
        {QStringLiteral("put"), QStringLiteral("get")},   {QString(), QStringLiteral("get")},
        {QStringLiteral(" get"), QStringLiteral("get")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.method.toStdString());
        // A new engine for each row, so a value accepted in one row cannot carry over. Its methods
        // start as "get", which is why the rows for "put" and the null string expect "get".
        OpenSearchEngine engine;
        engine.setSearchMethod(row.method);
        engine.setSuggestionsMethod(row.method);
        EXPECT_EQ(engine.searchMethod(), row.after);
        EXPECT_EQ(engine.suggestionsMethod(), row.after);
    }
    OpenSearchEngine engine;
    engine.setSearchMethod(QStringLiteral("post"));
    engine.setSearchMethod(QStringLiteral("GET"));
    EXPECT_EQ(engine.searchMethod(), QStringLiteral("get"));
    // Started from "post" because the table cannot tell refusing "put" from falling back to "get".
    // Here the two differ: the method must still be "post" afterwards.
    engine.setSearchMethod(QStringLiteral("post"));
    engine.setSearchMethod(QStringLiteral("put"));
    EXPECT_EQ(engine.searchMethod(), QStringLiteral("post"));
}

// With "get" the parameters are filled like the template and appended after the query it already
// has. With "post" the address holds the template alone, and the same parameters go into the body
// instead.
TEST(OpenSearchEngineUrls, ParametersBecomeQueryItemsOnlyForGet)
{
    const ScopedLocale locale(QStringLiteral("zh_CN"));
    OpenSearchEngine engine;
    engine.setName(QStringLiteral("e"));
    engine.setSearchUrlTemplate(QStringLiteral("https://e.test/s?q={searchTerms}"));
    engine.setSearchParameters({{QStringLiteral("hl"), QStringLiteral("{language}")},
                                {QStringLiteral("t"), QStringLiteral("{searchTerms}")}});
    const QUrl get = engine.searchUrl(QStringLiteral("a b&c"));
    EXPECT_EQ(get.toString(QUrl::FullyEncoded), QStringLiteral("https://e.test/s?q=a%20b%26c&hl=zh-CN&t=a%20b%26c"));
    // Reading the address back shows that the ampersand in the term was encoded: left bare, it
    // would have ended the item, and t would be "a b" with a stray item c after it.
    const QUrlQuery query(get);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("t"), QUrl::FullyDecoded), QStringLiteral("a b&c"));

    engine.setSearchMethod(QStringLiteral("post"));
    EXPECT_EQ(engine.searchUrl(QStringLiteral("a b&c")).toString(QUrl::FullyEncoded),
              QStringLiteral("https://e.test/s?q=a%20b%26c"));
}

// An engine is valid once it has a name and a template for results. The template for suggestions
// may be missing: the engine stays valid and its suggestions address is empty.
TEST(OpenSearchEngineUrls, EmptyTemplatesGiveNothing)
{
    OpenSearchEngine engine;
    engine.setName(QStringLiteral("e"));
    EXPECT_TRUE(engine.searchUrl(QStringLiteral("x")).isEmpty());
    EXPECT_FALSE(engine.isValid());
    EXPECT_FALSE(engine.providesSuggestions());
    engine.setSearchUrlTemplate(QStringLiteral("http://e.test/{searchTerms}"));
    EXPECT_TRUE(engine.isValid());
    EXPECT_TRUE(engine.suggestionsUrl(QStringLiteral("x")).isEmpty());
    // Has the template but no name, the reverse of the engine above, so the two parts are shown to
    // be needed separately.
    OpenSearchEngine unnamed;
    unnamed.setSearchUrlTemplate(QStringLiteral("http://e.test/{searchTerms}"));
    EXPECT_FALSE(unnamed.isValid());
}

// Both templates are checked for their scheme. A template that is not http or https makes the
// engine invalid, is reported in the log, and yields an empty address.
TEST(OpenSearchEngineUrls, OnlyWebTemplatesMakeAnEngine)
{
    struct Row
    {
        QString result;
        QString suggestions;
        // Also predicts the log: the warning must appear in exactly the rows that are not valid.
        bool valid;
    };
    const QString web = QStringLiteral("https://e.test/?q={searchTerms}");
    const Row rows[] = {
        {QStringLiteral("javascript:alert({searchTerms})"), QString(), false},
        {QStringLiteral("JavaScript:alert(1)//{searchTerms}"), QString(), false},
        {QStringLiteral("data:text/html,<b>{searchTerms}</b>"), QString(), false},
        {QStringLiteral("file:///etc/{searchTerms}"), QString(), false},
        {QStringLiteral("ftp://e.test/{searchTerms}"), QString(), false},
        {QStringLiteral("/relative?q={searchTerms}"), QString(), false},
        {QStringLiteral("{searchTerms}"), QString(), false},
        {web, QStringLiteral("javascript:void({searchTerms})"), false},
        {web, QStringLiteral("file:///tmp/{searchTerms}"), false},
        {QStringLiteral("HTTP://e.test/?q={searchTerms}"), QString(), true},
        {web, QStringLiteral("http://e.test/s?q={searchTerms}"), true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.result.toStdString() + " | " + row.suggestions.toStdString());
        // Opened before the setters run and anew for each row, so a warning from an earlier row
        // cannot satisfy this one.
        TestSupport::LogCapture log;
        OpenSearchEngine engine;
        engine.setName(QStringLiteral("e"));
        engine.setSearchUrlTemplate(row.result);
        engine.setSuggestionsUrlTemplate(row.suggestions);
        EXPECT_EQ(engine.isValid(), row.valid);
        EXPECT_EQ(log.Contains(Logger::LOG_WARNNING, "neither http nor https"), !row.valid);
        // Nothing but a web address ever comes out, valid or not.
        for (const QUrl& url : {engine.searchUrl(QStringLiteral("x")), engine.suggestionsUrl(QStringLiteral("x"))})
            EXPECT_TRUE(url.isEmpty() || url.scheme() == QLatin1String("http") ||
                        url.scheme() == QLatin1String("https"))
                << url.toString().toStdString();
    }
}

// Values that could not be written to a description file and read back make the engine invalid,
// although the setters take them. The good name is set again before the parameters are tried, so
// one fault at a time is tested.
TEST(OpenSearchEngineUrls, WhatADescriptionCannotHoldIsInvalid)
{
    OpenSearchEngine engine;
    engine.setName(QStringLiteral("e"));
    engine.setSearchUrlTemplate(QStringLiteral("http://e.test/?q={searchTerms}"));
    ASSERT_TRUE(engine.isValid());
    engine.setName(QString(4097, QLatin1Char('n')));
    EXPECT_FALSE(engine.isValid());
    // The control character 1 is not allowed in XML 1.0. The z ends the hex escape; a letter from
    // a to f would have been read as part of it.
    engine.setName(QStringLiteral("a\x01z"));
    EXPECT_FALSE(engine.isValid());
    engine.setName(QStringLiteral("e"));
    Parameters many;
    // Makes 65 parameters, one more than is accepted. Removing the last one leaves 64, and the
    // engine is valid again, which fixes the limit from both sides.
    for (int i = 0; i < 65; ++i)
        many.append({QStringLiteral("n%1").arg(i), QStringLiteral("v")});
    engine.setSearchParameters(many);
    EXPECT_FALSE(engine.isValid());
    many.removeLast();
    engine.setSearchParameters(many);
    EXPECT_TRUE(engine.isValid());
}

// Keeps the latest request an engine hands over, plus a count of the calls. A later call
// overwrites the fields, so a test has to look at them before it asks again.
class RecordingHandler final : public SearchRequestHandler
{
public:
    void handleSearchRequest(const QNetworkRequest& request, QNetworkAccessManager::Operation operation,
                             const QByteArray& body) override
    {
        ++calls;
        url = request.url();
        // The parameter hides the member of the same name, so this-> is needed for the value to
        // reach the field.
        this->operation = operation;
        this->body = body;
    }
    int calls = 0;
    QUrl url;
    // Neither get nor post, so a check on the operation cannot pass before a request has been
    // recorded.
    QNetworkAccessManager::Operation operation = QNetworkAccessManager::UnknownOperation;
    QByteArray body;
};

// Follows one set of parameters first through the static postBody() and then through an engine to
// its handler. A request is handed on only with a handler set, a term that is not empty and a web
// address as the template.
TEST(OpenSearchEngineUrls, PostBodiesAreFilledAndFormEncoded)
{
    const ScopedLocale locale(QStringLiteral("zh_CN"));
    const Parameters parameters{{QStringLiteral("q"), QStringLiteral("{searchTerms}")},
                                {QStringLiteral("a b&c"), QStringLiteral("{language}")},
                                {QStringLiteral("lit"), QStringLiteral("x=1&y~*")}};
    // Form encoding differs from the encoding in addresses: a blank becomes + instead of %20, and
    // ~ becomes %7E while * stays. A real + must then be %2B, or it would be read back as a blank.
    // Names are encoded as well as values: "a b&c" turns into a+b%26c.
    EXPECT_EQ(OpenSearchEngine::postBody(QStringLiteral("a b&c=d+e 股"), parameters),
              QByteArrayLiteral("q=a+b%26c%3Dd%2Be+%E8%82%A1&a+b%26c=zh-CN&lit=x%3D1%26y%7E*"));

    OpenSearchEngine engine;
    engine.setName(QStringLiteral("e"));
    engine.setSearchUrlTemplate(QStringLiteral("http://e.test/s"));
    engine.setSearchParameters(parameters);
    engine.setSearchMethod(QStringLiteral("post"));
    RecordingHandler handler;
    // No handler is set yet, so the request has nowhere to go. The point is that the call returns
    // quietly; the recorder is not connected and cannot have counted it.
    engine.requestSearchResults(QStringLiteral("t"));
    EXPECT_EQ(handler.calls, 0);
    engine.setSearchRequestHandler(&handler);
    engine.requestSearchResults(QString());
    EXPECT_EQ(handler.calls, 0);
    engine.requestSearchResults(QStringLiteral("t"));
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(handler.operation, QNetworkAccessManager::PostOperation);
    // The address is the bare template, since with "post" the parameters travel in the body.
    EXPECT_EQ(handler.url, QUrl(QStringLiteral("http://e.test/s")));
    EXPECT_EQ(handler.body, QByteArrayLiteral("q=t&a+b%26c=zh-CN&lit=x%3D1%26y%7E*"));
    // Back to "get" on the same engine: the body must be empty again and q must now be found in
    // the address.
    engine.setSearchMethod(QStringLiteral("get"));
    engine.requestSearchResults(QStringLiteral("t"));
    EXPECT_EQ(handler.operation, QNetworkAccessManager::GetOperation);
    EXPECT_TRUE(handler.body.isEmpty());
    EXPECT_EQ(QUrlQuery(handler.url).queryItemValue(QStringLiteral("q")), QStringLiteral("t"));
    // A template that is no web address hands nothing on.
    engine.setSearchUrlTemplate(QStringLiteral("javascript:go('{searchTerms}')"));
    engine.requestSearchResults(QStringLiteral("t"));
    // Still the two calls from the post and the get request above.
    EXPECT_EQ(handler.calls, 2);
}

// Parsing has three outcomes: a list, an empty list for a well-formed reply without entries, and
// nullopt for a body that is not a suggestions reply.
TEST(OpenSearchEngineSuggestions, RepliesAsTheyAreRead)
{
    struct Row
    {
        const char* name;
        QByteArray body;
        std::optional<QStringList> expected;
    };
    const QStringList abcd{QStringLiteral("abc"), QStringLiteral("abd")};
    // Builds ["x",["0","1",...,"149"]] and, beside it, the list expected after the cut at
    // MAX_SUGGESTIONS. The row tests the cut only while that limit is below 150.
    QByteArray many = "[\"x\",[";
    QStringList hundred;
    for (int i = 0; i < 150; ++i) {
        many += (i > 0 ? ",\"" : "\"") + QByteArray::number(i) + '"';
        if (i < OpenSearchEngine::MAX_SUGGESTIONS)
            hundred << QString::number(i);
    }
    many += "]]";
    // The whole body must be one JSON array, so text after it or a second array spoils the reply,
    // while blanks around it do not. The second element must be an array; anything after it is
    // ignored. Entries that are not strings are kept as text: -1e3 reads -1000, and nested arrays
    // and objects come out as compact JSON.
    const Row rows[] = {
        {"blanks around", " \n\t[\"ab\",[\"abc\",\"abd\"]]\r\n ", abcd},
        {"later elements unused", "[\"ab\",[\"abc\",\"abd\"],[\"d1\",\"d2\"],[\"u1\"]]", abcd},
        {"UTF-8", "[\"\xe8\x82\xa1\",[\"\xe8\x82\xa1\xe7\xa5\xa8\",\"\xe8\x82\xa1\xe6\x8c\x87\"]]",
         QStringList{QStringLiteral("股票"), QStringLiteral("股指")}},
        {"a string second element", "[\"ab\",\"abc\"]", std::nullopt},
        {"an object", "{\"0\":\"ab\",\"1\":[\"abc\"]}", std::nullopt},
        {"an empty array", "[\"ab\",[]]", QStringList()},
        {"numbers and null as text", "[\"ab\",[3,2.5,-1e3,true,false,null,\"s\",[1],{\"k\":1}]]",
         QStringList{QStringLiteral("3"), QStringLiteral("2.5"), QStringLiteral("-1000"), QStringLiteral("true"),
                     QStringLiteral("false"), QStringLiteral("null"), QStringLiteral("s"), QStringLiteral("[1]"),
                     QStringLiteral("{\"k\":1}")}},
        {"no second element", "[\"ab\"]", std::nullopt},
        {"empty", "", std::nullopt},
        {"blanks", "  \n", std::nullopt},
        {"not closed", "[\"ab\",[\"abc\"]", std::nullopt},
        {"trailing text", "[\"ab\",[\"abc\"]];alert(1)", std::nullopt},
        {"script, not data", "[alert(1),[\"abc\"]]", std::nullopt},
        {"two arrays", "[\"a\",[\"b\"]][\"c\",[\"d\"]]", std::nullopt},
        {"past the entries", many, hundred},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Compares optionals, so a malformed body that gave an empty list instead of nullopt would
        // fail.
        EXPECT_EQ(OpenSearchEngine::parseSuggestions(row.body), row.expected);
    }
}

// Two engines are equal when the texts of their descriptions are. The rows change one property of
// a second, identical engine and say whether that counts.
TEST(OpenSearchEngineEquality, ComparesTheDescriptionsTexts)
{
    // Fills an engine passed by reference, because an engine is a QObject and cannot be copied or
    // returned by value.
    auto make = [](OpenSearchEngine& e) {
        e.setName(QStringLiteral("n"));
        e.setDescription(QStringLiteral("d"));
        e.setImageUrl(QStringLiteral("http://e.test/i.png"));
        e.setSearchUrlTemplate(QStringLiteral("http://e.test/s?q={searchTerms}"));
        e.setSuggestionsUrlTemplate(QStringLiteral("http://e.test/c?q={searchTerms}"));
        e.setSearchParameters({{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}});
        e.setSuggestionsParameters({{QStringLiteral("c"), QStringLiteral("3")}});
    };
    OpenSearchEngine a;
    make(a);
    struct Row
    {
        const char* name;
        // The lambdas in the rows capture nothing, so they convert to plain function pointers.
        void (*change)(OpenSearchEngine&);
        bool equal;
    };
    // Methods, the loaded icon and the file name do not count. The icon row stays equal because
    // make() has set an image address already, so setImage() adds no data URL. Case and trailing
    // blanks count, and so does the order of the parameters.
    const Row rows[] = {
        {"methods", [](OpenSearchEngine& e) { e.setSearchMethod(QStringLiteral("post"));
                                              e.setSuggestionsMethod(QStringLiteral("post")); }, true},
        {"icon", [](OpenSearchEngine& e) { QImage i(4, 4, QImage::Format_ARGB32); i.fill(Qt::red); e.setImage(i); },
         true},
        {"file", [](OpenSearchEngine& e) { e.setFileName(QStringLiteral("/x/n_2.xml")); }, true},
        {"name", [](OpenSearchEngine& e) { e.setName(QStringLiteral("N")); }, false},
        {"description", [](OpenSearchEngine& e) { e.setDescription(QStringLiteral("d ")); }, false},
        {"image URL", [](OpenSearchEngine& e) { e.setImageUrl(QStringLiteral("http://e.test/j.png")); }, false},
        {"result template", [](OpenSearchEngine& e) { e.setSearchUrlTemplate(QStringLiteral("http://e.test/")); },
         false},
        {"suggestions template", [](OpenSearchEngine& e) { e.setSuggestionsUrlTemplate(QString()); }, false},
        {"parameter order",
         [](OpenSearchEngine& e) {
             e.setSearchParameters({{QStringLiteral("b"), QStringLiteral("2")}, {QStringLiteral("a"), QStringLiteral("1")}});
         },
         false},
        {"suggestion parameter value",
         [](OpenSearchEngine& e) { e.setSuggestionsParameters({{QStringLiteral("c"), QStringLiteral("4")}}); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OpenSearchEngine b;
        make(b);
        row.change(b);
        EXPECT_EQ(a == b, row.equal);
        // Compared from the other side as well, since equality has to be symmetric.
        EXPECT_EQ(b == a, row.equal);
    }
    // Ordering goes by name here, "n" before "o". An engine must not be less than itself, as
    // sorting relies on a strict order.
    OpenSearchEngine later;
    later.setName(QStringLiteral("o"));
    EXPECT_TRUE(a < later);
    EXPECT_FALSE(later < a);
    EXPECT_FALSE(a < a);
}

// An icon set directly is also written into the image address as a data URL, provided that address
// is empty and the result is not too long. In all three parts setImage() is the only source of the
// icon, so no network is involved.
TEST(OpenSearchEngineImage, SetImageFillsADataUrlOnlyWhenThereIsNone)
{
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(QColor(10, 20, 30));
    OpenSearchEngine engine;
    // Connected before setImage(), because the signal is sent during the call and the count is
    // read right after it.
    QSignalSpy changed(&engine, &OpenSearchEngine::imageChanged);
    engine.setImage(icon);
    EXPECT_EQ(changed.count(), 1);
    const QString prefix = QStringLiteral("data:image/png;base64,");
    ASSERT_TRUE(engine.imageUrl().startsWith(prefix));
    QImage back;
    // Undoes the encoding step by step, base64 and then PNG, to show that the address really holds
    // the picture and not just the right prefix.
    ASSERT_TRUE(back.loadFromData(QByteArray::fromBase64(engine.imageUrl().mid(prefix.size()).toLatin1()), "PNG"));
    // QImage treats equal pixels in different formats as different images, and the PNG reader
    // picks its own format, hence the conversion.
    EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), icon);
    EXPECT_EQ(engine.image(), icon);

    // This engine has an address already, and it must survive: the data URL would otherwise
    // replace the place the icon came from.
    OpenSearchEngine named;
    named.setImageUrl(QStringLiteral("http://e.test/i.png"));
    named.setImage(icon);
    EXPECT_EQ(named.imageUrl(), QStringLiteral("http://e.test/i.png"));

    // A data URL the saved file could not read back is not made.
    QImage noise(400, 400, QImage::Format_ARGB32);
    // Varies the colour from pixel to pixel so that the PNG stays large. A plain fill of the same
    // 400 by 400 size would compress to very little and get its data URL.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgba((x * 7919 + y * 104729) % 256, (x * y) % 256, (x ^ y) % 256, 255));
    OpenSearchEngine large;
    large.setName(QStringLiteral("e"));
    large.setSearchUrlTemplate(QStringLiteral("http://e.test/?q={searchTerms}"));
    large.setImage(noise);
    EXPECT_TRUE(large.imageUrl().isEmpty());
    // Leaving out the address must not cost the icon itself, nor make the engine invalid.
    EXPECT_FALSE(large.image().isNull());
    EXPECT_TRUE(large.isValid());
}

// engineFileName() turns blanks into underscores, drops punctuation and adds .xml, then numbers
// the name if it is taken.
TEST(OpenSearchEngineFiles, FileNamesFromEngineNames)
{
    struct Row
    {
        QString name;
        // Full file names with their ending, as they would stand in the folder.
        QSet<QString> taken;
        QString expected;
    };
    // In "a/../b\tc" the slashes and dots vanish and the tab becomes an underscore, giving
    // ab_c.xml, so a name cannot lead out of the folder. A character beyond 16 bits is kept whole.
    // When nothing is left the name is "engine", and 100 letters are cut to 64. Numbers start at 2
    // and go on to 3 when A_2.xml is taken too. Case counts: a.xml does not block A.xml.
    const Row rows[] = {
        {QStringLiteral("Google (I'm Feeling Lucky)"), {}, QStringLiteral("Google_Im_Feeling_Lucky.xml")},
        {QStringLiteral("Yahoo!"), {}, QStringLiteral("Yahoo.xml")},
        {QStringLiteral("Wikipedia (en)"), {}, QStringLiteral("Wikipedia_en.xml")},
        {QStringLiteral("行情搜索"), {}, QStringLiteral("行情搜索.xml")},
        {QStringLiteral("a/../b\tc"), {}, QStringLiteral("ab_c.xml")},
        {QString::fromUcs4(U"\U00020000x"), {}, QString::fromUcs4(U"\U00020000x.xml")},
        {QStringLiteral("!!!"), {}, QStringLiteral("engine.xml")},
        {QString(100, QLatin1Char('a')), {}, QString(64, QLatin1Char('a')) + QStringLiteral(".xml")},
        {QStringLiteral("A!"), {QStringLiteral("A.xml")}, QStringLiteral("A_2.xml")},
        {QStringLiteral("A?"), {QStringLiteral("A.xml"), QStringLiteral("A_2.xml")}, QStringLiteral("A_3.xml")},
        {QStringLiteral("A"), {QStringLiteral("a.xml")}, QStringLiteral("A.xml")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        EXPECT_EQ(OpenSearchEngine::engineFileName(row.name, row.taken), row.expected);
    }
}

// Counts the requests it is asked to start.
class CountingManager final : public QNetworkAccessManager
{
public:
    int started = 0;

protected:
    // QNetworkAccessManager sends its requests through this virtual method, so the count includes
    // attempts that fail before they reach a server, which the server's log cannot show.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                                 QIODevice* body) override
    {
        ++started;
        return QNetworkAccessManager::createRequest(operation, request, body);
    }
};

// Against nginx: suggestions from files named by the term, an icon.
class OpenSearchEngineNetwork : public ::testing::Test
{
protected:
    // Writes the files once for all tests of the suite; the tests only read them. Nginx must be up
    // first, as the folder it serves comes from the same object.
    static void SetUpTestSuite()
    {
        TestSupport::Nginx& nginx = BrowserTestSupport::TestNginx();
        ASSERT_TRUE(nginx.ready) << nginx.log();
        // Lets QSignalSpy store the reply pointer that the finished signal of the network manager
        // carries.
        qRegisterMetaType<QNetworkReply*>();
        std::filesystem::create_directories(nginx.www("suggest"));
        // The file name is the raw UTF-8 of the term. A request for suggest/%E8%82%A1.json is
        // decoded by nginx to these three bytes and finds it.
        TestSupport::WriteFile(nginx.www("suggest/\xe8\x82\xa1.json"), "[\"\xe8\x82\xa1\",[\"\xe8\x82\xa1\xe7\xa5\xa8\","
                                                                    "\"\xe8\x82\xa1\xe6\x8c\x87\"]]");
        TestSupport::WriteFile(nginx.www("suggest/one.json"), "[\"one\",[\"one-1\"]]");
        TestSupport::WriteFile(nginx.www("suggest/two.json"), "[\"two\",[\"two-1\"]]");
        // The entry alone is as long as the limit. The 9 characters before it and the 3 after it
        // put the body 12 bytes over, while it remains well-formed JSON, so size is the one reason
        // to drop it.
        std::string big = "[\"big\",[\"" + std::string(OpenSearchEngine::MAX_SUGGESTIONS_BYTES, 'b') + "\"]]";
        TestSupport::WriteFile(nginx.www("suggest/big.json"), big);
        QImage icon(16, 16, QImage::Format_ARGB32);
        icon.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icon.save(&buffer, "PNG");
        TestSupport::WriteFile(nginx.www("icon.png"), png.toStdString());
        // Carries an image's ending but no image, for the icon that downloads well and then cannot
        // be decoded.
        TestSupport::WriteFile(nginx.www("not-an-image.png"), "hello");
    }

    // Every test gets a new engine and manager. The term is part of the path, so asking for "one"
    // requests suggest/one.json.
    void SetUp() override
    {
        engine.setName(QStringLiteral("e"));
        engine.setSearchUrlTemplate(address("search?q={searchTerms}"));
        engine.setSuggestionsUrlTemplate(address("suggest/{searchTerms}.json"));
        engine.setNetworkAccessManager(&manager);
    }

    static QString address(const std::string& path)
    {
        return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
    }

    // Counts on the server's side, whereas manager.started counts on the client's.
    int requestsOf(const std::string& path) { return BrowserTestSupport::TestNginxRequestsOf(manager, path); }

    // Declared before the engine, so it is destroyed after it and the engine's pointer to it stays
    // good for the engine's whole life.
    CountingManager manager;
    OpenSearchEngine engine;
};

TEST_F(OpenSearchEngineNetwork, SuggestionsOfTheTermFromTheServer)
{
    QSignalSpy suggestions(&engine, &OpenSearchEngine::suggestions);
    engine.requestSuggestions(QStringLiteral("股"));
    ASSERT_TRUE(suggestions.wait(5000));
    EXPECT_EQ(suggestions.at(0).at(0).toStringList(), (QStringList{QStringLiteral("股票"), QStringLiteral("股指")}));
    // The access log has the path as it was sent, so the term is looked for in its percent-encoded
    // form.
    EXPECT_EQ(requestsOf("suggest/%E8%82%A1.json"), 1);
}

// The echoing location answers with a suggestions reply made of what it received, so the request
// can be checked through the ordinary suggestions signal.
TEST_F(OpenSearchEngineNetwork, APostRequestSendsTheFilledFormEncodedBody)
{
    if (TestSupport::Nginx::echoModule().empty())
        GTEST_SKIP() << "nginx has no echo module here";
    const ScopedLocale locale(QStringLiteral("zh_CN"));
    engine.setSuggestionsUrlTemplate(address("echo-body"));
    engine.setSuggestionsMethod(QStringLiteral("post"));
    engine.setSuggestionsParameters({{QStringLiteral("q"), QStringLiteral("{searchTerms}")},
                                     {QStringLiteral("hl"), QStringLiteral("{language}")}});
    QSignalSpy suggestions(&engine, &OpenSearchEngine::suggestions);
    engine.requestSuggestions(QStringLiteral("a b&c 股"));
    ASSERT_TRUE(suggestions.wait(5000));
    // The first entry is the body as the server got it, the second its content type. The body
    // shows form encoding with + for blanks, and the hyphenated language.
    EXPECT_EQ(suggestions.at(0).at(0).toStringList(),
              (QStringList{QStringLiteral("q=a+b%26c+%E8%82%A1&hl=zh-CN"),
                           QStringLiteral("application/x-www-form-urlencoded")}));
}

// A second request replaces the one still running, so a slow reply to an older term cannot
// overwrite the newer one.
TEST_F(OpenSearchEngineNetwork, TwoQuickRequestsGiveTheSecondTermsOnly)
{
    QSignalSpy suggestions(&engine, &OpenSearchEngine::suggestions);
    // Watches the manager too, because an aborted reply is reported as finished there but gives no
    // suggestions.
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    engine.requestSuggestions(QStringLiteral("one"));
    engine.requestSuggestions(QStringLiteral("two"));
    ASSERT_TRUE(suggestions.wait(5000));
    // Both replies are done: the first was aborted, the second delivered.
    ASSERT_TRUE(WidgetTestSupport::WaitUntil([&] { return finished.count() == 2; }, 5000));
    // One more round of events gives a late signal for "one" the chance to arrive before the count
    // is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(suggestions.count(), 1);
    EXPECT_EQ(suggestions.at(0).at(0).toStringList(), QStringList{QStringLiteral("two-1")});
}

// Three ways of having nothing to ask: a null term, no network manager, and no template for
// suggestions. The count of started requests shows that none was even attempted.
TEST_F(OpenSearchEngineNetwork, NothingWithoutTermManagerOrTemplate)
{
    QSignalSpy suggestions(&engine, &OpenSearchEngine::suggestions);
    engine.requestSuggestions(QString());
    OpenSearchEngine unmanaged;
    unmanaged.setName(QStringLiteral("u"));
    unmanaged.setSuggestionsUrlTemplate(engine.suggestionsUrlTemplate());
    unmanaged.requestSuggestions(QStringLiteral("one"));
    OpenSearchEngine noSuggestions;
    noSuggestions.setNetworkAccessManager(&manager);
    noSuggestions.setSearchUrlTemplate(engine.searchUrlTemplate());
    noSuggestions.requestSuggestions(QStringLiteral("one"));
    EXPECT_EQ(manager.started, 0);
    EXPECT_EQ(suggestions.count(), 0);
}

// The engine does not own its network manager and may outlive it. Replies are children of the
// manager and die with it, so the engine must be left with no pointer to either.
TEST_F(OpenSearchEngineNetwork, AManagerGoneFirstTakesItsRequestsAlong)
{
    auto shortLived = std::make_unique<QNetworkAccessManager>();
    // On the heap, so that the test decides the order: the manager goes first and the engine
    // later.
    auto orphan = std::make_unique<OpenSearchEngine>();
    orphan->setSuggestionsUrlTemplate(engine.suggestionsUrlTemplate());
    // Not the icon the tests below count: this request may reach the
    // server before its manager goes, or not.
    orphan->setImageUrl(address("orphan-icon.png"));
    orphan->setNetworkAccessManager(shortLived.get());
    // Starts a suggestions request, and the next line an icon request, so both kinds are under way
    // when the manager is destroyed.
    orphan->requestSuggestions(QStringLiteral("one"));
    orphan->image();
    shortLived.reset();
    EXPECT_EQ(orphan->networkAccessManager(), nullptr);
    // Without a manager further requests do nothing and the icon stays null. Reaching the end of
    // the test without a crash is part of the check.
    orphan->requestSuggestions(QStringLiteral("two"));
    EXPECT_TRUE(orphan->image().isNull());
    orphan.reset();
    QCoreApplication::processEvents();
}

TEST_F(OpenSearchEngineNetwork, AReplyPastTheLimitIsDropped)
{
    TestSupport::LogCapture log;
    QSignalSpy suggestions(&engine, &OpenSearchEngine::suggestions);
    QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
    engine.requestSuggestions(QStringLiteral("big"));
    // Waits for the end of the download, since the suggestions signal is the very thing that must
    // not come.
    ASSERT_TRUE(finished.wait(5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(suggestions.count(), 0);
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "longer than 65536 bytes"));
}

// image() returns what is there and starts the download on the first call. Calls made while it
// runs, or after it is done, must not start another.
TEST_F(OpenSearchEngineNetwork, TheIconIsFetchedOnceHoweverOftenAskedFor)
{
    engine.setImageUrl(address("icon.png"));
    QSignalSpy changed(&engine, &OpenSearchEngine::imageChanged);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(engine.image().isNull());
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(engine.image().size(), QSize(16, 16));
    EXPECT_EQ(engine.image().pixelColor(3, 3), QColor(Qt::blue));
    // Asking again once the icon is loaded must bring neither a request nor a second signal, as
    // the two counts below check.
    for (int i = 0; i < 5; ++i)
        engine.image();
    EXPECT_EQ(requestsOf("icon.png"), 1);
    EXPECT_EQ(changed.count(), 1);
}

// One failure is remembered for the address it happened with. Otherwise each repaint that asks for
// the icon would send a new request.
TEST_F(OpenSearchEngineNetwork, AFailedIconIsNotAskedForAgain)
{
    struct Row
    {
        QString address;
        int changes;  // a body that is no image still says so; no body says nothing
    };
    // The missing file comes with nginx's error page as a body that is no image, hence one signal.
    // The last address is a free port where nobody listens: the connection fails without a body,
    // hence none.
    const Row rows[] = {{address("missing.png"), 1}, {address("not-an-image.png"), 1},
                        {QStringLiteral("http://127.0.0.1:%1/x.png").arg(TestSupport::FreeLoopbackPort()), 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address.toStdString());
        OpenSearchEngine failing;
        failing.setNetworkAccessManager(&manager);
        failing.setImageUrl(row.address);
        QSignalSpy changed(&failing, &OpenSearchEngine::imageChanged);
        QSignalSpy finished(&manager, &QNetworkAccessManager::finished);
        // The manager is shared by all rows, so the requests of this row are counted as a
        // difference.
        const int before = manager.started;
        failing.image();
        ASSERT_TRUE(finished.wait(5000));
        QCoreApplication::processEvents();
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(failing.image().isNull());
        EXPECT_EQ(manager.started - before, 1);
        EXPECT_EQ(changed.count(), row.changes);
        // Another address is worth a try.
        failing.setImageUrl(address("icon.png"));
        // Setting a new address clears the remembered failure, and this call starts the download;
        // the image itself arrives with the signal.
        ASSERT_TRUE(failing.image().isNull());
        ASSERT_TRUE(changed.wait(5000));
        EXPECT_FALSE(failing.image().isNull());
    }
    EXPECT_EQ(requestsOf("missing.png"), 1);
}

// A data URL is loaded like a web address, asynchronously through the manager, while a file
// address is refused before any request is made.
TEST_F(OpenSearchEngineNetwork, DataIconsLoadAndLocalFilesAreNotOpened)
{
    QImage icon(8, 8, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    // Used to make the data URL: setImage() on an engine without an address writes one.
    OpenSearchEngine source;
    source.setImage(icon);
    engine.setImageUrl(source.imageUrl());
    QSignalSpy changed(&engine, &OpenSearchEngine::imageChanged);
    engine.image();
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_EQ(engine.image().pixelColor(1, 1), QColor(Qt::green));

    TestSupport::LogCapture log;
    OpenSearchEngine local;
    local.setNetworkAccessManager(&manager);
    // Reading this device would never come to an end, so an engine that opened it would hang the
    // test rather than just fail it.
    local.setImageUrl(QStringLiteral("file:///dev/zero"));
    const int before = manager.started;
    EXPECT_TRUE(local.image().isNull());
    // The refusal comes before the manager is involved, and the log says why there is no icon.
    EXPECT_EQ(manager.started, before);
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "not fetched"));
}

} // namespace
