// The item buttons and their group: the F10 layout as a table of widths and
// counts, the group's signals under a table of operations, painting of the
// selected item and of an empty bar; the two dialog fields.

#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDialog>
#include <QSignalSpy>
#include <QTest>

#include "DVItemButtonGroup.h"
#include "DVKBLineEdit.h"
#include "DVRGBLineEdit.h"
#include "DVWidgetBase.h"
#include "KBQuickSearch.h"
#include "QuoteViewStyles.h"
#include "TSPProbes.h"
#include "WidgetTestSupport.h"

namespace DVItemButtons_test {

namespace {

using TSPProbes::HasTint;
using WidgetTestSupport::ModalAnswer;

// Numbered from 0, so the text of an item matches its index; 0 gives an empty list.
std::list<QString> names(int n)
{
    std::list<QString> out;
    for (int i = 0; i < n; ++i)
        out.push_back(QStringLiteral("项%1").arg(i));
    return out;
}

QImage paint(QWidget& w)
{
    // The black fill gives a known ground wherever the widget paints nothing. render() also works
    // on a widget that is not shown.
    QImage image(w.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

TEST(F10Items, LayoutByWidthAndCount)
{
    struct Case
    {
        const char* name;
        int width;
        int count;
        int height;
        std::vector<QRectF> rects;  // of the items checked, by index below
        std::vector<int> indexes;
    };
    // Items are 75 by 27, and the height is 27 for each row plus 2. At 800 all ten fit and are
    // centred: (800 - 750) / 2 = 25. At 600 a row holds eight, and the ninth starts the second row
    // at the left edge. Two rows are the limit, so items from 16 on get an empty rectangle.
    const std::vector<Case> cases = {
        {"800 / 10: one row", 800, 10, 29, {QRectF(25, 0, 75, 27), QRectF(700, 0, 75, 27)}, {0, 9}},
        {"600 / 10: rows of 8", 600, 10, 56, {QRectF(0, 0, 75, 27), QRectF(525, 0, 75, 27), QRectF(0, 27, 75, 27),
                                              QRectF(75, 27, 75, 27)}, {0, 7, 8, 9}},
        {"600 / 20: 16 to 19 hidden", 600, 20, 56, {QRectF(525, 27, 75, 27), QRectF(), QRectF()}, {15, 16, 19}},
        {"no items", 600, 0, 29, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Inside a page, as the F10 page holds it.
        QWidget page;
        // The page owns the group as its child and deletes it, so there is no delete here.
        auto& group = *new DVF10ItemButtonGroup(&page);
        // The width has to be set before SetItems, which lays out by it. The height of 40 is just
        // a start value that the layout replaces.
        group.resize(c.width, 40);
        group.SetItems(names(c.count));
        EXPECT_EQ(group.height(), c.height);
        // Copied into a vector because the table reaches the items by number.
        std::vector<DVItemButton*> items(group.Items().begin(), group.Items().end());
        for (std::size_t k = 0; k < c.indexes.size(); ++k)
            EXPECT_EQ(*items[c.indexes[k]]->Rect(), c.rects[k]) << c.indexes[k];
    }
}

TEST(F10Items, SignalsOfTheGroup)
{
    QWidget page;
    auto& group = *new DVF10ItemButtonGroup(&page);
    group.resize(800, 40);
    QSignalSpy changed(&group, &DVItemButtonGroup::ItemChanged_SIGNAL);
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::vector<uint> emitted;
        int current;  // index of the current item, -1 none
    };
    DVItemButton* first = nullptr;
    QSignalSpy* clicked = nullptr;
    // The steps build on each other, so their order matters. Four items of 75 in 800 start at 250,
    // which puts item 1 at 325 and the click at 335, while x = 5 lies left of them. Choosing
    // another item or removing the current one emits; filling, clearing and adding stay silent.
    const std::vector<Step> steps = {
        {"SetItems selects the first silently", [&] { group.SetItems(names(4)); }, {}, 0},
        {"SetCurrentIndex 2", [&] { group.SetCurrentIndex(2); }, {2}, 2},
        {"the current again: nothing", [&] { group.SetCurrentIndex(2); }, {}, 2},
        {"out of range: nothing", [&] { group.SetCurrentIndex(9); }, {}, 2},
        {"press item 1", [&] { QTest::mouseClick(&group, Qt::LeftButton, {}, QPoint(250 + 75 + 10, 10)); }, {1}, 1},
        {"press the current: Clicked only",
         [&] {
             // The spy needs an existing item, so it is made inside the step, and the loop below
             // checks and deletes it.
             first = *std::next(group.Items().begin(), 1);
             clicked = new QSignalSpy(first, &DVItemButton::Clicked_SIGNAL);
             QTest::mouseClick(&group, Qt::LeftButton, {}, QPoint(250 + 75 + 10, 10));
         },
         {}, 1},
        {"press outside every item", [&] { QTest::mouseClick(&group, Qt::LeftButton, {}, QPoint(5, 10)); }, {}, 1},
        {"remove the current: the first, signal 0", [&] { group.RemoveItemAt(1); }, {0}, 0},
        {"remove another", [&] { group.RemoveItemAt(2); }, {}, 0},
        {"remove out of range", [&] { group.RemoveItemAt(7); }, {}, 0},
        {"AddItem to a group with items", [&] { group.AddItem(QStringLiteral("新")); }, {}, 0},
        {"Clear", [&] { group.Clear(); }, {}, -1},
        {"AddItem to an empty group: current, no signal", [&] { group.AddItem(QStringLiteral("一")); }, {}, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        // Drops what earlier steps emitted, so that each step is compared with its own signals.
        changed.clear();
        s.act();
        std::vector<uint> got;
        for (const QList<QVariant>& args : changed)
            got.push_back(args.at(0).toUInt());
        EXPECT_EQ(got, s.emitted);
        // After Clear there is no current item, and the lookup then gives -1.
        EXPECT_EQ(group.IndexOf(group.CurrentItem()), s.current);
        // Counts the flags on the items themselves: exactly one is selected while there is a
        // current item, none otherwise. A stale flag on the former item would show here.
        int selected = 0;
        for (DVItemButton* item : group.Items())
            selected += item->IsSelected() ? 1 : 0;
        EXPECT_EQ(selected, s.current >= 0 ? 1 : 0);
        if (clicked) {
            EXPECT_EQ(clicked->count(), 1);
            // Deleted before the next step, which removes the very item it watches.
            delete clicked;
            clicked = nullptr;
        }
    }
}

TEST(F10Items, PaintsSelectionAndTheEmptyNotice)
{
    QWidget page;
    auto& group = *new DVF10ItemButtonGroup(&page);
    group.resize(800, 40);
    group.SetItems(names(3));
    QImage image = paint(group);
    // Integer division: (800 - 225) / 2 = 287, the left border of the first item.
    const int x0 = (800 - 3 * 75) / 2;
    // Selected: light fill with a red border; the others black with cyan.
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, x0 + 5, 3), ViewConstants::ItemButtonSelectedBackColour());
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, x0, 10), ViewConstants::ItemButtonSelectedTextColour());
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, x0 + 75 + 5, 3), ViewConstants::ItemButtonBackColour());
    EXPECT_EQ(WidgetTestSupport::PixelAt(image, x0 + 75, 10), ViewConstants::ItemButtonTextColour());
    // The border has the same colour as the text, so the rectangle stays inside it and a hit can
    // come from the text alone.
    EXPECT_TRUE(HasTint(image, QRect(x0 + 76, 2, 73, 23), ViewConstants::ItemButtonTextColour()));

    group.SetItems({});
    group.resize(800, 29);
    image = paint(group);
    // The notice must be in the middle of the bar; the left 200 pixels have to stay free of its
    // colour.
    EXPECT_TRUE(HasTint(image, QRect(300, 0, 200, 29), ViewConstants::NeutralColour()));
    EXPECT_FALSE(HasTint(image, QRect(0, 0, 200, 29), ViewConstants::NeutralColour()));
}

// Stands in for the search window: it notes the texts it is given, counts its runs and answers at
// once with the security set by the test, so nothing blocks.
class ScriptedSearch final : public KBQuickSearch
{
public:
    void SetInputText(const std::string& text) override { inputs.push_back(text); }
    int Exec() override
    {
        ++runs;
        return 1;
    }
    SecurityID_t Selected() const override { return answer; }
    QWidget* Widget() override { return &window; }

    std::vector<std::string> inputs;
    int runs = 0;
    SecurityID_t answer;
    QWidget window;
};

TEST(SecurityField, OpensTheSearchOnUserFocusOnly)
{
    ScriptedSearch search;
    QWidget page;
    // Somewhere else for the focus to go, so that the field does not hold it before each case.
    auto* other = new QLineEdit(&page);
    auto* field = new DVKBLineEdit(&search, &page);
    page.show();
    EXPECT_EQ(field->text(), QStringLiteral("Current stock"));
    EXPECT_TRUE(field->isReadOnly());
    struct Case
    {
        const char* name;
        Qt::FocusReason reason;
        SecurityID_t chosen;
        QString text;
        int runs;
    };
    // The run counts add up over the cases. SH and SZ are written before the code, while market 5
    // shows the code alone. An empty answer leaves the text of the previous case standing, so the
    // order matters.
    const std::vector<Case> cases = {
        {"other reasons: nothing", Qt::OtherFocusReason, SecurityID_t(SH, "600000"), QStringLiteral("Current stock"), 0},
        {"mouse, Shanghai", Qt::MouseFocusReason, SecurityID_t(SH, "600000"), QStringLiteral("SH 600000"), 1},
        {"tab, Shenzhen", Qt::TabFocusReason, SecurityID_t(SZ, "000001"), QStringLiteral("SZ 000001"), 2},
        {"backtab, nothing chosen: the text stays", Qt::BacktabFocusReason, SecurityID_t(0, ""),
         QStringLiteral("SZ 000001"), 3},
        {"futures: the code alone", Qt::MouseFocusReason, SecurityID_t(5, "cu2405"), QStringLiteral("cu2405"), 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        search.answer = c.chosen;
        other->setFocus();
        // Sent directly to the field, so the test decides the focus reason.
        QFocusEvent in(QEvent::FocusIn, c.reason);
        QCoreApplication::sendEvent(field, &in);
        EXPECT_EQ(field->text(), c.text);
        EXPECT_EQ(search.runs, c.runs);
    }
    EXPECT_EQ(field->Security(), SecurityID_t(5, "cu2405"));
    // Four of the five cases open the search, and each hands it an empty text once, not the text
    // the field shows.
    EXPECT_EQ(search.inputs, std::vector<std::string>(4, std::string()));
}

TEST(ColourField, ShowsTheChoiceAndKeepsItOnCancel)
{
    DVRGBLineEdit field(nullptr);
    // -1 marks that no colour has been chosen yet, as 0 is a valid channel value.
    EXPECT_EQ(field.Red(), -1);
    {
        // Set up before the focus event, because the colour dialog is opened and answered while
        // that event is still being handled. The block ends this helper before the next one
        // starts.
        ModalAnswer answer([](QWidget* w) {
            auto* dialog = qobject_cast<QColorDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            dialog->setCurrentColor(QColor(255, 0, 0));
            dialog->accept();
        });
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(&field, &in);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(field.text(), QStringLiteral("RGB(255, 0, 0)"));
    EXPECT_EQ(field.Red(), 255);
    EXPECT_EQ(field.Green(), 0);
    {
        // Rejected this time. The red chosen before must survive, in the text as well as in the
        // channel values.
        ModalAnswer answer([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
        QCoreApplication::sendEvent(&field, &in);
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(field.text(), QStringLiteral("RGB(255, 0, 0)"));
    EXPECT_EQ(field.Blue(), 0);
}

} // namespace

} // namespace DVItemButtons_test
