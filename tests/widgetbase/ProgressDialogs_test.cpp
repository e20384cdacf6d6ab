/*
 * Exercises the modeless busy boxes and the download progress dialog through their public calls
 * and through synthetic mouse, key and window-system events. The download tests share a fixture
 * that shows a fresh dialog before each test body, so step counts start from zero. Steps go in
 * through the Emit calls and come out as a bar value and a label, and a finish hides the dialog
 * and leaves its result to be read. The last test sends the same calls from a second thread while
 * the dialog runs modally.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include "DVDownloadProcessDialog.h"
#include "DVProcessShowDialog.h"
#include "DVReconnectPSDialog.h"
#include "WidgetTestSupport.h"

namespace ProgressDialogs_test {

namespace {

TEST(ProgressDialogs, BusyBoxesAreFixedAndIgnoreEscAndTheWindowsClose)
{
    QWidget parent;
    DVProcessShowDialog show(&parent);
    DVReconnectPSDialog reconnect(&parent);
    // The casts give the initializer list one element type; the two pointers are of different
    // classes and would not deduce otherwise.
    for (BusyBoxDialog* box : {static_cast<BusyBoxDialog*>(&show), static_cast<BusyBoxDialog*>(&reconnect)}) {
        SCOPED_TRACE(box->metaObject()->className());
        box->SetText(QStringLiteral("Reconnect"), QStringLiteral("Reconnecting..."));
        // Must come before the window-system close below: a top-level widget has no windowHandle()
        // until its native window has been created.
        box->show();
        EXPECT_EQ(box->size(), QSize(130, 40));
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Reconnect"));
        EXPECT_EQ(box->Text(), QStringLiteral("Reconnecting..."));
        EXPECT_FALSE(box->windowFlags() & Qt::WindowCloseButtonHint);
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_TRUE(box->isVisible());
        // A close from the window system is refused; the program's own works.
        box->windowHandle()->close();
        EXPECT_TRUE(box->isVisible());
        box->close();
        EXPECT_FALSE(box->isVisible());
        box->hide();
    }
}

// One step of a download: a K-line range (begin, end) or a tick step.
struct Step
{
    enum Kind { RANGE, TICK, FINISH } kind;
    unsigned long begin = 0;
    unsigned long end = 0;
};

class DownloadDialogTest : public ::testing::Test
{
protected:
    void SetUp() override { dialog.show(); }

    // Limit 150, bar maximum 100, kind 0. The limit lies above the maximum so that a test can wrap
    // the bar first and reach the limit afterwards.
    DVDownloadProcessDialog dialog{150, 100, 0, nullptr};
};

TEST_F(DownloadDialogTest, TheBarCountsModuloItsMaximumAndTheLimitsStepShowsNothing)
{
    EXPECT_EQ(dialog.size(), QSize(210, 80));
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[Freshing]"));
    EXPECT_EQ(dialog.findChild<QProgressBar*>()->format(), QStringLiteral("%v/%m"));
    for (int step = 1; step <= 99; ++step) {
        dialog.EmitIncrease(20240100 + static_cast<ulong>(step), 20240200);
        // ASSERT rather than EXPECT: the first wrong step ends the test instead of repeating the
        // failure for each later one.
        ASSERT_EQ(dialog.BarValue(), step);
    }
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[20240199--20240200]"));
    // Step 100: 100 % 100 is 0, so the bar starts over instead of showing a full 100.
    dialog.EmitIncrease(1, 2);
    EXPECT_EQ(dialog.BarValue(), 0);
    for (int step = 101; step < 150; ++step)
        dialog.EmitIncreaseOP();
    // The loop made 49 steps, which brings the count to 149, and 149 % 100 is 49. These steps
    // carry no range, hence the plain label.
    EXPECT_EQ(dialog.BarValue(), 49);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[Downloading]"));
    // The limit's step: neither label nor bar moves.
    dialog.EmitIncrease(7, 8);
    EXPECT_EQ(dialog.BarValue(), 49);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[Downloading]"));
    dialog.EmitIncrease(9, 10);
    // Step 151. The bar jumps from 49 to 51 because the limit's step was counted although it was
    // not drawn.
    EXPECT_EQ(dialog.BarValue(), 51);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[9--10]"));
}

TEST_F(DownloadDialogTest, CancelOnceThenTheResultIsWhatTheFinishReports)
{
    // One spy covers both runs of the dialog, so the count of 2 further down includes the cancel
    // made here.
    QSignalSpy cancels(&dialog, &DVDownloadProcessDialog::CancelDownload_SIGNAL);
    QPushButton* cancel = dialog.findChild<QPushButton*>();
    EXPECT_TRUE(cancel->isDefault());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::mouseClick(cancel, Qt::LeftButton);
    dialog.close();  // the close is a cancel as well, already made
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(cancels.count(), 1);
    EXPECT_FALSE(dialog.CancelEnabled());
    EXPECT_TRUE(dialog.isVisible());
    dialog.EmitDownloadFinish(3);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.Result(), 3);

    // Reused: step 0, Cancel enabled, the last label until the first step.
    dialog.SetRange(10, 5);
    // Together with SetRange this prepares the next run: the result of 3 is back to 0 and Cancel
    // can be clicked again.
    dialog.SetKind(1);
    EXPECT_EQ(dialog.Result(), 0);
    EXPECT_TRUE(dialog.CancelEnabled());
    dialog.show();
    EXPECT_EQ(dialog.BarValue(), 0);
    EXPECT_EQ(dialog.Kind(), 1);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[Freshing]"));
    dialog.EmitIncreaseOP();
    EXPECT_EQ(dialog.BarValue(), 1);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(cancels.count(), 2);

    // A show after a cancel, without a reset, can be cancelled again.
    dialog.EmitDownloadFinish(0);
    dialog.show();
    EXPECT_TRUE(dialog.CancelEnabled());
}

TEST_F(DownloadDialogTest, AMaximumOfZeroShowsZero)
{
    dialog.SetRange(1000, 0);
    dialog.show();
    for (int i = 0; i < 5; ++i)
        dialog.EmitIncrease(1, 2);
    // The modulus is zero here, so step % maximum cannot be computed; the bar has to stay at 0
    // while the label still follows the steps.
    EXPECT_EQ(dialog.BarValue(), 0);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[1--2]"));
}

// Steps from the download's thread arrive queued, all of them, in order,
// and the finish ends the modal run.
TEST_F(DownloadDialogTest, StepsFromAnotherThreadEndTheModalRun)
{
    // SetUp has already shown the dialog, and Qt applies a change of modality only to a hidden
    // window, so it is hidden before exec().
    dialog.hide();
    dialog.SetRange(1000, 100);
    // Declared outside the timer's lambda so that it outlives the lambda and can be joined after
    // the modal run.
    std::thread download;
    // The zero timer fires once exec() processes events, so the thread cannot send its finish
    // before the modal run has begun.
    QTimer::singleShot(0, &dialog, [&] {
        download = std::thread([&] {
            for (ulong i = 1; i <= 250; ++i)
                dialog.EmitIncrease(i, i + 1);
            dialog.EmitDownloadFinish(0);
        });
    });
    dialog.exec();
    // A std::thread destroyed while still joinable ends the process, so the join comes before the
    // expectations.
    download.join();
    EXPECT_EQ(dialog.Result(), 0);
    // 250 % 100 is 50, and the limit of 1000 is never reached. A lost step would show up in this
    // value.
    EXPECT_EQ(dialog.BarValue(), 50);
    EXPECT_EQ(dialog.LabelText(), QStringLiteral("[250--251]"));
}

} // namespace

} // namespace ProgressDialogs_test
