// The moving-average drawers' settings files, with the drawers' sources
// compiled in: the shipped defaults and the dialog's OK against the script's
// writer (byte for byte), reading back, the restore button, and damaged files
// (every cut, bad counts, periods and name lengths, and a mutation run).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QColorDialog>
#include <QInputMethodEvent>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "AvgLineFile.h"
#include "ColorLabel.h"
#include "MATestSupport.h"
#include "Priceavg.h"
#include "PriceavgConfigDia.h"
#include "Volumeavg.h"
#include "VolumeavgConfigDia.h"
#include "WidgetTestSupport.h"

namespace MASettings_test {

namespace {

using MATest::Line;

QString ConfigDir()
{
    return QString::fromUtf8(DV_MA_CONFIG_DIR);
}

// Truncation keeps the tail of a longer earlier file from surviving, and the bytes are flushed
// when the file object goes out of scope on return. A failed assertion here leaves only this
// helper, so the calling test runs on, marked as failed.
void Put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives an empty array, the same as an empty file. Where that would
// make a test meaningless, the caller has to check for it, as the mutation run does.
QByteArray Get(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Copies only the lines in use, so comparisons ignore the rest of the drawer's table; a count of 0
// gives an empty vector.
std::vector<AvgLine> LinesOf(int count, const AvgLine* lines)
{
    return std::vector<AvgLine>(lines, lines + count);
}

// The expected content of the shipped default file, written out by hand rather than read from it.
// A change to that file needs the same change here.
std::vector<AvgLine> VolumeDefaults()
{
    return {Line(5, QColor(255, 255, 0), QStringLiteral("MA5")), Line(10, QColor(255, 0, 255), QStringLiteral("MA10"))};
}

std::vector<AvgLine> PriceDefaults()
{
    return {Line(5, QColor(255, 255, 0), QStringLiteral("MA5")), Line(10, QColor(255, 0, 255), QStringLiteral("MA10")),
            Line(20, QColor(0, 255, 0), QStringLiteral("MA20")), Line(30, QColor(255, 128, 0), QStringLiteral("MA30")),
            Line(60, QColor(0, 128, 255), QStringLiteral("MA60"))};
}

QPushButton* Button(QWidget* dialog, const char* text)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == QString::fromUtf8(text))
            return button;
    return nullptr;
}

// The shipped defaults, as Init reads them from "Volumeavg.cfg" / "Priceavg.cfg".
TEST(MASettings, InitReadsTheSettingsFile)
{
    QTemporaryDir folder;
    // The defaults are copied under the names Init looks for, which lack the "_default" part.
    ASSERT_TRUE(QFile::copy(ConfigDir() + QStringLiteral("/Volumeavg_default.cfg"), folder.filePath(QStringLiteral("Volumeavg.cfg"))));
    ASSERT_TRUE(QFile::copy(ConfigDir() + QStringLiteral("/Priceavg_default.cfg"), folder.filePath(QStringLiteral("Priceavg.cfg"))));
    Volumeavg volume;
    Priceavg price;
    EXPECT_TRUE(volume.Init(folder.path(), QString()));
    EXPECT_TRUE(price.Init(folder.path(), QString()));
    EXPECT_EQ(LinesOf(volume.TEST_LineCount(), volume.TEST_Lines()), VolumeDefaults());
    EXPECT_EQ(LinesOf(price.TEST_LineCount(), price.TEST_Lines()), PriceDefaults());
    // The writer makes the script's bytes of the same lines.
    const std::vector<AvgLine> lines = PriceDefaults();
    EXPECT_EQ(AvgLineFile::Encode(lines.data(), lines.size()), Get(ConfigDir() + QStringLiteral("/Priceavg_default.cfg")));
    // The dialog was refilled too.
    EXPECT_EQ(price.TEST_Dialog()->LineCount(), 5);
    // The fifth row is the last one in use, so its name shows that the whole list reached the
    // dialog and not just the count.
    EXPECT_EQ(price.TEST_Dialog()->Row(4)->Name(), QStringLiteral("MA60"));
    // A missing file: still true, nothing changes.
    Volumeavg fresh;
    EXPECT_TRUE(fresh.Init(QStringLiteral("/nonexistent-folder"), QString()));
    EXPECT_EQ(fresh.TEST_LineCount(), 0);
}

// The user enters three lines through the widgets and presses OK: the file
// written is the script's, and a new drawer reads the same lines back.
TEST(MASettings, OkWritesTheScriptsBytesAndInitReadsThemBack)
{
    QTemporaryDir folder;
    Priceavg drawer;
    // The folder is still empty, so Init loads no lines; the call is needed because it tells the
    // drawer where OK must later write the settings file.
    drawer.Init(folder.path(), QString());
    struct Entry
    {
        const char* days;
        QColor colour;
        QString name;  // empty: the one typing the period gives
    };
    const std::vector<Entry> entries = {{"7", QColor(255, 128, 0), QString()},
                                        {"14", QColor(0, 200, 255), QString::fromUtf8("快线")},
                                        {"30", QColor(10, 20, 30), QString()}};
    bool stayedOpen = false;
    // Runs while Config_SLOT is waiting in the modal dialog, so all the typing happens here. A
    // failed ASSERT in it ends only this callback, not the test.
    WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
        auto* dialog = qobject_cast<PriceavgConfigDia*>(window);
        ASSERT_NE(dialog, nullptr);
        // Selecting first makes the typed 3 replace the initial count. The count has to come
        // before the rows, because disabled rows take no keys.
        dialog->CountEdit()->selectAll();
        QTest::keyClicks(dialog->CountEdit(), QStringLiteral("3"));
        for (int i = 0; i < 3; ++i) {
            const Entry& e = entries[static_cast<std::size_t>(i)];
            AvgInputLine* row = dialog->Row(i);
            ASSERT_TRUE(row->isEnabled());
            // The period goes in before the name, because typing it rewrites the name: entered the
            // other way round, the second line would end up as MA14 instead of its own name.
            QTest::keyClicks(row->DaysEdit(), QString::fromLatin1(e.days));
            {
                // A second answer nested in the first: it serves the colour dialog opened by the
                // click below, and its block ends it before the next row needs a new one.
                WidgetTestSupport::ModalAnswer pick([&](QWidget* colourWindow) {
                    auto* colours = qobject_cast<QColorDialog*>(colourWindow);
                    ASSERT_NE(colours, nullptr);
                    colours->setCurrentColor(e.colour);
                    colours->accept();
                });
                QTest::mouseClick(row->Swatch(), Qt::LeftButton);
                EXPECT_TRUE(pick.Answered());
            }
            if (!e.name.isEmpty()) {
                // Chinese comes in through the input method.
                row->NameEdit()->selectAll();
                QInputMethodEvent typed;
                typed.setCommitString(e.name);
                // sendEvent delivers the event before it returns, so the event can live on the
                // stack.
                QApplication::sendEvent(row->NameEdit(), &typed);
            }
        }
        // Taken before OK is pressed, to show that accepting the three colour dialogs did not
        // close the settings dialog under them.
        stayedOpen = dialog->isVisible();
        Button(dialog, "确定")->click();
    });
    drawer.Config_SLOT();
    ASSERT_TRUE(answer.Answered());
    EXPECT_TRUE(stayedOpen);
    const QByteArray written = Get(folder.filePath(QStringLiteral("Priceavg.cfg")));
    EXPECT_EQ(written, Get(QString::fromStdString(MATest::FixturePath("ma_dialog.cfg"))));
    // The first and third names are those made from the periods 7 and 30; only the second was
    // entered by hand.
    const std::vector<AvgLine> expected = {Line(7, QColor(255, 128, 0), QStringLiteral("MA7")),
                                           Line(14, QColor(0, 200, 255), QString::fromUtf8("快线")),
                                           Line(30, QColor(10, 20, 30), QStringLiteral("MA30"))};
    EXPECT_EQ(LinesOf(drawer.TEST_LineCount(), drawer.TEST_Lines()), expected);
    // A separate drawer has nothing in memory from the first one, so equal lines can only have
    // come through the file.
    Priceavg again;
    again.Init(folder.path(), QString());
    EXPECT_EQ(LinesOf(again.TEST_LineCount(), again.TEST_Lines()), expected);
}

// Raising the count leaves the new lines without values until the next Calculate.
TEST(MASettings, NewLinesWaitForTheNextCalculate)
{
    QTemporaryDir folder;
    const std::vector<AvgLine> one = {Line(2, Qt::yellow, QStringLiteral("MA2"))};
    // The file holds a single line, so the dialog opens with its second row disabled; the callback
    // has to raise the count to 2 before it can type a period there.
    ASSERT_TRUE(AvgLineFile::Write(folder.filePath(QStringLiteral("Volumeavg.cfg")), one.data(), one.size()));
    Volumeavg drawer;
    drawer.Init(folder.path(), QString());
    const std::vector<KDrawerBar> bars = MATest::Bars({1, 2, 3, 4}, {1, 2, 3, 4});
    drawer.Calculate(&bars, 3, 0, 2);
    ASSERT_EQ(drawer.TEST_Values(0).size(), 4u);
    WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
        auto* dialog = qobject_cast<VolumeavgConfigDia*>(window);
        ASSERT_NE(dialog, nullptr);
        dialog->CountEdit()->selectAll();
        QTest::keyClicks(dialog->CountEdit(), QStringLiteral("2"));
        QTest::keyClicks(dialog->Row(1)->DaysEdit(), QStringLiteral("3"));
        Button(dialog, "确定")->click();
    });
    drawer.Config_SLOT();
    ASSERT_EQ(drawer.TEST_LineCount(), 2);
    // Each value averages its own bar and those after it: with a period of 2 the first is (1 + 2)
    // / 2 = 1.5, and the last bar has no partner, so it gets 0. OK leaves these values alone,
    // while the new line has an empty array until Calculate runs again.
    EXPECT_EQ(drawer.TEST_Values(0), (std::vector<double>{1.5, 2.5, 3.5, 0}));
    EXPECT_TRUE(drawer.TEST_Values(1).empty());
    // The painting callback takes place during Shot, at a moment when the drawer counts two lines
    // but has values for only one. That state is the one a repaint right after OK would meet.
    MATest::Pane pane([&](MATest::Pane* p) {
        drawer.SetWidget(p);
        const QRectF rect(0, 0, 200, 100);
        drawer.Paint(&rect, 20, 10);
    });
    pane.Shot();  // paints line 0 only, and reaches into nothing of line 1
    drawer.Calculate(&bars, 3, 0, 2);
    // With a period of 3 only two positions have enough bars: (1 + 2 + 3) / 3 = 2 and (2 + 3 + 4)
    // / 3 = 3. The other two get 0.
    EXPECT_EQ(drawer.TEST_Values(1), (std::vector<double>{2, 3, 0, 0}));
}

// "恢复缺省" reloads the default file into the open dialog; without one it
// changes nothing.
TEST(MASettings, RestoreReloadsTheDefaultsWhileTheDialogStaysOpen)
{
    for (bool withDefaults : {true, false}) {
        SCOPED_TRACE(withDefaults ? "with the default file" : "without it");
        QTemporaryDir folder;
        if (withDefaults) {
            ASSERT_TRUE(QFile::copy(ConfigDir() + QStringLiteral("/Priceavg_default.cfg"),
                                    folder.filePath(QStringLiteral("Priceavg_default.cfg"))));
        }
        // One red line named "mine" resembles none of the defaults, so the checks can tell which
        // of the two files is in effect.
        const std::vector<AvgLine> own = {Line(3, Qt::red, QStringLiteral("mine"))};
        ASSERT_TRUE(AvgLineFile::Write(folder.filePath(QStringLiteral("Priceavg.cfg")), own.data(), own.size()));
        Priceavg drawer;
        drawer.Init(folder.path(), QString());
        int shownCount = -1;
        QString fifthName, firstName;
        bool open = false;
        WidgetTestSupport::ModalAnswer answer([&](QWidget* window) {
            auto* dialog = qobject_cast<PriceavgConfigDia*>(window);
            ASSERT_NE(dialog, nullptr);
            Button(dialog, "恢复缺省")->click();
            open = dialog->isVisible();
            shownCount = dialog->LineCount();
            firstName = dialog->Row(0)->Name();
            fifthName = dialog->Row(4)->Name();
            // Cancel comes after the restore, yet the drawer is expected to hold the defaults
            // below: restoring loads them into the drawer at once and not just into the dialog's
            // fields, and cancelling does not take them back.
            Button(dialog, "取消")->click();
        });
        drawer.Config_SLOT();
        ASSERT_TRUE(answer.Answered());
        EXPECT_TRUE(open);
        if (withDefaults) {
            EXPECT_EQ(shownCount, 5);
            EXPECT_EQ(fifthName, QStringLiteral("MA60"));
            EXPECT_EQ(LinesOf(drawer.TEST_LineCount(), drawer.TEST_Lines()), PriceDefaults());
        } else {
            EXPECT_EQ(shownCount, 1);
            EXPECT_EQ(firstName, QStringLiteral("mine"));
            EXPECT_EQ(LinesOf(drawer.TEST_LineCount(), drawer.TEST_Lines()), own);
        }
    }
}

// Counts the warnings given while it lives, and keeps them off the output.
class Warnings final
{
public:
    // Installing a handler returns the one in place before, which the destructor puts back. The
    // count is shared by all instances and reset here, so two of them must not be alive at once.
    Warnings() : m_previous(qInstallMessageHandler(&Warnings::count)) { s_count = 0; }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    Warnings(const Warnings&) = delete;
    Warnings& operator=(const Warnings&) = delete;
    int Count() const { return s_count; }

private:
    // Other message types are swallowed without being counted, as the previous handler is not
    // called.
    static void count(QtMsgType type, const QMessageLogContext&, const QString&)
    {
        if (type == QtWarningMsg)
            ++s_count;
    }
    // Static because Qt takes a plain function pointer as handler, which cannot carry an object.
    static inline int s_count = 0;
    QtMessageHandler m_previous;
};

// The drawer under test with good lines loaded; every damaged file must
// leave them, with a warning, and what is drawn stays finite.
template <typename Drawer>
struct Damage
{
    // Loads two good lines through the same LoadConfig that the damaged files will take, and keeps
    // the result as the state to compare with. goodBytes is the base from which the damaged files
    // are made.
    Damage()
    {
        const std::vector<AvgLine> good = {Line(2, Qt::yellow, QStringLiteral("MA2")),
                                           Line(3, Qt::magenta, QString::fromUtf8("三日"))};
        goodBytes = AvgLineFile::Encode(good.data(), good.size());
        path = folder.filePath(QStringLiteral("damaged.cfg"));
        Put(path, goodBytes);
        drawer.LoadConfig(path);
        before = LinesOf(drawer.TEST_LineCount(), drawer.TEST_Lines());
        EXPECT_EQ(before, good);
    }
    // True when the lines are still those loaded first, and the file was reported.
    bool Kept(const QByteArray& bytes)
    {
        Put(path, bytes);
        // The count is read just before loading, so exactly one new warning is required; a silent
        // refusal fails, and so does one reported twice.
        const int warned = warnings.Count();
        drawer.LoadConfig(path);
        return LinesOf(drawer.TEST_LineCount(), drawer.TEST_Lines()) == before && warnings.Count() == warned + 1;
    }
    // Runs a calculation over six bars with whatever lines are loaded and looks for NaN or
    // infinity, which a bad period could bring into the averages.
    bool ValuesFinite()
    {
        const std::vector<KDrawerBar> bars = MATest::Bars({1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6});
        drawer.Calculate(&bars, 5, 0, 2);
        for (int i = 0; i < drawer.TEST_LineCount(); ++i)
            for (double v : drawer.TEST_Values(i))
                if (!std::isfinite(v))
                    return false;
        return true;
    }

    // Declared first, so the handler is in place before the drawer is built and is restored only
    // after the drawer and the folder are gone.
    Warnings warnings;
    // In memory where the machine has it: the mutation run writes 100,000 files.
    QTemporaryDir folder{QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm/ma-damage-XXXXXX")
                                                                   : QDir::tempPath() + QStringLiteral("/ma-damage-XXXXXX")};
    QString path;
    QByteArray goodBytes;
    Drawer drawer;
    std::vector<AvgLine> before;
};

// Four bytes with the highest first, the order the settings file uses: 3 becomes 00 00 00 03. The
// casts are needed because braces do not allow narrowing to char.
QByteArray U32(uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    return QByteArray(bytes, 4);
}

template <typename Drawer>
class MADamage : public ::testing::Test
{
};
using Drawers = ::testing::Types<Volumeavg, Priceavg>;
TYPED_TEST_SUITE(MADamage, Drawers);

TYPED_TEST(MADamage, DamagedFilesLeaveTheLines)
{
    Damage<TypeParam> d;
    const QByteArray& good = d.goodBytes;
    // Starts at 0, the empty file, and stops one byte short of the full length, because the uncut
    // file is valid and would load without a warning.
    for (int length = 0; length < good.size(); ++length)
        EXPECT_TRUE(d.Kept(good.left(length))) << "cut at " << length;
    const int capacity = TypeParam::LINES;
    // A whole first record: count, period, name length and name, colour.
    const int nameAt = 8;
    // The offsets in the table follow from the first record. The count and the period take 4 bytes
    // each, so the name length is at 8; "MA2" takes 6 bytes as UTF-16, so the colour begins at 8 +
    // 4 + 6 = 18. A colour is one spec byte, four 16-bit channels and two padding bytes, which
    // puts the padding at 18 + 9 = 27.
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Several values sit right at a limit. 10000 is one above the longest period, 9999; 5 bytes
    // cannot be whole UTF-16 units; and 0x7FFFFFF0 is even and positive as a signed number, so
    // only a comparison with the bytes left can refuse it. A count above the table is refused here
    // because its records are missing, whereas the next test supplies them all.
    const std::vector<Case> cases = {
        {"count 0xFFFFFFFF", U32(0xFFFFFFFF) + good.mid(4)},
        {"count N + 1 over two records", U32(static_cast<uint32_t>(capacity + 1)) + good.mid(4)},
        {"count 3 over two records", U32(3) + good.mid(4)},
        {"period 0", good.left(4) + U32(0) + good.mid(8)},
        {"period 10000", good.left(4) + U32(10000) + good.mid(8)},
        {"name length past the end", good.left(nameAt) + U32(0x7FFFFFF0) + good.mid(nameAt + 4)},
        {"odd name length", good.left(nameAt) + U32(5) + good.mid(nameAt + 4)},
        {"colour spec 2", good.left(nameAt + 4 + 6) + QByteArray(1, '\x02') + good.mid(nameAt + 4 + 6 + 1)},
        {"non-zero padding", good.left(nameAt + 4 + 6 + 9) + QByteArray(1, '\x01') + good.mid(nameAt + 4 + 6 + 10)},
        {"a byte after the last line", good + QByteArray(1, '\0')},
        {"larger than a settings file", good + QByteArray(AvgLineFile::MAX_FILE_BYTES, '\0')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(d.Kept(c.bytes));
        EXPECT_TRUE(d.ValuesFinite());
    }
    // The damaged cases above change one thing of the good file: the good
    // file itself still loads, without a warning.
    const int warned = d.warnings.Count();
    Put(d.path, good);
    d.drawer.LoadConfig(d.path);
    EXPECT_EQ(LinesOf(d.drawer.TEST_LineCount(), d.drawer.TEST_Lines()), d.before);
    EXPECT_EQ(d.warnings.Count(), warned);
}

// More whole records than the table holds: the first N are kept.
TYPED_TEST(MADamage, CountAboveTheTableIsCapped)
{
    const int capacity = TypeParam::LINES;
    std::vector<AvgLine> many;
    // Periods start at 1 because 0 would make the file invalid, and each line has its own period
    // and name, so the comparison shows which records were kept and in what order.
    for (int i = 0; i < capacity + 3; ++i)
        many.push_back(Line(i + 1, Qt::green, QStringLiteral("L%1").arg(i)));
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("many.cfg"));
    ASSERT_TRUE(AvgLineFile::Write(path, many.data(), many.size()));
    TypeParam drawer;
    drawer.LoadConfig(path);
    ASSERT_EQ(drawer.TEST_LineCount(), capacity);
    EXPECT_EQ(LinesOf(capacity, drawer.TEST_Lines()), std::vector<AvgLine>(many.begin(), many.begin() + capacity));
}

// 100,000 files damaged at random (bytes set, flipped, cut, repeated, grown)
// through LoadConfig: the lines are either those before or a clean file's.
TEST(MADamageRun, HundredThousandMutatedFiles)
{
    Damage<Priceavg> d;
    // The fixed seed and plain remainders give the same mutations on every run, so a failing run
    // number can be repeated. The standard fixes this generator's output but not that of its
    // distributions.
    std::mt19937 random(20261217);
    const QByteArray defaults = Get(ConfigDir() + QStringLiteral("/Priceavg_default.cfg"));
    ASSERT_FALSE(defaults.isEmpty());
    // Counts the runs that changed the lines, so the check at the end can show that the files were
    // not all refused.
    int loaded = 0;
    for (int run = 0; run < 100000; ++run) {
        // Odd runs begin with the five shipped lines and even runs with the two good ones, so both
        // a longer and a shorter file are damaged.
        QByteArray bytes = run % 2 ? defaults : d.goodBytes;
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int e = 0; e < edits; ++e) {
            // The position may equal the size, which lets the insertions append. The + 1 also
            // avoids a remainder by zero once an earlier edit has cut the file to nothing; the two
            // edits that change a byte in place check the position themselves.
            const int at = static_cast<int>(random() % static_cast<unsigned>(bytes.size() + 1));
            switch (random() % 5) {
            case 0:
                if (at < bytes.size())
                    bytes[at] = static_cast<char>(random());
                break;
            case 1:
                if (at < bytes.size())
                    bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 2:
                bytes.truncate(at);
                break;
            case 3:
                // Repeats up to 23 bytes from the chosen position, which shifts all later fields
                // while the bytes themselves stay plausible. At the end of the file nothing is
                // copied.
                bytes.insert(at, bytes.mid(at, static_cast<int>(random() % 24)));
                break;
            default:
                bytes.insert(at, QByteArray(static_cast<int>(random() % 8), static_cast<char>(0xFF)));
                break;
            }
        }
        Put(d.path, bytes);
        d.drawer.LoadConfig(d.path);
        const int count = d.drawer.TEST_LineCount();
        ASSERT_LE(count, Priceavg::LINES);
        // Holds for each run, whether the file was refused or loaded: a line in use has a period
        // from 1 to 9999.
        for (int i = 0; i < count; ++i) {
            ASSERT_GE(d.drawer.TEST_Lines()[i].days, 1);
            ASSERT_LE(d.drawer.TEST_Lines()[i].days, 9999);
        }
        const std::vector<AvgLine> now = LinesOf(count, d.drawer.TEST_Lines());
        if (now != d.before) {
            ++loaded;
            // Only a clean file replaces the lines: it is what the writer
            // makes of them (unless it had more lines than the table).
            const bool capped = bytes.size() >= 4 && static_cast<unsigned char>(bytes[0]) + static_cast<unsigned char>(bytes[1])
                                        + static_cast<unsigned char>(bytes[2]) > 0;
            if (!capped && count < Priceavg::LINES) {
                ASSERT_EQ(AvgLineFile::Encode(now.data(), now.size()), bytes) << "run " << run;
            }
            // The newly loaded lines become the state to compare with, so a later refused file is
            // measured against them and not against the first good lines.
            d.before = now;
        }
        // Calculating is done once in a thousand runs, 100 times in all, to keep the long loop
        // quick; run 0 is included.
        if (run % 1000 == 0) {
            ASSERT_TRUE(d.ValuesFinite()) << "run " << run;
        }
    }
    // Some mutations are clean files (a period or colour byte changed).
    EXPECT_GT(loaded, 0);
}

} // namespace

} // namespace MASettings_test
