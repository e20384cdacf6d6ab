// The cookie list and the cookie exceptions dialog over a private jar of
// their own (nothing read from or written to "cookies.ini"), offscreen:
// what Remove, Remove All and Add Rule do to the jar, sorting by date, the
// rule buttons, where Block, Allow and Allow For Session put a domain, and
// that the exceptions reach the jar on OK only.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QCompleter>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "CookieDialog.h"
#include "CookieExceptionsDialog.h"
#include "CookieExceptionsModel.h"
#include "CookieJar.h"
#include "BookmarksDialog.h"
#include "CookieModel.h"
#include "EditTableView.h"
#include "EditTreeView.h"
#include "HistoryDialog.h"
#include "LineEdit.h"
#include "WidgetTestSupport.h"

namespace {

QNetworkCookie dialogCookie(const char* domain, const char* name, const QDateTime& expires = QDateTime())
{
    QNetworkCookie cookie(name, QByteArray("v-") + name);
    cookie.setDomain(QString::fromLatin1(domain));
    cookie.setPath(QStringLiteral("/"));
    cookie.setExpirationDate(expires);
    return cookie;
}

// "domain/name" of each cookie, in the jar's order.
QStringList cookieNames(const QList<QNetworkCookie>& cookies)
{
    QStringList names;
    for (const QNetworkCookie& cookie : cookies)
        names << cookie.domain() + QLatin1Char('/') + QString::fromLatin1(cookie.name());
    names.sort();
    return names;
}

// Column 0 of each row as the table shows it.
QStringList shownColumn(const QAbstractItemView* view, int column = 0)
{
    QStringList texts;
    const QAbstractItemModel* model = view->model();
    for (int row = 0; row < model->rowCount(); ++row)
        texts << model->index(row, column).data().toString();
    return texts;
}

void selectTableRows(QAbstractItemView* view, const std::vector<int>& rows)
{
    view->selectionModel()->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// A jar over a file of its own, holding these cookies (all kept in the
// file) and no exceptions, with no save pending.
class CookieDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        const QDateTime later = QDateTime::currentDateTime().addDays(30);
        {
            CookieJar first(nullptr, file());
            first.setAllCookies({dialogCookie(".example.com", "sid", later),
                                 dialogCookie("www.example.com", "lang", later.addDays(1)),
                                 dialogCookie(".example2.com", "sid", later),
                                 dialogCookie("a.example.cn", "cart", later.addDays(2)),
                                 dialogCookie(".news.example.cn", "seen", later)});
        }
        jar = std::make_unique<CookieJar>(nullptr, file());
        ASSERT_EQ(jar->allCookies().size(), 5);
        ASSERT_TRUE(jar->blockedCookies().isEmpty() && jar->allowedCookies().isEmpty()
                    && jar->allowForSessionCookies().isEmpty());
        ASSERT_FALSE(jar->TEST_savePending());
    }

    QString file() const { return home.filePath(QStringLiteral("cookies.ini")); }

    QTemporaryDir home;
    std::unique_ptr<CookieJar> jar;
};

} // namespace

// Remove takes the selected cookies out of the jar at once, and only them;
// with a search text Remove All takes only the cookies shown.
TEST_F(CookieDialogsTest, RemoveAndRemoveAllReachTheJarAtOnce)
{
    struct Case
    {
        const char* name;
        QString search;
        std::vector<int> selected; // rows of the table sorted by website, ascending
        bool all;
        QStringList left;
    };
    const std::vector<Case> cases = {
        {"one selected", QString(), {1}, false,
         {QStringLiteral(".example.com/sid"), QStringLiteral(".news.example.cn/seen"),
          QStringLiteral("a.example.cn/cart"), QStringLiteral("www.example.com/lang")}},
        {"two selected", QString(), {0, 4}, false,
         {QStringLiteral(".example2.com/sid"), QStringLiteral(".news.example.cn/seen"),
          QStringLiteral("a.example.cn/cart")}},
        {"all under a search", QStringLiteral("example.cn"), {}, true,
         {QStringLiteral(".example.com/sid"), QStringLiteral(".example2.com/sid"),
          QStringLiteral("www.example.com/lang")}},
        {"all", QString(), {}, true, {}},
    };
    const QList<QNetworkCookie> original = jar->allCookies();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        jar->setAllCookies(original);
        CookieDialog dialog(jar.get());
        dialog.cookiesTable->sortByColumn(0, Qt::AscendingOrder);
        ASSERT_EQ(shownColumn(dialog.cookiesTable),
                  (QStringList{QStringLiteral(".example.com"), QStringLiteral(".example2.com"),
                               QStringLiteral(".news.example.cn"), QStringLiteral("a.example.cn"),
                               QStringLiteral("www.example.com")}));
        WidgetTestSupport::TypeInto(dialog.search, test.search);
        selectTableRows(dialog.cookiesTable, test.selected);
        QSignalSpy changed(jar.get(), &CookieJar::cookiesChanged);
        (test.all ? dialog.removeAllButton : dialog.removeButton)->click();
        EXPECT_EQ(cookieNames(jar->allCookies()), test.left);
        EXPECT_GE(changed.count(), 1);
        // The list follows the jar, search or not.
        dialog.search->clear();
        EXPECT_EQ(dialog.cookiesTable->model()->rowCount(), test.left.size());
    }
}

// A removal is the jar's at once: its save is scheduled, and a fresh jar
// over the file does not have the cookie, though the dialog was closed.
TEST_F(CookieDialogsTest, ARemovalIsSavedAfterTheDialogCloses)
{
    {
        CookieDialog dialog(jar.get());
        dialog.cookiesTable->sortByColumn(0, Qt::AscendingOrder);
        selectTableRows(dialog.cookiesTable, {3}); // a.example.cn
        dialog.removeButton->click();
        EXPECT_TRUE(jar->TEST_savePending());
        dialog.close();
    }
    jar.reset();
    CookieJar fresh(nullptr, file());
    EXPECT_EQ(cookieNames(fresh.allCookies()),
              (QStringList{QStringLiteral(".example.com/sid"), QStringLiteral(".example2.com/sid"),
                           QStringLiteral(".news.example.cn/seen"), QStringLiteral("www.example.com/lang")}));
}

// The list shows what reaches the jar while it is open.
TEST_F(CookieDialogsTest, TheListFollowsTheJar)
{
    CookieDialog dialog(jar.get());
    ASSERT_EQ(dialog.cookiesTable->model()->rowCount(), 5);
    QList<QNetworkCookie> cookies = jar->allCookies();
    cookies << dialogCookie("quote.example.com", "new");
    jar->setAllCookies(cookies);
    EXPECT_EQ(dialog.cookiesTable->model()->rowCount(), 6);
    EXPECT_TRUE(shownColumn(dialog.cookiesTable).contains(QStringLiteral("quote.example.com")));
}

// "Expires" sorts by the dates, not by their text (which begins with the
// weekday); session cookies, which have none, come first.
TEST_F(CookieDialogsTest, ExpiresSortsByDate)
{
    const QDateTime base(QDate(2031, 3, 3), QTime(12, 0)); // a Monday
    // Text order would be Fri, Mon, Wed.
    jar->setAllCookies({dialogCookie("c.example.com", "wed", base.addDays(2)),
                        dialogCookie("a.example.com", "mon", base),
                        dialogCookie("b.example.com", "fri", base.addDays(11)),
                        dialogCookie("d.example.com", "session")});
    CookieDialog dialog(jar.get());
    dialog.cookiesTable->sortByColumn(4, Qt::AscendingOrder);
    EXPECT_EQ(shownColumn(dialog.cookiesTable, 1),
              (QStringList{QStringLiteral("session"), QStringLiteral("mon"), QStringLiteral("wed"),
                           QStringLiteral("fri")}));
    EXPECT_EQ(dialog.cookiesTable->model()->index(0, 4).data().toString(), QStringLiteral("Session cookie"));
    EXPECT_EQ(dialog.cookiesTable->model()->index(1, 4).data(Qt::UserRole).toDateTime(), base);
    dialog.cookiesTable->sortByColumn(4, Qt::DescendingOrder);
    EXPECT_EQ(shownColumn(dialog.cookiesTable, 1).first(), QStringLiteral("fri"));
}

// "Add Rule" opens the exceptions dialog for the first selected row's
// domain, the rule buttons on; without a selection it opens nothing.
TEST_F(CookieDialogsTest, AddRuleOpensTheExceptionsForTheFirstSelectedDomain)
{
    struct Case
    {
        const char* name;
        std::vector<int> selected;
        QString preset; // empty: no dialog
    };
    const std::vector<Case> cases = {
        {"none", {}, QString()},
        {"one", {2}, QStringLiteral(".news.example.cn")},
        {"several", {1, 3, 4}, QStringLiteral(".example2.com")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CookieDialog dialog(jar.get());
        dialog.cookiesTable->sortByColumn(0, Qt::AscendingOrder);
        selectTableRows(dialog.cookiesTable, test.selected);
        QString domain;
        bool enabled = false;
        QWidget* parent = nullptr;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* modal) {
            auto* exceptions = qobject_cast<CookieExceptionsDialog*>(modal);
            ASSERT_NE(exceptions, nullptr);
            domain = exceptions->domainLineEdit->text();
            enabled = exceptions->blockButton->isEnabled() && exceptions->allowButton->isEnabled()
                      && exceptions->allowForSessionButton->isEnabled();
            parent = exceptions->parentWidget();
            exceptions->reject();
        });
        // A dialog run would hold the click until the answer closes it.
        dialog.addRuleButton->click();
        if (test.preset.isEmpty()) {
            EXPECT_FALSE(answer.Answered());
            continue;
        }
        ASSERT_TRUE(answer.Answered());
        EXPECT_EQ(domain, test.preset);
        EXPECT_TRUE(enabled);
        EXPECT_EQ(parent, &dialog);
    }
}

// The rule buttons only work with a domain to add: off at the start and
// while the field is empty or blank.
TEST_F(CookieDialogsTest, RuleButtonsNeedADomain)
{
    CookieExceptionsDialog dialog(jar.get());
    const auto buttons = [&dialog] {
        return std::vector<bool>{dialog.blockButton->isEnabled(), dialog.allowButton->isEnabled(),
                                 dialog.allowForSessionButton->isEnabled()};
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false}));
    struct Step
    {
        QString typed;
        bool enabled;
    };
    for (const Step& step : {Step{QStringLiteral("e"), true}, Step{QString(), false}, Step{QStringLiteral("  "), false},
                             Step{QStringLiteral("example.com"), true}, Step{QString(), false}}) {
        SCOPED_TRACE(step.typed.toStdString());
        WidgetTestSupport::TypeInto(dialog.domainLineEdit, step.typed);
        EXPECT_EQ(buttons(), std::vector<bool>(3, step.enabled));
    }
    dialog.presetDomain(QStringLiteral(".example.com"));
    EXPECT_EQ(buttons(), std::vector<bool>(3, true));
}

// Each press of a rule button, in order, and the three lists after it: a
// domain sits on one list only, and of a domain with and without its
// leading dot only the last one entered stays.
TEST_F(CookieDialogsTest, RuleButtonsPlaceTheDomainOnOneListOnly)
{
    struct Press
    {
        const char* domain;
        const char* button; // "block", "allow", "session"
        QStringList allowed, blocked, session;
    };
    const std::vector<Press> presses = {
        {"example.com", "allow", {QStringLiteral("example.com")}, {}, {}},
        {"example.com", "block", {}, {QStringLiteral("example.com")}, {}},
        // Again: nothing changes.
        {"example.com", "block", {}, {QStringLiteral("example.com")}, {}},
        {".example.com", "allow", {QStringLiteral(".example.com")}, {}, {}},
        {"news.example.cn", "session", {QStringLiteral(".example.com")}, {}, {QStringLiteral("news.example.cn")}},
        {".news.example.cn", "block", {QStringLiteral(".example.com")}, {QStringLiteral(".news.example.cn")}, {}},
        // Entered as the jar compares them: trimmed, in lower case.
        {" Example.COM ", "block", {}, {QStringLiteral(".news.example.cn"), QStringLiteral("example.com")}, {}},
        {"quote.example2.com", "session", {}, {QStringLiteral(".news.example.cn"), QStringLiteral("example.com")},
         {QStringLiteral("quote.example2.com")}},
    };
    CookieExceptionsDialog dialog(jar.get());
    auto* model = qobject_cast<CookieExceptionsModel*>(
        qobject_cast<QAbstractProxyModel*>(dialog.exceptionTable->model())->sourceModel());
    ASSERT_NE(model, nullptr);
    for (const Press& press : presses) {
        SCOPED_TRACE(std::string(press.button) + " " + press.domain);
        WidgetTestSupport::TypeInto(dialog.domainLineEdit, QString::fromLatin1(press.domain));
        const QString button = QLatin1String(press.button);
        (button == QLatin1String("block") ? dialog.blockButton
         : button == QLatin1String("allow") ? dialog.allowButton
                                            : dialog.allowForSessionButton)
            ->click();
        QStringList blocked = model->blockedCookies();
        blocked.sort();
        EXPECT_EQ(model->allowedCookies(), press.allowed);
        EXPECT_EQ(blocked, press.blocked);
        EXPECT_EQ(model->allowForSessionCookies(), press.session);
        EXPECT_EQ(dialog.domainLineEdit->text(), QString::fromLatin1(press.domain)) << "the field keeps its text";
        EXPECT_EQ(dialog.exceptionTable->model()->rowCount(),
                  press.allowed.size() + press.blocked.size() + press.session.size());
    }
    EXPECT_TRUE(jar->blockedCookies().isEmpty()) << "nothing reaches the jar before OK";
}

// The table lists the allowed rules, then the blocked, then those for the
// session, until a header is clicked; a removal that runs past one list
// goes on into the next, and rows past the last are skipped.
TEST_F(CookieDialogsTest, ExceptionRowsRunThroughTheThreeLists)
{
    jar->setAllowedCookies({QStringLiteral("b.example.com"), QStringLiteral("a.example.com")});
    jar->setBlockedCookies({QStringLiteral("ads.example.cn")});
    jar->setAllowForSessionCookies({QStringLiteral("z.example.org"), QStringLiteral("y.example.org")});
    CookieExceptionsDialog dialog(jar.get());
    EXPECT_EQ(shownColumn(dialog.exceptionTable, 1),
              (QStringList{QStringLiteral("Allow"), QStringLiteral("Allow"), QStringLiteral("Block"),
                           QStringLiteral("Allow For Session"), QStringLiteral("Allow For Session")}));
    EXPECT_EQ(shownColumn(dialog.exceptionTable),
              (QStringList{QStringLiteral("a.example.com"), QStringLiteral("b.example.com"),
                           QStringLiteral("ads.example.cn"), QStringLiteral("y.example.org"),
                           QStringLiteral("z.example.org")}));

    struct Case
    {
        const char* name;
        int row;
        int count;
        bool removed;
        QStringList left;
    };
    const std::vector<Case> cases = {
        {"across the first two lists", 1, 2, true,
         {QStringLiteral("a.example.com"), QStringLiteral("y.example.org"), QStringLiteral("z.example.org")}},
        {"past the end", 3, 9, true,
         {QStringLiteral("a.example.com"), QStringLiteral("b.example.com"), QStringLiteral("ads.example.cn")}},
        {"beyond every row", 5, 1, false,
         {QStringLiteral("a.example.com"), QStringLiteral("b.example.com"), QStringLiteral("ads.example.cn"),
          QStringLiteral("y.example.org"), QStringLiteral("z.example.org")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CookieExceptionsModel model(jar.get());
        EXPECT_EQ(model.removeRows(test.row, test.count), test.removed);
        QStringList left;
        for (int row = 0; row < model.rowCount(); ++row)
            left << model.index(row, 0).data().toString();
        EXPECT_EQ(left, test.left);
    }

    // The Remove button takes one row a click.
    selectTableRows(dialog.exceptionTable, {0});
    dialog.removeButton->click();
    EXPECT_EQ(dialog.exceptionTable->model()->rowCount(), 4);
    dialog.exceptionTable->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(shownColumn(dialog.exceptionTable).first(), QStringLiteral("z.example.org"));
}

// Edits reach the jar on OK only: Escape drops them. OK with a domain
// blocked takes its stored cookies, and those of the hosts below it, out
// of the jar.
TEST_F(CookieDialogsTest, ExceptionsReachTheJarOnOkOnly)
{
    jar->setAllowedCookies({QStringLiteral("a.example.cn")});
    const QStringList cookiesBefore = cookieNames(jar->allCookies());
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok ? "OK" : "Escape");
        CookieExceptionsDialog dialog(jar.get());
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        WidgetTestSupport::TypeInto(dialog.domainLineEdit, QStringLiteral("example.com"));
        dialog.blockButton->click();
        selectTableRows(dialog.exceptionTable, {0}); // a.example.cn, allowed
        dialog.removeButton->click();
        ASSERT_EQ(shownColumn(dialog.exceptionTable), QStringList{QStringLiteral("example.com")});
        if (ok) {
            dialog.buttonBox->button(QDialogButtonBox::Ok)->click();
        } else {
            dialog.exceptionTable->setFocus();
            QTest::keyClick(&dialog, Qt::Key_Escape);
        }
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        if (!ok) {
            EXPECT_EQ(jar->allowedCookies(), QStringList{QStringLiteral("a.example.cn")});
            EXPECT_TRUE(jar->blockedCookies().isEmpty());
            EXPECT_EQ(cookieNames(jar->allCookies()), cookiesBefore);
            continue;
        }
        EXPECT_TRUE(jar->allowedCookies().isEmpty());
        EXPECT_EQ(jar->blockedCookies(), QStringList{QStringLiteral("example.com")});
        EXPECT_EQ(cookieNames(jar->allCookies()),
                  (QStringList{QStringLiteral(".example2.com/sid"), QStringLiteral(".news.example.cn/seen"),
                               QStringLiteral("a.example.cn/cart")}));
    }
}

// The domain field completes the websites of the stored cookies.
TEST_F(CookieDialogsTest, TheDomainFieldCompletesStoredWebsites)
{
    CookieExceptionsDialog dialog(jar.get());
    QCompleter* completer = dialog.domainLineEdit->completer();
    ASSERT_NE(completer, nullptr);
    completer->setCompletionPrefix(QStringLiteral("www."));
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral("www.example.com"));
    completer->setCompletionPrefix(QStringLiteral(".news"));
    EXPECT_EQ(completer->currentCompletion(), QStringLiteral(".news.example.cn"));
}

// The list dialogs' shared form: the focus goes from the search field (the
// first control, where a dialog opens) to the view, the buttons and the
// button box, and Close closes the dialog.
TEST(SearchViewFormTest, TheFocusGoesFromTheSearchToTheViewAndTheButtons)
{
    CookieJar jar(nullptr, QStringLiteral("/nonexistent/cookies.ini"));
    jar.setPrivateMode(true);
    CookieDialog cookies(&jar);
    HistoryDialog history;
    BookmarksDialog bookmarks;
    struct Case
    {
        const char* name;
        QDialog* dialog;
        QStringList chain;
    };
    const std::vector<Case> cases = {
        {"cookies", &cookies,
         {QStringLiteral("search"), QStringLiteral("cookiesTable"), QStringLiteral("removeButton"),
          QStringLiteral("removeAllButton"), QStringLiteral("addRuleButton"), QStringLiteral("buttonBox")}},
        {"history", &history,
         {QStringLiteral("search"), QStringLiteral("tree"), QStringLiteral("removeButton"),
          QStringLiteral("removeAllButton"), QStringLiteral("buttonBox")}},
        {"bookmarks", &bookmarks,
         {QStringLiteral("search"), QStringLiteral("tree"), QStringLiteral("removeButton"),
          QStringLiteral("addFolderButton"), QStringLiteral("buttonBox")}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Each control that takes the focus by Tab, named after the form's
        // object it belongs to (the box's buttons count as the box).
        QStringList chain;
        QWidget* widget = test.dialog->nextInFocusChain();
        for (int step = 0; step < 100 && widget != test.dialog; ++step, widget = widget->nextInFocusChain()) {
            if ((widget->focusPolicy() & Qt::TabFocus) == 0)
                continue;
            QWidget* owner = widget;
            while (owner->parentWidget() != test.dialog && owner->parentWidget() != nullptr)
                owner = owner->parentWidget();
            if (chain.isEmpty() || chain.last() != owner->objectName())
                chain << owner->objectName();
        }
        EXPECT_EQ(chain, test.chain);
        test.dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(test.dialog));
        qobject_cast<QDialogButtonBox*>(test.dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            ->button(QDialogButtonBox::Close)
            ->click();
        EXPECT_FALSE(test.dialog->isVisible());
    }
}
