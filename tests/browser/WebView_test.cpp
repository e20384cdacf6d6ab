// A web tab's view in the terminal's window on a real X server, against the
// program's nginx: the context menu as it opens (background, a linked image,
// selected text in a link, inputs) and its commands, zoom steps and
// Ctrl+wheel, the titles a load announces, a typed "javascript:" address,
// the mouse's back and forward buttons, drops and selection pastes (only web
// addresses open, and a dropped file), the content kept in place while the
// find bar slides in, and the window's commands with a terminal page current.

#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWebPage>
#include <QWebView>
#include <gtest/gtest.h>

#include <memory>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QMetaEnum>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeLine>
#include <QTimer>
#include <QTranslator>
#include <QWebElement>
#include <QWebFrame>
#include <QWebHistory>
#include <QWebSettings>
#include <QWheelEvent>

#include "AdBlockDialog.h"
#include "AdBlockManager.h"
#include "AdBlockSubscription.h"
#include "AddBookmarkDialog.h"
#include "BrowserApplication.h"
#include "BrowserMainWindow.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "DownloadItem.h"
#include "DownloadManager.h"
#include "LogCapture.h"
#include "LocationBar.h"
#include "OpenSearchManager.h"
#include "SearchBar.h"
#include "SourceViewer.h"
#include "TabWidget.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

// Runs one WebView in a TerminalWindow through menus, zoom, loads, mouse buttons, drops and the
// find bar, and checks what it shows, opens and logs. The fixture gives a test its own window and
// a current tab already showing the menu page, whose element ids the helpers use as selectors.
// Menus are read by a PopupCatcher, an application-wide event filter that must exist before the
// click; it records and closes what shows, after triggering an entry if asked. Most checks are
// tables of rows sharing one view, so a row must undo or override what the row before it left
// behind.
class WebViewZoomTestAccess
{
public:
    // Writes only the stored percentage: the view's real zoom factor stays as it was until a zoom
    // command or applyZoom() runs. It also takes values between or beyond the steps, such as 95 or
    // 310.
    static void setZoomPercent(WebView* view, int percent) { view->m_zoomPercent = percent; }
};

namespace WebView_test {
namespace {

using BrowserTestSupport::TerminalWindow;
using BrowserTestSupport::TestNginx;
using WidgetTestSupport::WaitUntil;

// The ids are the selectors used by the tests. "#untyped" deliberately has no type attribute, and
// "#blank" is 300 pixels of empty page, so a click on its centre hits neither a link, an image nor
// a field. Fixed sizes and margins keep the elements apart.
const char MENU_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>菜单 页面</title>\n"
    "<style>body { margin: 0; font: 16px sans-serif; } img { display: block; width: 60px; height: 40px; }\n"
    "input { display: block; width: 200px; height: 24px; margin: 8px 0; } p { margin: 8px 0; }</style></head>\n"
    "<body>\n<a id=\"pic\" href=\"/view-target.html\"><img src=\"/view-pic.png\"></a>\n"
    "<p><a id=\"text\" href=\"/view-target.html?text\">沪深行情 quotes</a></p>\n"
    "<input id=\"untyped\">\n<input id=\"password\" type=\"password\">\n"
    "<div id=\"blank\" style=\"height: 300px\"></div>\n</body></html>\n";
// Its title is what the view must announce last once a load of this page is through.
const char TARGET_PAGE[] =
    "<html><head><meta charset=\"utf-8\"><title>目标</title></head><body><p>目标 page</p></body></html>\n";

// Eighty paragraphs of 30 pixels without margins make 2400 pixels, enough to scroll. Paragraph n
// starts at 30 * n, so "#p20" starts at 600 and, with the page scrolled by 300, shows 300 pixels
// below the top of the view.
std::string TallPage()
{
    std::string page = "<html><head><meta charset=\"utf-8\"><title>长页</title></head><body style=\"margin:0\">\n";
    for (int i = 0; i < 80; ++i)
        page += "<p id=\"p" + std::to_string(i) + "\" style=\"height:30px;margin:0\">行 " + std::to_string(i) + "</p>\n";
    return page + "</body></html>\n";
}

void WritePages()
{
    // The initializer of a function-level static runs once per process, so the files are written
    // by the first test's set-up and later calls reuse them. The server must be ready before the
    // first call.
    static const bool written = [] {
        TestSupport::WriteFile(TestNginx().www("view-menu.html"), MENU_PAGE);
        TestSupport::WriteFile(TestNginx().www("view-target.html"), TARGET_PAGE);
        TestSupport::WriteFile(TestNginx().www("view-tall.html"), TallPage());
        QImage picture(60, 40, QImage::Format_RGB32);
        picture.fill(QColor(200, 40, 40));
        // The image format follows from the ".png" suffix. The 60 by 40 size equals the one the
        // page's style gives the image.
        picture.save(QString::fromStdString(TestNginx().www("view-pic.png")));
        return true;
    }();
    (void)written;
}

// Takes the path without a leading slash, with a query if wanted, as in "view-target.html?drop".
QUrl Address(const std::string& path)
{
    return QUrl(QString::fromStdString(BrowserTestSupport::TestNginxAddress(path)));
}

QString Attribute(WebView* view, const QString& name)
{
    // A missing attribute yields null in script; the "|| ''" turns it into an empty string, so
    // "never set" compares equal to QString(). The name goes into the script unescaped and must
    // not contain a quote.
    return view->page()
        ->mainFrame()
        ->evaluateJavaScript(QStringLiteral("document.body.getAttribute('%1') || ''").arg(name))
        .toString();
}

// Catches the menus and bookmark dialogs that show while it lives: writes
// down each menu's entries (standard page actions as "[Name]", separators as
// "-", submenus as ">text (entries)"), triggers the entry named in trigger,
// and closes what it caught.
class PopupCatcher final : public QObject
{
public:
    // The window may be null, and then its menu bar entry is not recognized. The view is used
    // whenever an ordinary entry is described, so it has to outlive the catcher.
    explicit PopupCatcher(WebView* view, BrowserMainWindow* window) : m_view(view), m_window(window)
    {
        qApp->installEventFilter(this);
    }
    ~PopupCatcher() override { qApp->removeEventFilter(this); }

    // Compared with the entry's full text, "&" included; the first match wins. It stays in force
    // for later menus until it is changed, and empty triggers nothing.
    QString trigger;
    std::string shootAs;  // an artifact of the first menu shown, when set
    // An artifact of the screen while the first menu shown is open, when set.
    std::string screenAs;
    // One list per menu shown, in order of showing; texts has the same indexes, with the wording
    // the user sees instead of the description.
    QList<QStringList> menus;
    QList<QStringList> texts;  // each entry's text as shown (separators "-")
    QPoint shownAt;            // where the last menu opened, on the screen
    bool closed = false;       // the last menu caught was closed
    // Gains one item per triggered entry, an invalid variant if the entry carries no data, so its
    // size also counts the triggers.
    QList<QVariant> triggeredData;
    QStringList bookmarkUrls;

protected:
    // Returns false on every path: the popup still gets its Show event and opens normally. Reading
    // happens at once, while closing is queued, because at this point the popup is only on its way
    // to the screen.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto* dialog = qobject_cast<AddBookmarkDialog*>(object)) {
            bookmarkUrls.append(dialog->url());
            // Queued, so that a dialog run with its own event loop is rejected from inside that
            // loop. The address is read beforehand, and rejecting means the bookmark is not
            // confirmed.
            QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
            return false;
        }
        auto* menu = qobject_cast<QMenu*>(object);
        if (menu == nullptr)
            return false;
        QStringList entries;
        QStringList shown;
        QAction* chosen = nullptr;
        for (QAction* action : menu->actions()) {
            entries.append(describe(action));
            shown.append(action->isSeparator() ? QStringLiteral("-") : action->text());
            if (!trigger.isEmpty() && action->text() == trigger && chosen == nullptr)
                chosen = action;
        }
        if (!shootAs.empty() && menus.isEmpty())
            WidgetTestSupport::SaveArtifact(menu->grab().toImage(), shootAs);
        menus.append(entries);
        texts.append(shown);
        closed = false;
        // The menu or the entry may be gone by the time the queued call runs, and triggering the
        // entry may delete the menu. Guarded pointers turn null then, which is why the menu is
        // tested again after the trigger.
        QPointer<QMenu> guard(menu);
        QPointer<QAction> chosenGuard(chosen);
        const auto close = [this, guard, chosenGuard] {
            if (guard) {
                // Read before closing, while the menu still has its place on the screen.
                shownAt = guard->geometry().topLeft();
            }
            // The entry is triggered while the menu is still up: closing first could delete the
            // menu along with its entries, and nothing would be left to trigger. The data is noted
            // first for the same reason, as the trigger may delete the entry.
            if (chosenGuard) {
                triggeredData.append(chosenGuard->data());
                chosenGuard->trigger();
            }
            if (guard)
                guard->close();
            // Set last, so a caller waiting for it finds shownAt and triggeredData complete. The
            // call writes to the catcher, which therefore has to live until the queued call has
            // run.
            closed = true;
        };
        // The menu has already been appended above, so a size of 1 means the first one. Later
        // menus take the direct way out below.
        if (!screenAs.empty() && menus.size() == 1) {
            // Painted and on the screen by then: the server's pixels.
            const std::string name = screenAs;
            // The menu is the timer's context object: if it is destroyed within the half second,
            // the call is dropped and closed stays false. The picture is of the whole screen, as
            // window 0 stands for it.
            QTimer::singleShot(500, menu, [guard, name, close] {
                if (guard)
                    WidgetTestSupport::SaveArtifact(guard->screen()->grabWindow(0).toImage(), name);
                close();
            });
            return false;
        }
        QMetaObject::invokeMethod(menu, close, Qt::QueuedConnection);
        return false;
    }

private:
    // The first test that fits decides. Entries of the window and the engine are recognized by
    // identity, not by text, so "[Reload]" is the description under any translation. Whatever is
    // left is described by its own text, "&" included.
    QString describe(QAction* action) const
    {
        if (action->isSeparator())
            return QStringLiteral("-");
        // The number counts the submenu's direct entries, separators too.
        if (action->menu() != nullptr)
            return QStringLiteral(">%1 (%2)").arg(action->text()).arg(action->menu()->actions().size());
        if (m_window != nullptr && action == m_window->showMenuBarAction())
            return QStringLiteral("<Show Menu Bar>");
        // The enum's meta object supplies the names, so the entry for QWebPage::InspectElement
        // comes out as "[InspectElement]".
        const QMetaEnum actions = QWebPage::staticMetaObject.enumerator(QWebPage::staticMetaObject.indexOfEnumerator("WebAction"));
        for (int i = 0; i < QWebPage::WebActionCount; ++i)
            if (m_view->page()->action(static_cast<QWebPage::WebAction>(i)) == action)
                return QStringLiteral("[%1]").arg(QLatin1String(actions.valueToKey(i)));
        return action->text();
    }

    WebView* m_view;
    BrowserMainWindow* m_window;
};

// The helpers work on whatever view points to; a test that puts another tab there redirects them
// all.
class WebViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes the framework skip the test body, so a missing server shows
        // as one clear failure with the server's log.
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        WritePages();
        // The new tab becomes the current one, which the tests count on when they ask for
        // currentWebView() or currentLineEdit().
        view = t.tabs->makeNewTab(true);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, Address("view-menu.html")));
    }

    QPoint centreOf(const QString& selector) const
    {
        const QWebFrame* frame = view->page()->mainFrame();
        // Element geometry is in page coordinates while events need view coordinates. With a
        // centre at y 700 and the page scrolled by 300, the result is 400. The selector has to
        // match an element, and that point must be in the visible part for a click to reach it.
        return frame->findFirstElement(selector).geometry().center() - frame->scrollPosition();
    }

    // Replaces any earlier selection with the element's whole content. The selector is placed
    // between single quotes in the script and so must not contain one.
    void selectContentsOf(const QString& selector) const
    {
        view->page()->mainFrame()->evaluateJavaScript(
            QStringLiteral("var r = document.createRange(); r.selectNodeContents(document.querySelector('%1'));"
                           "window.getSelection().removeAllRanges(); window.getSelection().addRange(r);")
                .arg(selector));
    }

    // A selection survives from one right-click to the next and would add the copy and search
    // entries to a menu that should not have them.
    void clearSelection() const
    {
        view->page()->mainFrame()->evaluateJavaScript(QStringLiteral("window.getSelection().removeAllRanges();"));
    }

    // Right-clicks there; the catcher reads what shows.
    void contextMenuAt(const QPoint& pos) const
    {
        // Sent straight to the view without a pointer or the X server, so the result does not
        // depend on which window is on top.
        QContextMenuEvent event(QContextMenuEvent::Mouse, pos, view->mapToGlobal(pos));
        QApplication::sendEvent(view, &event);
        // Runs the catcher's queued close, so on return the menu has normally been read, its entry
        // triggered and the menu closed.
        QCoreApplication::processEvents();
    }

    TerminalWindow t;
    WebView* view = nullptr;
};

// Rows with an expected list are compared entry by entry. Rows without one only have to show
// nothing but engine entries, since which of those appear is up to the engine.
TEST_F(WebViewTest, ContextMenuGroupsFollowWhatIsUnderThePointer)
{
    // Ends in a separator because the menus built from it go on with the copy entries. For the
    // linked image that makes 5 entries here, 2 for the link's address with its separator and 7
    // for the image: 14 in all, or 15 with the inspector.
    const QStringList linkGroup = {QStringLiteral("Open in New &Tab"), QStringLiteral("-"),
                                   QStringLiteral("Save Lin&k"), QStringLiteral("&Bookmark This Link"),
                                   QStringLiteral("-")};
    const QStringList imageGroup = {QStringLiteral("Open Image in New &Tab"), QStringLiteral("-"),
                                    QStringLiteral("&Save Image"), QStringLiteral("&Copy Image"),
                                    QStringLiteral("C&opy Image Location"), QStringLiteral("-"),
                                    QStringLiteral("Block Image")};
    // One engine entry per engine the manager lists.
    const QString searchWith =
        QStringLiteral(">Search with... (%1)").arg(ToolbarSearch::openSearchManager()->engineNames().size());
    struct Row
    {
        const char* name;
        QString at;        // selector of the element clicked; empty: the page's background
        QString selected;  // selector whose text is selected first
        bool menuBarHidden;
        QStringList expected;  // empty: the page's standard menu
        bool developerExtras = false;
        const char* shootAs = "";
    };
    const QList<Row> rows = {
        {"background", {}, {}, false, {}},
        {"background, menu bar hidden", {}, {}, true, {}},
        {"linked image", QStringLiteral("#pic img"), {}, false,
         linkGroup + QStringList{QStringLiteral("&Copy Link Location"), QStringLiteral("-")} + imageGroup, false,
         "web_view_menu"},
        {"linked image, developer extras", QStringLiteral("#pic img"), {}, false,
         linkGroup + QStringList{QStringLiteral("&Copy Link Location"), QStringLiteral("-")} + imageGroup +
             QStringList{QStringLiteral("[InspectElement]")},
         true},
        {"selected text in a link", QStringLiteral("#text"), QStringLiteral("#text"), false,
         linkGroup + QStringList{QStringLiteral("[Copy]"), QStringLiteral("&Copy Link Location"),
                                 QStringLiteral("-"), searchWith}},
        {"selected text in a link, menu bar hidden", QStringLiteral("#text"), QStringLiteral("#text"), true,
         linkGroup + QStringList{QStringLiteral("[Copy]"), QStringLiteral("&Copy Link Location"),
                                 QStringLiteral("-"), searchWith, QStringLiteral("-"),
                                 QStringLiteral("<Show Menu Bar>")}},
        {"input without type", QStringLiteral("#untyped"), {}, false,
         {QStringLiteral("[Copy]"), QStringLiteral("Add to the toolbar search")}},
        {"password input", QStringLiteral("#password"), {}, false, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Set for every row, shown or hidden, because the state carries over from the row before.
        // It comes before the position is worked out, as showing or hiding the bar can resize the
        // view.
        t.window->menuBar()->setVisible(!row.menuBarHidden);
        clearSelection();
        if (!row.selected.isEmpty())
            selectContentsOf(row.selected);
        const QPoint pos = row.at.isEmpty() ? centreOf(QStringLiteral("#blank")) : centreOf(row.at);
        // Switched on for this page's menu only and reset right after the click, so the inspector
        // entry does not turn up in the next row.
        view->page()->settings()->setAttribute(QWebSettings::DeveloperExtrasEnabled, row.developerExtras);
        PopupCatcher catcher(view, t.window);
        catcher.shootAs = row.shootAs;
        contextMenuAt(pos);
        view->page()->settings()->resetAttribute(QWebSettings::DeveloperExtrasEnabled);
        // A fresh catcher per row makes the first menu this row's own; a second one would mean
        // something else popped up.
        ASSERT_EQ(catcher.menus.size(), 1);
        const QStringList& shown = catcher.menus.first();
        if (!row.expected.isEmpty()) {
            EXPECT_EQ(shown, row.expected);
            continue;
        }
        // The page's standard menu: the engine's own actions only, with the
        // window's menu-bar entry after it when the bar is hidden.
        QStringList standard = shown;
        // Takes the tail off from the back, first the window's entry and then the separator before
        // it, leaving the engine's part. The size check keeps takeLast() from running on an empty
        // list.
        if (row.menuBarHidden) {
            ASSERT_GE(standard.size(), 2);
            EXPECT_EQ(standard.takeLast(), QStringLiteral("<Show Menu Bar>"));
            EXPECT_EQ(standard.takeLast(), QStringLiteral("-"));
        }
        // Without this, an empty menu would pass, as the loop below would have nothing to check.
        ASSERT_FALSE(standard.isEmpty());
        // (An input's menu has the engine's own submenus too.)
        for (const QString& entry : standard)
            EXPECT_TRUE(entry == QStringLiteral("-") || entry.startsWith(QLatin1Char('[')) ||
                        (entry.startsWith(QLatin1Char('>')) && !entry.startsWith(QStringLiteral(">Search with"))))
                << entry.toStdString();
        // Matters for the password field above all: unlike the input without a type, it must not
        // be offered as a search field.
        EXPECT_FALSE(standard.contains(QStringLiteral("Add to the toolbar search")));
    }
    t.window->menuBar()->setVisible(true);
}

// A right-click as the X server delivers it (a press of button 3 made with
// xdotool, which goes through the server's XTest): over a link the view's
// link entries, in Chinese under the terminal's catalogue; over the bare
// page the engine's standard menu, in Chinese too. The menu is shot from the
// screen while it is open.
TEST_F(WebViewTest, ARealRightClickShowsTheMenuOfWhatIsUnderThePointerInChinese)
{
    QTranslator catalogue;
    ASSERT_TRUE(catalogue.load(QStringLiteral(DV_TRANSLATION_QM)));
    QCoreApplication::installTranslator(&catalogue);
    // The engine names its actions once, when a page first asks for them: a
    // page made under the catalogue.
    WebView* chinese = t.tabs->makeNewTab(true);
    // The deleter runs at the end of the scope even though the pointer is null, and so also when
    // an ASSERT returns early. Being declared after the catalogue, it takes the translator out
    // before that object is destroyed.
    const auto undo = std::shared_ptr<void>(nullptr, [&](void*) {
        QCoreApplication::removeTranslator(&catalogue);
        t.tabs->closeTab(t.tabs->webViewIndex(chinese));
    });
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(chinese, Address("view-menu.html")));
    // The X server delivers the press to the topmost window at that point, so this one has to be
    // in front and active first.
    t.window->raise();
    t.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.window));
    // From here on centreOf() and the catcher work on the translated page. The catcher recognizes
    // engine entries by comparing them with this view's page, so the old view would not do.
    view = chinese;

    struct Row
    {
        const char* name;
        QString at;  // empty: the page's background
        QStringList expected;
        const char* shootAs;
    };
    // The link row has no selection and no image, so its menu is the link group plus the address
    // entry, six items. Its entries are described by their texts, so the same list serves both
    // comparisons; the engine's entry is checked by name and by its Chinese text separately.
    const QList<Row> rows = {
        {"link", QStringLiteral("#text"),
         {QStringLiteral("在新标签页中打开(&T)"), QStringLiteral("-"), QStringLiteral("保存链接(&K)"),
          QStringLiteral("将此链接加入书签(&B)"), QStringLiteral("-"), QStringLiteral("复制链接地址(&C)")},
         "web_view_real_link_menu"},
        {"background", {}, {QStringLiteral("[Reload]")}, "web_view_real_page_menu"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QPoint local = row.at.isEmpty() ? centreOf(QStringLiteral("#blank")) : centreOf(row.at);
        const QPoint global = view->mapToGlobal(local);
        // What is under the pointer is what the engine hit-tests, so the
        // press must land on the view and nothing above it.
        ASSERT_EQ(QApplication::widgetAt(global), view);
        PopupCatcher catcher(view, t.window);
        catcher.screenAs = row.shootAs;
        QProcess xdotool;
        // Move and click go into one command, so the press follows the move. The program is only
        // started, not waited for: this process has to keep handling events to receive the press.
        xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(global.x()),
                                                   QString::number(global.y()), QStringLiteral("click"),
                                                   QStringLiteral("3")});
        // Both conditions are needed: the menu is recorded as it shows, but the screen picture and
        // the close follow half a second later.
        ASSERT_TRUE(WaitUntil([&] { return !catcher.menus.isEmpty() && catcher.closed; }, 10000))
            << "no menu came up at the pointer";
        // Lets xdotool end by itself before its QProcess goes out of scope, which would kill it if
        // still running.
        xdotool.waitForFinished(5000);
        ASSERT_EQ(catcher.menus.size(), 1);
        QStringList entries = catcher.menus.first();
        QStringList texts = catcher.texts.first();
        if (row.at.isEmpty()) {
            // The engine's menu: its separators come and go with its hidden entries.
            entries.removeAll(QStringLiteral("-"));
            texts.removeAll(QStringLiteral("-"));
            EXPECT_EQ(texts, QStringList{QStringLiteral("重新加载")});
        } else {
            EXPECT_EQ(texts, row.expected);
        }
        EXPECT_EQ(entries, row.expected);
        EXPECT_EQ(catcher.shownAt, global) << "the menu opens at the pointer";
    }
}

// One catcher goes through seven entries, a right-click for each, and the effects are checked
// together afterwards: tabs, server log, clipboard, ad-block rules and downloads. The second half
// calls the same commands without a menu entry and expects none of those to change.
TEST_F(WebViewTest, MenuCommandsActOnTheClickedLinkAndImage)
{
    const QString link = Address("view-target.html").toString();
    const QString image = Address("view-pic.png").toString();
    AdBlockManager* adBlock = AdBlockManager::instance();
    // Counts visible dialogs only, so one that exists but is closed does not count. Starting from
    // 0 makes the later count of 1 the work of "Block Image".
    const auto openAdBlockDialogs = [] {
        int open = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            open += qobject_cast<AdBlockDialog*>(widget) != nullptr && widget->isVisible() ? 1 : 0;
        return open;
    };
    ASSERT_EQ(openAdBlockDialogs(), 0);
    const int tabsBefore = t.tabs->count();
    // Remembers where the server's log ends now, so a request for the same page from an earlier
    // test is not taken for this one's.
    const std::size_t logFrom = TestNginx().accessLines().size();

    struct Row
    {
        const char* entry;
        QVariant data;
        QString at = QStringLiteral("#pic img");
    };
    // The toolbar search row must stay last: its data is read further down as the last triggered
    // item and expected to be the input element. Rows with empty data are only required to
    // trigger.
    const QList<Row> rows = {
        {"Open in New &Tab", QUrl(link)},   {"&Bookmark This Link", QUrl(link)},
        {"C&opy Image Location", image},    {"Block Image", image},
        {"Open Image in New &Tab", QUrl(image)}, {"Save Lin&k", {}},
        {"Add to the toolbar search", {}, QStringLiteral("#untyped")},
    };
    // The saved link lands in a folder of the test's.
    QTemporaryDir saved;
    // The manager is shared by the whole application, so the folder set here would reach later
    // tests; it is put back further down.
    DownloadManager* downloads = BrowserApplication::sharedDownloadManager();
    const QString folderBefore = downloads->downloadDirectory();
    downloads->setDownloadDirectory(saved.path());
    PopupCatcher catcher(view, t.window);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.entry);
        catcher.trigger = QString::fromUtf8(row.entry);
        // The count before the click tells this row's trigger from those of earlier rows, as the
        // catcher lives through the whole table.
        const int triggered = catcher.triggeredData.size();
        contextMenuAt(centreOf(row.at));
        ASSERT_TRUE(WaitUntil([&] { return catcher.triggeredData.size() == triggered + 1; }));
        if (row.data.isValid()) {
            EXPECT_EQ(catcher.triggeredData.last(), row.data);
        }
    }

    // Two background tabs, each asked for with this page as the referrer.
    EXPECT_EQ(t.tabs->count(), tabsBefore + 2);
    // The view is still current, so both new tabs opened in the background.
    EXPECT_EQ(t.tabs->currentWebView(), view);
    const std::string referer = "\"" + Address("view-menu.html").toString().toStdString() + "\"";
    // Gives the index of the matching log line, negative if none comes in time; hence the check
    // before it is used as an index.
    const int target = TestNginx().waitForAccessLine("\"GET /view-target.html HTTP/1.1\"", 10000, logFrom);
    ASSERT_GE(target, 0);
    EXPECT_NE(TestNginx().accessLines().at(static_cast<std::size_t>(target)).find(referer), std::string::npos);
    EXPECT_EQ(catcher.bookmarkUrls, QStringList{link});
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), image);
    EXPECT_EQ(openAdBlockDialogs(), 1);
    // The image's address became the last custom rule; it goes again, so the
    // page's image still loads in the tests after this one.
    AdBlockSubscription* customRules = adBlock->customRules();
    // Fatal, because last() and the removal by index below need at least one rule.
    ASSERT_FALSE(customRules->allRules().isEmpty());
    EXPECT_EQ(customRules->allRules().last().filter(), image);
    customRules->removeRule(customRules->allRules().size() - 1);
    adBlock->showDialog()->close();
    // The engine's save-link action went for the link under the pointer, and
    // on to the download manager, which downloads it without asking (the
    // user started it).
    ASSERT_TRUE(WaitUntil([&] {
        for (const DownloadItem* item : downloads->downloads())
            if (item->url == QUrl(link))
                return true;
        return false;
    }));
    // Downloads that can still be stopped are stopped first, before the list is tidied and before
    // the temporary folder is removed at the end of the test.
    for (DownloadItem* item : downloads->downloads())
        if (item->stopButton->isEnabled())
            item->stopButton->click();
    downloads->cleanup();
    downloads->hide();
    // Drops the last character of the path read earlier. This relies on the getter ending the path
    // in a separator, while the setter is given a plain folder, as with saved.path() above.
    downloads->setDownloadDirectory(folderBefore.left(folderBefore.size() - 1));

    // The input's entry carries the input itself, for the engine it makes.
    EXPECT_EQ(catcher.triggeredData.last().value<QWebElement>().attribute(QStringLiteral("id")),
              QStringLiteral("untyped"));

    // A command not sent by a menu entry does nothing.
    const int rules = customRules->allRules().size();
    const int tabs = t.tabs->count();
    // The return value only says that a slot of this name was found and called. That nothing
    // happened is shown by the counts after the loop and by the bookmark and clipboard checks at
    // the end.
    for (const char* slot : {"openActionUrlInNewTab", "openActionUrlInNewWindow", "blockImage", "bookmarkLink",
                             "copyImageLocationToClipboard"})
        EXPECT_TRUE(QMetaObject::invokeMethod(view, slot)) << slot;
    EXPECT_EQ(t.tabs->count(), tabs);
    EXPECT_EQ(customRules->allRules().size(), rules);
    // A search with what is no engine's name, with text selected, neither.
    selectContentsOf(QStringLiteral("#text"));
    // The spy can only record a signal's arguments if their types are registered, and search
    // carries this one.
    qRegisterMetaType<TabWidget::OpenUrlIn>();
    QSignalSpy searches(view, &WebView::search);
    ASSERT_TRUE(searches.isValid());
    // A number, an unknown name and no data at all. Text is selected beforehand, so a missing
    // selection cannot be the reason that no search starts.
    for (const QVariant& data : {QVariant(42), QVariant(QStringLiteral("no such engine")), QVariant()}) {
        QAction action(QStringLiteral("engine"), nullptr);
        action.setData(data);
        EXPECT_TRUE(QMetaObject::invokeMethod(view, "searchRequested", Q_ARG(QAction*, &action)));
    }
    EXPECT_EQ(searches.count(), 0);
    EXPECT_EQ(catcher.bookmarkUrls.size(), 1);
    EXPECT_EQ(QApplication::clipboard()->text(QClipboard::Clipboard), image);
}

// The step rows fit a rule in which a value off the steps first counts as a neighbouring step and
// then moves by one. 95 counts as 90, so it goes in to 100 and out to 80; 310 counts as 300 and
// goes out to 240; 20 counts as 30 and goes in to 50. At 30 and 300 the commands stay put.
TEST_F(WebViewTest, ZoomMovesInStepsAndTheWheelWithinItsRange)
{
    struct StepRow
    {
        int from;
        void (WebView::*command)();
        int expected;
    };
    const QList<StepRow> steps = {
        {95, &WebView::zoomIn, 100},  {100, &WebView::zoomOut, 90}, {300, &WebView::zoomIn, 300},
        {30, &WebView::zoomOut, 30},  {240, &WebView::resetZoom, 100}, {95, &WebView::zoomOut, 80},
        {115, &WebView::zoomIn, 120}, {310, &WebView::zoomOut, 240},  {20, &WebView::zoomIn, 50},
    };
    for (const StepRow& row : steps) {
        SCOPED_TRACE(row.from);
        WebViewZoomTestAccess::setZoomPercent(view, row.from);
        (view->*row.command)();
        EXPECT_EQ(view->zoomPercent(), row.expected);
        // Checked besides the percentage, because the row set only the stored number and the
        // command has to carry the result over to the page.
        EXPECT_NEAR(view->zoomFactor(), row.expected / 100.0, 1e-6);
    }

    struct WheelRow
    {
        int from;
        int delta;
        Qt::KeyboardModifiers modifiers;
        int expected;
    };
    // A full notch is 120 units and moves the zoom by 10 percent: 240 takes 100 to 120. Less than
    // a notch counts as none in both directions, so -119 leaves 100 rather than giving 90. Results
    // are held within 30 to 300: 290 plus 20 ends at 300, and 40 minus 30 at 30. Without Ctrl the
    // zoom does not move; Shift alongside it makes no difference.
    const QList<WheelRow> wheels = {
        {100, 240, Qt::ControlModifier, 120}, {100, 119, Qt::ControlModifier, 100},
        {100, -120, Qt::ControlModifier, 90}, {100, -119, Qt::ControlModifier, 100},
        {290, 240, Qt::ControlModifier, 300}, {40, -360, Qt::ControlModifier, 30},
        {100, 240, Qt::NoModifier, 100},      {100, 120, Qt::ControlModifier | Qt::ShiftModifier, 110},
    };
    const QPoint pos = centreOf(QStringLiteral("#blank"));
    for (const WheelRow& row : wheels) {
        SCOPED_TRACE(::testing::Message() << row.from << " by " << row.delta);
        WebViewZoomTestAccess::setZoomPercent(view, row.from);
        // Brings the real factor in line with the row's start. Rows that expect no change would
        // otherwise be compared with the factor the previous row left.
        view->applyZoom();
        QWheelEvent wheel(pos, view->mapToGlobal(pos), QPoint(), QPoint(0, row.delta), Qt::NoButton, row.modifiers,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &wheel);
        EXPECT_EQ(view->zoomPercent(), row.expected);
        EXPECT_NEAR(view->zoomFactor(), row.expected / 100.0, 1e-6);
    }
    view->resetZoom();
}

TEST_F(WebViewTest, LoadsAnnounceTheirTitleAndJavaScriptRunsInThePage)
{
    struct Row
    {
        QString title;
        QString announced;
    };
    // A load given a title first announces the placeholder "Loading...", not the title itself;
    // without one it announces an empty title.
    for (const Row& row : {Row{QStringLiteral("行情"), QStringLiteral("Loading...")}, Row{QString(), QString()}}) {
        SCOPED_TRACE(row.title.toStdString());
        WebView* fresh = t.tabs->makeNewTab(false);
        // Connected before the load, as the first title is expected from within loadUrl() itself:
        // the count is checked before the event loop runs again.
        QSignalSpy titles(fresh, &QWebView::titleChanged);
        const QUrl url = Address("view-target.html");
        fresh->loadUrl(url, row.title);
        ASSERT_GE(titles.count(), 1);
        EXPECT_EQ(titles.first().value(0).toString(), row.announced);
        // The page has no address yet; the view stands for it.
        EXPECT_EQ(fresh->url(), url);
        ASSERT_TRUE(BrowserTestSupport::WaitForLoad(fresh));
        EXPECT_EQ(titles.last().value(0).toString(), QString::fromUtf8("目标"));
    }

    // Typed into the location bar, a script runs in the page and nothing of
    // the tab changes.
    const QUrl url = view->url();
    // Title, address and history are noted and the spies connected before the script is typed, so
    // any trace of a real navigation would show.
    const QString title = view->title();
    const int history = view->history()->count();
    QSignalSpy titles(view, &QWebView::titleChanged);
    QSignalSpy urls(view, &QWebView::urlChanged);
    QSignalSpy loads(view, &QWebView::loadStarted);
    LocationBar* bar = t.tabs->currentLineEdit();
    // The percent sign and the Chinese text check that the script reaches the page without being
    // altered by address encoding or decoding. The sum shows that it was evaluated: the attribute
    // ends up as "运行 %2".
    bar->setText(QString::fromUtf8("javascript:document.body.setAttribute('data-ran', '运行 %' + (1 + 1))"));
    QTest::keyClick(bar, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(Attribute(view, QStringLiteral("data-ran")), QString::fromUtf8("运行 %2"));
    EXPECT_EQ(view->url(), url);
    EXPECT_EQ(view->title(), title);
    EXPECT_EQ(view->history()->count(), history);
    EXPECT_EQ(titles.count(), 0);
    EXPECT_EQ(urls.count(), 0);
    EXPECT_EQ(loads.count(), 0);
}

TEST_F(WebViewTest, ANewViewIsSetUpAndFinishedLoadsResetTheProgress)
{
    EXPECT_EQ(view->currentProgress(), 0);
    EXPECT_TRUE(view->page()->forwardUnsupportedContent());
    EXPECT_TRUE(view->acceptDrops());
    EXPECT_EQ(view->zoomPercent(), 100);
    // The test's desktop palette is not white, so the view takes the
    // Windows style's.
    ASSERT_NE(QPalette().color(QPalette::Window), QColor(Qt::white));
    // The factory hands over ownership of the style, hence the unique_ptr.
    const std::unique_ptr<QStyle> windows(QStyleFactory::create(QStringLiteral("Windows")));
    ASSERT_NE(windows, nullptr);
    EXPECT_EQ(view->palette().color(QPalette::Window), windows->standardPalette().color(QPalette::Window));
    EXPECT_EQ(view->palette().color(QPalette::Base), windows->standardPalette().color(QPalette::Base));

    // A finished signal below 100 % only logs and resets.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "setProgress", Q_ARG(int, 40)));
    EXPECT_EQ(view->currentProgress(), 40);
    // Called without an argument, so it reaches the view's own slot and not the loadFinished
    // signal of QWebView, which carries a bool. With progress at 40, this is the case of a load
    // ending early.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "loadFinished"));
    EXPECT_EQ(view->currentProgress(), 0);
}

TEST_F(WebViewTest, ExtraMouseButtonsGoBackAndForward)
{
    const QUrl first = view->url();
    const QUrl second = Address("view-target.html");
    // Gives the history a second entry, so there is a page to go back from and, after that, one to
    // go forward to.
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, second));
    const QPoint pos(20, 20);
    QTest::mousePress(view, Qt::XButton1, Qt::NoModifier, pos);
    QTest::mouseRelease(view, Qt::XButton1, Qt::NoModifier, pos);
    ASSERT_TRUE(WaitUntil([&] { return view->url() == first; }));
    QTest::mousePress(view, Qt::XButton2, Qt::NoModifier, pos);
    QTest::mouseRelease(view, Qt::XButton2, Qt::NoModifier, pos);
    ASSERT_TRUE(WaitUntil([&] { return view->url() == second; }));
}

// What a drop or a paste of the selection offers, and whether it loads.
struct Offer
{
    const char* name;
    // An offer may carry addresses, text or both, but never neither: the paste falls back to the
    // first address when there is no text.
    QList<QUrl> urls;
    QString text;
    bool drops;   // a drop of it loads
    bool pastes;  // a paste of it (its text, else its first address) loads
};

QList<Offer> Offers(const QUrl& web, const QUrl& file)
{
    // Marks the page it runs in, so a script that was executed is noticed even though no load
    // started. The data: address tries the same through its parent document.
    const QString script = QStringLiteral("document.body.setAttribute('data-ran', 'yes')");
    return {
        {"javascript: address", {QUrl(QStringLiteral("javascript:") + script)}, {}, false, false},
        {"JavaScript: text", {}, QStringLiteral("JavaScript:") + script, false, false},
        {"data: address", {QUrl(QStringLiteral("data:text/html,<script>parent.document.body.setAttribute('data-ran','yes')</script>"))}, {}, false, false},
        {"ftp: address", {QUrl(QStringLiteral("ftp://127.0.0.1:1/file"))}, {}, false, false},
        {"file: address", {file}, {}, true, false},
        {"http link", {web}, web.toString(), true, true},
    };
}

TEST_F(WebViewTest, DropsAndSelectionPastesOpenOnlyWebAddresses)
{
    const QUrl menuPage = view->url();
    const QUrl file = BrowserTestSupport::FixtureUrl(QStringLiteral("links.html"));
    const QPoint pos = centreOf(QStringLiteral("#blank"));
    for (const bool drop : {true, false}) {
        // The query differs between the two rounds, so the address a drop opened is not mistaken
        // for one opened by a paste.
        for (const Offer& offer : Offers(Address("view-target.html?" + std::string(drop ? "drop" : "paste")), file)) {
            SCOPED_TRACE(::testing::Message() << (drop ? "drop: " : "paste: ") << offer.name);
            // Only an offer that opened something leaves the menu page. Going back happens before
            // the log and the spies are set up, so this load does not count among theirs.
            if (view->url() != menuPage) {
                ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, menuPage));
            }
            TestSupport::LogCapture log;
            QSignalSpy loads(view, &QWebView::loadStarted);
            QSignalSpy finished(view, &QWebView::loadFinished);
            bool loads_expected = false;
            QUrl expected;
            if (drop) {
                QMimeData data;
                if (!offer.urls.isEmpty())
                    data.setUrls(offer.urls);
                if (!offer.text.isEmpty())
                    data.setText(offer.text);
                // Enter and move come before the drop, as in a real drag, since the view decides
                // on those events whether it will take the data.
                QDragEnterEvent enter(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view, &enter);
                QDragMoveEvent move(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view, &move);
                QDropEvent dropped(pos, Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(view, &dropped);
                loads_expected = offer.drops;
                // value(0) gives an empty address when the offer has only text, where first()
                // would not be allowed.
                expected = offer.urls.value(0);
            } else {
                const QString text = !offer.text.isEmpty() ? offer.text : offer.urls.first().toString();
                QApplication::clipboard()->setText(text, QClipboard::Selection);
                // Setting the selection involves the X server, so the click waits until the text
                // can be read back.
                ASSERT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text(QClipboard::Selection) == text; }));
                QTest::mousePress(view, Qt::MiddleButton, Qt::NoModifier, pos);
                QTest::mouseRelease(view, Qt::MiddleButton, Qt::NoModifier, pos);
                loads_expected = offer.pastes;
                expected = QUrl(text);
            }
            QCoreApplication::processEvents();
            if (loads_expected) {
                // Waits for the end of the load, not just its start, before the address is
                // compared and the next offer begins.
                ASSERT_TRUE(WaitUntil([&] { return finished.count() > 0; }));
                EXPECT_EQ(view->url().toString(), expected.toString());
                EXPECT_TRUE(log.Starting("Web view: ").empty());
                continue;
            }
            // A refused offer must leave no trace in the page, neither a load, a new address nor a
            // script's mark, and must write exactly one line to the log.
            EXPECT_EQ(loads.count(), 0);
            EXPECT_EQ(view->url().toString(), menuPage.toString());
            EXPECT_EQ(Attribute(view, QStringLiteral("data-ran")), QString());
            EXPECT_EQ(log.Starting(drop ? "Web view: drop not opened (" : "Web view: selection not opened (").size(),
                      1u);
        }
    }
    // A bare host name is no address.
    TestSupport::LogCapture log;
    QApplication::clipboard()->setText(QStringLiteral("127.0.0.1"), QClipboard::Selection);
    ASSERT_TRUE(WaitUntil(
        [&] { return QApplication::clipboard()->text(QClipboard::Selection) == QLatin1String("127.0.0.1"); }));
    // The last offer pasted was the web link, which opened its page. The menu page is needed
    // again, for its address now and its input field below.
    if (view->url() != menuPage) {
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, menuPage));
    }
    QTest::mousePress(view, Qt::MiddleButton, Qt::NoModifier, pos);
    QTest::mouseRelease(view, Qt::MiddleButton, Qt::NoModifier, pos);
    QCoreApplication::processEvents();
    EXPECT_EQ(view->url().toString(), menuPage.toString());
    EXPECT_EQ(log.Starting("Web view: selection not opened (").size(), 1u);
    // A field takes the paste itself; nothing opens.
    const QString web = Address("view-target.html?field").toString();
    QApplication::clipboard()->setText(web, QClipboard::Selection);
    ASSERT_TRUE(WaitUntil([&] { return QApplication::clipboard()->text(QClipboard::Selection) == web; }));
    const QPoint field = centreOf(QStringLiteral("#untyped"));
    QSignalSpy loads(view, &QWebView::loadStarted);
    QTest::mousePress(view, Qt::MiddleButton, Qt::NoModifier, field);
    QTest::mouseRelease(view, Qt::MiddleButton, Qt::NoModifier, field);
    QCoreApplication::processEvents();
    EXPECT_EQ(loads.count(), 0);
    EXPECT_EQ(view->url().toString(), menuPage.toString());
    // The same capture is still running and its count is still 1 from the bare host name: the
    // paste into the field was not even considered for opening.
    EXPECT_EQ(log.Starting("Web view: selection not opened (").size(), 1u);
    // The spent click does not send the next typed address to another tab.
    EXPECT_EQ(BrowserApplication::instance()->eventMouseButtons(), Qt::NoButton);
}

TEST_F(WebViewTest, ContentStaysInPlaceWhileTheFindBarSlidesIn)
{
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, Address("view-tall.html")));
    QWebFrame* frame = view->page()->mainFrame();
    // Scrolled away from the top, so that the content has room to move in either direction.
    frame->setScrollBarValue(Qt::Vertical, 300);
    const QWebElement line = frame->findFirstElement(QStringLiteral("#p20"));
    // The line's place in the window, not in the page: its page position minus the scrolling, plus
    // where the view sits. "#p20" gives 600 - 300 = 300 below the view's top.
    const auto onScreen = [&] {
        return view->mapTo(t.window, QPoint(0, line.geometry().top() - frame->scrollBarValue(Qt::Vertical))).y();
    };
    const int before = onScreen();
    const int viewTop = view->y();
    SearchBar* bar = t.tabs->webViewSearch(t.tabs->currentIndex());
    ASSERT_NE(bar, nullptr);
    bar->showFind();
    auto* timeLine = bar->findChild<QTimeLine*>();
    ASSERT_NE(timeLine, nullptr);
    // A time line that has not started is not running either, so the view must also have moved
    // down before the slide counts as finished.
    ASSERT_TRUE(WaitUntil([&] { return timeLine->state() == QTimeLine::NotRunning && view->y() > viewTop; }));
    EXPECT_EQ(onScreen(), before);
    // The scroll position grows by as much as the view moves down. If the bar took 30 pixels, the
    // page would be at 330 and the line at 270 in a view 30 lower, the same place as before.
    EXPECT_EQ(frame->scrollBarValue(Qt::Vertical), 300 + (view->y() - viewTop));
}

TEST_F(WebViewTest, WindowCommandsLeaveATerminalPageAlone)
{
    // Gives the zoom a known value, compared after the commands, while the web tab is in the
    // background.
    view->resetZoom();
    t.tabs->setCurrentWidget(t.stock);
    ASSERT_EQ(t.tabs->currentWebView(), nullptr);
    int viewers = 0;
    // These reach the window's slots by name; the result only confirms that each exists. Their
    // effect is judged below by the source viewers, the web tab's zoom and the find bars.
    for (const char* command : {"zoomIn", "zoomOut", "zoomNormal", "editFind", "editFindNext", "viewPageSource"})
        EXPECT_TRUE(QMetaObject::invokeMethod(t.window, command)) << command;
    QCoreApplication::processEvents();
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<SourceViewer*>(widget) != nullptr)
            ++viewers;
    EXPECT_EQ(viewers, 0);
    EXPECT_EQ(view->zoomPercent(), 100);
    // Looks through all tabs, not just the current one, so a find bar opened on the background web
    // tab would be noticed too. Tabs without a bar give null and are passed over.
    for (int i = 0; i < t.tabs->count(); ++i)
        if (SearchBar* bar = t.tabs->webViewSearch(i)) {
            EXPECT_TRUE(bar->isHidden());
        }
}

} // namespace
} // namespace WebView_test
