// The F10 page against a recording loop, with plain buttons for the item
// row: what each event posts and which text it shows, the keys that leave the
// page, and server texts that must stay plain text.

#include <gtest/gtest.h>

#include <memory>

#include <QTest>
#include <QTextEdit>

#include "DVF10ItemButtons.h"
#include "DVF10Page.h"
#include "DVItemButtonGroup.h"
#include "DVWidgetBase.h"
#include "DVSecurity.h"
#include "DetailFixtures.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "PayloadPools.h"
#include "PlainF10Buttons.h"
#include "RecordingLoop.h"
#include "StockPayloadPools.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVF10Page_test {

using DetailFixtures::Posts;

namespace {

// Each item takes 100 units of one file, placed by its index: item 0 starts at 0, item 1 at 100.
F10Item item(int index, const std::wstring& title)
{
    F10Item i;
    i.title = title;
    i.index = index;
    i.fileName = "600000.txt";
    i.offset = index * 100;
    i.length = 100;
    return i;
}

const F10Item PROFILE = item(0, L"公司概况");
const F10Item FINANCE = item(1, L"财务分析");

// Three securities cover the starting states: stock has two items and a text for the first only,
// bare is a stock without items, and futures is a contract without items. The page owns its
// buttons, while the securities belong to the pool and are held here as plain pointers.
class F10Page : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(loop.Start());
        // Asked for before a page exists, so that the payload of each item request can still be
        // read after the loop has handled it.
        loop.KeepPayload<F10ItemRequest>(FILLER_F10_ITEM);
        fresh();
    }
    // New securities and a new page.
    void fresh()
    {
        // The page goes first because it may still point to a security of the old pool, which the
        // next line destroys. The three security pointers and plain are then set again.
        page.reset();
        fixturePtr = std::make_unique<ViewFixturePool>();
        ViewFixturePool& fixture = *fixturePtr;
        stock = fixture.Pool().GetSecurity(fixture.StockIds().front());
        bare = fixture.Pool().GetSecurity(fixture.StockIds().back());
        futures = fixture.Pool().GetSecurity(fixture.FuturesIds().front());
        EXPECT_TRUE(stock && bare && futures);
        stock->SetF10List({PROFILE, FINANCE});
        stock->SetF10Text(PROFILE, L"浦发银行 profile");
        auto buttons = std::make_unique<PlainF10Buttons>();
        // Taken before the buttons move into the page, which owns them from then on; the pointer
        // is good only as long as that page lives.
        plain = buttons.get();
        page = std::make_unique<DVF10Page>(&loop, std::move(buttons), nullptr);
        page->resize(600, 400);
        page->show();
    }
    void TearDown() override
    {
        // The page goes before the pool that owns its security, and the loop stops before the
        // counts are read. A count above zero then means a posted payload was not given back to
        // its pool.
        page.reset();
        fixturePtr.reset();
        loop.Stop();
        EXPECT_EQ(PayloadPool<SecurityID_t>().InUse(), 0u);
        EXPECT_EQ(F10ItemRequestPool().InUse(), 0u);
    }
    QString shown() const { return page->TextArea()->toPlainText(); }

    RecordingLoop loop;
    std::unique_ptr<ViewFixturePool> fixturePtr;
    DVSecurity* stock = nullptr;
    DVSecurity* bare = nullptr;
    DVSecurity* futures = nullptr;
    PlainF10Buttons* plain = nullptr;
    std::unique_ptr<DVF10Page> page;
};

using Post = std::pair<int, int>;

// (items present, kind, event) -> (posts, text shown, buttons)
TEST_F(F10Page, PostsAndTextsOfEachEvent)
{
    struct Case
    {
        const char* name;
        std::function<void()> before;  // not recorded
        std::function<void()> event;
        std::vector<Post> posts;
        QString text;
        std::size_t buttons;
    };
    // The lambdas read stock, bare, futures, page and plain when they run, not when the table is
    // built, so they see the objects that fresh() makes for each case. A stock has separate
    // requests for its list and for an item, while a futures contract uses the one futures request
    // for both.
    const Case cases[] = {
        {"items present: nothing posted, first text at once", [] {}, [&] { page->SetSecurity(stock); }, {},
         QStringLiteral("浦发银行 profile"), 2},
        {"a stock without items: one list request", [] {}, [&] { page->SetSecurity(bare); },
         {{FILLER_F10_LIST, 0}}, QString(), 0},
        {"a futures contract: one futures request", [] {}, [&] { page->SetSecurity(futures); },
         {{FUR_FILLER_F10, 0}}, QString(), 0},
        {"the same security again: nothing", [&] { page->SetSecurity(stock); }, [&] { page->SetSecurity(stock); },
         {}, QStringLiteral("浦发银行 profile"), 2},
        {"list notification with items: text re-read",
         [&] {
             // The text changes after the page has shown the old one, so only the notification can
             // bring up the new one.
             page->SetSecurity(stock);
             stock->SetF10Text(PROFILE, L"updated");
         },
         [&] { page->F10ListNotify(); }, {}, QStringLiteral("updated"), 2},
        {"the list arrives: the first item asked",
         [&] { page->SetSecurity(bare); },
         [&] {
             // The list comes without texts, so the page has two buttons, nothing to show, and
             // asks for the first item.
             bare->SetF10List({PROFILE, FINANCE});
             page->F10ListNotify();
         },
         {{FILLER_F10_ITEM, 0}}, QString(), 2},
        {"the futures list arrives with its text: nothing asked",
         [&] { page->SetSecurity(futures); },
         [&] {
             futures->SetF10List({PROFILE});
             futures->SetF10Text(PROFILE, L"contract rules");
             page->F10ListNotify();
         },
         {}, QStringLiteral("contract rules"), 1},
        {"an empty list arrives: nothing", [&] { page->SetSecurity(bare); }, [&] { page->F10ListNotify(); }, {},
         QString(), 0},
        {"the item arrives",
         [&] {
             // With the list present and no text, SetSecurity already asks for the first item;
             // that post belongs to the preparation and is not compared.
             bare->SetF10List({PROFILE, FINANCE});
             page->SetSecurity(bare);
         },
         [&] {
             bare->SetF10Text(PROFILE, L"arrived");
             page->F10ItemNotify();
         },
         {}, QStringLiteral("arrived"), 2},
        {"a button whose text is there: no request",
         [&] {
             stock->SetF10Text(FINANCE, L"finance text");
             page->SetSecurity(stock);
         },
         [&] { plain->Buttons().at(1)->click(); }, {}, QStringLiteral("finance text"), 2},
        {"a button without text: asked each time",
         [&] {
             // An empty text counts as one that has not arrived. The page does not remember that
             // it has asked, so two clicks post two requests, and the first item's text stays on
             // screen meanwhile.
             stock->SetF10Text(FINANCE, L"");
             page->SetSecurity(stock);
         },
         [&] {
             plain->Buttons().at(1)->click();
             plain->Buttons().at(1)->click();
         },
         {{FILLER_F10_ITEM, 0}, {FILLER_F10_ITEM, 0}}, QStringLiteral("浦发银行 profile"), 2},
        {"a futures button without text: the futures request",
         [&] {
             // The first item has its text, so setting the contract posts nothing and the click
             // alone accounts for the one request.
             futures->SetF10List({PROFILE, FINANCE});
             futures->SetF10Text(PROFILE, L"rules");
             page->SetSecurity(futures);
         },
         [&] { plain->Buttons().at(1)->click(); }, {{FUR_FILLER_F10, 0}}, QStringLiteral("rules"), 2},
        {"no security: notifications do nothing", [&] { page->SetSecurity(nullptr); },
         [&] {
             page->F10ListNotify();
             page->F10ItemNotify();
         },
         {}, QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases change lists and texts of the securities, so each one needs a new pool as well
        // as a new page.
        fresh();
        // Run through Posts as well, with the result dropped, so that what the preparation posts
        // stays out of the comparison on the next line.
        Posts(loop, c.before);
        EXPECT_EQ(Posts(loop, c.event), c.posts);
        EXPECT_EQ(shown(), c.text);
        EXPECT_EQ(plain->Buttons().size(), c.buttons);
    }
}

TEST_F(F10Page, ItemRequestCarriesTheSecurityAndTheItem)
{
    // The first text is present, so this asks for no item and the single request found below comes
    // from the click.
    page->SetSecurity(stock);
    Posts(loop, [&] { plain->Buttons().at(1)->click(); });
    const auto requests = loop.Of(FILLER_F10_ITEM);
    ASSERT_EQ(requests.size(), 1u);
    const F10ItemRequest request = PayloadOf<F10ItemRequest>(requests[0]);
    EXPECT_EQ(request.id, stock->GetSecurityID());
    EXPECT_EQ(request.item.index, FINANCE.index);
    EXPECT_EQ(request.item.title, FINANCE.title);
    EXPECT_EQ(plain->Buttons().at(0)->text(), QStringLiteral("公司概况"));
}

// The terminal's painted item bar behind the same access: choosing the second
// item asks for it; choosing the current item again asks nothing; a page
// without a security clears the bar.
TEST_F(F10Page, PaintedItemBarAsksForTheChosenItem)
{
    auto bar = std::make_unique<DVF10ItemButtons>();
    DVF10ItemButtons* painted = bar.get();
    // This destroys the page made by fresh() together with its plain buttons, so plain must not be
    // used in the rest of this test.
    page = std::make_unique<DVF10Page>(&loop, std::move(bar), nullptr);
    page->resize(600, 400);
    page->show();
    page->SetSecurity(stock);
    const std::list<DVItemButton*>& items = painted->Group()->Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(*items.front()->Text(), QStringLiteral("公司概况"));
    EXPECT_EQ(painted->Group()->CurrentItem(), items.front());
    DVItemButton* second = *std::next(items.begin());

    // The slot is called directly in place of a mouse press on the painted bar.
    Posts(loop, [&] { painted->Group()->ItemPressed_SLOT(second); });
    const auto requests = loop.Of(FILLER_F10_ITEM);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(PayloadOf<F10ItemRequest>(requests[0]).item.index, FINANCE.index);
    // Here the bar drops a press on its current item, unlike the plain buttons, which ask again at
    // each click.
    EXPECT_TRUE(Posts(loop, [&] { painted->Group()->ItemPressed_SLOT(second); }).empty());

    page->SetSecurity(nullptr);
    EXPECT_TRUE(painted->Group()->Items().empty());
}

TEST_F(F10Page, EmptyListIsLogged)
{
    page->SetSecurity(bare);
    // The capture starts after the security is set, so it holds only what the notification writes.
    TestSupport::LogCapture log;
    page->F10ListNotify();
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, "F10 list is empty!"));
}

TEST_F(F10Page, EscapeF5AndF10LeaveThePage)
{
    page->SetSecurity(stock);
    int escapes = 0;
    QObject::connect(page.get(), &DVF10Page::Escape_SIGNAL, [&] { ++escapes; });
    const std::pair<Qt::Key, int> keys[] = {{Qt::Key_Escape, 1}, {Qt::Key_F5, 1}, {Qt::Key_F10, 1},
                                            {Qt::Key_F1, 0},     {Qt::Key_A, 0},  {Qt::Key_Return, 0}};
    for (const auto& [key, expected] : keys) {
        // Reset for each key, so one key that fired twice could not make up for another that did
        // not fire.
        escapes = 0;
        QTest::keyClick(page.get(), key);
        EXPECT_EQ(escapes, expected) << "key " << key;
    }
    page->hide();
    escapes = 0;
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent delivers to a hidden widget too, so the missing signal is the page's own decision.
    QCoreApplication::sendEvent(page.get(), &escape);
    EXPECT_EQ(escapes, 0) << "hidden: ignored";
}

TEST_F(F10Page, ServerTextsStayPlainText)
{
    const std::wstring markup = L"<b>bold</b><img src=\"/etc/passwd\"><a href=\"file:///etc\">x</a>";
    // 1 << 20 is 1048576 characters. Each is one UTF-16 unit, and the line break put in at
    // position 1000 also counts as one, so the shown text must have exactly that length.
    std::wstring huge(1 << 20, L'字');
    huge[1000] = L'\n';
    std::wstring invalid = L"a";
    invalid += static_cast<wchar_t>(0xD800);  // a lone surrogate
    invalid += static_cast<wchar_t>(0x110000);  // beyond Unicode
    invalid += L"b";
    const std::pair<const char*, std::wstring> texts[] = {
        {"markup", markup}, {"1 MiB", huge}, {"invalid characters", invalid}};
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        stock->SetF10Text(PROFILE, text);
        // Setting the same security again does nothing, so the page goes through null to make it
        // read the new text.
        page->SetSecurity(nullptr);
        page->SetSecurity(stock);
        const QString shownText = shown();
        if (text == markup) {
            EXPECT_EQ(shownText, QString::fromStdWString(markup)) << "shown literally";
        }
        if (text == huge) {
            EXPECT_EQ(shownText.size(), 1 << 20);
        }
        // Only the two ends are checked; what takes the place of the two invalid characters is
        // left to the conversion.
        if (text == invalid) {
            EXPECT_TRUE(shownText.startsWith(QLatin1Char('a')));
            EXPECT_TRUE(shownText.endsWith(QLatin1Char('b')));
        }
        // Text taken as markup would leave a real image tag in the document, while literal text
        // has its angle bracket escaped in toHtml.
        EXPECT_FALSE(page->TextArea()->document()->toHtml().contains(QStringLiteral("<img")));
    }
}

} // namespace

} // namespace DVF10Page_test
