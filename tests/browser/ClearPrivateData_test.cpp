// Clear Private Data on a real X server: each box alone clears its kind and
// nothing else, the choices are kept for the next opening, Cancel keeps
// everything, the cache box without a cache, the search history of every
// window (fields and stored recent searches), and the cookie of a page from
// the program's nginx gone from the next request. Screenshot:
// build/artifacts/clear_private_data.png.

#include <QAbstractItemModel>
#include <QDialog>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <QAction>
#include <QCheckBox>
#include <QNetworkCookie>
#include <QNetworkDiskCache>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "ClearPrivateData.h"
#include "CookieJar.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "HistoryManager.h"
#include "TabWidget.h"
#include "ToolbarSearch.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace ClearPrivateData_test {
namespace {

using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

// The order is shared: Boxes(), the expected rows and the tick lists all use the same index for
// the same kind, so a new key needs its place in each.
const QStringList KEYS{QStringLiteral("browsingHistory"), QStringLiteral("downloadHistory"),
                       QStringLiteral("searchHistory"), QStringLiteral("cookies"), QStringLiteral("cache"),
                       QStringLiteral("favIcons")};

// A disk cache that counts its clearing.
class CountingCache final : public QNetworkDiskCache
{
public:
    explicit CountingCache(const QString& folder)
    {
        setCacheDirectory(folder);
    }
    // Counts the call and still empties the cache, so a test can tell how often clearing was asked
    // for even when the folder holds nothing.
    void clear() override
    {
        ++clears;
        QNetworkDiskCache::clear();
    }
    int clears = 0;
};

// In the order of KEYS, which lets a tick be compared with the stored value at the same index.
QList<QCheckBox*> Boxes(const ClearPrivateData& dialog)
{
    return {dialog.browsingHistory(), dialog.downloadHistory(), dialog.searchHistory(),
            dialog.cookies(),         dialog.cache(),           dialog.favIcons()};
}

QList<bool> Ticks(const ClearPrivateData& dialog)
{
    QList<bool> ticks;
    for (QCheckBox* box : Boxes(dialog))
        ticks << box->isChecked();
    return ticks;
}

// A key that was never written comes back as an invalid QVariant, not as false, so a test can tell
// "not stored" from "stored unticked".
QList<QVariant> Stored()
{
    QSettings settings;
    QList<QVariant> values;
    for (const QString& key : KEYS)
        values << settings.value(QStringLiteral("clearprivatedata/") + key);
    return values;
}

QString Address(const std::string& path)
{
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
}

// The settings, the cookie jar and the network manager are shared by the whole process, so each
// test starts and ends with a reset of what it may have left there.
class ClearPrivateDataTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        // Deletes the test's cache.
        BrowserApplication::sharedNetworkAccessManager()->setCache(nullptr);
    }

    static void reset()
    {
        QSettings settings;
        settings.remove(QStringLiteral("clearprivatedata"));
        settings.remove(QStringLiteral("toolbarsearch"));
        BrowserApplication::sharedCookieJar()->clear();
    }

    // The network manager owns the cache it is given and deletes it when another or null is set,
    // so the returned pointer is good only until the next setCache.
    CountingCache* installCache()
    {
        auto* cache = new CountingCache(m_cacheFolder.path());
        BrowserApplication::sharedNetworkAccessManager()->setCache(cache);
        return cache;
    }

    static void setCookie()
    {
        QNetworkCookie cookie("kept", "1");
        BrowserApplication::sharedCookieJar()->setCookiesFromUrl({cookie}, QUrl(QStringLiteral("http://example.com/")));
    }

    // Asks with the address setCookie() used, so it gives 1 while that cookie is kept and 0 once
    // it is cleared.
    static int cookieCount()
    {
        return BrowserApplication::sharedCookieJar()->cookiesForUrl(QUrl(QStringLiteral("http://example.com/"))).size();
    }

    QTemporaryDir m_cacheFolder;
};

// Two dialogs are built, one without a cache and one with, since the cache box is expected to
// differ between them while the other five stay ticked.
TEST_F(ClearPrivateDataTest, FormTicksEverythingAtFirstAndGreysTheCacheBoxWithoutACache)
{
    // The shared manager keeps a disk cache unless "network"/"cacheEnabled" is off.
    BrowserApplication::sharedNetworkAccessManager()->setCache(nullptr);
    {
        ClearPrivateData dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Clear Private Data"));
        // The context help flag is in the mask but not in the expected value, so the check also
        // fails if the dialog has a help button.
        EXPECT_EQ(dialog.windowFlags() & (Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint),
                  Qt::WindowTitleHint | Qt::WindowSystemMenuHint);
        QStringList texts;
        for (QCheckBox* box : Boxes(dialog))
            texts << box->text();
        EXPECT_EQ(texts, (QStringList{QStringLiteral("&Browsing History"), QStringLiteral("&Download History"),
                                      QStringLiteral("&Search History"), QStringLiteral("&Cookies"),
                                      QStringLiteral("C&ached Web Pages"), QStringLiteral("Website &Icons")}));
        EXPECT_EQ(Ticks(dialog), (QList<bool>{true, true, true, true, false, true}));
        EXPECT_FALSE(dialog.cache()->isEnabled());
        EXPECT_EQ(dialog.clearButton()->text(), QStringLiteral("Clear &Private Data"));
        EXPECT_TRUE(dialog.clearButton()->isDefault());
        EXPECT_NE(WidgetTestSupport::ButtonOf(dialog, "&Cancel"), nullptr);
        // Cleared without a cache: stored false, whatever was stored before.
        QSettings().setValue(QStringLiteral("clearprivatedata/cache"), true);
        // Accepting directly stands in for a click on the clear button; the stored true for the
        // cache must turn into false here because its box is unticked.
        dialog.accept();
        EXPECT_EQ(Stored(), (QList<QVariant>{true, true, true, true, false, true}));
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    // Forgets what accept() just stored; otherwise the second dialog would take up the false for
    // the cache and not show the first-time ticks.
    QSettings().remove(QStringLiteral("clearprivatedata"));
    installCache();
    ClearPrivateData dialog;
    EXPECT_TRUE(dialog.cache()->isEnabled());
    EXPECT_EQ(Ticks(dialog), (QList<bool>{true, true, true, true, true, true}));
    const QImage shot = WidgetTestSupport::ShootWindow(dialog, "clear_private_data");
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(dialog.focusWidget(), dialog.clearButton());
    // A blank window would have hardly a dark pixel; more than 100 means that text was drawn.
    EXPECT_GT(WidgetTestSupport::DarkPixels(shot), 100);
}

// Each round ticks one box, accepts, and checks all the kinds, so a box that clears too much fails
// as surely as one that clears too little.
TEST_F(ClearPrivateDataTest, EachBoxAloneClearsItsKindOnlyAndIsRememberedAlone)
{
    BrowserTestSupport::TerminalWindow terminal;
    CountingCache* cache = installCache();
    HistoryManager* history = BrowserApplication::sharedHistoryManager();
    DownloadManager* downloads = BrowserApplication::sharedDownloadManager();
    ToolbarSearch* field = terminal.window->toolbarSearch();
    ASSERT_NE(field, nullptr);

    // What one round should change: signal and call counts for history, downloads and cache, and
    // yes or no for the search field and the cookie.
    struct Expect
    {
        int historyCleared;
        int cleanups;
        bool fieldEmptied;
        bool cookiesGone;
        int cacheClears;
    };
    // Indexed by the ticked box. Row 1, for example, expects one removal from the download list
    // and nothing else touched.
    const QList<Expect> rows{
        {1, 0, false, false, 0},  // browsing history
        {0, 1, false, false, 0},  // download history
        {0, 0, true, false, 0},   // search history
        {0, 0, false, true, 0},   // cookies
        {0, 0, false, false, 1},  // cache
        {0, 0, false, false, 0},  // icons: the engine's database, not seen here
    };
    // One finished download in the list each round, saved without asking.
    QTemporaryDir saved;
    QSettings().setValue(QStringLiteral("downloadmanager/downloadDirectory"), saved.path());
    QSettings().setValue(QStringLiteral("downloadmanager/alwaysPromptForFileName"), false);
    // A scope guard: the pointer is there only to be non-null so that the deleter runs, also when
    // an ASSERT leaves the test early. Declared after the folder, it removes the settings before
    // the folder goes.
    const std::unique_ptr<void, void (*)(void*)> restore(&saved, [](void*) {
        QSettings().remove(QStringLiteral("downloadmanager"));
    });
    for (int row = 0; row < rows.size(); ++row) {
        setCookie();
        field->setText(QStringLiteral("股票"));
        // Only an empty list needs a new download. That is so in round 0 if nothing was left in
        // the list, and in round 2, after round 1 has cleared it; the other rounds reuse the
        // finished item.
        if (downloads->downloads().isEmpty()) {
            downloads->download(QUrl(Address("privacy/echo-cookie?download")), false);
            ASSERT_TRUE(WaitUntil([&] {
                return downloads->downloads().size() == 1 && downloads->downloads().first()->downloadedSuccessfully();
            })) << row;
        }
        // Shown anew each round, because the round that clears the downloads is expected to leave
        // this window hidden.
        downloads->show();
        // New spies each round start at zero, so their counts need no subtraction, unlike the
        // cache's running counter below.
        QSignalSpy cleared(history, &HistoryManager::historyCleared);
        QSignalSpy removed(downloads->model(), &QAbstractItemModel::rowsRemoved);
        const int clears = cache->clears;
        {
            ClearPrivateData dialog;
            const QList<QCheckBox*> boxes = Boxes(dialog);
            // Sets all six boxes, not just the one wanted, since the dialog opens with the choices
            // of the round before.
            for (int i = 0; i < boxes.size(); ++i)
                boxes[i]->setChecked(i == row);
            dialog.accept();
        }
        const Expect& e = rows[row];
        EXPECT_EQ(cleared.count(), e.historyCleared) << row;
        // Counts signals, not rows: with one item in the list, clearing it gives one report.
        EXPECT_EQ(removed.count(), e.cleanups) << row;
        EXPECT_EQ(downloads->downloads().isEmpty(), e.cleanups == 1) << row;
        EXPECT_EQ(downloads->isVisible(), e.cleanups == 0) << row;
        EXPECT_EQ(field->text().isEmpty(), e.fieldEmptied) << row;
        EXPECT_EQ(cookieCount() == 0, e.cookiesGone) << row;
        // The counter runs on over the rounds, so only the difference belongs to this one: after
        // the cache round it stays at 1 and the icon round still gives 0.
        EXPECT_EQ(cache->clears - clears, e.cacheClears) << row;
        QList<QVariant> only;
        for (int i = 0; i < KEYS.size(); ++i)
            only << (i == row);
        EXPECT_EQ(Stored(), only) << row;
        // A dialog built after the first is gone can know the choice only from the settings, which
        // proves that it was kept.
        ClearPrivateData next;
        QList<bool> ticked;
        for (int i = 0; i < KEYS.size(); ++i)
            ticked << (i == row);
        EXPECT_EQ(Ticks(next), ticked) << row;
    }
    downloads->hide();
}

// The cookie box is left ticked and the cookie is there, so a Cancel that cleared anything would
// show; the other boxes are unticked, so one that stored would show too.
TEST_F(ClearPrivateDataTest, CancelStoresAndClearsNothing)
{
    setCookie();
    QSettings().setValue(QStringLiteral("clearprivatedata/cookies"), true);
    ClearPrivateData dialog;
    for (QCheckBox* box : Boxes(dialog))
        box->setChecked(false);
    dialog.cookies()->setChecked(true);
    WidgetTestSupport::ButtonOf(dialog, "&Cancel")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Only the value set by hand is there. The five invalid ones would be false if Cancel had
    // stored the boxes.
    EXPECT_EQ(Stored(), (QList<QVariant>{QVariant(), QVariant(), QVariant(), true, QVariant(), QVariant()}));
    EXPECT_EQ(cookieCount(), 1);
}

TEST_F(ClearPrivateDataTest, SearchHistoryEmptiesEveryWindowsFieldAndTheStoredSearches)
{
    // Stored before the windows are built, because each field is expected to hold both searches as
    // soon as its window exists.
    QSettings().setValue(QStringLiteral("toolbarsearch/recentSearches"),
                         QStringList{QStringLiteral("股票"), QStringLiteral("futures")});
    {
        BrowserTestSupport::TerminalWindow first;
        // Two windows at once, so that clearing only the active window's field would fail.
        BrowserTestSupport::TerminalWindow second;
        QList<ToolbarSearch*> fields{first.window->toolbarSearch(), second.window->toolbarSearch()};
        for (ToolbarSearch* field : fields) {
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->recentSearches().size(), 2);
            field->setText(QStringLiteral("行情"));
        }
        ClearPrivateData dialog;
        // Comparing pointers ticks exactly the search box and unticks the other five.
        for (QCheckBox* box : Boxes(dialog))
            box->setChecked(box == dialog.searchHistory());
        dialog.accept();
        for (ToolbarSearch* field : fields) {
            EXPECT_TRUE(field->text().isEmpty());
            EXPECT_TRUE(field->recentSearches().isEmpty());
        }
    }
    // Built again, the field finds none stored.
    BrowserTestSupport::TerminalWindow again;
    EXPECT_TRUE(again.window->toolbarSearch()->recentSearches().isEmpty());
    EXPECT_TRUE(QSettings().value(QStringLiteral("toolbarsearch/recentSearches")).toStringList().isEmpty());
}

// The window's command, against nginx: a page sets a cookie, which its next
// request carries; cleared with "&Cookies" alone, the next one carries none.
TEST_F(ClearPrivateDataTest, CookieOfAPageIsGoneFromTheNextRequest)
{
    // Without a running server the loads below could only time out, so the test stops here and
    // prints the server's log.
    ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
    BrowserTestSupport::TerminalWindow terminal;
    WebView* view = terminal.tabs->makeNewTab(true);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("privacy/set-cookie"))));
    // The echo page puts the Cookie header it received into its title, where the test can read it.
    // The query differs before and after, which keeps the two requests apart in the access log.
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("privacy/echo-cookie?before"))));
    EXPECT_EQ(view->title(), QStringLiteral("cookie=dvprivacy=1"));

    // Made before the command is triggered, since the answer has to be in place when the modal
    // dialog opens. An ASSERT in the lambda leaves only the lambda, not the test.
    WidgetTestSupport::ModalAnswer answer([](QWidget* window) {
        auto* dialog = qobject_cast<ClearPrivateData*>(window);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal());
        EXPECT_EQ(dialog->parent(), nullptr);
        for (QCheckBox* box : Boxes(*dialog))
            box->setChecked(box == dialog->cookies());
        dialog->clearButton()->click();
    });
    QAction* command = terminal.window->findChild<QAction*>(QStringLiteral("clearPrivateData"));
    ASSERT_NE(command, nullptr);
    command->trigger();
    // Checked right after the trigger: if no dialog had come up, none of the checks in the lambda
    // would have run and the test could pass without them.
    ASSERT_TRUE(answer.Answered());
    // All six are written, the unticked ones as false, unlike after Cancel, where they stay unset.
    EXPECT_EQ(Stored(), (QList<QVariant>{false, false, false, true, false, false}));
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("privacy/echo-cookie?after"))));
    EXPECT_EQ(view->title(), QStringLiteral("cookie="));
    // The log line shows that this request reached the server, so the empty title is not a page
    // kept from earlier. The space at the end marks the end of the address and keeps a longer
    // query from matching.
    EXPECT_GE(TestNginx().waitForAccessLine("GET /privacy/echo-cookie?after ", 5000), 0);
}

} // namespace
} // namespace ClearPrivateData_test
