// The location bars' completion from the history, offscreen: the completion
// model's filter, word-start bonus and order over an address table of our
// own (frecencies set by hand), and the completer's delayed filtering as
// QCompleter drives it (setCompletionPrefix calls splitPath).

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFont>
#include <QRegExp>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "HistoryCompleter.h"
#include "HistoryCompletionModel.h"
#include "HistoryFilterModel.h"
#include "HistoryModel.h"

namespace {

struct AddressRow
{
    const char* url;
    const char* title;
    int frecency;
};

// The address model's roles as the completion reads them, one row an address
// in the given order (row 0 the most recently visited).
void fillAddresses(QStandardItemModel& model, const std::vector<AddressRow>& rows)
{
    model.clear();
    model.setColumnCount(2);
    for (const AddressRow& row : rows) {
        auto* title = new QStandardItem(QString::fromUtf8(row.title));
        const QString url = QString::fromUtf8(row.url);
        title->setData(url, HistoryModel::UrlStringRole);
        title->setData(QUrl(url), HistoryModel::UrlRole);
        title->setData(QString::fromUtf8(row.title), HistoryModel::TitleRole);
        title->setData(row.frecency, HistoryFilterModel::FrecencyRole);
        // The address model answers its roles in either column.
        auto* address = new QStandardItem(url);
        for (const int role : {int(HistoryModel::UrlStringRole), int(HistoryModel::UrlRole), int(HistoryModel::TitleRole),
                               int(HistoryFilterModel::FrecencyRole)})
            address->setData(title->data(role), role);
        model.appendRow({title, address});
    }
}

// The completion rows' addresses, in order.
QStringList completionAddresses(const QAbstractItemModel& model)
{
    QStringList urls;
    for (int row = 0; row < model.rowCount(); ++row)
        urls << model.index(row, 0).data().toString();
    return urls;
}

// The model filtered and sorted for the text, as the completer's update does.
void completeFor(HistoryCompletionModel& model, const QString& text)
{
    model.setSearchString(text);
    model.sort(0);
    model.setMatchesCurrent(true);
}

} // namespace

// The bonus looks for the text right after a word boundary, as the
// expression "\b" + text (case ignored) would; the same answers for texts
// that start with word characters and with others, Chinese included.
TEST(HistoryCompletionModelTest, WordStartsAreThoseOfAWordBoundaryExpression)
{
    const struct
    {
        const char* text;
        const char* word;
    } cases[] = {
        {"www.example.com", "exa"},  {"www.example.com", "xam"},  {"www.example.com", ".com"},
        {"www.example.com", "www"},  {"www.example.com", "EXAM"}, {"my_host.example", "host"},
        {"my-host.example", "host"}, {"news.sina.com.cn", "cn"},  {"a1b2.example", "1b"},
        {"行情.example", "行"},      {"中国行情", "行情"},         {"", "a"},
        {"x", ""},                   {"...", ""},                 {"a.b", ".b"},
        {"ab..cd", ".cd"},           {"abab", "ab"},              {"baab", "ab"},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const QString word = QString::fromUtf8(c.word);
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        const QRegExp expression(QStringLiteral("\\b") + QRegExp::escape(word), Qt::CaseInsensitive);
        EXPECT_EQ(HistoryCompletionModel::hasWordStart(text, word), expression.indexIn(text) != -1);
    }
}

// Rows whose address or title holds the text, case ignored, best first: a
// word start in the host (not the path) or else the title doubles the
// frecency; equal scores keep the address model's order.
TEST(HistoryCompletionModelTest, FiltersByAddressOrTitleAndOrdersByScore)
{
    QStandardItemModel addresses;
    fillAddresses(addresses, {
                                 {"http://www.xab.example/ab", "nothing", 150},      // 150: "ab" inside a word
                                 {"http://abc.example/", "plain", 100},              // 200: host word
                                 {"http://other.example/", "no match", 500},         // filtered out
                                 {"http://x.example/a?q=ab", "Abstract page", 90},   // 180: title word
                                 {"http://y.example/zab", "also nothing", 150},      // 150, after the first
                             });
    HistoryCompletionModel model;
    model.setSourceModel(&addresses);
    EXPECT_EQ(model.rowCount(), 5) << "no text: every row";

    completeFor(model, QStringLiteral("ab"));
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://abc.example/"), QStringLiteral("http://x.example/a?q=ab"),
                           QStringLiteral("http://www.xab.example/ab"), QStringLiteral("http://y.example/zab")}));
    EXPECT_EQ(model.score(1), 200);
    EXPECT_EQ(model.score(0), 150);

    // Capitals find lower-case addresses and titles.
    completeFor(model, QStringLiteral("ABSTRACT"));
    EXPECT_EQ(completionAddresses(model), QStringList{QStringLiteral("http://x.example/a?q=ab")});
    completeFor(model, QStringLiteral("OTHER.EX"));
    EXPECT_EQ(completionAddresses(model), QStringList{QStringLiteral("http://other.example/")});

    // Column 0 shows the address, column 1 the title in the light font;
    // the match role follows matchesCurrent.
    const QModelIndex title = model.index(0, 1);
    EXPECT_EQ(title.data().toString(), QStringLiteral("no match"));
    EXPECT_EQ(qvariant_cast<QFont>(title.data(Qt::FontRole)).weight(), 25);
    EXPECT_EQ(model.index(0, 0).data(HistoryCompletionModel::CompletionMatchRole).toString(), QStringLiteral("a"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setMatchesCurrent(false);
    model.setMatchesCurrent(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.index(0, 0).data(HistoryCompletionModel::CompletionMatchRole).toString(), QStringLiteral("b"));
}

// The scores kept for a sort are those of the rows as they are now: a row
// moved to the top with a higher frecency (a revisit) and a changed title
// sort by their new values.
TEST(HistoryCompletionModelTest, ScoresFollowTheAddressModelsChanges)
{
    QStandardItemModel addresses;
    fillAddresses(addresses, {{"http://a.example/one", "x", 100}, {"http://b.example/one", "x", 300}});
    HistoryCompletionModel model;
    model.setSourceModel(&addresses);
    completeFor(model, QStringLiteral("one"));
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://b.example/one"), QStringLiteral("http://a.example/one")}));

    // The first address visited again: its row moves to the top with 100 more.
    const QList<QStandardItem*> moved = addresses.takeRow(0);
    moved.first()->setData(400, HistoryFilterModel::FrecencyRole);
    addresses.insertRow(0, moved);
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://a.example/one"), QStringLiteral("http://b.example/one")}));
    // A title with the word doubles the second one's 300.
    // (The bonus of a row kept from a shorter text is looked at again.)
    addresses.item(1, 0)->setData(QStringLiteral("One more"), HistoryModel::TitleRole);
    addresses.item(1, 1)->setData(QStringLiteral("One more"), HistoryModel::TitleRole);
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://b.example/one"), QStringLiteral("http://a.example/one")}));
}

// A longer text keeps a row but takes its word-start bonus away (the longer
// text lies inside a word): the rows are ordered again, ties by the address
// model's order.
TEST(HistoryCompletionModelTest, ALongerTextOrdersTheKeptRowsAgain)
{
    QStandardItemModel addresses;
    fillAddresses(addresses, {{"http://abd.xabc.example/", "x", 100},
                              {"http://q.example/abc", "x", 150},
                              {"http://r.example/abc", "x", 150}});
    HistoryCompletionModel model;
    model.setSourceModel(&addresses);
    completeFor(model, QStringLiteral("ab"));
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://abd.xabc.example/"), QStringLiteral("http://q.example/abc"),
                           QStringLiteral("http://r.example/abc")}));
    completeFor(model, QStringLiteral("abc"));
    EXPECT_EQ(completionAddresses(model),
              (QStringList{QStringLiteral("http://q.example/abc"), QStringLiteral("http://r.example/abc"),
                           QStringLiteral("http://abd.xabc.example/")}));
}

class HistoryCompleterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fillAddresses(addresses, {{"http://abc.example/", "first", 100}, {"http://abd.example/", "second", 90},
                                  {"http://xyz.example/", "third", 80}});
        model.setSourceModel(&addresses);
    }
    // What QCompleter shows for the prefix (the line edit's text).
    int shownFor(const QString& text)
    {
        completer.setCompletionPrefix(text);
        return completer.completionCount();
    }
    QStandardItemModel addresses;
    HistoryCompletionModel model;
    HistoryCompleter completer{&model};
};

// Three keystrokes in a row filter once, 150 ms after the last; while the
// text only grows the old rows stay, a deleted character empties the list at
// once; the same text again does not restart the wait.
TEST_F(HistoryCompleterTest, FiltersOncePerPauseInTyping)
{
    auto* timer = completer.findChild<QTimer*>(QStringLiteral("filterDelayTimer"));
    ASSERT_NE(timer, nullptr);
    QSignalSpy updates(timer, &QTimer::timeout);
    EXPECT_EQ(shownFor(QStringLiteral("a")), 0) << "nothing filtered yet";
    shownFor(QStringLiteral("ab"));
    QElapsedTimer sinceLast;
    sinceLast.start();
    shownFor(QStringLiteral("abc"));
    EXPECT_TRUE(model.searchString().isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(model.matchesCurrent(), 5000);
    EXPECT_GE(sinceLast.elapsed(), HistoryCompleter::FILTER_DELAY_MS);
    EXPECT_EQ(updates.count(), 1);
    EXPECT_EQ(model.searchString(), QStringLiteral("abc"));
    EXPECT_EQ(shownFor(QStringLiteral("abc")), 1);

    // Longer: the old row stays until the update.
    EXPECT_EQ(shownFor(QStringLiteral("abc.")), 1);
    QTRY_COMPARE_WITH_TIMEOUT(model.searchString(), QStringLiteral("abc."), 5000);
    // Shorter: nothing at once, the matches of "ab" after the pause.
    EXPECT_EQ(shownFor(QStringLiteral("ab")), 0);
    QTRY_COMPARE_WITH_TIMEOUT(model.searchString(), QStringLiteral("ab"), 5000);
    EXPECT_EQ(shownFor(QStringLiteral("ab")), 2);

    // The same text does not start the wait again; another one does.
    shownFor(QStringLiteral("abd"));
    QTRY_VERIFY_WITH_TIMEOUT(timer->isActive() && timer->remainingTime() < 100, 5000);
    shownFor(QStringLiteral("abd"));
    EXPECT_LT(timer->remainingTime(), 100);
    shownFor(QStringLiteral("abde"));
    EXPECT_GT(timer->remainingTime(), 100);
    // Chosen rows give their whole address.
    QTRY_COMPARE_WITH_TIMEOUT(model.searchString(), QStringLiteral("abde"), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(shownFor(QStringLiteral("xy")), 1, 5000);
    EXPECT_EQ(completer.currentCompletion(), QStringLiteral("http://xyz.example/"));
}
