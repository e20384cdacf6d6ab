// A page's own search form made a search engine from the web view's menu on
// a real X server, against the program's nginx: the items of each kind of
// field, the submit buttons' choice, the proposed and typed names, the host
// shown before naming, and the forms that give no engine (POST or another
// method, a script or file action, no action, either dialog cancelled); the
// page's texts never read as markup.

#include <QAction>
#include <QStringList>
#include <QUrl>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include "BrowserApplication.h"
#include "BrowserTestNginx.h"
#include "BrowserTestSupport.h"
#include "LogCapture.h"
#include "OpenSearchEngine.h"
#include "OpenSearchManager.h"
#include "TestSupport.h"
#include "ToolbarSearch.h"
#include "WebView.h"
#include "WidgetTestSupport.h"

namespace FormSearchEngine_test {
namespace {

using BrowserTestSupport::TerminalWindow;
using BrowserTestSupport::TestNginx;

// Each field is a block of fixed size, so its centre is a point that belongs to it alone. In the
// first form the box is unticked and the list has no chosen option, so neither may reach the
// template, and its two submit buttons call for a choice. The method written with entities reads
// as <b>x</b> in the DOM. The remaining forms have a script action, a file action and no action.
const char FORMS_PAGE[] =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>表单</title>\n"
    "<style>input, select { display: block; width: 200px; height: 24px; margin: 4px 0; }</style></head><body>\n"
    "<form id=\"two\" action=\"/search\"><label for=\"q\">行情 搜索</label>\n"
    "<input type=\"text\" name=\"q\" id=\"q\"><input type=\"text\" name=\"lang\" value=\"en\">\n"
    "<input type=\"hidden\" name=\"src\" value=\"box\"><input type=\"checkbox\" name=\"safe\" value=\"on\">\n"
    "<select name=\"market\" size=\"3\"><option value=\"sh\">上海</option><option value=\"sz\">深圳</option></select>\n"
    "<input type=\"submit\" name=\"go\" value=\"Web\"><input type=\"submit\" name=\"go\" value=\"Images\"></form>\n"
    "<form id=\"post\" action=\"/search\" method=\"post\"><input type=\"text\" name=\"p\" id=\"p\"></form>\n"
    "<form action=\"/search\" method=\"&lt;b&gt;x&lt;/b&gt;\"><input type=\"text\" name=\"m\" id=\"m\"></form>\n"
    "<form id=\"script\" action=\"javascript:steal()\"><input name=\"s\" id=\"s\"></form>\n"
    "<form id=\"file\" action=\"file:///etc/hostname\"><input name=\"f\" id=\"f\"></form>\n"
    "<form id=\"none\"><input type=\"text\" name=\"n\" id=\"n\"></form>\n"
    "</body></html>\n";

// A base element moves relative actions; every other kind of field.
std::string KindsPage()
{
    // Built at run time because the base address comes from the running server. "find?x=1#top"
    // resolves to base/find, keeps x=1 and loses the fragment. The hidden value reads "a&b+c%" and
    // has to come out as a%26b%2Bc%25. The unticked radio button, the password, the second search
    // field and the single submit button stay out of the template.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>字段</title>\n"
           "<base href=\"" + BrowserTestSupport::TestNginxAddress("base/") + "\">\n"
           "<style>input, select { display: block; width: 200px; height: 24px; margin: 4px 0; }</style></head>\n"
           "<body><form action=\"find?x=1#top\" method=\"GET\">\n"
           "<input type=\"hidden\" name=\"h\" value=\"a&amp;b+c%\"><input name=\"k\" id=\"k\">\n"
           "<input type=\"checkbox\" name=\"safe\" value=\"on\" checked><input type=\"radio\" name=\"r\" value=\"a b\" checked>\n"
           "<input type=\"radio\" name=\"r\" value=\"no\"><input type=\"password\" name=\"pw\" value=\"secret\">\n"
           "<input type=\"search\" name=\"other\" value=\"x\">\n"
           "<select name=\"m\"><option value=\"sh\">上海</option><option value=\"sz\" selected>深圳</option></select>\n"
           "<input type=\"submit\" name=\"go\" value=\"Go\"></form></body></html>\n";
}

QString Address(const std::string& path)
{
    return QString::fromStdString(BrowserTestSupport::TestNginxAddress(path));
}

void WipeEngines()
{
    // The manager goes first, so that nothing it holds in memory or writes on its way out outlives
    // the two removals. The next call for the manager then starts without engines from an earlier
    // test.
    ToolbarSearch::deleteOpenSearchManager();
    QDir(BrowserApplication::dataLocationFile(QStringLiteral("searchengines"))).removeRecursively();
    QSettings().remove(QStringLiteral("openSearch"));
}

// While it lives: the view's menu entry named is triggered, and every modal
// window that shows is written down ("choice|title|label|items",
// "name|title|label|proposed", "box|title|text") and answered with the next
// answer (a text for a dialog, "" to cancel it; boxes get OK).
class MenuAndDialogs final : public QObject
{
public:
    // The filter sits on the application because the menu is created by the view and cannot be
    // reached beforehand. Dialogs are polled by a timer, which keeps firing inside the nested
    // event loop of a modal window while the code that opened it is blocked.
    MenuAndDialogs(QString entry, QStringList answers) : m_entry(std::move(entry)), m_answers(std::move(answers))
    {
        qApp->installEventFilter(this);
        connect(&m_timer, &QTimer::timeout, this, &MenuAndDialogs::answer);
        m_timer.start(10);
    }
    ~MenuAndDialogs() override { qApp->removeEventFilter(this); }

    // One entry for each window in the order they showed, so a test can compare the whole course
    // of dialogs with a single list.
    QStringList seen;
    bool triggered = false;

protected:
    // Watches without consuming: both paths return false, so the menu still gets its Show event.
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* menu = qobject_cast<QMenu*>(object);
        if (event->type() != QEvent::Show || menu == nullptr)
            return false;
        // The menu may be gone by the time the queued call runs, so the lambda holds it through a
        // guarded pointer.
        QPointer<QMenu> guard(menu);
        // Queued because the Show event comes while the menu is still opening. Closing it right
        // here would interfere with that, whereas the queued call runs once the event loop turns
        // again.
        QMetaObject::invokeMethod(
            menu,
            [this, guard] {
                if (guard.isNull())
                    return;
                for (QAction* action : guard->actions()) {
                    if (action->text() == m_entry) {
                        // Noted before the trigger, which may not return until the dialogs it
                        // opens have been answered.
                        triggered = true;
                        // The menu closes before the action runs, since an open popup holds mouse
                        // and keyboard while the dialogs need them.
                        guard->close();
                        action->trigger();
                        return;
                    }
                }
                // Without the entry the menu is closed all the same, so the test goes on to fail
                // on `triggered` instead of waiting in an open menu.
                guard->close();
            },
            Qt::QueuedConnection);
        return false;
    }

private:
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // A window can still be the active modal one at the next tick after its answer.
        // Remembering it keeps it from being recorded and answered twice.
        if (modal == nullptr || !modal->isVisible() || modal == m_answered)
            return;
        // Stored before the answer is given, because answering can run events and with them this
        // slot again.
        m_answered = modal;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Page texts in a box are never markup.
            seen.append(QStringLiteral("%1|%2|%3")
                            .arg(box->textFormat() == Qt::PlainText ? QStringLiteral("box") : QStringLiteral("rich box"),
                                 box->windowTitle(), box->text()));
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok);
            return;
        }
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        if (dialog == nullptr) {
            seen.append(QStringLiteral("other"));
            return;
        }
        // Both questions come as a QInputDialog. The one with combo box items is the choice of a
        // submit button, the one without is the naming, whose text is the proposed name.
        const bool choice = !dialog->comboBoxItems().isEmpty();
        seen.append(QStringLiteral("%1|%2|%3|%4")
                        .arg(choice ? QStringLiteral("choice") : QStringLiteral("name"), dialog->windowTitle(),
                             dialog->labelText(),
                             choice ? dialog->comboBoxItems().join(QLatin1Char(',')) : dialog->textValue()));
        // When the answers have run out, the next one is empty and cancels, so an unexpected
        // dialog ends as well and shows up as an extra entry in `seen`.
        const QString next = m_answers.isEmpty() ? QString() : m_answers.takeFirst();
        if (next.isEmpty()) {
            dialog->reject();
            return;
        }
        // In a choice this selects the item with that text. In the naming dialog it replaces the
        // proposed name.
        dialog->setTextValue(next);
        dialog->accept();
    }

    QString m_entry;
    QStringList m_answers;
    QTimer m_timer;
    // A guarded pointer becomes null when the window is deleted, so a later dialog at the same
    // address is not taken for the answered one.
    QPointer<QWidget> m_answered;
};

class FormSearchEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs against a server that did
        // not start.
        ASSERT_TRUE(TestNginx().ready) << TestNginx().log();
        // The initialiser of the static runs once in the process, so the pages are written for the
        // first test and reused by the later ones.
        static const bool written = [] {
            std::filesystem::create_directories(TestNginx().www("forms"));
            TestSupport::WriteFile(TestNginx().www("forms/forms.html"), FORMS_PAGE);
            TestSupport::WriteFile(TestNginx().www("forms/kinds.html"), KindsPage());
            return true;
        }();
        (void)written;
        // Cleared here as well as in TearDown, since a run that broke off may have left engines or
        // settings behind.
        WipeEngines();
        view = t.tabs->makeNewTab(true);
    }
    void TearDown() override { WipeEngines(); }

    // The menu of the field, its entry, the dialogs answered.
    QStringList addFromField(const QString& selector, const QStringList& answers)
    {
        const QWebFrame* frame = view->page()->mainFrame();
        const QWebElement field = frame->findFirstElement(selector);
        EXPECT_FALSE(field.isNull()) << selector.toStdString();
        // The element's geometry counts from the top of the page, the event's position from the
        // top of the view. A field centred at y = 900 on a page scrolled by 500 is clicked at 400.
        const QPoint at = field.geometry().center() - frame->scrollPosition();
        // Has to exist before the event is sent, or the menu's Show event would be missed. Its end
        // at the return also takes the filter off again.
        MenuAndDialogs script(QStringLiteral("Add to the toolbar search"), answers);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view->mapToGlobal(at));
        QApplication::sendEvent(view, &event);
        // Runs the queued menu step if the view only popped the menu up and returned. If the menu
        // ran its own loop, that step is done by now.
        QCoreApplication::processEvents();
        EXPECT_TRUE(script.triggered) << selector.toStdString();
        return script.seen;
    }

    TerminalWindow t;
    WebView* view = nullptr;
};

// The second line names the host alone, without path or query, so that the user sees where the
// engine will send its searches before naming it.
const QString NAME_LABEL = QStringLiteral("Type in a name for the engine\nSearches on: 127.0.0.1");

TEST_F(FormSearchEngineTest, FormsGiveEnginesOrSayWhyNot)
{
    // `answers` are used up in order, one for each input dialog, while `dialogs` also lists
    // message boxes, which need no answer. The page is loaded anew for each row.
    struct Row
    {
        const char* name;
        QString page;
        QString field;
        QStringList answers;
        QStringList dialogs;
        QString added;     // the engine's name, empty: none added
        QString expected;  // its result template
    };
    // The buttons are offered sorted by their text: the page has Web before Images, the list has
    // them the other way round.
    const QString choice = QStringLiteral("choice|Search engine|Choose the desired search engine|Images,Web");
    // The proposed name is the text of the label that belongs to the clicked field. A field
    // without a label proposes an empty name, as the rows for "lang" and "k" show.
    const QString proposed = QStringLiteral("name|Engine name|") + NAME_LABEL + QStringLiteral("|行情 搜索");
    // A name made of markup and an ampersand has to come back unchanged, both as the engine's key
    // and as its description.
    const QString typed = QStringLiteral("<b>行情</b> & 搜");
    const QString unsupported = QStringLiteral("box|Search engine|Only a form that searches on an http or https "
                                               "address can become a search engine.");
    // The clicked field becomes {searchTerms} and the other text fields keep their values. A click
    // on "lang" therefore leaves q empty and gives q=&lang={searchTerms}. Of two submit buttons
    // the chosen one is added as go=Web or go=Images. In the markup method row the message shows
    // the method in capitals, still as plain text. The form without an action brings up no dialog
    // at all.
    const QList<Row> rows = {
        {"two submit buttons, Web chosen", QStringLiteral("forms/forms.html"), QStringLiteral("#q"),
         {QStringLiteral("Web"), typed}, {choice, proposed}, typed,
         Address("search?q={searchTerms}&lang=en&src=box&go=Web")},
        {"Images chosen, the label's name kept", QStringLiteral("forms/forms.html"), QStringLiteral("#q"),
         {QStringLiteral("Images"), QStringLiteral("行情 搜索")}, {choice, proposed}, QStringLiteral("行情 搜索"),
         Address("search?q={searchTerms}&lang=en&src=box&go=Images")},
        {"the other text field clicked", QStringLiteral("forms/forms.html"), QStringLiteral("input[name=lang]"),
         {QStringLiteral("Web"), QStringLiteral("Lang")},
         {choice, QStringLiteral("name|Engine name|") + NAME_LABEL + QStringLiteral("|")}, QStringLiteral("Lang"),
         Address("search?q=&lang={searchTerms}&src=box&go=Web")},
        {"choice cancelled", QStringLiteral("forms/forms.html"), QStringLiteral("#q"), {QString()}, {choice}, {}, {}},
        {"name cancelled", QStringLiteral("forms/forms.html"), QStringLiteral("#q"), {QStringLiteral("Web"), QString()},
         {choice, proposed}, {}, {}},
        {"every kind of field, one submit button", QStringLiteral("forms/kinds.html"), QStringLiteral("#k"),
         {QStringLiteral("Kinds")}, {QStringLiteral("name|Engine name|") + NAME_LABEL + QStringLiteral("|")},
         QStringLiteral("Kinds"),
         Address("base/find?x=1&h=a%26b%2Bc%25&k={searchTerms}&safe=on&r=a%20b&m=%E6%B7%B1%E5%9C%B3")},
        {"post", QStringLiteral("forms/forms.html"), QStringLiteral("#p"), {},
         {QStringLiteral("box|Method not supported|POST method is not supported.")}, {}, {}},
        {"a method of markup", QStringLiteral("forms/forms.html"), QStringLiteral("#m"), {},
         {QStringLiteral("box|Method not supported|<B>X</B> method is not supported.")}, {}, {}},
        {"script action", QStringLiteral("forms/forms.html"), QStringLiteral("#s"), {}, {unsupported}, {}, {}},
        {"file action", QStringLiteral("forms/forms.html"), QStringLiteral("#f"), {}, {unsupported}, {}, {}},
        {"no action", QStringLiteral("forms/forms.html"), QStringLiteral("#n"), {}, {}, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address(row.page.toStdString()))));
        OpenSearchManager* manager = ToolbarSearch::openSearchManager();
        // The names are read before the menu is used, so a row that adds nothing can be checked
        // against an unchanged list.
        const QStringList before = manager->engineNames();
        EXPECT_EQ(addFromField(row.field, row.answers), row.dialogs);
        QStringList after = before;
        if (!row.added.isEmpty())
            after.append(row.added);
        // engineNames gives the names in sorted order, so the appended name has to be sorted into
        // place before comparing.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(manager->engineNames(), after);
        if (row.added.isEmpty())
            continue;
        OpenSearchEngine* engine = manager->engine(row.added);
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->description(), row.added);
        EXPECT_EQ(engine->searchUrlTemplate(), row.expected);
        EXPECT_TRUE(engine->isValid());
        // Taken out again so that the next row starts from the same engines and may use the same
        // name.
        manager->removeEngine(row.added);
    }
}

// The term goes where the clicked field was, encoded; the rest as the form had it.
TEST_F(FormSearchEngineTest, TheEnginesSearchCarriesTheTermAndTheFormsFields)
{
    ASSERT_TRUE(BrowserTestSupport::LoadAndWait(view, QUrl(Address("forms/forms.html"))));
    // The two answers are the submit button and the engine's name, in the order the dialogs ask
    // for them.
    addFromField(QStringLiteral("#q"), {QStringLiteral("Web"), QStringLiteral("表单")});
    OpenSearchEngine* engine = ToolbarSearch::openSearchManager()->engine(QStringLiteral("表单"));
    ASSERT_NE(engine, nullptr);
    // The term has a space and an ampersand to test the encoding: they become %20 and %26, and 股
    // becomes %E8%82%A1. Left as it is, the "&" would cut the term short and begin a new field
    // called b.
    EXPECT_EQ(engine->searchUrl(QStringLiteral("股 a&b")),
              QUrl(Address("search?q=%E8%82%A1%20a%26b&lang=en&src=box&go=Web")));
}

} // namespace
} // namespace FormSearchEngine_test
