// The find bars offscreen: the bar's height through the slide, showing a
// shown bar, the slide-out turned back, Escape only from inside, the
// buttons' and field's searches and arrows; the web view's bar on a page:
// "Not Found" and its clearing, wrapping, "Highlight All" on and off.

#include <QUrl>
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimeLine>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebElement>
#include <QWebFrame>
#include <QWebView>

#include "LineEdit.h"
#include "SearchBar.h"
#include "WebView.h"
#include "WebViewSearch.h"
#include "WebViewWithSearch.h"
#include "WidgetTestSupport.h"

using WidgetTestSupport::WaitUntil;

namespace {

// The bar with searches that only count.
class CountingFindBar final : public SearchBar
{
public:
    using SearchBar::SearchBar;
    // The overrides replace the page search, so a test reads from the counters how often the
    // field, a button or a key asked for a search, and in which direction.
    void findNext() override { ++next; }
    void findPrevious() override { ++previous; }
    int next = 0;
    int previous = 0;
};

// The banner is the widget that slides inside the bar. It is reached as the parent of the search
// field, so the field has to stay a direct child of it.
QWidget* FindBannerOf(const SearchBar& bar) { return bar.ui.searchLineEdit->parentWidget(); }

// Looks the time line up among the bar's children and returns null if there is none. The callers
// use the pointer unchecked.
QTimeLine* FindTimeLineOf(const SearchBar& bar) { return bar.findChild<QTimeLine*>(); }

void MoveFindBarToFrame(SearchBar& bar, int frame)
{
    // The call by name needs frameChanged to be a slot or invokable with an int. It runs before
    // invokeMethod returns, as bar and caller share a thread. A failed ASSERT leaves this helper
    // but not the test that called it.
    ASSERT_TRUE(QMetaObject::invokeMethod(&bar, "frameChanged", Q_ARG(int, frame)));
}

// Serves slides in both directions. A time line that is not running meets the condition at once,
// so the slide has to be started before this is called.
bool WaitForFindSlide(SearchBar& bar)
{
    QTimeLine* line = FindTimeLineOf(bar);
    return WaitUntil([line] { return line->state() == QTimeLine::NotRunning; }, 5000);
}

// A window with a field of its own above the bar, shown and active.
struct FindBarWindow
{
    // The member initialisers have already made the field and the bar when this body runs, so it
    // can lay them out directly.
    FindBarWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(outside);
        layout->addWidget(bar);
        // The stretch takes the height left over, so the layout has no cause to pull the field and
        // the bar apart.
        layout->addStretch();
        window.resize(500, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        // A widget has the focus only while its window is active, so the hasFocus checks depend on
        // this wait. It is an EXPECT because a fatal assertion cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // Declared first, since the two widgets below are created as its children. It also owns them
    // and deletes them when the struct goes.
    QWidget window;
    QLineEdit* outside = new QLineEdit(&window);
    CountingFindBar* bar = new CountingFindBar(&window);
};

} // namespace

TEST(SearchBarTest, IsAsTallAsTheVisiblePartOfTheBanner)
{
    CountingFindBar bar(nullptr);
    const int h = FindBannerOf(bar)->height();
    ASSERT_GT(h, 0);
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.maximumHeight(), 0);
    EXPECT_EQ(FindBannerOf(bar)->y(), -h);

    // A frame is the banner's y, and the height is what remains below the bar's top edge, max(0, h
    // + frame). With h = 36, frame -10 gives 26, and frame -56 would give -20 but is held at 0.
    // The last row goes back to -h to show that the height shrinks again after the full one.
    const struct
    {
        int frame;
        int height;
    } rows[] = {{-h, 0}, {-h - 20, 0}, {-10, h - 10}, {0, h}, {-h, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.frame);
        MoveFindBarToFrame(bar, row.frame);
        EXPECT_EQ(FindBannerOf(bar)->y(), row.frame);
        // Minimum and maximum are checked together: with both at the same value a layout cannot
        // give the bar another height.
        EXPECT_EQ(bar.minimumHeight(), row.height);
        EXPECT_EQ(bar.maximumHeight(), row.height);
    }
}

TEST(SearchBarTest, SlidesInOnceAndOutAgain)
{
    FindBarWindow w;
    SearchBar& bar = *w.bar;
    QTimeLine* line = FindTimeLineOf(bar);
    const int h = FindBannerOf(bar)->height();
    // Setting the text selects nothing, so the selection seen after showFind comes from showFind
    // itself.
    bar.ui.searchLineEdit->setText(QStringLiteral("quote"));

    bar.showFind();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(line->state(), QTimeLine::Running);
    EXPECT_EQ(line->direction(), QTimeLine::Forward);
    // From -h, with the banner wholly above the bar's top edge, to 0, with it fully in view.
    // Sliding out runs the same frames backward.
    EXPECT_EQ(line->startFrame(), -h);
    EXPECT_EQ(line->endFrame(), 0);
    EXPECT_TRUE(bar.ui.searchLineEdit->hasFocus());
    EXPECT_EQ(bar.ui.searchLineEdit->selectedText(), QStringLiteral("quote"));
    ASSERT_TRUE(WaitForFindSlide(bar));
    EXPECT_EQ(bar.maximumHeight(), h);
    // The limits change with the last frame, but the layout applies them to the real height only
    // when its events are handled, hence a second wait.
    ASSERT_TRUE(WaitUntil([&] { return bar.height() == h; }));

    // Shown already: no slide, only the field's focus and selection.
    w.outside->setFocus();
    // The focus was moved away and the selection is dropped, so finding both again proves that
    // showFind restored them.
    bar.ui.searchLineEdit->deselect();
    bar.showFind();
    EXPECT_EQ(line->state(), QTimeLine::NotRunning);
    EXPECT_EQ(bar.maximumHeight(), h);
    EXPECT_TRUE(bar.ui.searchLineEdit->hasFocus());
    EXPECT_EQ(bar.ui.searchLineEdit->selectedText(), QStringLiteral("quote"));

    bar.animateHide();
    EXPECT_EQ(line->direction(), QTimeLine::Backward);
    ASSERT_TRUE(WaitForFindSlide(bar));
    EXPECT_TRUE(bar.isHidden());
    EXPECT_EQ(bar.maximumHeight(), 0);

    // Hidden by a slide-out, the next showFind keeps the bar.
    bar.showFind();
    // Visibility is read after the slide has ended, because a hide still tied to the end of the
    // time line would strike only then.
    ASSERT_TRUE(WaitForFindSlide(bar));
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.maximumHeight(), h);
}

TEST(SearchBarTest, ShowFindDuringTheSlideOutTurnsItBack)
{
    FindBarWindow w;
    SearchBar& bar = *w.bar;
    QTimeLine* line = FindTimeLineOf(bar);
    const int h = FindBannerOf(bar)->height();
    bar.showFind();
    ASSERT_TRUE(WaitForFindSlide(bar));

    bar.animateHide();
    // Waits until the bar has really lost height. Turned back any earlier, the slide could still
    // be at its first frame and the test would show nothing.
    ASSERT_TRUE(WaitUntil([&] { return bar.maximumHeight() < h; }));
    bar.showFind();
    EXPECT_EQ(line->state(), QTimeLine::Running);
    EXPECT_EQ(line->direction(), QTimeLine::Forward);
    ASSERT_TRUE(WaitForFindSlide(bar));
    // Gives a hide that was queued by the interrupted slide-out its chance to arrive before the
    // bar is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(bar.isVisible());
    EXPECT_EQ(bar.maximumHeight(), h);
    EXPECT_TRUE(bar.ui.searchLineEdit->hasFocus());
}

TEST(SearchBarTest, EscapeSlidesOutOnlyWithTheFocusInside)
{
    // The names are object names looked up in the window. No widget is named "outside", so that
    // lookup gives null and the loop falls back to the window's own field.
    const struct
    {
        const char* focus;
        bool slides;
    } rows[] = {{"outside", false}, {"searchLineEdit", true}, {"doneButton", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.focus);
        FindBarWindow w;
        SearchBar& bar = *w.bar;
        bar.showFind();
        ASSERT_TRUE(WaitForFindSlide(bar));
        QWidget* focus = w.window.findChild<QWidget*>(QLatin1String(row.focus));
        if (focus == nullptr)
            focus = w.outside;
        focus->setFocus();
        ASSERT_TRUE(focus->hasFocus());
        QTest::keyClick(focus, Qt::Key_Escape);
        // The key click is delivered before keyClick returns, so a slide-out it caused is already
        // running here.
        EXPECT_EQ(FindTimeLineOf(bar)->state() == QTimeLine::Running, row.slides);
        // In the row that does not slide, the time line is at rest and this passes at once.
        ASSERT_TRUE(WaitForFindSlide(bar));
        EXPECT_EQ(bar.isHidden(), row.slides);
    }
}

TEST(SearchBarTest, EditsEnterAndButtonsSearch)
{
    FindBarWindow w;
    CountingFindBar& bar = *w.bar;
    bar.showFind();
    // Each typed character is an edit of its own, so "ab" gives two searches, and Return then adds
    // a third.
    QTest::keyClicks(bar.ui.searchLineEdit, QStringLiteral("ab"));
    EXPECT_EQ(bar.next, 2);
    QTest::keyClick(bar.ui.searchLineEdit, Qt::Key_Return);
    EXPECT_EQ(bar.next, 3);
    bar.ui.nextButton->click();
    EXPECT_EQ(bar.next, 4);
    bar.ui.previousButton->click();
    EXPECT_EQ(bar.previous, 1);
    // A text set by the program is no edit.
    bar.ui.searchLineEdit->setText(QStringLiteral("cd"));
    EXPECT_EQ(bar.next, 4);
    bar.clear();
    EXPECT_TRUE(bar.ui.searchLineEdit->text().isEmpty());

    // The slide-in begun by showFind may still be running. Waiting for it lets Done start from a
    // fully open bar.
    ASSERT_TRUE(WaitForFindSlide(bar));
    bar.ui.doneButton->click();
    EXPECT_EQ(FindTimeLineOf(bar)->direction(), QTimeLine::Backward);
    ASSERT_TRUE(WaitForFindSlide(bar));
    EXPECT_TRUE(bar.isHidden());
}

TEST(SearchBarTest, BannerFormAndArrowsFollowTheLayoutDirection)
{
    // The triangles are U+25C0, pointing left, and U+25B6, pointing right. "Previous" points to
    // where a line of text begins, which is left in a left-to-right layout and right in the other.
    const QString left(QChar(0x25C0));
    const QString right(QChar(0x25B6));
    const struct
    {
        Qt::LayoutDirection direction;
        QString previous;
        QString next;
    } rows[] = {{Qt::LeftToRight, left, right}, {Qt::RightToLeft, right, left}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.direction);
        QWidget parent;
        parent.setLayoutDirection(row.direction);
        // The parent gets its direction before the bar is made, so the bar inherits it from the
        // start. Declared after the parent, the bar is destroyed first and leaves the parent's
        // child list, so it is not deleted twice.
        CountingFindBar bar(&parent);
        EXPECT_EQ(bar.ui.previousButton->text(), row.previous);
        EXPECT_EQ(bar.ui.nextButton->text(), row.next);
        EXPECT_TRUE(bar.ui.searchInfo->text().isEmpty());
        // isHidden tells whether the button itself was hidden, so it works although the parent is
        // never shown. The plain bar hides this button, while the web view's bar has it out.
        EXPECT_TRUE(bar.ui.highlightAllButton->isHidden());
        EXPECT_TRUE(bar.ui.highlightAllButton->isCheckable());
        EXPECT_EQ(bar.ui.highlightAllButton->text(), QStringLiteral("Highlight All"));
        EXPECT_EQ(bar.ui.doneButton->text(), QStringLiteral("Done"));
        EXPECT_EQ(FindBannerOf(bar)->size(), QSize(405, 36));
        EXPECT_EQ(bar.ui.horizontalLayout->contentsMargins().left(), 12);
    }
}

TEST(SearchBarTest, AResizeWidensTheBannerWhereItIs)
{
    FindBarWindow w;
    SearchBar& bar = *w.bar;
    bar.show();
    // A place between the two ends, so a resize that moved the banner back to 0 or to -h would be
    // noticed.
    MoveFindBarToFrame(bar, -10);
    const int h = FindBannerOf(bar)->height();
    w.window.resize(700, 200);
    // The new width arrives through the layout's events. The window goes from 500 to 700, so a bar
    // over 600 wide has had its resize.
    ASSERT_TRUE(WaitUntil([&] { return bar.width() > 600; }));
    EXPECT_EQ(FindBannerOf(bar)->width(), bar.width());
    EXPECT_EQ(FindBannerOf(bar)->height(), h);
    EXPECT_EQ(FindBannerOf(bar)->y(), -10);
}

namespace {

// Paragraphs a and b share "行情" and "tick", and c alone has "成交" and "tock". No search word stands
// twice in a paragraph, so the paragraph's id is enough to name the match.
QString FindPageHtml()
{
    return QString::fromUtf8(
        "<html><head><meta charset='utf-8'></head><body style='font-size:20px'>"
        "<p id='a'>行情 tick one</p><p id='b'>行情 tick two</p><p id='c'>成交 tock</p></body></html>");
}

// A web tab's page: the view with its find bar, the fixture loaded.
struct FindPage
{
    FindPage()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(holder);
        window.resize(500, 400);
        window.show();
        QApplication::setActiveWindow(&window);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        // The spy exists before setHtml, so a load that ends within that call is counted. The
        // count is tested first because wait returns true only for a further signal.
        QSignalSpy loaded(view, &QWebView::loadFinished);
        view->setHtml(FindPageHtml(), QUrl(QStringLiteral("http://127.0.0.1/")));
        EXPECT_TRUE(loaded.count() > 0 || loaded.wait(10000));
        // The cast is unchecked and relies on the holder having made its bar a WebViewSearch.
        bar = static_cast<WebViewSearch*>(holder->searchBar());
    }
    // Id of the paragraph that holds the selection; empty when none.
    QString SelectedId() const
    {
        // The selection starts in a text node, so its parent is the paragraph. A collapsed
        // selection is a mere caret and counts as none.
        return view->page()
            ->mainFrame()
            ->evaluateJavaScript(QStringLiteral(
                "(function(){var s=window.getSelection();"
                "return s.rangeCount&&!s.isCollapsed?s.anchorNode.parentNode.id:'';})()"))
            .toString();
    }
    QImage Render() const
    {
        // The frame is painted into an image of its own on a fixed white ground, so two renderings
        // differ only where the page's drawing changed, whatever the screen shows.
        QImage image(view->page()->viewportSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        view->page()->mainFrame()->render(&painter);
        return image;
    }
    QRect Paragraph(const char* id) const
    {
        // The argument is a CSS selector such as "#a", not a bare id. The geometry is in page
        // coordinates, which match those of the rendered image while the page is not scrolled.
        return view->page()->mainFrame()->findFirstElement(QLatin1String(id)).geometry();
    }

    QWidget window;
    // Made without a parent. The holder takes it over and becomes its parent, so both go with the
    // window. The holder's initialiser uses the view and the window, so they must stay declared
    // above it.
    WebView* view = new WebView(nullptr);
    WebViewWithSearch* holder = new WebViewWithSearch(view, &window);
    WebViewSearch* bar = nullptr;
};

int DifferentFindPixels(const QImage& a, const QImage& b, const QRect& rect)
{
    int count = 0;
    // The loops include bottom() and right(), as a QRect's are its last inner row and column. The
    // rectangle must lie inside both images, and an empty one gives 0.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
    return count;
}

} // namespace

TEST(WebViewSearchTest, TabPageHoldsTheBarAboveTheView)
{
    FindPage p;
    EXPECT_EQ(p.view->parentWidget(), p.holder);
    ASSERT_NE(p.bar, nullptr);
    EXPECT_EQ(p.bar->webView(), p.view);
    EXPECT_EQ(p.bar->searchObject(), p.view);
    EXPECT_FALSE(p.bar->ui.highlightAllButton->isHidden());
    auto* layout = qobject_cast<QVBoxLayout*>(p.holder->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins());
    ASSERT_EQ(layout->count(), 2);
    EXPECT_EQ(layout->itemAt(0)->widget(), p.bar);
    EXPECT_EQ(layout->itemAt(1)->widget(), p.view);
}

TEST(WebViewSearchTest, FindsWrapsAndSaysNotFound)
{
    FindPage p;
    enum Step { Next, Previous };
    // The rows run in order on one page, each starting from the selection the last one left.
    // "tock" searched backward from b finds nothing before it, wraps to the end and lands in c.
    // The empty-field rows still show "Not Found" from the row above them, which proves that they
    // changed nothing.
    const struct
    {
        const char* text;
        Step step;
        const char* info;
        const char* selected; // nullptr: not looked at
    } rows[] = {
        {"行情", Next, "", "a"},
        {"行情", Next, "", "b"},
        {"行情", Next, "", "a"}, // after the last match, the first
        {"行情", Previous, "", "b"}, // and backward before the first, the last
        {"tock", Previous, "", "c"},
        {"没有的", Next, "Not Found", nullptr},
        {"", Next, "Not Found", nullptr}, // an empty field searches nothing
        {"", Previous, "Not Found", nullptr},
        {"成交", Next, "", "c"}, // the next match clears the message
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        // Setting the text is no edit and starts no search, so each row makes just the one step it
        // names.
        p.bar->ui.searchLineEdit->setText(QString::fromUtf8(row.text));
        if (row.step == Next)
            p.bar->findNext();
        else
            p.bar->findPrevious();
        EXPECT_EQ(p.bar->ui.searchInfo->text(), QString::fromUtf8(row.info));
        if (row.selected != nullptr) {
            EXPECT_EQ(p.SelectedId(), QLatin1String(row.selected));
        }
    }
}

TEST(WebViewSearchTest, TypingChineseSearchesAsItIsCommitted)
{
    FindPage p;
    p.bar->showFind();
    // Stands in for an input method that hands over both characters in one commit. Sent straight
    // to the field, it needs no input method on the machine.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("成交"));
    QApplication::sendEvent(p.bar->ui.searchLineEdit, &commit);
    EXPECT_EQ(p.SelectedId(), QStringLiteral("c"));
    EXPECT_EQ(p.view->selectedText(), QString::fromUtf8("成交"));
}

TEST(WebViewSearchTest, HighlightAllMarksEveryMatchAndUncheckingClearsThem)
{
    FindPage p;
    // Taken before any search, as the picture the later ones are measured against.
    const QImage plain = p.Render();
    const QRect a = p.Paragraph("#a");
    const QRect b = p.Paragraph("#b");
    const QRect c = p.Paragraph("#c");
    // An empty rectangle has no pixels to compare, so the checks for zero differences would pass
    // without testing anything.
    ASSERT_FALSE(b.isEmpty());

    p.bar->ui.searchLineEdit->setText(QStringLiteral("tick"));
    // setChecked emits toggled just as a click would. The text came from setText, so no match is
    // selected and the differences below are the marks alone.
    p.bar->ui.highlightAllButton->setChecked(true);
    QImage marked = p.Render();
    EXPECT_GT(DifferentFindPixels(plain, marked, a), 0);
    EXPECT_GT(DifferentFindPixels(plain, marked, b), 0);
    EXPECT_EQ(DifferentFindPixels(plain, marked, c), 0);
    EXPECT_TRUE(p.SelectedId().isEmpty()); // marking selects nothing

    p.bar->ui.highlightAllButton->setChecked(false);
    // Compares the whole viewport, so a mark left outside the three paragraphs would count too.
    EXPECT_EQ(DifferentFindPixels(plain, p.Render(), QRect(QPoint(0, 0), plain.size())), 0);

    // Checked while typing: each edit marks the text as it is then, and the
    // marks of the text before go.
    p.bar->ui.highlightAllButton->setChecked(true);
    p.bar->showFind();
    WidgetTestSupport::TypeInto(p.bar->ui.searchLineEdit, QStringLiteral("tick"));
    marked = p.Render();
    EXPECT_GT(DifferentFindPixels(plain, marked, a), 0);
    // Typing also selects the first match, in a, which changes pixels there by itself. The
    // difference in b is what shows the marks.
    EXPECT_GT(DifferentFindPixels(plain, marked, b), 0);
    EXPECT_EQ(DifferentFindPixels(plain, marked, c), 0);
    WidgetTestSupport::TypeInto(p.bar->ui.searchLineEdit, QStringLiteral("tock"));
    EXPECT_EQ(p.SelectedId(), QStringLiteral("c"));
    marked = p.Render();
    EXPECT_EQ(DifferentFindPixels(plain, marked, a), 0);
    EXPECT_EQ(DifferentFindPixels(plain, marked, b), 0);
    EXPECT_GT(DifferentFindPixels(plain, marked, c), 0);
}

TEST(WebViewSearchTest, WithoutAViewNothingIsSearched)
{
    // With no view, both searches and the highlighting have to return before touching one, and
    // must not report "Not Found" for a search that never ran.
    WebViewSearch bar(nullptr);
    EXPECT_EQ(bar.webView(), nullptr);
    bar.ui.searchLineEdit->setText(QStringLiteral("tick"));
    bar.findNext();
    bar.findPrevious();
    bar.ui.highlightAllButton->setChecked(true);
    EXPECT_TRUE(bar.ui.searchInfo->text().isEmpty());
}
