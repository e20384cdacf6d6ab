// The drawer selection dialog on a real X server: Chinese categories, names
// and descriptions in the CJK font, the layout, the information text, and how
// each way of leaving it answers. Screenshot: build/artifacts/drawer-select.png.
#include "DVDrawerSelDia.h"

#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QTreeView>

#include "DrawerTreeModel.h"
#include "TestDrawerParts.h"
#include "WidgetTestSupport.h"

namespace DVDrawerSelDia_test {

namespace {

using namespace TestDrawers;

// Combines the parts from TestDrawerParts.h into one QObject that lives inside the test program.
// Q_INTERFACES is what lets qobject_cast find the drawer interfaces on it. As the Q_OBJECT class
// is declared in a .cpp, the generated .moc has to be included at the end of the file.
class InProcessDrawer final : public QObject, public OwnState, public GenPart, public KPart, public ProbePart
{
    Q_OBJECT
    Q_INTERFACES(IGenDrawer IKDrawer IDrawerProbe)

public:
    // StatePart is named here because a virtual base is initialised by the most derived class. It
    // is given the address of own, and the info is assigned in the body, once own has been
    // constructed.
    explicit InProcessDrawer(const DrawerInfo& info) : StatePart(&own) { own.info = info; }
};

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

class DVDrawerSelDiaTest : public ::testing::Test
{
protected:
    // The terminal asks for SimSun, which the install script's alias serves.
    static void SetUpTestSuite() { QApplication::setFont(QFont(QStringLiteral("SimSun"), 10)); }

    // The tree holds the addresses of the fixture's own drawers, so it is usable just as long as
    // the fixture lives. The second drawer has an empty description on purpose, for the text that
    // must end after "Des:".
    DVDrawerSelDiaTest()
        : m_five(MakeInfo("五日均线", "收盘价的五日移动平均\n每日收盘后更新", "张三", "1.0")),
          m_ten(MakeInfo("十日均线", "", "李四", "2.1")),
          m_volume(MakeInfo("成交量指标", "量能变化", "王五", "0.3"))
    {
        // "空类": a category none of whose objects is a drawer.
        m_tree = {{Q("均线类"), {&m_five, &m_ten}}, {Q("指标"), {&m_volume}}, {Q("空类"), {&m_notADrawer}}};
    }

    // Goes through the view's model, so the index is one the view itself can select and locate.
    // Without a drawer number it answers the category: Row(dialog, 1) is the second category,
    // Row(dialog, 0, 1) the second drawer of the first.
    static QModelIndex Row(DVDrawerSelDia& dialog, int category, int drawer = -1)
    {
        QAbstractItemModel* model = dialog.View()->model();
        const QModelIndex categoryIndex = model->index(category, 0);
        return drawer < 0 ? categoryIndex : model->index(drawer, 0, categoryIndex);
    }
    static void Click(DVDrawerSelDia& dialog, const QModelIndex& index)
    {
        // visualRect is in viewport coordinates, so the event must go to the viewport and not to
        // the view. The row has to be laid out and its category expanded, otherwise there is no
        // rectangle to aim at.
        QTreeView* view = dialog.View();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(index).center());
    }
    static void DoubleClick(DVDrawerSelDia& dialog, const QModelIndex& index)
    {
        // As a real mouse sends it: a click, then the double click and its
        // release (QTest's double click leaves out the first release, which
        // the view needs to be back at rest).
        QTreeView* view = dialog.View();
        // The position is taken once, before the first click, so that both halves of the double
        // click land on the same point.
        const QPoint at = view->visualRect(index).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QMouseEvent dbl(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &dbl);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }

    InProcessDrawer m_five;
    InProcessDrawer m_ten;
    InProcessDrawer m_volume;
    QObject m_notADrawer;
    DrawerTree m_tree;
};

TEST_F(DVDrawerSelDiaTest, ShowsTheTreeTheInformationAndTheButtonsInTheirRows)
{
    DVDrawerSelDia dialog(m_tree, nullptr);
    dialog.resize(360, 420);
    dialog.show();
    // Clicks by position and the screen grab below need a mapped window with its final geometry,
    // so nothing is measured before this.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Drawer Select"));

    auto* layout = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_NE(layout, nullptr);
    // Answers row, column, row span and column span. For a widget that is not in the layout,
    // indexOf gives -1 and the start values -1, -1, 0, 0 remain, which match no expected cell.
    const auto cell = [layout](QWidget* widget) {
        int row = -1, column = -1, rows = 0, columns = 0;
        layout->getItemPosition(layout->indexOf(widget), &row, &column, &rows, &columns);
        return std::vector<int>{row, column, rows, columns};
    };
    EXPECT_EQ(cell(dialog.View()), (std::vector<int>{0, 0, 1, 3}));
    EXPECT_EQ(cell(dialog.InfoText()), (std::vector<int>{1, 0, 1, 3}));
    // The buttons share row 2 in columns 1 and 2, below a view and a text that each span three
    // columns.
    EXPECT_EQ(cell(dialog.SureButton()), (std::vector<int>{2, 1, 1, 1}));
    EXPECT_EQ(cell(dialog.CancelButton()), (std::vector<int>{2, 2, 1, 1}));
    EXPECT_LT(dialog.SureButton()->x(), dialog.CancelButton()->x());
    EXPECT_EQ(dialog.SureButton()->text(), QStringLiteral("Sure"));
    EXPECT_TRUE(dialog.View()->isHeaderHidden());
    EXPECT_TRUE(dialog.InfoText()->isReadOnly());

    // The texts render in the CJK font, every character of them.
    const QFont font = dialog.View()->font();
    // Either face of wqy-zenhei.ttc, whichever fontconfig ranks first for the alias.
    EXPECT_TRUE(QFontInfo(font).family().startsWith(QStringLiteral("WenQuanYi Zen Hei")))
        << QFontInfo(font).family().toStdString();
    // QRawFont answers for this one face, without the font fallback that ordinary text drawing
    // uses. A character that would merely be borrowed from another font therefore fails the check.
    const QRawFont raw = QRawFont::fromFont(font);
    for (const DrawerInfo* info : {&m_five.own.info, &m_ten.own.info, &m_volume.own.info})
        for (const QString& text : {info->name, info->description, info->author})
            for (const QChar ch : text) {
                // The line break in the first description is layout, not a glyph, so it is left
                // out.
                if (ch != QLatin1Char('\n')) {
                    EXPECT_TRUE(raw.supportsCharacter(ch)) << QString(ch).toStdString();
                }
            }
    for (const auto& entry : m_tree)
        for (const QChar ch : entry.first)
            EXPECT_TRUE(raw.supportsCharacter(ch)) << QString(ch).toStdString();

    Click(dialog, Row(dialog, 0, 0));
    EXPECT_EQ(dialog.InfoText()->toPlainText(),
              Q("DrawerName:五日均线\nAuthor:张三\nVersion:1.0\nDes:\n收盘价的五日移动平均\n每日收盘后更新"));
    // Gives the view and the text time to repaint after the click, because the grab reads what is
    // on the screen.
    QTest::qWait(200);
    const QImage image = dialog.screen()->grabWindow(dialog.winId()).toImage();
    WidgetTestSupport::SaveArtifact(image, "drawer-select");
    ASSERT_FALSE(image.isNull());

    // No description: "Des:" ends the text.
    Click(dialog, Row(dialog, 0, 1));
    EXPECT_EQ(dialog.InfoText()->toPlainText(), Q("DrawerName:十日均线\nAuthor:李四\nVersion:2.1\nDes:\n"));
    // A category clears it and is not selected.
    Click(dialog, Row(dialog, 1));
    EXPECT_TRUE(dialog.InfoText()->toPlainText().isEmpty());
    // The text being empty is not enough: the clicked category must also stay out of the selection
    // model, as its flags lack ItemIsSelectable.
    EXPECT_FALSE(dialog.View()->selectionModel()->isSelected(Row(dialog, 1)));
}

TEST_F(DVDrawerSelDiaTest, TheModelKeepsThreeLevelsAndNeverOffersACategory)
{
    DrawerTreeModel model(m_tree, nullptr);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Drawer"));
    EXPECT_FALSE(model.headerData(0, Qt::Vertical, Qt::DisplayRole).isValid());
    ASSERT_EQ(model.rowCount(), 3);
    // The third category has one object, which is no drawer. The category is still listed, but
    // with zero children.
    const QModelIndex empty = model.index(2, 0);
    EXPECT_EQ(model.data(empty, Qt::DisplayRole).toString(), Q("空类"));
    EXPECT_EQ(model.rowCount(empty), 0) << "an object without IGenDrawer is left out";
    const QModelIndex ten = model.index(1, 0, model.index(0, 0));
    EXPECT_EQ(model.data(ten, Qt::DisplayRole).toString(), Q("十日均线"));
    // QModelIndex equality compares row, column, internal pointer and model, so parent() must
    // build its index just as index() does.
    EXPECT_EQ(model.parent(ten), model.index(0, 0));
    EXPECT_FALSE(model.parent(model.index(0, 0)).isValid());
    // With three categories the valid rows are 0 to 2. One past the end and -1 must both give an
    // invalid index.
    EXPECT_FALSE(model.index(3, 0).isValid());
    EXPECT_FALSE(model.index(-1, 0).isValid());
    EXPECT_EQ(model.columnCount(), 1);

    // Categories are enabled but not selectable, so they react to clicks without becoming the
    // selection. The invalid index answers ItemIsEnabled as well, not an empty set of flags.
    const struct {
        const char* name;
        QModelIndex index;
        Qt::ItemFlags flags;
    } rows[] = {
        {"drawer", ten, Qt::ItemIsEnabled | Qt::ItemIsSelectable},
        {"category with drawers", model.index(0, 0), Qt::ItemIsEnabled},
        {"category without drawers", empty, Qt::ItemIsEnabled},
        {"invalid", QModelIndex(), Qt::ItemIsEnabled},
    };
    for (const auto& row : rows)
        EXPECT_EQ(model.flags(row.index), row.flags) << row.name;
}

TEST_F(DVDrawerSelDiaTest, EachWayOfLeavingAnswersAsItShould)
{
    const DrawerKey five{Q("均线类"), Q("五日均线")};
    // Exit code 0 stands for Sure or a double click on a drawer, and 1 for every other way out in
    // the table. The chosen key is checked separately because the two do not always go together.
    const struct {
        const char* name;
        std::function<void(DVDrawerSelDia&)> act;
        int exitCode;
        DrawerKey chosen;
    } rows[] = {
        {"drawer, then a category, then Sure",
         [](DVDrawerSelDia& d) {
             // The category click clears the information text but keeps the drawer picked before
             // it, so Sure still answers the first drawer.
             Click(d, Row(d, 0, 0));
             Click(d, Row(d, 1));
             d.SureButton()->click();
         },
         0, five},
        {"Sure without a click", [](DVDrawerSelDia& d) { d.SureButton()->click(); }, 0, {}},
        {"the empty category, then Sure",
         [](DVDrawerSelDia& d) {
             Click(d, Row(d, 2));
             d.SureButton()->click();
         },
         0, {}},
        {"Esc after a click",
         [](DVDrawerSelDia& d) {
             // Leaving with Esc gives 1 but the picked drawer stays readable. A caller must look
             // at ExitCode() before it uses SelectedDrawer().
             Click(d, Row(d, 0, 0));
             QTest::keyClick(&d, Qt::Key_Escape);
         },
         1, five},
        {"closed", [](DVDrawerSelDia& d) { d.close(); }, 1, {}},
        {"Cancel", [](DVDrawerSelDia& d) { d.CancelButton()->click(); }, 1, {}},
        {"double click on a drawer", [](DVDrawerSelDia& d) { DoubleClick(d, Row(d, 1, 0)); }, 0,
         {Q("指标"), Q("成交量指标")}},
        {"double click on a category only clears",
         [](DVDrawerSelDia& d) {
             DoubleClick(d, Row(d, 0));
             // Had the double click closed the dialog, the Cancel below would have nothing to do,
             // so visibility is checked in between.
             EXPECT_TRUE(d.isVisible());
             d.CancelButton()->click();
         },
         1, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        DVDrawerSelDia dialog(m_tree, nullptr);
        // exec() blocks, so the action is queued first and runs in the dialog's own event loop.
        // Using the dialog as context drops a pending timer when it is destroyed. A failed ASSERT
        // leaves just this lambda, and the timer below then ends the loop.
        QTimer::singleShot(0, &dialog, [&dialog, &row] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            row.act(dialog);
        });
        // Never left hanging by a step that did not land.
        QTimer::singleShot(10000, &dialog, [&dialog] { dialog.reject(); });
        dialog.exec();
        EXPECT_EQ(dialog.ExitCode(), row.exitCode);
        EXPECT_EQ(dialog.SelectedDrawer(), row.chosen);
    }

    // Shown again and left with Esc, a dialog does not repeat its last Sure.
    DVDrawerSelDia dialog(m_tree, nullptr);
    // One dialog is run twice here, unlike in the table, where each row gets a new one. The first
    // run must end with 0, or the 1 after the second would prove nothing about the code being
    // reset.
    QTimer::singleShot(0, &dialog, [&dialog] { dialog.SureButton()->click(); });
    dialog.exec();
    ASSERT_EQ(dialog.ExitCode(), 0);
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    dialog.exec();
    EXPECT_EQ(dialog.ExitCode(), 1);
}

} // namespace

} // namespace DVDrawerSelDia_test

#include "DVDrawerSelDia_test.moc"
