// The chat client's about box under Xvfb in Chinese: its form as the chat
// window and the browser frame build it, the name in the CJK face the
// terminal's SimSun alias serves, the picture from the library's resource,
// and a screenshot to be looked at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>

#include "AboutDialog.h"
#include "WidgetTestSupport.h"

namespace AboutDialog_test {

namespace {

using WidgetTestSupport::PixelAt;
using WidgetTestSupport::ShootWindow;

class AboutDialogForm : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QApplication::setFont(QFont(QStringLiteral("SimSun"), 10));
        ASSERT_TRUE(WidgetTestSupport::InstallCatalogue(QStringLiteral(DV_TRANSLATION_QM)));
    }
};

TEST_F(AboutDialogForm, TheFormItsNameFontAndPicture)
{
    AboutDialog dialog(nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("AboutDialog"));
    EXPECT_EQ(dialog.size(), QSize(374, 196));
    EXPECT_EQ(dialog.windowTitle(), AboutDialog::tr("About Parlo"));

    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->spacing(), 6);
    EXPECT_EQ(grid->contentsMargins(), QMargins(9, 9, 9, 9));

    auto* picture = dialog.findChild<QLabel*>(QStringLiteral("label"));
    auto* name = dialog.findChild<QLabel*>(QStringLiteral("nameLabel"));
    auto* about = dialog.findChild<QLabel*>(QStringLiteral("label_2"));
    auto* ok = dialog.findChild<QPushButton*>(QStringLiteral("okButton"));
    ASSERT_TRUE(picture && name && about && ok);
    EXPECT_EQ(name, dialog.nameLabel());
    EXPECT_EQ(ok, dialog.okButton());

    // Where each sits: (row, column, row span, column span).
    const auto placeOf = [grid](QWidget* widget) {
        int row = -1, column = -1, rows = -1, columns = -1;
        grid->getItemPosition(grid->indexOf(widget), &row, &column, &rows, &columns);
        return std::vector<int>{row, column, rows, columns};
    };
    EXPECT_EQ(placeOf(picture), (std::vector<int>{0, 0, 1, 1}));
    EXPECT_EQ(placeOf(name), (std::vector<int>{0, 1, 1, 1}));
    EXPECT_EQ(placeOf(about), (std::vector<int>{1, 0, 1, 2}));

    EXPECT_EQ(picture->pixmap(Qt::ReturnByValue).size(), QSize(32, 32));
    EXPECT_EQ(picture->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(picture->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

    EXPECT_EQ(name->text(), QStringLiteral("DVParlo_1.0"));
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_EQ(name->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(name->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    const QFontInfo shown(name->font());
    EXPECT_EQ(shown.family(), WidgetTestSupport::SimSunFace());
    EXPECT_EQ(shown.pointSize(), 12);
    EXPECT_TRUE(shown.bold());
    EXPECT_EQ(name->font().weight(), 75);
    EXPECT_FALSE(shown.italic());
    EXPECT_FALSE(name->font().underline());
    EXPECT_FALSE(name->font().strikeOut());

    // Two paragraphs, an empty line between them.
    EXPECT_TRUE(about->wordWrap());
    const QStringList paragraphs = about->text().split(QStringLiteral("\n\n"));
    ASSERT_EQ(paragraphs.size(), 2) << about->text().toStdString();
    EXPECT_EQ(about->text(), AboutDialog::tr("Parlo is an instant messaging client. It conforms to the industry "
                                             "standard XMPP/Jabber protocol.\n\nParlo comes with the Drovane "
                                             "terminal and is licensed under the terminal's licence."));
    EXPECT_FALSE(paragraphs[0].isEmpty());
    EXPECT_FALSE(paragraphs[1].isEmpty());

    // The button between two expanding spacers, in the last row across both columns.
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < grid->count(); ++i) {
        int r = -1, c = -1, rs = -1, cs = -1;
        grid->getItemPosition(i, &r, &c, &rs, &cs);
        if (r == 2 && c == 0 && cs == 2)
            row = qobject_cast<QHBoxLayout*>(grid->itemAt(i)->layout());
    }
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 6);
    EXPECT_EQ(row->contentsMargins(), QMargins(0, 0, 0, 0));
    ASSERT_EQ(row->count(), 3);
    ASSERT_NE(row->itemAt(0)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(0)->sizeHint(), QSize(131, 31));
    EXPECT_EQ(row->itemAt(1)->widget(), ok);
    ASSERT_NE(row->itemAt(2)->spacerItem(), nullptr);
    EXPECT_EQ(row->itemAt(2)->sizeHint(), QSize(40, 20));
    EXPECT_TRUE(row->itemAt(0)->expandingDirections() & Qt::Horizontal);
    EXPECT_TRUE(row->itemAt(2)->expandingDirections() & Qt::Horizontal);
}

TEST_F(AboutDialogForm, OkAccepts)
{
    AboutDialog dialog(nullptr);
    dialog.show();
    dialog.okButton()->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.isVisible());
}

TEST_F(AboutDialogForm, Screenshot)
{
    AboutDialog dialog(nullptr);
    const QImage image = ShootWindow(dialog, "about_dialog");
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(374, 196));
    // The bubble's blue where the picture label shows it, its dots white.
    auto* picture = dialog.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(picture, nullptr);
    const QRect cell = picture->geometry();
    const QPoint origin(cell.x() + (cell.width() - 32) / 2, cell.y() + (cell.height() - 32) / 2);
    const QColor bubble = PixelAt(image, origin.x() + 8, origin.y() + 18);
    EXPECT_EQ(bubble, QColor(45, 120, 210)) << bubble.name().toStdString();
    EXPECT_EQ(PixelAt(image, origin.x() + 16, origin.y() + 13), QColor(Qt::white));
    // The name's dark pixels lie in its label, right of the picture.
    const QRect nameRect = dialog.nameLabel()->geometry();
    int dark = 0;
    for (int y = nameRect.top(); y <= nameRect.bottom(); ++y)
        for (int x = nameRect.left(); x <= nameRect.right(); ++x)
            dark += PixelAt(image, x, y).lightness() < 80 ? 1 : 0;
    EXPECT_GT(dark, 60);
    EXPECT_GT(nameRect.left(), cell.right());
    // The button in the middle of the row (the spacers share what is left).
    const QRect ok = dialog.okButton()->geometry();
    EXPECT_LT(std::abs(ok.center().x() - dialog.width() / 2), ok.width());
}

} // namespace

} // namespace AboutDialog_test
