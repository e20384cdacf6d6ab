// The quick search popup over a holder of made-up code lists: keys as one
// table of (typed keys) -> (rows, current row, visibility), choosing rows of
// both parts, the emit switch with exec, keys that hide, the close area, the
// drag, a refilled holder, and the background picture.

#include <gtest/gtest.h>

#include <memory>

#include <QLineEdit>
#include <QStringListModel>
#include <QTest>
#include <QTimer>

#include "DVKBGhost.h"
#include "LogCapture.h"
#include "QuickSearchFixture.h"
#include "WidgetTestSupport.h"

namespace DVKBGhost_test {

namespace {

// Records the keys that the popup passes on to its parent; they stop here, as the base class is
// not called.
class KeyParent final : public QWidget
{
public:
    std::vector<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

std::vector<QuickSearchFixture::Entry> entries()
{
    const std::wstring names[] = {L"浦发银行", L"贵州茅台", L"工商银行", L"中国石化", L"浦东建设"};
    std::vector<QuickSearchFixture::Entry> list;
    // 250 codes from 600000 to 600249 with five names in turn, so each name occurs 50 times and
    // 600199 gets names[4]. That is enough for the prefix 60 to exceed the limit of 200 rows.
    for (int i = 0; i < 250; ++i) {
        list.push_back({SH, std::to_string(600000 + i), names[i % 5]});
    }
    // For the key 5 these give two codes, 500001 and 510050, and two names that begin with 5,
    // those of 159901 and 500001. The security 500001 is therefore found in both parts.
    list.push_back({SH, "500001", L"5G通信"});
    list.push_back({SH, "510050", L"上证50"});
    list.push_back({SZ, "159901", L"5G龙头"});
    list.push_back({SZ, "000001", L"平安银行"});
    return list;
}

class QuickSearch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture.Fill(entries());
        parent = std::make_unique<KeyParent>();
        parent->resize(400, 300);
        parent->show();
        // The popup keeps the address of the holder, which the fixture owns; that lets a test
        // refill the holder while the popup is open.
        ghost = std::make_unique<DVKBGhost>(std::wstring(), &fixture.Holder(), parent.get());
        QObject::connect(ghost.get(), &DVKBGhost::SecuritySelected_SIGNAL,
                         [this](SecurityID_s id) { signalled.push_back(id); });
    }
    void TearDown() override
    {
        // The popup is a child of the parent widget, which deletes its children. Destroying it
        // first takes it off that list; the other order would delete it twice.
        ghost.reset();
        parent.reset();
    }
    void open(const std::string& text)
    {
        // The text is set before the popup is shown, so the rows are those of a popup opened with
        // its first character already typed.
        ghost->SetInputText(text);
        ghost->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(ghost.get()));
    }
    QStringList rows() const { return ghost->Model()->stringList(); }

    QuickSearchFixture fixture;
    std::unique_ptr<KeyParent> parent;
    std::unique_ptr<DVKBGhost> ghost;
    std::vector<SecurityID_t> signalled;
};

// The table files 行 under "xing" alone, so 银行 abbreviates as "yx".
TEST_F(QuickSearch, SpellingsFromTheTableMatchHandWritten)
{
    const std::pair<std::wstring, std::string> spells[] = {
        {L"贵州茅台", "gzmt"}, {L"浦发银行", "pfyx"}, {L"平安银行", "payx"}, {L"5G通信", "5gtx"}};
    for (const auto& [name, spell] : spells)
        EXPECT_EQ(fixture.Spell(name), spell);
}

// (opening text, keys) -> (rows, first row, last row, current row, visible, line edit)
TEST_F(QuickSearch, KeysAndShownRows)
{
    struct Case
    {
        const char* name;
        std::string opening;
        std::vector<Qt::Key> keys;
        int rows;
        int firstPart;
        QString firstRow;
        QString lastRow;
        bool visible;
        QString typed;
    };
    // The number after the row count is the size of the code part; the rest are matches by
    // initials. For 5 that is 4 rows, 2 of them codes; for pf all 50 rows are names, so the code
    // part is 0. The prefix 60 matches 250 codes and is cut at 200, ending with 600199.
    const Case cases[] = {
        {"6, 0: codes first, at most 200", "6", {Qt::Key_0}, 200, 200, QStringLiteral("600000  浦发银行"),
         QStringLiteral("600199  浦东建设"), true, QStringLiteral("60")},
        {"p, f: the initials", "", {Qt::Key_P, Qt::Key_F}, 50, 0, QStringLiteral("pfyx  浦发银行"),
         QStringLiteral("pfyx  浦发银行"), true, QStringLiteral("pf")},
        {"6002: a narrower code part", "6002", {}, 50, 50, QStringLiteral("600200  浦发银行"),
         QStringLiteral("600249  浦东建设"), true, QStringLiteral("6002")},
        {"5: both parts", "", {Qt::Key_5}, 4, 2, QStringLiteral("500001  5G通信"), QStringLiteral("5gtx  5G通信"),
         true, QStringLiteral("5")},
        {"no match", "", {Qt::Key_Q, Qt::Key_Q}, 0, 0, QString(), QString(), true, QStringLiteral("qq")},
        {"Backspace on one character: empty, still shown", "6", {Qt::Key_Backspace}, 0, 0, QString(), QString(),
         true, QString()},
        {"Backspace twice: hidden", "6", {Qt::Key_Backspace, Qt::Key_Backspace}, 0, 0, QString(), QString(), false,
         QString()},
        {"Backspace on two characters", "", {Qt::Key_P, Qt::Key_F, Qt::Key_Backspace}, 0, 0, QString(), QString(),
         true, QStringLiteral("p")},
        {"Escape hides", "6", {Qt::Key_Escape}, 200, 200, QString(), QString(), false, QString()},
        {"F2 hides", "6", {Qt::Key_F2}, 200, 200, QString(), QString(), false, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One popup serves all cases, so what the last case typed has to go first.
        ghost->Reset();
        open(c.opening);
        for (Qt::Key key : c.keys)
            QTest::keyClick(ghost->ListView(), key);
        EXPECT_EQ(ghost->isVisible(), c.visible);
        // A hidden popup is checked no further, so the row counts given for the Escape and F2
        // cases are not compared.
        if (!c.visible)
            continue;
        EXPECT_EQ(ghost->LineEdit()->text(), c.typed);
        // The rows for p are only bounded from below. The names that begin with p are the two that
        // occur 50 times each and one single name, 101 in all, against 50 for pf.
        if (c.typed == QStringLiteral("p")) {
            EXPECT_GT(rows().size(), 50) << "every initial beginning with p";
            continue;
        }
        ASSERT_EQ(rows().size(), c.rows);
        EXPECT_EQ(ghost->FirstPartRows(), c.firstPart);
        if (c.rows > 0) {
            EXPECT_EQ(rows().front(), c.firstRow);
            EXPECT_EQ(rows().back(), c.lastRow);
            // The first row is current after each search, so Return without an arrow key chooses
            // it.
            EXPECT_EQ(ghost->ListView()->currentIndex().row(), 0);
        }
    }
}

TEST_F(QuickSearch, ChoosingRowsOfBothParts)
{
    struct Case
    {
        const char* name;
        std::string text;
        int downs;
        SecurityID_t chosen;
    };
    // Opening puts the current row at 0, so n presses of Down choose row n. For 5, rows 0 and 1
    // are codes and row 2 starts the second part; for pf, row 1 is the second security of that
    // name, 600005, because the names repeat every five codes.
    const Case cases[] = {
        {"first row", "60", 0, SecurityID_t(SH, "600000")},
        {"last row of the first part", "5", 1, SecurityID_t(SH, "510050")},
        {"first row of the second part", "5", 2, SecurityID_t(SZ, "159901")},
        {"the 200th code", "60", 199, SecurityID_t(SH, "600199")},
        {"pf", "pf", 1, SecurityID_t(SH, "600005")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signalled.clear();
        open(c.text);
        for (int i = 0; i < c.downs; ++i)
            QTest::keyClick(ghost->ListView(), Qt::Key_Down);
        QTest::keyClick(ghost->ListView(), Qt::Key_Return);
        EXPECT_FALSE(ghost->isVisible());
        EXPECT_EQ(ghost->Selected(), c.chosen);
        EXPECT_EQ(signalled, std::vector<SecurityID_t>{c.chosen});
        EXPECT_EQ(ghost->TypedText(), "") << "hide empties the text";
    }
}

TEST_F(QuickSearch, DoubleClickThatAlsoActivatesChoosesTheSameRowTwice)
{
    open("60");
    const QModelIndex row = ghost->Model()->index(3);
    // Choosing a row hides the popup and empties its text, so the second call shows that the row
    // still leads to its identifier afterwards.
    ghost->SecuritySelected_SLOT(row);
    ghost->SecuritySelected_SLOT(row);
    EXPECT_EQ(signalled, (std::vector<SecurityID_t>{SecurityID_t(SH, "600003"), SecurityID_t(SH, "600003")}));
}

TEST_F(QuickSearch, RefilledHolderKeepsTheShownChoice)
{
    open("60");
    // The futures list after a reconnection: a holder refilled under the popup.
    std::vector<QuickSearchFixture::Entry> other = {{SH, "600000", L"新名字"}};
    fixture.Fill(other);
    // The new table has a single entry, so row 150 could not be looked up there; the identifier
    // has to come from what was stored when the rows were filled.
    ghost->SecuritySelected_SLOT(ghost->Model()->index(150));
    EXPECT_EQ(ghost->Selected(), SecurityID_t(SH, "600150")) << "the row's own identifier, not the new table's";
    open("60");
    EXPECT_EQ(rows(), QStringList{QStringLiteral("600000  新名字")}) << "the next refresh reads the new table";
}

TEST_F(QuickSearch, EmitSwitchAndExec)
{
    struct Case
    {
        const char* name;
        std::vector<Qt::Key> keys;
        SecurityID_t selected;
    };
    // Both cases use the same popup and the choice comes first, so the second one also shows that
    // its identifier does not linger after Escape.
    const Case cases[] = {
        {"a choice", {Qt::Key_6, Qt::Key_0, Qt::Key_Return}, SecurityID_t(SH, "600000")},
        {"Escape: market 0, empty code", {Qt::Key_6, Qt::Key_Escape}, SecurityID_t(0, "")},
    };
    ghost->SetEmitSelection(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        signalled.clear();
        ghost->Reset();
        // exec blocks in its own event loop, so the keys are queued beforehand and run inside it.
        // Reading c by reference works because the timer fires before exec returns, while the case
        // is still in scope.
        QTimer::singleShot(0, ghost.get(), [&] {
            for (Qt::Key key : c.keys)
                QTest::keyClick(ghost->ListView(), key);
        });
        ghost->exec();
        EXPECT_FALSE(ghost->isVisible());
        EXPECT_EQ(ghost->Selected(), c.selected);
        EXPECT_TRUE(signalled.empty()) << "emit off";
    }
}

TEST_F(QuickSearch, OtherKeysReachTheParent)
{
    open("6");
    parent->keys.clear();
    QTest::keyClick(ghost->ListView(), Qt::Key_F2);
    EXPECT_FALSE(ghost->isVisible());
    // F2 does both: it closes the popup and goes on to the parent, where it would act as if the
    // popup had not been open.
    EXPECT_EQ(parent->keys, std::vector<int>{Qt::Key_F2});
    QKeyEvent hidden(QEvent::KeyPress, Qt::Key_6, Qt::NoModifier, QStringLiteral("6"));
    // Sent directly, as sendEvent also reaches a hidden widget; the event carries the text 6,
    // which a visible popup would have typed.
    QCoreApplication::sendEvent(ghost.get(), &hidden);
    EXPECT_EQ(ghost->TypedText(), "") << "a hidden popup ignores keys";
}

TEST_F(QuickSearch, CloseAreaAndDrag)
{
    open("6");
    // The point lies in the strip above the line edit, which starts at y 25, near the right edge
    // of the popup 173 wide.
    QTest::mouseClick(ghost.get(), Qt::LeftButton, Qt::NoModifier, QPoint(160, 13));
    EXPECT_FALSE(ghost->isVisible()) << "the close area";

    open("6");
    ghost->move(100, 100);
    const QPoint start = ghost->pos();
    QTest::mousePress(ghost.get(), Qt::LeftButton, Qt::NoModifier, QPoint(40, 10));
    // Built by hand so that the left button counts as held during the move. From the press at (40,
    // 10) to (70, 30) is (30, 20), the distance the popup must travel.
    QMouseEvent move(QEvent::MouseMove, QPoint(70, 30), ghost->mapToGlobal(QPoint(70, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(ghost.get(), &move);
    EXPECT_EQ(ghost->pos(), start + QPoint(30, 20)) << "dragged by its background";
    EXPECT_TRUE(ghost->isVisible());
}

TEST_F(QuickSearch, GeometryAndBackground)
{
    // The sizes fit together: 5 + 163 + 5 gives the width 173, the line edit ends at 45 with the
    // list 4 below it, and 49 + 174 + 5 gives the height 228.
    EXPECT_EQ(ghost->size(), QSize(173, 228));
    EXPECT_EQ(ghost->LineEdit()->geometry(), QRect(5, 25, 163, 20));
    EXPECT_EQ(ghost->ListView()->geometry(), QRect(5, 49, 163, 174));
    EXPECT_TRUE(ghost->LineEdit()->isReadOnly());
    EXPECT_TRUE(ghost->windowFlags() & Qt::Popup);
    EXPECT_TRUE(ghost->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(ghost->HasBackground()) << "no picture under an empty folder";

    // Started before the popup is built, so that a message from its constructor would be caught.
    TestSupport::LogCapture log;
    DVKBGhost pictured(QString::fromUtf8(DV_APP_DIR).toStdWString(), &fixture.Holder(), nullptr);
    EXPECT_TRUE(pictured.HasBackground());
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace

} // namespace DVKBGhost_test
