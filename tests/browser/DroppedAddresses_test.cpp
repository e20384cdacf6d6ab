// The choice of what a paste of the selection or a drop on the tab bar
// opens: the first dropped URL or else the text, only http and https (and a
// dropped existing file), always in a form that reads back as itself.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "InstanceMessages.h"

namespace DroppedAddresses_test {

using namespace InstanceMessages;

// Runs one table of offers through DroppedAddress and checks each result three ways: the encoded
// URL, its validity and the refusal text. The same input can appear under both offers with
// different outcomes; the existing file's path, for example, is refused as a paste and opened as a
// drop.
TEST(DroppedAddresses, OnlyWebAddressesAndDroppedFilesOpen)
{
    // The folder and its contents are deleted when this object goes out of scope, so it has to
    // outlive the loop, where the dropped file must still exist.
    QTemporaryDir folder;
    // The blank in the name makes the plain path and its URL form differ, so the file rows also
    // cover encoding.
    const QString file = folder.path() + QStringLiteral("/page one.html");
    {
        // The inner scope closes the file before it is used; it stays empty, because only its
        // existence matters.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The blank becomes %20 here, the same encoding the loop uses for its comparison.
    const QString fileUrl = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
    // Never created: the folder exists but the file does not.
    const QString missing = folder.path() + QStringLiteral("/none.html");
    const QList<QUrl> none;
    const struct
    {
        const char* name;
        Offer offer;
        // When this list is not empty its first entry decides alone. A javascript link followed by
        // an http one is refused, and so is an empty QUrl, even with a good http address in the
        // text.
        QList<QUrl> urls;
        QString text;
        QString opened;  // FullyEncoded; empty: refused
    } rows[] = {
        {"pasted http address", Offer::SelectionPaste, none, QStringLiteral("http://127.0.0.1:8080/b.html"),
         QStringLiteral("http://127.0.0.1:8080/b.html")},
        {"pasted https with blanks around", Offer::SelectionPaste, none, QStringLiteral(" https://localhost/a?q=1\n"),
         QStringLiteral("https://localhost/a?q=1")},
        {"pasted javascript", Offer::SelectionPaste, none, QStringLiteral("javascript:alert(1)"), {}},
        {"pasted javascript in mixed case", Offer::SelectionPaste, none, QStringLiteral("JaVaScRiPt:alert(1)"), {}},
        {"pasted encoded javascript", Offer::SelectionPaste, none, QStringLiteral("%6Aavascript:alert(1)"), {}},
        {"pasted data address", Offer::SelectionPaste, none, QStringLiteral("data:text/html,x"), {}},
        {"pasted ftp address", Offer::SelectionPaste, none, QStringLiteral("ftp://127.0.0.1/"), {}},
        {"pasted existing path", Offer::SelectionPaste, none, file, {}},
        {"pasted file address", Offer::SelectionPaste, none, fileUrl, {}},
        {"pasted bare host", Offer::SelectionPaste, none, QStringLiteral("127.0.0.1"), {}},
        {"pasted word", Offer::SelectionPaste, none, QStringLiteral("example"), {}},
        {"pasted http without host", Offer::SelectionPaste, none, QStringLiteral("http:///b.html"), {}},
        {"pasted two addresses", Offer::SelectionPaste, none, QStringLiteral("http://a/\nhttp://b/"), {}},
        {"nothing pasted", Offer::SelectionPaste, none, QString(), {}},
        {"dropped link, text beside it", Offer::Drop, {QUrl(QStringLiteral("http://127.0.0.1/a.html"))},
         QStringLiteral("http://127.0.0.1/other.html"), QStringLiteral("http://127.0.0.1/a.html")},
        {"the first dropped link decides", Offer::Drop,
         {QUrl(QStringLiteral("javascript:alert(1)")), QUrl(QStringLiteral("http://127.0.0.1/"))},
         QStringLiteral("http://127.0.0.1/"), {}},
        {"dropped text address", Offer::Drop, none, QStringLiteral("https://127.0.0.1/x y"), {}},
        {"dropped existing path", Offer::Drop, none, file, fileUrl},
        {"dropped existing file link", Offer::Drop, {QUrl::fromLocalFile(file)}, QString(), fileUrl},
        {"dropped missing file", Offer::Drop, {QUrl::fromLocalFile(missing)}, QString(), {}},
        {"dropped relative path", Offer::Drop, none, QStringLiteral("page one.html"), {}},
        {"dropped data link", Offer::Drop, {QUrl(QStringLiteral("data:text/html,x"))}, QString(), {}},
        {"dropped empty link", Offer::Drop, {QUrl()}, QStringLiteral("http://127.0.0.1/"), {}},
        {"nothing dropped", Offer::Drop, none, QString(), {}},
        {"dropped Chinese address", Offer::Drop, none, QStringLiteral("http://上证.cn/页"),
         QStringLiteral("http://xn--fhq971m.cn/%E9%A1%B5")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Address address = DroppedAddress(row.offer, row.urls, row.text);
        // An invalid QUrl is written as an empty string, which equals the empty value of a refused
        // row, so one comparison serves both kinds of row.
        EXPECT_EQ(address.url.toString(QUrl::FullyEncoded), row.opened);
        EXPECT_EQ(address.url.isValid(), !row.opened.isEmpty());
        // A result holds either a valid URL or a reason for refusing, never both and never
        // neither.
        EXPECT_EQ(address.refusal.isEmpty(), address.url.isValid()) << address.refusal.toStdString();
    }
}

// Strict parsing lets through forms that read back as another address;
// whatever is accepted must read back as exactly itself.
TEST(DroppedAddresses, AcceptedAddressesReadBackAsThemselves)
{
    // The odd forms are repeated # signs, a broken percent escape, brackets in a path, an IPv6
    // host, non-ASCII letters in path, query and fragment, a user with password, and capitals.
    const QString texts[] = {QStringLiteral("https://s###"), QStringLiteral("http://h/a#b#c"),
                             QStringLiteral("http://h/%zz"), QStringLiteral("http://h/[x]"),
                             QStringLiteral("http://[::1]:80/"), QStringLiteral("http://h/\u00e4?\u00e4#\u00e4"),
                             QStringLiteral("http://user:pw@h/"), QStringLiteral("http://H/A")};
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        // No URLs are passed, so the text decides under both offers.
        for (const Offer offer : {Offer::SelectionPaste, Offer::Drop}) {
            const QUrl url = DroppedAddress(offer, {}, text).url;
            // A refusal is fine in this test; only accepted addresses have to survive the round
            // trip.
            if (!url.isValid())
                continue;
            // Strict mode makes malformed text invalid instead of repairing it, so a bad encoded
            // form would show up as a difference from url.
            const QUrl again(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
            EXPECT_EQ(again, url);
            EXPECT_EQ(again.scheme(), url.scheme());
            EXPECT_FALSE(again.host().isEmpty());
        }
    }
}

} // namespace DroppedAddresses_test
