/*
 * Takes domain names from a GBK configuration fixture, hands them to the selection dialog and
 * drives it with clicks and keys. Each test then reads the outcome from two getters: ExitCode() is
 * 0 after a confirmation and 1 after any other end, and SelectedDomain() gives the chosen name.
 * One dialog object is shown several times within a test, so a result has to be read before the
 * next run replaces it.
 */
#include "DVDomainSelDia.h"

#include <gtest/gtest.h>

#include <QListView>
#include <QPushButton>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include "CodePage.h"
#include "GUIFunction.h"
#include "GlobalConfigHolder.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DVDomainSelDia_test {

namespace {

// The names as the start-up hands them over: from the configuration file
// (GBK bytes), through StrToQStr.
QStringList configuredDomains()
{
    GlobalConfigHolder holder;
    const bool loaded =
        holder.LoadConfigFile(CodePage::UTF8ToWide(TestSupport::FixturePath("config/domains_gbk.cf")));
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot stand
    // in a function that returns a list.
    EXPECT_TRUE(loaded);
    QStringList names;
    for (const std::string& domain : holder.GetDomainList())
        names << StrToQStr(domain);
    return names;
}

// Gives the first button whose text matches exactly, or null when there is none.
QPushButton* button(QWidget& dialog, const char* text)
{
    for (QPushButton* b : dialog.findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8(text))
            return b;
    return nullptr;
}

TEST(DVDomainSelDia, TheConfiguredNamesInTheirOrder)
{
    const QStringList names = configuredDomains();
    // An ASSERT, because the tests index entries 0 and 1. The second name holds Chinese characters
    // and so shows that the GBK bytes were decoded.
    ASSERT_EQ(names, (QStringList{QStringLiteral("drovane.example"), QString::fromUtf8("行情.drovane.example")}));
    DVDomainSelDia dialog(names, nullptr);
    EXPECT_EQ(dialog.findChild<QStringListModel*>()->stringList(), names);
    // Nothing was clicked yet: the first name is already the selection when the dialog is built.
    EXPECT_EQ(dialog.SelectedDomain(), names.at(0));
    // Back to the holder's form.
    EXPECT_EQ(QStrToStr(names.at(1)), CodePage::WideToGBK(L"行情.drovane.example"));
}

TEST(DVDomainSelDia, SureUntouchedTakesTheFirstAndADoubleClickItsRow)
{
    const QStringList names = configuredDomains();
    DVDomainSelDia dialog(names, nullptr);
    dialog.resize(300, 200);
    dialog.show();
    QTest::mouseClick(button(dialog, "Sure"), Qt::LeftButton);
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_EQ(dialog.SelectedDomain(), names.at(0));

    dialog.show();
    auto* view = dialog.findChild<QListView*>();
    // The rectangle is in viewport coordinates, which is why the clicks go to the viewport and not
    // to the view itself.
    const QRect row = view->visualRect(view->model()->index(1, 0));
    // A double click: the press makes the row current, the second click confirms.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.ExitCode(), 0);
    EXPECT_EQ(dialog.SelectedDomain(), names.at(1));

    // The names cannot be edited: typing and F2 change nothing.
    dialog.show();
    // The double click left row 1 current; the keys need a current row to act on, and row 0 is a
    // fresh one.
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_F2);
    QTest::keyClicks(view, QStringLiteral("zz"));
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_EQ(dialog.findChild<QStringListModel*>()->stringList(), names);
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST(DVDomainSelDia, CancelEscAndCloseEndWithOne)
{
    DVDomainSelDia dialog(configuredDomains(), nullptr);
    dialog.show();
    QTest::mouseClick(button(dialog, "Cancel"), Qt::LeftButton);
    EXPECT_EQ(dialog.ExitCode(), 1);

    dialog.show();
    // Sure ends this run with 0, so the 1 expected after Esc cannot be left over from Cancel.
    QTest::mouseClick(button(dialog, "Sure"), Qt::LeftButton);
    dialog.show();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.ExitCode(), 1);

    // Queued before exec(), which blocks until the dialog ends; the close then happens inside its
    // event loop.
    QTimer::singleShot(0, &dialog, [&] { dialog.close(); });
    dialog.exec();
    EXPECT_EQ(dialog.ExitCode(), 1);
}

} // namespace

} // namespace DVDomainSelDia_test
