/*
 * Follows text through a log page, from the call that adds it to the paragraph in the view and on
 * to the saved file. Text enters either by Append and Flush, which add nothing to it, or through
 * the page's stream, which puts a time header before each line. A flush on the GUI thread shows at
 * once, while one from another thread waits for the event loop. The saving tests block inside a
 * modal dialog, so the ModalAnswer that replies to it has to exist before the save is called.
 */
#include "DVADLog.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPalette>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "CodePage.h"
#include "EWNormalLogPage.h"
#include "GUIFunction.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace LogPage_test {

namespace {

using WidgetTestSupport::ModalAnswer;
using WidgetTestSupport::WaitUntil;

// The paragraphs of the page's view.
std::vector<QString> paragraphs(const EWNormalLogPage& page)
{
    // A view holding a single empty paragraph comes back as no paragraphs at all, since the
    // document looks the same in both cases. A test of an empty paragraph therefore needs others
    // beside it.
    std::vector<QString> out;
    const QTextDocument* doc = page.TextView()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out.push_back(b.text());
    // An empty view still has its one empty block.
    if (out.size() == 1 && out[0].isEmpty() && page.TextView()->toPlainText().isEmpty() && doc->isEmpty())
        out.clear();
    return out;
}

// "[星期三,2026/12/17 08:01:02]" at the start, then the rest.
const std::wregex HEADER(LR"(^\[星期[日一二三四五六],\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\])");

bool startsWithHeader(const QString& text, const std::wstring& after)
{
    const std::wstring wide = text.toStdWString();
    std::wsmatch m;
    if (!std::regex_search(wide, m, HEADER))
        return false;
    // The rest must equal the expected text exactly, not merely begin with it. For
    // "[星期三,2026/12/17 08:01:02]second" the header is cut off and "second" is compared.
    return wide.substr(static_cast<std::size_t>(m.length(0))) == after;
}

// Supplies the bare prefix only. The brackets, colon and space around it are added on the way to
// the view, which is why the test expects "[行情]: text".
class PrefixPage final : public EWNormalLogPage
{
public:
    PrefixPage() : EWNormalLogPage(nullptr) {}
    bool HasLinePrefix() const override { return true; }
    std::wstring LinePrefix() const override { return L"行情"; }
};

// Needs no flush from the caller: WriteStatement ends the line itself, so one call gives one
// paragraph.
void statement(EWAbstractLogPage& page, std::wstring_view text)
{
    Logger::WriteStatement(page.LogStream(), "Test", Logger::LOG_INFO, text);
}

TEST(LogPage, AppendAndFlushMakeOneParagraphEach)
{
    DVADLog page(nullptr);
    page.Append(L"a");
    page.Append(L"b");
    page.Flush();
    page.Flush();  // nothing pending: an empty paragraph
    // One flush can give several paragraphs, because the view splits at the newline. Three flushes
    // thus make four: "ab", an empty one, "c" and "d".
    page.Append(L"c\nd");
    page.Flush();
    const std::vector<QString> view = paragraphs(page);
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[0], QStringLiteral("ab"));
    EXPECT_EQ(view[1], QString());
    EXPECT_EQ(view[2], QStringLiteral("c"));
    EXPECT_EQ(view[3], QStringLiteral("d"));

    page.Clear();
    EXPECT_TRUE(page.TextView()->toPlainText().isEmpty());
}

TEST(LogPage, AStatementBecomesOneParagraphWithTheTimeStamp)
{
    DVADLog page(nullptr);
    statement(page, L"客户端 3 已连接");
    statement(page, L"second");
    const std::vector<QString> view = paragraphs(page);
    ASSERT_EQ(view.size(), 2u);
    EXPECT_TRUE(startsWithHeader(view[0], L"客户端 3 已连接")) << view[0].toStdString();
    EXPECT_TRUE(startsWithHeader(view[1], L"second")) << view[1].toStdString();

    PrefixPage prefixed;
    statement(prefixed, L"text");
    const std::vector<QString> withPrefix = paragraphs(prefixed);
    ASSERT_EQ(withPrefix.size(), 1u);
    EXPECT_TRUE(startsWithHeader(withPrefix[0], L"[行情]: text")) << withPrefix[0].toStdString();
}

// The stream's own rules: newlines inside a text stay pending with a header
// for each line begun; only a newline put alone flushes; text ends at NUL.
TEST(LogPage, EmbeddedNewlinesWaitForALoneNewline)
{
    DVADLog page(nullptr);
    EWLPStream& stream = page.LogStream();
    // The final newline is part of a longer text, so it does not flush and the view stays empty.
    stream << L"one\ntwo\n";
    EXPECT_TRUE(paragraphs(page).empty());
    // std::endl puts its newline as a single character, and that releases all three pending lines
    // together.
    stream << L"three" << std::endl;
    const std::vector<QString> view = paragraphs(page);
    // The text view splits the one paragraph at its newlines.
    ASSERT_EQ(view.size(), 3u);
    EXPECT_TRUE(startsWithHeader(view[0], L"one"));
    EXPECT_TRUE(startsWithHeader(view[1], L"two"));
    EXPECT_TRUE(startsWithHeader(view[2], L"three"));

    // The length of 10 covers the zero character and "hidden" behind it, so the stream is really
    // handed the part that it must drop.
    stream.write(L"cut\0hidden", 10);
    // The line begun by "cut" is still open, so this character joins it without a second header
    // and the result is "cutx".
    stream.put(L'x');
    stream << std::endl;
    const std::vector<QString> after = paragraphs(page);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(startsWithHeader(after[3], L"cutx")) << after[3].toStdString();

    // A line of numbers, formatted by the stream.
    stream << 42 << L' ' << 1.5 << std::endl;
    // Four separate insertions make up this line, yet it carries one header, because a header
    // belongs to a line and not to a write.
    EXPECT_TRUE(startsWithHeader(paragraphs(page).back(), L"42 1.5"));
}

TEST(LogPage, AStreamWithoutAPageDropsTheTextAndSucceeds)
{
    EWLPStream stream;
    stream << L"nowhere" << std::endl;
    Logger::WriteStatement(stream, "Test", Logger::LOG_INFO, std::wstring_view(L"lost"));
    // Checked after both writes: a stream that reported the missing page as an error would have
    // left a failure bit set here.
    EXPECT_TRUE(stream.good());
}

TEST(LogPage, ViewColoursAndFlags)
{
    DVADLog page(nullptr);
    // Without this flag a child widget does not paint its Window colour, and the grey checked next
    // would have no effect.
    EXPECT_TRUE(page.autoFillBackground());
    EXPECT_EQ(page.palette().color(QPalette::Window), QColor(230, 230, 230));
    const QTextEdit* view = page.TextView();
    EXPECT_EQ(view->palette().color(QPalette::Base), QColor(255, 255, 255));
    EXPECT_EQ(view->palette().color(QPalette::Text), QColor(0, 0, 0));
    EXPECT_EQ(view->font().pointSize(), 11);
    // Compared for equality, so an extra flag such as editing fails too: the text may be selected
    // but not changed.
    EXPECT_EQ(view->textInteractionFlags(), Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

// A flush on another thread reaches the view on the GUI thread, in order.
TEST(LogPage, AFlushOnAWorkerArrivesQueued)
{
    DVADLog page(nullptr);
    std::thread worker([&page] {
        for (int i = 0; i < 100; ++i) {
            page.Append(std::to_wstring(i));
            page.Flush();
        }
    });
    worker.join();
    // The worker has finished, but this thread has not run its event loop since, so the queued
    // paragraphs cannot have arrived yet.
    EXPECT_TRUE(paragraphs(page).empty());
    ASSERT_TRUE(WaitUntil([&] { return paragraphs(page).size() == 100; }));
    const std::vector<QString> view = paragraphs(page);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(view[static_cast<std::size_t>(i)], QString::number(i));
}

// Each test starts with a fresh folder and a page of two statements. The Chinese one makes the
// comparison with the saved file depend on its being written as UTF-8.
class SaveLogTest : public ::testing::Test
{
protected:
    SaveLogTest() : page(nullptr)
    {
        statement(page, L"上证指数 3050.12");
        statement(page, L"second line");
    }

    TestSupport::TempDir dir;
    DVADLog page;
};

TEST_F(SaveLogTest, WritesTheViewsTextThroughTheFileDialog)
{
    const std::string path = dir.file("relay.log");
    ModalAnswer pick([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(QString::fromStdString(path));
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    // The name passed here carries no folder; the full path comes from the selection made in the
    // dialog.
    page.SaveLog(L"relay.log");
    ASSERT_TRUE(pick.Answered());
    EXPECT_EQ(QString::fromUtf8(TestSupport::ReadFile(path).c_str()), page.TextView()->toPlainText());

    // A cancelled file dialog writes nothing.
    const std::string other = dir.file("other.log");
    ModalAnswer cancel([](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); });
    page.SaveLog(L"other.log");
    EXPECT_TRUE(cancel.Answered());
    // A nonzero result from access with F_OK means that no such file is there.
    EXPECT_NE(::access(other.c_str(), F_OK), 0);
}

TEST_F(SaveLogTest, AnExistingFileIsOverwrittenOnlyAfterYes)
{
    const std::string path = dir.file("old.log");
    TestSupport::WriteFile(path, "old content\n");
    const QString qpath = QString::fromStdString(path);

    int asked = 0;
    {
        // The block ends this answer's life before the next one is made, so the two never wait for
        // a box at the same time.
        ModalAnswer no([&](QWidget* box) {
            ++asked;
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Cancel);
        });
        EXPECT_FALSE(page.SaveLogTo(qpath));
        EXPECT_TRUE(no.Text().contains(QStringLiteral("already exists")));
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TestSupport::ReadFile(path), "old content\n");

    {
        ModalAnswer yes([&](QWidget* box) {
            ++asked;
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes);
        });
        EXPECT_TRUE(page.SaveLogTo(qpath));
    }
    // The count goes from 0 to 1 to 2, one question for each save.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(QString::fromUtf8(TestSupport::ReadFile(path).c_str()), page.TextView()->toPlainText());
}

TEST_F(SaveLogTest, AnUnwritableFolderShowsTheErrorAndWritesNothing)
{
    // A folder without write access; as root, whom permissions do not stop,
    // a "folder" that is a file.
    std::string folder = dir.file("locked");
    // Opening a path below a plain file fails for root as well, so both branches lead to the same
    // error box.
    if (::geteuid() == 0) {
        TestSupport::WriteFile(folder, "");
    } else {
        // Mode 0555 allows listing and entering the folder but not creating a file in it.
        ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    }
    const std::string path = folder + "/page.log";
    ModalAnswer ok([](QWidget* box) { WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Ok); });
    EXPECT_FALSE(page.SaveLogTo(QString::fromStdString(path)));
    ASSERT_TRUE(ok.Answered());
    EXPECT_TRUE(ok.Text().startsWith(QStringLiteral("Cannot write file ") + QString::fromStdString(path)))
        << ok.Text().toStdString();
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

// A write that fails after the open (a full disk) is reported as such.
TEST_F(SaveLogTest, AFailedWriteShowsTheErrorInsteadOfSuccess)
{
    // Declared outside the callback so that the second answer outlives the first box and is still
    // there when the error appears.
    std::unique_ptr<ModalAnswer> error;
    QString errorText;
    ModalAnswer overwrite([&](QWidget* box) {
        // The second answer must be set up before Yes is clicked, because that click lets the save
        // go on to the error box, which blocks in its turn.
        error = std::make_unique<ModalAnswer>([&](QWidget* second) {
            errorText = qobject_cast<QMessageBox*>(second)->text();
            WidgetTestSupport::ClickMessageBoxButton(second, QMessageBox::Ok);
        });
        WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes);
    });
    // On Linux this device exists and can be opened, but each write to it fails for lack of space.
    // The save therefore asks about overwriting first and meets the error only afterwards.
    EXPECT_FALSE(page.SaveLogTo(QStringLiteral("/dev/full")));
    ASSERT_TRUE(overwrite.Answered());
    // The pointer is tested first, since it stays null if the overwrite question never came.
    ASSERT_TRUE(error && error->Answered());
    EXPECT_TRUE(errorText.startsWith(QStringLiteral("Cannot write file /dev/full"))) << errorText.toStdString();
}

} // namespace

} // namespace LogPage_test
