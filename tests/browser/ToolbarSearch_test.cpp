// The tool-bar search field on a real X server against the program's nginx:
// an engine from the engines folder whose suggestions come from nginx, the
// popup with its headers, searches into the current or a new tab, a keyword
// in the location bar; the recent searches, where Enter opens the results,
// header rows in the popup, and the engine menu with the engines the current
// page links. Screenshot: build/artifacts/toolbar_search_popup.png.

#include <QAction>
#include <QLineEdit>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>
#include <filesystem>
#include <string>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QWebSettings>

#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LocationBar.h"
#include "OpenSearchDescriptionReader.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace ToolbarSearch_test {
namespace {

using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

const QString ENGINE = QStringLiteral("Fixture");

QString Address(const std::string& path)
{
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
}

QByteArray Description(const QString& name, const QString& result, const QString& suggestions)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<OpenSearchDescription xmlns=\"http://a9.com/-/spec/opensearch/1.1/\">\n"
                          "<ShortName>%1</ShortName><Description>%1 search</Description>\n"
                          "<Url type=\"text/html\" template=\"%2\"/>\n"
                          "<Url type=\"application/x-suggestions+json\" template=\"%3\"/>\n"
                          "</OpenSearchDescription>\n")
        .arg(name.toHtmlEscaped(), result.toHtmlEscaped(), suggestions.toHtmlEscaped())
        .toUtf8();
}

void WriteServerFiles()
{
    static const bool written = [] {
        std::filesystem::create_directories(TestNginx().www("toolbar"));
        TestSupport::WriteFile(TestNginx().www("search"),
                               "<html><head><meta charset=\"utf-8\"><title>结果</title></head><body>结果</body></html>\n");
        TestSupport::WriteFile(TestNginx().www("suggest"), "[\"\xe8\x82\xa1\",[\"\xe8\x82\xa1\xe7\xa5\xa8\","
                                                           "\"\xe8\x82\xa1\xe6\x8c\x87\"]]");
        const QByteArray titled = Description(QStringLiteral("Linked"), Address("search?q={searchTerms}&l=1"),
                                              Address("suggest?q={searchTerms}"));
        TestSupport::WriteFile(TestNginx().www("toolbar/linked.xml"), titled.toStdString());
        const QByteArray listed =
            Description(ENGINE, Address("search?q={searchTerms}&l=2"), Address("suggest?q={searchTerms}"));
        TestSupport::WriteFile(TestNginx().www("toolbar/listed.xml"), listed.toStdString());
        for (const char* title : {"<title>行情 页面</title>", ""}) {
            const std::string page =
                std::string("<html><head><meta charset=\"utf-8\">") + title +
                "<link rel=\"search\" type=\"application/opensearchdescription+xml\" title=\"Linked\""
                " href=\"/toolbar/linked.xml\">"
                "<link rel=\"search\" type=\"application/opensearchdescription+xml\" href=\"/toolbar/listed.xml\">"
                "<link rel=\"search\" type=\"text/html\" title=\"Other\" href=\"/toolbar/other.xml\">"
                "</head><body>links</body></html>\n";
            TestSupport::WriteFile(TestNginx().www(*title != 0 ? "toolbar/titled.html" : "toolbar/untitled.html"),
                                   page);
        }
        return true;
    }();
    (void)written;
}

QStringList Rows(const QStandardItemModel* model)
{
    QStringList rows;
    for (int i = 0; i < model->rowCount(); ++i)
        rows << model->index(i, 0).data().toString();
    return rows;
}

// Types as an input method commits, so Chinese arrives as the user's edit.
void Commit(QLineEdit* field, const QString& text)
{
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(field, &event);
}

int Requests(const std::string& path)
{
    return BrowserTestSupport::TestNginxRequestsOf(*BrowserApplication::sharedNetworkAccessManager(), path);
}

// Each test starts with one engine "Fixture" in the engines folder, whose
// pages and suggestions are nginx's, no recent searches and no manager yet.
class ToolbarSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qRegisterMetaType<TabWidget::OpenUrlIn>();
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WriteServerFiles();
        reset();
        const QString folder = BrowserApplication::dataLocationFile(QStringLiteral("searchengines"));
        QDir().mkpath(folder);
        QFile file(folder + QStringLiteral("/Fixture.xml"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Description(ENGINE, Address("search?q={searchTerms}&hl={language}"),
                               Address("suggest?q={searchTerms}")));
    }
    void TearDown() override { reset(); }

    static void reset()
    {
        ToolbarSearch::deleteOpenSearchManager();
        QDir(BrowserApplication::dataLocationFile(QStringLiteral("searchengines"))).removeRecursively();
        QSettings settings;
        settings.remove(QStringLiteral("openSearch"));
        settings.remove(QStringLiteral("toolbarsearch"));
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, false);
    }

    static OpenSearchEngine* engine() { return ToolbarSearch::openSearchManager()->engine(ENGINE); }
};

TEST_F(ToolbarSearchTest, SuggestionsFromNginxAndSearchesIntoTheCurrentOrANewTab)
{
    BrowserTestSupport::TerminalWindow terminal;
    ASSERT_EQ(ToolbarSearch::openSearchManager()->currentEngineName(), ENGINE);
    ToolbarSearch* field = terminal.window->toolbarSearch();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->inactiveText(), ENGINE);
    WebView* view = terminal.tabs->makeNewTab(true);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("toolbar/titled.html"))));
    field->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));

    const std::string suggest = "suggest?q=%E8%82%A1";
    const int before = Requests(suggest);
    Commit(field, QStringLiteral("股"));
    ASSERT_NE(field->suggestTimer(), nullptr);
    EXPECT_TRUE(field->suggestTimer()->isActive());
    EXPECT_EQ(field->suggestTimer()->interval(), 200);
    EXPECT_TRUE(field->suggestTimer()->isSingleShot());
    QStandardItemModel* model = field->completionModel();
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == 4; }, 5000)) << Rows(model).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Rows(model), (QStringList{QStringLiteral("Suggestions"), QStringLiteral("股票"), QStringLiteral("股指"),
                                        QStringLiteral("No Recent Searches")}));
    EXPECT_EQ(Requests(suggest), before + 1);
    EXPECT_EQ(model->item(0)->font().weight(), 25);
    EXPECT_EQ(model->item(3)->font().weight(), 25);

    QAbstractItemView* popup = field->completer()->popup();
    if (!popup->isVisible())
        field->completer()->complete();
    ASSERT_TRUE(WaitUntil([&] { return popup->isVisible(); }));
    EXPECT_EQ(popup->height(), popup->sizeHintForRow(0) * 4 + 2 * popup->frameWidth());
    const QImage shot = WidgetTestSupport::ShootWindow(*popup, "toolbar_search_popup");
    ASSERT_FALSE(shot.isNull());
    for (int row = 1; row <= 2; ++row) {
        const QRect cell = popup->visualRect(popup->model()->index(row, 0));
        const QPoint origin = popup->viewport()->mapTo(popup, cell.topLeft());
        EXPECT_GT(WidgetTestSupport::DarkPixels(shot.copy(QRect(origin, cell.size()))), 20) << row;
    }
    EXPECT_TRUE(QFontMetrics(popup->font()).inFont(QChar(0x80a1)));

    // Enter over the open popup with no row chosen: the typed term's results
    // in the current tab, once, and the popup closed.
    const int tabs = terminal.tabs->count();
    const QUrl result = engine()->searchUrl(QStringLiteral("股"));
    const std::string resultPath = result.toString(QUrl::FullyEncoded).section(QLatin1Char('/'), 3).toStdString();
    const int searchesBefore = Requests(resultPath);
    ASSERT_TRUE(popup->isVisible());
    ASSERT_FALSE(popup->currentIndex().isValid());
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_FALSE(popup->isVisible());
    ASSERT_TRUE(WaitUntil([&] { return view->url() == result; })) << view->url().toString().toStdString();
    EXPECT_GE(TestNginx().waitForAccessLine("\"GET /" + resultPath + " ", 5000), 0);
    EXPECT_EQ(Requests(resultPath), searchesBefore + 1);
    EXPECT_EQ(terminal.tabs->count(), tabs);
    EXPECT_EQ(field->recentSearches(), QStringList{QStringLiteral("股")});

    // Alt+Enter: a new tab, made current.
    QTest::keyClick(field, Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(WaitUntil([&] { return terminal.tabs->count() == tabs + 1; }));
    WebView* opened = terminal.tabs->currentWebView();
    ASSERT_NE(opened, view);
    ASSERT_TRUE(WaitUntil([&] { return opened->url() == engine()->searchUrl(QStringLiteral("股")); }));

    // The next list starts the recent part with the term.
    field->setFocus();
    Commit(field, QStringLiteral("股"));
    ASSERT_TRUE(WaitUntil([&] { return model->rowCount() == 5; }, 5000)) << Rows(model).join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(Rows(model).mid(3), (QStringList{QStringLiteral("Recent Searches"), QStringLiteral("股")}));

    // A keyword in the location bar searches with its engine.
    ToolbarSearch::openSearchManager()->setEngineForKeyword(QStringLiteral("wp"), engine());
    terminal.tabs->setCurrentWidget(terminal.tabs->widget(terminal.tabs->webViewIndex(view)));
    LocationBar* bar = terminal.tabs->currentLineEdit();
    ASSERT_NE(bar, nullptr);
    bar->setFocus();
    bar->setText(QStringLiteral("wp 股票"));
    QTest::keyClick(bar, Qt::Key_Return);
    const QUrl expected = engine()->searchUrl(QStringLiteral("股票"));
    ASSERT_TRUE(WaitUntil([&] { return view->url() == expected; })) << view->url().toString().toStdString();
    EXPECT_GE(TestNginx().waitForAccessLine("\"GET /" + expected.toString(QUrl::FullyEncoded).section(QLatin1Char('/'), 3).toStdString() + " ", 5000),
              0);
}

TEST_F(ToolbarSearchTest, RecentSearchesKeepTheNewestDistinctTerms)
{
    struct Row
    {
        const char* name;
        QStringList searches;
        bool privateBrowsing;
        QStringList recent;
    };
    QStringList ten;
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("t%1").arg(i);
    const Row rows[] = {
        {"ten terms leave the nine newest", ten, false,
         {QStringLiteral("t10"), QStringLiteral("t9"), QStringLiteral("t8"), QStringLiteral("t7"), QStringLiteral("t6"),
          QStringLiteral("t5"), QStringLiteral("t4"), QStringLiteral("t3"), QStringLiteral("t2")}},
        {"a repeated term moves to the front",
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("a")}, false,
         {QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("b")}},
        {"case counts", {QStringLiteral("Gold"), QStringLiteral("gold")}, false,
         {QStringLiteral("gold"), QStringLiteral("Gold")}},
        {"the empty term is searched and kept", {QString()}, false, {QString()}},
        {"private browsing keeps nothing", {QStringLiteral("a"), QStringLiteral("b")}, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QWebSettings::globalSettings()->setAttribute(QWebSettings::PrivateBrowsingEnabled, row.privateBrowsing);
        {
            ToolbarSearch field;
            QSignalSpy searches(&field, &ToolbarSearch::search);
            for (const QString& term : row.searches) {
                field.setText(term);
                QTest::keyClick(&field, Qt::Key_Return);
            }
            EXPECT_EQ(field.recentSearches(), row.recent);
            ASSERT_EQ(searches.size(), row.searches.size());
            EXPECT_EQ(searches.last().at(0).toUrl(), engine()->searchUrl(row.searches.last()));
        }
        // Written when the field goes, and read by the next one.
        QSettings settings;
        EXPECT_EQ(settings.value(QStringLiteral("toolbarsearch/recentSearches")).toStringList(), row.recent);
        EXPECT_EQ(ToolbarSearch(nullptr).recentSearches(), row.recent);
        settings.remove(QStringLiteral("toolbarsearch"));
    }
}

TEST_F(ToolbarSearchTest, AltAloneOpensANewTab)
{
    struct Row
    {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        TabWidget::OpenUrlIn openIn;
    };
    const Row rows[] = {
        {"Enter", Qt::Key_Return, Qt::NoModifier, TabWidget::CurrentTab},
        {"Alt+Enter", Qt::Key_Return, Qt::AltModifier, TabWidget::NewSelectedTab},
        {"Alt+Enter of the keypad", Qt::Key_Enter, Qt::AltModifier | Qt::KeypadModifier, TabWidget::NewSelectedTab},
        {"Ctrl+Alt+Enter", Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier, TabWidget::CurrentTab},
        {"Shift+Alt+Enter", Qt::Key_Return, Qt::ShiftModifier | Qt::AltModifier, TabWidget::CurrentTab},
    };
    ToolbarSearch field;
    field.setText(QStringLiteral("term"));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QSignalSpy searches(&field, &ToolbarSearch::search);
        QTest::keyClick(&field, row.key, row.modifiers);
        ASSERT_EQ(searches.size(), 1);
        EXPECT_EQ(searches.at(0).at(0).toUrl(), engine()->searchUrl(QStringLiteral("term")));
        EXPECT_EQ(searches.at(0).at(1).value<TabWidget::OpenUrlIn>(), row.openIn);
    }
}

TEST_F(ToolbarSearchTest, WithoutSuggestionsTypingAsksNothing)
{
    QSettings().setValue(QStringLiteral("toolbarsearch/useSuggestions"), false);
    QSettings().setValue(QStringLiteral("toolbarsearch/recentSearches"), QStringList{QStringLiteral("old")});
    const int before = Requests("suggest?q=%E8%82%A1");
    ToolbarSearch field;
    field.show();
    field.activateWindow();
    field.setFocus();
    Commit(&field, QStringLiteral("股"));
    EXPECT_EQ(field.suggestTimer(), nullptr);
    // The engine's reply would not reach the field either.
    emit engine()->suggestions({QStringLiteral("s")});
    EXPECT_EQ(Requests("suggest?q=%E8%82%A1"), before);
    EXPECT_EQ(Rows(field.completionModel()), (QStringList{QStringLiteral("Recent Searches"), QStringLiteral("old")}));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("toolbarsearch/useSuggestions")) &&
                 QSettings().value(QStringLiteral("toolbarsearch/useSuggestions")).toBool());
}

// Header rows neither reach the text nor search, whether highlighted with
// the keys or clicked; one Enter or one click searches once, also after the
// field has had the focus several times.
TEST_F(ToolbarSearchTest, PopupRowsSearchOnceAndHeadersNever)
{
    QSettings().setValue(QStringLiteral("toolbarsearch/recentSearches"), QStringList{QStringLiteral("old")});
    QWidget window;
    auto* field = new ToolbarSearch(&window);
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.resize(300, 80);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (int i = 0; i < 3; ++i) {
        field->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
        other->setFocus();
        ASSERT_TRUE(WaitUntil([&] { return other->hasFocus(); }));
    }
    field->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }));
    emit engine()->suggestions({QStringLiteral("s1"), QStringLiteral("s2")});
    QStandardItemModel* model = field->completionModel();
    ASSERT_EQ(Rows(model), (QStringList{QStringLiteral("Suggestions"), QStringLiteral("s1"), QStringLiteral("s2"),
                                        QStringLiteral("Recent Searches"), QStringLiteral("old")}));
    field->setText(QStringLiteral("typed"));
    QAbstractItemView* popup = field->completer()->popup();
    QSignalSpy searches(field, &ToolbarSearch::search);

    field->completer()->complete();
    ASSERT_TRUE(WaitUntil([&] { return popup->isVisible(); }));
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentIndex().row(), 0);
    EXPECT_EQ(field->text(), QStringLiteral("typed"));
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("s1"));
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->currentIndex().row(), 3);
    EXPECT_EQ(field->text(), QStringLiteral("s2"));
    QTest::keyClick(popup, Qt::Key_Up);
    QTest::keyClick(popup, Qt::Key_Return);
    ASSERT_EQ(searches.size(), 1);
    EXPECT_EQ(searches.at(0).at(0).toUrl(), engine()->searchUrl(QStringLiteral("s2")));

    struct Click
    {
        int row;
        QString search;
    };
    for (const Click& click : {Click{0, QString()}, Click{3, QString()}, Click{4, QStringLiteral("old")}}) {
        SCOPED_TRACE(click.row);
        searches.clear();
        field->setText(QStringLiteral("typed"));
        field->completer()->complete();
        ASSERT_TRUE(WaitUntil([&] { return popup->isVisible(); }));
        QTest::mouseClick(popup->viewport(), Qt::LeftButton, Qt::NoModifier,
                          popup->visualRect(popup->model()->index(click.row, 0)).center());
        QCoreApplication::processEvents();
        if (click.search.isEmpty()) {
            EXPECT_EQ(searches.size(), 0);
            EXPECT_EQ(field->text(), QStringLiteral("typed"));
        } else {
            ASSERT_EQ(searches.size(), 1);
            EXPECT_EQ(searches.at(0).at(0).toUrl(), engine()->searchUrl(click.search));
        }
        popup->hide();
    }
}

// Translates the field's suggestions header only.
class HeaderTranslator final : public QTranslator
{
public:
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        return qstrcmp(context, "ToolbarSearch") == 0 && qstrcmp(source, "Suggestions") == 0 ? QStringLiteral("建议")
                                                                                              : QString();
    }
};

TEST_F(ToolbarSearchTest, ALanguageChangeRenamesTheSuggestionsHeader)
{
    ToolbarSearch field;
    emit engine()->suggestions({QStringLiteral("s1")});
    HeaderTranslator translator;
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    QCoreApplication::sendPostedEvents(&field, QEvent::LanguageChange);
    EXPECT_EQ(Rows(field.completionModel()),
              (QStringList{QStringLiteral("建议"), QStringLiteral("s1"), QStringLiteral("No Recent Searches")}));
    QCoreApplication::removeTranslator(&translator);
}

// The menu lists the engines, the current one checked, then one entry per
// description the current page links, named by its title, else the page's
// title, else the description's host.
TEST_F(ToolbarSearchTest, EnginesMenuOffersThePagesDescriptions)
{
    QSettings().setValue(QStringLiteral("toolbarsearch/recentSearches"), QStringList{QStringLiteral("old")});
    BrowserTestSupport::TerminalWindow terminal;
    ToolbarSearch* field = terminal.window->toolbarSearch();
    WebView* view = terminal.tabs->makeNewTab(true);
    struct Row
    {
        const char* page;
        QString untitled;
    };
    for (const Row& row : {Row{"toolbar/titled.html", QStringLiteral("行情 页面")},
                           Row{"toolbar/untitled.html", QStringLiteral("127.0.0.1")}}) {
        SCOPED_TRACE(row.page);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address(row.page))));
        QMenu menu;
        field->fillEnginesMenu(&menu);
        QStringList entries;
        for (QAction* action : menu.actions())
            entries << (action->isSeparator() ? QStringLiteral("-")
                                              : action->text() + (action->isChecked() ? QStringLiteral("*") : QString()));
        EXPECT_EQ(entries, (QStringList{ENGINE + QStringLiteral("*"), QStringLiteral("-"),
                                        QStringLiteral("Add 'Linked'"), QStringLiteral("Add '%1'").arg(row.untitled),
                                        QStringLiteral("-"), QStringLiteral("Configure Search Engines..."),
                                        QStringLiteral("Clear Recent Searches")}));
        EXPECT_EQ(menu.actions().at(2)->data().toUrl(), QUrl(Address("toolbar/linked.xml")));
    }

    // A listed name asks nothing; another asks, and Yes keeps it in a file.
    QMenu menu;
    field->fillEnginesMenu(&menu);
    {
        WidgetTestSupport::ModalAnswer unexpected(
            [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); }, 1000);
        menu.actions().at(3)->trigger();
        ASSERT_TRUE(WaitUntil([] { return Requests("toolbar/listed.xml") == 1; }));
        ASSERT_TRUE(WaitUntil([] {
            return ToolbarSearch::openSearchManager()->findChildren<QNetworkReply*>().isEmpty();
        }));
        QCoreApplication::processEvents();
        EXPECT_FALSE(unexpected.Answered());
    }
    WidgetTestSupport::ModalAnswer yes(
        [](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes); });
    menu.actions().at(2)->trigger();
    OpenSearchManager* manager = ToolbarSearch::openSearchManager();
    ASSERT_TRUE(WaitUntil([&] { return manager->engineExists(QStringLiteral("Linked")); }));
    EXPECT_TRUE(yes.Answered());
    EXPECT_EQ(manager->engineNames(), (QStringList{ENGINE, QStringLiteral("Linked")}));
    manager->save();
    QFile file(BrowserApplication::dataLocationFile(QStringLiteral("searchengines/Linked.xml")));
    OpenSearchDescriptionReader reader;
    std::unique_ptr<OpenSearchEngine> read(reader.read(&file));
    ASSERT_TRUE(read != nullptr);
    EXPECT_TRUE(*read == *manager->engine(QStringLiteral("Linked")));

    // An engine entry makes its engine current; the clear entry empties the list.
    QMenu next;
    field->fillEnginesMenu(&next);
    next.actions().at(1)->trigger();
    EXPECT_EQ(manager->currentEngineName(), QStringLiteral("Linked"));
    EXPECT_EQ(field->inactiveText(), QStringLiteral("Linked"));
    next.actions().last()->trigger();
    EXPECT_TRUE(field->recentSearches().isEmpty());
    EXPECT_EQ(Rows(field->completionModel()), QStringList{QStringLiteral("No Recent Searches")});
}

// The terminal's catalogue installed while it lives.
struct ChineseCatalogue
{
    ChineseCatalogue()
        : loaded(translator.load(QStringLiteral(DV_TRANSLATION_QM)) && QCoreApplication::installTranslator(&translator))
    {
    }
    ~ChineseCatalogue() { QCoreApplication::removeTranslator(&translator); }
    ChineseCatalogue(const ChineseCatalogue&) = delete;
    ChineseCatalogue& operator=(const ChineseCatalogue&) = delete;

    QTranslator translator;
    bool loaded;
};

// Every entry of the browser's menus, the engine menu among them, says what
// it does, in Chinese with the terminal's catalogue; the engine menu is shot
// as the user sees it (build/artifacts/engine_menu.png).
TEST_F(ToolbarSearchTest, EveryMenuEntrySaysWhatItDoesInChinese)
{
    BrowserTestSupport::TerminalWindow terminal;
    const ChineseCatalogue catalogue;
    ASSERT_TRUE(catalogue.loaded);
    QCoreApplication::processEvents();
    const auto hasChinese = [](const QString& text) {
        return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff; });
    };
    QStringList empty;
    QStringList english;
    const auto walk = [&](QMenu* menu, const QString& where, const auto& self) -> void {
        QMetaObject::invokeMethod(menu, "aboutToShow");
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                continue;
            const QString name = where + QStringLiteral(" / ") +
                                 (action->objectName().isEmpty() ? action->text() : action->objectName());
            if (action->text().isEmpty())
                empty << name;
            // The browser's own commands; history, bookmarks, engines and
            // encodings are names the user or a page gave.
            else if (!action->objectName().isEmpty() && !hasChinese(action->text()))
                english << name + QStringLiteral(": ") + action->text();
            if (action->menu() != nullptr)
                self(action->menu(), name, self);
        }
    };
    for (const char* name : {"fileMenu", "editMenu", "viewMenu", "historyMenu", "bookmarksMenu", "windowMenu",
                             "toolsMenu", "helpMenu"}) {
        QMenu* menu = terminal.window->menu(name);
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_TRUE(hasChinese(menu->title())) << name << ": " << menu->title().toStdString();
        walk(menu, QLatin1String(name), walk);
    }
    QMenu engines;
    terminal.window->toolbarSearch()->fillEnginesMenu(&engines);
    walk(&engines, QStringLiteral("engines"), walk);
    EXPECT_TRUE(empty.isEmpty()) << empty.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(english.isEmpty()) << english.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(terminal.window->searchManagerAction()->text(), QStringLiteral("配置搜索引擎..."));

    ToolbarSearch* field = terminal.window->toolbarSearch();
    engines.popup(field->mapToGlobal(QPoint(0, field->height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&engines));
    QCoreApplication::processEvents();
    EXPECT_FALSE(WidgetTestSupport::SaveArtifact(engines.grab().toImage(), "engine_menu").empty());
    engines.hide();
}

// The title of the window that `open` brings up, a modal one inside its own
// loop or one shown, taken once `inside` has seen it, then the window is
// closed; an empty optional when nothing came up within 5 s.
std::optional<QString> TitleOfWhatOpens(const std::function<void()>& open,
                                        const std::function<void(QWidget*)>& inside = {})
{
    const QWidgetList before = QApplication::topLevelWidgets();
    std::optional<QString> title;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (before.contains(window) || !window->isVisible() || (window->windowType() & Qt::Popup) == Qt::Popup ||
                window->windowType() == Qt::ToolTip)
                continue;
            watch.stop();
            title = window->windowTitle();
            if (inside)
                inside(window);
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
            return;
        }
    });
    watch.start();
    open();
    WaitUntil([&] { return title.has_value(); }, 5000);
    watch.stop();
    return title;
}

// The windows the browser's menus open, and those the preferences open, in
// Chinese with the terminal's catalogue: each has a title, and none keeps an
// English word but a name.
TEST_F(ToolbarSearchTest, TheWindowsTheMenusOpenAreTitledInChinese)
{
    BrowserTestSupport::TerminalWindow terminal;
    const ChineseCatalogue catalogue;
    ASSERT_TRUE(catalogue.loaded);
    QCoreApplication::processEvents();
    BrowserMainWindow* window = terminal.window;
    const auto inMenu = [&](const char* menuName, const std::function<bool(QAction*)>& which) -> QAction* {
        std::vector<QMenu*> menus{window->menu(menuName)};
        for (std::size_t i = 0; i < menus.size(); ++i) {
            QMetaObject::invokeMethod(menus[i], "aboutToShow");
            for (QAction* action : menus[i]->actions()) {
                if (which(action))
                    return action;
                if (action->menu() != nullptr)
                    menus.push_back(action->menu());
            }
        }
        return nullptr;
    };
    const auto named = [](const char* name) {
        return [name](QAction* action) { return action->objectName() == QLatin1String(name); };
    };
    const auto texted = [](const char* context, const char* text) {
        return [context, text](QAction* action) { return action->text() == QCoreApplication::translate(context, text); };
    };
    // Names stay Latin: the products, the protocols, file kinds.
    const QRegularExpression names(QStringLiteral("\\b(Cookie|OpenSearch|HTTP|HTTPS|Socks5|XBEL|Drovane|Parlo)\\b"));
    QStringList titles;
    QStringList faults;
    const auto check = [&](const QString& where, const std::optional<QString>& title) {
        if (!title.has_value()) {
            faults << where + QStringLiteral(": nothing opened");
            return;
        }
        titles << where + QStringLiteral(": ") + *title;
        QString latin = *title;
        latin.remove(names);
        if (title->trimmed().isEmpty())
            faults << where + QStringLiteral(": no title");
        else if (latin.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))))
            faults << where + QStringLiteral(": ") + *title;
    };
    struct Entry
    {
        const char* where;
        const char* menu;
        std::function<bool(QAction*)> which;
    };
    const Entry entries[] = {
        {"open file", "fileMenu", named("fileOpen")},
        {"import bookmarks", "fileMenu", named("importBookmarks")},
        {"export bookmarks", "fileMenu", named("exportBookmarks")},
        {"private browsing", "fileMenu", named("privateBrowsing")},
        {"history", "historyMenu", texted("HistoryMenu", "Show All History")},
        {"clear history", "historyMenu", texted("HistoryMenu", "Clear History...")},
        {"bookmarks", "bookmarksMenu", named("showAllBookmarks")},
        {"add bookmark", "bookmarksMenu", named("addBookmark")},
        {"add folder", "bookmarksMenu", named("addFolder")},
        {"downloads", "windowMenu", texted("BrowserMainWindow", "Downloads")},
        {"clear private data", "toolsMenu", named("clearPrivateData")},
        {"search engines", "toolsMenu", named("searchEngines")},
        {"custom user agent", "toolsMenu", texted("UserAgentMenu", "Other...")},
        {"ad blocking", "toolsMenu", named("adBlocking")},
        {"about", "helpMenu", named("aboutApplication")},
    };
    // A web tab with a page, for the entries that act on the current page.
    WebView* view = terminal.tabs->makeNewTab(true);
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("search?q=x"))));
    for (const Entry& entry : entries) {
        QAction* action = inMenu(entry.menu, entry.which);
        if (action == nullptr) {
            faults << QLatin1String(entry.where) + QStringLiteral(": no such entry");
            continue;
        }
        check(QLatin1String(entry.where), TitleOfWhatOpens([action] { action->trigger(); }));
    }
    // The language choice: the window's action, which the help menu does not list.
    if (QAction* language = window->action("switchLanguage"))
        check(QStringLiteral("language"), TitleOfWhatOpens([language] { language->trigger(); }));
    else
        faults << QStringLiteral("language: no such action");
    // The preferences, and the windows their buttons open.
    QAction* preferences = inMenu("toolsMenu", named("preferences"));
    ASSERT_NE(preferences, nullptr);
    check(QStringLiteral("preferences"),
          TitleOfWhatOpens([preferences] { preferences->trigger(); }, [&](QWidget* dialog) {
              for (const char* button : {"cookiesButton", "exceptionsButton", "languageButton",
                                         "editAutoFillUserButton", "downloadDirectoryButton"}) {
                  auto* push = dialog->findChild<QAbstractButton*>(QLatin1String(button));
                  if (push == nullptr || !push->isEnabled()) {
                      faults << QLatin1String(button) + QStringLiteral(": not there or off");
                      continue;
                  }
                  check(QLatin1String(button), TitleOfWhatOpens([push] { push->click(); }));
              }
          }));
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString() << "\n\nall:\n"
                                  << titles.join(QLatin1Char('\n')).toStdString();
}

} // namespace
} // namespace ToolbarSearch_test
