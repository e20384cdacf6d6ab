// SIGTERM as the programs take it: a message box waiting for its answer is
// rejected, then the program's close runs; without a box the close runs
// alone. The box was the one thing a SIGTERM could not end.

#include <gtest/gtest.h>

#include <csignal>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include "ProgramEntry.h"

namespace ProgramEntryTerminate_test {

namespace {

constexpr int STAYED = 42;

TEST(ProgramEntryTerminate, ASignalRejectsTheOpenBoxThenCloses)
{
    int closes = 0;
    ProgramEntry::CloseOnTerminate(qApp, [&] { ++closes; });

    struct BoxCase
    {
        const char* name;
        QMessageBox::StandardButtons buttons;
        int signal;
    };
    // A box with one button has an escape button of its own; a Yes/No one
    // has none, which a close alone would not end.
    const BoxCase boxes[] = {
        {"运行中 with OK", QMessageBox::Ok, SIGTERM},
        {"a question", QMessageBox::Yes | QMessageBox::No, SIGTERM},
        {"Ctrl+C", QMessageBox::Ok, SIGINT},
    };
    for (const BoxCase& c : boxes) {
        SCOPED_TRACE(c.name);
        const int before = closes;
        QMessageBox box(QMessageBox::Critical, QStringLiteral("运行中"), QStringLiteral("已经在运行中！"), c.buttons);
        QTimer::singleShot(50, [&c] { raise(c.signal); });
        QTimer::singleShot(10000, &box, [&box] { box.done(STAYED); });
        EXPECT_EQ(box.exec(), QDialog::Rejected);
        EXPECT_EQ(closes, before + 1);
    }

    const int before = closes;
    raise(SIGTERM);
    QTimer::singleShot(0, [] {});
    for (int i = 0; i < 100 && closes == before; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    EXPECT_EQ(closes, before + 1) << "no box: the close alone";
}

} // namespace

} // namespace ProgramEntryTerminate_test
