// The synchronise command's dialogs on a real X server in the application's
// Chinese font: each control where its template puts it (in proportion to
// the dialog, within 2 px), the dialog's size following the font's metrics,
// every text fitting its control, and screenshots in build/artifacts/ to be
// looked at, the fetch notice shot while the fetch blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QScreen>
#include <QTreeWidget>

#include "ClientDBRequest.h"
#include "ClientDBSheet.h"
#include "ClientDBTree.h"
#include "DVSheet_ConnectDBDiag.h"
#include "DVSheet_DBTreeDiag.h"
#include "DVSheet_IPInputDiag.h"
#include "IPAddressEdit.h"
#include "MessageCodes.h"
#include "RecordingLoop.h"
#include "WidgetTestSupport.h"

namespace DVSheetDialogScreens_test {

namespace {

// A control of a template, in dialog units, found by its object name.
struct TemplateControl
{
    const char* name;
    int x, y, width, height;
};

struct Template
{
    int width, height;
    std::vector<TemplateControl> controls;
};

int scaled(int units, int pixels, int templateUnits)
{
    return static_cast<int>(std::lround(static_cast<double>(units) * pixels / templateUnits));
}

// The dialog's controls in its template's proportions; its size from the font.
void expectTemplate(QWidget& dialog, const Template& t)
{
    const QSize size = dialog.size();
    const QFontMetrics metrics(dialog.font());
    // Eight vertical units are the font's height; four horizontal ones one
    // average Latin letter (the mono face's half-width cell).
    EXPECT_NEAR(size.height(), t.height * metrics.height() / 8.0, 2.0);
    EXPECT_NEAR(size.width(), t.width * metrics.horizontalAdvance(QLatin1Char('x')) / 4.0, 2.0);
    for (const TemplateControl& c : t.controls) {
        auto* control = dialog.findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr) << c.name;
        const QRect at = control->geometry();
        EXPECT_NEAR(at.x(), scaled(c.x, size.width(), t.width), 2) << c.name;
        EXPECT_NEAR(at.y(), scaled(c.y, size.height(), t.height), 2) << c.name;
        EXPECT_NEAR(at.width(), scaled(c.width, size.width(), t.width), 2) << c.name;
        EXPECT_NEAR(at.height(), scaled(c.height, size.height(), t.height), 2) << c.name;
        EXPECT_TRUE(dialog.rect().contains(at)) << c.name;
    }
    // Every text fits its control.
    for (auto* button : dialog.findChildren<QAbstractButton*>())
        EXPECT_LE(metrics.horizontalAdvance(button->text()), button->width()) << button->text().toStdString();
    for (auto* label : dialog.findChildren<QLabel*>())
        EXPECT_LE(metrics.horizontalAdvance(label->text()), label->width()) << label->text().toStdString();
    EXPECT_EQ(QFontInfo(dialog.font()).family(), WidgetTestSupport::SimSunFace());
}

class DVSheetDialogScreens : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { QApplication::setFont(QFont(QStringLiteral("SimSun"), 9)); }
};

TEST_F(DVSheetDialogScreens, AddressEntry)
{
    DVSheet_IPInputDiag dialog(nullptr);
    expectTemplate(dialog, {120, 52, {{"202", 10, 9, 100, 15}, {"1", 4, 32, 50, 14}, {"2", 65, 32, 50, 14}}});
    dialog.AddressControl()->Field(0)->setText(QStringLiteral("127"));
    dialog.AddressControl()->Field(2)->setText(QStringLiteral("0"));
    dialog.AddressControl()->Field(3)->setText(QStringLiteral("1"));
    const QImage image = WidgetTestSupport::ShootWindow(dialog, "dvsheet_ip_input");
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(WidgetTestSupport::DarkPixels(image), 100);
    // The four fields side by side inside the control, dots between.
    const QRect control = dialog.AddressControl()->rect();
    for (int i = 0; i < IPAddressEdit::FIELDS; ++i) {
        const QRect field = dialog.AddressControl()->Field(i)->geometry();
        EXPECT_TRUE(control.contains(field)) << i;
        if (i > 0) {
            EXPECT_GT(field.left(), dialog.AddressControl()->Field(i - 1)->geometry().right()) << i;
        }
    }
}

TEST_F(DVSheetDialogScreens, FetchNoticeIsDrawnWhileTheFetchBlocks)
{
    DVSheet_ConnectDBDiag notice(nullptr);
    ASSERT_NE(notice.Notice(), nullptr);
    notice.Notice()->setObjectName(QStringLiteral("notice"));
    expectTemplate(notice, {127, 25, {{"notice", 11, 7, 82, 15}}});
    EXPECT_EQ(notice.windowTitle(), QStringLiteral("连接数据库"));
    EXPECT_FALSE(notice.windowFlags() & Qt::WindowSystemMenuHint);

    // The tree dialog's fetch: the master's handler runs on this thread
    // while the fetch blocks it, so what it grabs is what the user sees then.
    ClientDBTree tree(1);
    tree.SetServerTree("127.0.0.1", {{L"行情表.dvbook", {L"小表"}}});
    ClientDBSheet* sheet = new ClientDBSheet;
    RecordingLoop master;
    QImage during;
    master.SetObserver([&](const RecordedMessage& m) {
        if (m.code != CDB_ASK_CONTENT)
            return;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible() && window->windowTitle() == QStringLiteral("连接数据库"))
                during = window->screen()->grabWindow(window->winId()).toImage();
    });
    master.SetAnswer(CDB_ASK_CONTENT, false);
    {
        DVSheet_DBTreeDiag dialog(&master, &tree, sheet, nullptr);
        dialog.show();
        WidgetTestSupport::ModalAnswer box([](QWidget* w) { w->close(); });
        QTreeWidgetItem* item = dialog.Tree()->topLevelItem(0)->child(0)->child(0);
        dialog.Tree()->setCurrentItem(item);
        dialog.OnDoubleClick();
        EXPECT_TRUE(box.Answered());
    }
    delete sheet;
    ASSERT_FALSE(during.isNull());
    WidgetTestSupport::SaveArtifact(during, "dvsheet_connect_notice");
    EXPECT_GT(WidgetTestSupport::DarkPixels(during), 50);
    EXPECT_LT(WidgetTestSupport::DarkPixels(during), during.width() * during.height() / 4);
}

TEST_F(DVSheetDialogScreens, DatabaseTree)
{
    ClientDBTree tree(1);
    tree.SetServerTree("127.0.0.1", {{L"行情表.dvbook", {L"小表", L"第二", L"Alpha"}}, {L"持仓.dvbook", {L"持仓"}},
                                     {L"空表.xls", {}}});
    ClientDBSheet* sheet = new ClientDBSheet;
    RecordingLoop master;
    {
        DVSheet_DBTreeDiag dialog(&master, &tree, sheet, nullptr);
        dialog.show();
        dialog.AddServer({0, "10.0.0.9"}, 1, ClientDBEntry{false, {}});
        expectTemplate(dialog, {272, 186, {{"201", 7, 6, 258, 149}, {"2", 215, 163, 50, 14}}});
        dialog.Tree()->expandAll();
        const QImage image = WidgetTestSupport::ShootWindow(dialog, "dvsheet_db_tree");
        ASSERT_FALSE(image.isNull());
        EXPECT_GT(WidgetTestSupport::DarkPixels(image), 200);
        // The server not open is drawn bold: its text's strokes are wider.
        QTreeWidgetItem* closed = dialog.Tree()->topLevelItem(1);
        ASSERT_EQ(closed->text(0), QStringLiteral("IP: 10.0.0.9"));
        EXPECT_TRUE(closed->font(0).bold());
        EXPECT_EQ(closed->childCount(), 0);
        EXPECT_FALSE(dialog.Tree()->topLevelItem(0)->font(0).bold());
    }
    delete sheet;
    EXPECT_EQ(master.Messages().size(), 0u);
}

} // namespace

} // namespace DVSheetDialogScreens_test
