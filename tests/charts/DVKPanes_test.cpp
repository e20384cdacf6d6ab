// The K-line volume pane painted into an image (bar colours and heights, the
// axis, bad volumes), and the indicator pane with the blank test drawer: when
// it calculates, the hint without a widget, and letting go of the plug-in's
// widget when the drawer is unloaded; the x the drawer gets with the cursor.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>

#include <QImage>
#include <QPointer>

#include "DVKChart.h"
#include "DVKDrawer.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "QuoteViewStyles.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace DVKPanes_test {

namespace fs = std::filesystem;

namespace {

using WidgetTestSupport::HasPixel;
using WidgetTestSupport::PixelAt;

// Probes compare pixels for exact equality, so these must match the drawn colours bit for bit: red
// for a bar whose close is at or above its open, cyan for a falling one, yellow for the indicator
// pane's hint text.
const QColor RED(255, 0, 0);
const QColor CYAN(0, 255, 255);
const QColor BLACK(0, 0, 0);
const QColor HINT(255, 255, 0);

// High and low are derived from open and close, so a bar never has a range beyond its body:
// bar(20240102, 11, 10, 425) gets high 11 and low 10.
DayData_t bar(int date, double open, double close, double volume)
{
    DayData_t b;
    b.date = date;
    b.open = open;
    b.high = std::max(open, close);
    b.low = std::min(open, close);
    b.close = close;
    b.volume = volume;
    return b;
}

// Renders the widget without showing it. The image has the widget's size, so pixel coordinates
// equal widget coordinates, and RGB32 has no alpha that could shift a colour.
QImage paint(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    // A new QImage holds uninitialised pixels; without the fill, a spot the widget leaves
    // unpainted would compare as garbage instead of black.
    image.fill(Qt::black);
    w.render(&image);
    return image;
}

// Expects the bars newest first, so index 0 is the latest day. The pool may return null, which is
// passed on for the caller to assert. Each call names the same security, so a second call on one
// fixture adds to the same bars.
DVSecurity* securityWith(ViewFixturePool& fixture, const std::list<DayData_t>& bars)
{
    DVSecurity* s = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    if (s)
        s->AddKData(bars, 0, true);
    return s;
}

TEST(KQuan, VolumeBarsByDirectionAndHeight)
{
    ViewFixturePool fixture;
    // Newest first; slots of 100 px from the left: bar 3 at 0 ... bar 0 at 300.
    DVSecurity* s = securityWith(fixture, {
                                              bar(20240104, 10, 10, 170),  // open = close: rising
                                              bar(20240103, 10, 11, 0),
                                              bar(20240102, 11, 10, 425),  // falling
                                              bar(20240101, 10, 11, 850),  // the maximum
                                          });
    ASSERT_NE(s, nullptr);
    DVKQuan pane(nullptr);
    pane.resize(440, 115);  // 85 rows under the margins: scale 0.1
    pane.SetSecurity(s);
    pane.SetXStep(100);
    // The first argument is the leftmost, oldest index and the second the newest, so bar i starts
    // at x = (3 - i) * 100.
    pane.SetShowRange(3, 0);
    const QImage image = paint(pane);
    EXPECT_DOUBLE_EQ(pane.Maximum(), 850);
    EXPECT_DOUBLE_EQ(pane.YScale(), 0.1);
    struct Probe
    {
        const char* name;
        int x, y;
        QColor colour;
    };
    // Bars reach y = 115 - v * 0.1 and span 0.2 to 0.8 of their slot.
    const std::vector<Probe> probes = {
        {"maximum reaches its top", 50, 31, RED},
        {"nothing above it", 50, 27, BLACK},
        {"slot edge left empty", 15, 100, BLACK},
        {"falling in cyan", 150, 74, CYAN},
        {"falling top", 150, 70, BLACK},
        {"open equal to close is rising", 350, 100, RED},
        {"its top", 350, 95, BLACK},
        {"zero volume draws nothing", 250, 110, BLACK},
    };
    // Probes sit a few pixels either side of each expected top. Volume 850 gives 115 - 85 = 30, so
    // y 31 is red and 27 black; 425 gives 72.5, between 74 and 70; 170 gives 98, between 100 and
    // 95. The first slot's bar spans x 20 to 80, which leaves x 15 empty.
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(PixelAt(image, p.x, p.y), p.colour);
    }
    // The axis stands 40 px from the right edge, at 440 - 40 = 400, just where the four slots end;
    // y 5 is above the tallest bar.
    EXPECT_EQ(PixelAt(image, 400, 5), ViewConstants::KAxisColour());
}

TEST(KQuan, BadVolumesPaintWithAFiniteScale)
{
    ViewFixturePool fixture;
    // One huge, one negative and one NaN volume: neither of the bad two may become the maximum or
    // turn the scale negative or NaN.
    DVSecurity* s = securityWith(fixture, {bar(20240103, 10, 11, 1e12), bar(20240102, 10, 11, -50),
                                           bar(20240101, 10, 11, std::nan(""))});
    ASSERT_NE(s, nullptr);
    DVKQuan pane(nullptr);
    pane.resize(440, 115);
    pane.SetSecurity(s);
    pane.SetXStep(100);
    pane.SetShowRange(2, 0);
    const QImage image = paint(pane);
    EXPECT_DOUBLE_EQ(pane.Maximum(), 1e12);
    // With 85 rows for 1e12 the scale is tiny, about 8.5e-11, but it must stay above zero for the
    // large bar to keep its height.
    EXPECT_TRUE(std::isfinite(pane.YScale()) && pane.YScale() > 0);
    EXPECT_EQ(PixelAt(image, 250, 31), RED);  // the 1e12 bar, full height
    // A range beyond the bars draws nothing.
    pane.SetShowRange(7, 5);
    // With three bars only indices 0 to 2 exist, so a range of 7 to 5 must be skipped without
    // reading past the list.
    EXPECT_FALSE(HasPixel(paint(pane), QRect(0, 0, 400, 115), RED));
}

// Installs and loads one test drawer into category "k" of a fresh app folder.
DrawerProbeState* loadDrawer(TestSupport::TempDir& dir, DVWPluginHolder& holder, const char* name,
                             const DrawerKey& key)
{
    fs::permissions(dir.path(), fs::perms(0755));
    g_GlobalConfig.SetAppDir(QString::fromStdString(dir.path()).toStdWString());
    // The global configuration is given a pointer to the caller's holder, so each test that loads
    // a drawer sets it back to null before that holder is destroyed.
    g_GlobalConfig.SetPluginHolder(&holder);
    // The folder "k" has to agree with the category passed to LoadPlugin and with the category in
    // the key.
    const std::string file = dir.path() + "/Plugin/k/lib" + name + ".so";
    TestDrawers::InstallDrawer(name, file);
    if (!holder.LoadPlugin(L"k", QString::fromStdString(file).toStdWString()))
        return nullptr;
    // The lookup uses the caller's key, so its name part must be the one the drawer registers
    // under. The returned state is two-way: tests set what the drawer reports and read back what
    // it was asked to do.
    return TestDrawers::Probe(holder.GetDrawer(key));
}

// One drawer is painted over the price pane and then over the volume pane. The call log tells them
// apart by prefix: "K." for price, "KVol." for volume.
TEST(KOverlay, DrawerRangeLegendAndPaint)
{
    TestSupport::TempDir dir;
    DVWPluginHolder holder;
    const DrawerKey key{QStringLiteral("k"), QString::fromUtf8("均线")};
    DrawerProbeState* state = loadDrawer(dir, holder, "KPairDrawer", key);
    ASSERT_NE(state, nullptr);
    const QColor shown(0, 200, 255);
    const QColor cut(255, 0, 200);
    // The second entry cannot fit: 300 letters in the 400 px left of the axis would leave under
    // 1.4 px each, whatever the font. It must be dropped whole, so not one pixel of its colour may
    // appear.
    state->legend = {{QStringLiteral("MA5 10.00"), shown}, {QString(300, QLatin1Char('W')), cut}};
    // The range 5 to 50 encloses the prices 10 to 11 but lies below the volumes 100 and 200, so it
    // widens the price axis and leaves the volume maximum alone.
    state->minValue = 5;
    state->maxValue = 50;
    ViewFixturePool fixture;
    DVSecurity* s = securityWith(fixture, {bar(20240102, 10, 11, 100), bar(20240101, 11, 10, 200)});
    ASSERT_NE(s, nullptr);
    {
        DVKChart price(nullptr);
        price.resize(440, 330);
        price.SetSecurity(s);
        price.SetXStep(100);
        price.SetShowRange(1, 0);
        price.SetDrawerKey(key);
        price.SetDrawerShown(true);
        // Clearing here drops anything logged by the setters, so the checks below see just the
        // calls made by this paint.
        state->calls.clear();
        const QImage image = paint(price);
        // The drawer's range widens the bars' 10..11.
        EXPECT_DOUBLE_EQ(price.Minimum(), 5);
        EXPECT_DOUBLE_EQ(price.Maximum(), 50);
        EXPECT_TRUE(HasPixel(image, QRect(0, 0, 400, 15), shown));
        EXPECT_FALSE(HasPixel(image, QRect(0, 0, 440, 15), cut));  // would end beyond W - 40
        EXPECT_TRUE(state->calls.contains(QStringLiteral("K.Calculate")));
        EXPECT_TRUE(state->calls.contains(QStringLiteral("K.Paint")));
        price.SetDrawerShown(false);
        state->calls.clear();
        paint(price);
        EXPECT_FALSE(state->calls.contains(QStringLiteral("K.Paint")));
        EXPECT_TRUE(state->calls.contains(QStringLiteral("K.Legend")));  // shown either way
    }
    {
        DVKQuan volume(nullptr);
        volume.resize(440, 115);
        volume.SetSecurity(s);
        volume.SetXStep(100);
        volume.SetShowRange(1, 0);
        volume.SetDrawerKey(key);
        volume.SetDrawerShown(true);
        state->calls.clear();
        const QImage image = paint(volume);
        EXPECT_DOUBLE_EQ(volume.Maximum(), 200);  // above the drawer's 50
        EXPECT_TRUE(HasPixel(image, QRect(0, 0, 400, 15), shown));
        EXPECT_TRUE(state->calls.contains(QStringLiteral("KVol.Paint")));
    }
    // Both panes have gone out of scope by now, so no pane still refers to the drawer when it is
    // unloaded.
    holder.UnloadAllPlugins();
    g_GlobalConfig.SetPluginHolder(nullptr);
}

// Loads the blank drawer and prepares a pane with 300 bars but no drawer key, so each test chooses
// when the pane takes the drawer's widget.
class KIndicator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_state = loadDrawer(m_dir, m_holder, "KBlankDrawer", m_key);
        ASSERT_NE(m_state, nullptr);
        std::list<DayData_t> bars;
        // The dates are plain descending integers from 30000 at index 0 to 29701 at index 299;
        // just their order matters.
        for (int i = 0; i < 300; ++i)
            bars.push_back(bar(30000 - i, 10, 11, 100));
        m_security = securityWith(m_fixture, bars);
        ASSERT_NE(m_security, nullptr);
        m_pane = std::make_unique<DVKDrawer>(nullptr);
        m_pane->resize(440, 100);
        m_pane->SetSecurity(m_security);
        m_pane->SetXStep(10);
        // 130 bars of 10 px need 1300 px, far more than the pane's 440; the cursor positions
        // tested below therefore run past its right edge.
        m_pane->SetShowRange(129, 0);
    }
    // Runs even when an assertion in SetUp failed, so m_pane may be null here; resetting it is
    // then harmless. The pane goes before the drawers, and the global pointer is cleared while the
    // holder still exists.
    void TearDown() override
    {
        m_pane.reset();
        m_holder.UnloadAllPlugins();
        g_GlobalConfig.SetPluginHolder(nullptr);
    }

    // Members are destroyed in reverse order, so the folder with the plug-in file outlives the
    // holder that loaded it, and the pane goes first.
    TestSupport::TempDir m_dir;
    DVWPluginHolder m_holder;
    ViewFixturePool m_fixture;
    const DrawerKey m_key{QStringLiteral("k"), QString::fromUtf8("指标窗")};
    DrawerProbeState* m_state = nullptr;
    DVSecurity* m_security = nullptr;
    std::unique_ptr<DVKDrawer> m_pane;
};

TEST_F(KIndicator, CalculatesOncePerChange)
{
    EXPECT_TRUE(HasPixel(paint(*m_pane), m_pane->rect(), HINT));  // no drawer yet
    m_pane->SetDrawerKey(m_key);
    ASSERT_NE(m_pane->PluginWidget(), nullptr);
    EXPECT_EQ(m_pane->PluginWidget()->parent(), m_pane.get());
    struct Step
    {
        const char* name;
        std::function<void()> change;
        // Cumulative since the drawer was loaded, not per step: an unchanged number means that the
        // step caused no new calculation.
        int calculations;  // after the step and a paint
    };
    const SecurityID_t id = m_security->GetSecurityID();
    DVSecurity* other = m_fixture.Pool().GetSecurity(SecurityID_t(SZ, "000001"));
    ASSERT_NE(other, nullptr);
    {
        std::list<DayData_t> bars;
        // 301 bars, because the first security will also have 301 once its older bar has arrived.
        // A pane that compared bar counts alone would miss the switch between the two.
        for (int i = 0; i < 301; ++i)
            bars.push_back(bar(30000 - i, 10, 11, 100));
        other->AddKData(bars, 0, true);
        other->CommitKData();
    }
    const std::vector<Step> steps = {
        {"first paint", [] {}, 1},
        {"unchanged repaint", [] {}, 1},
        {"scroll one bar", [&] { m_pane->SetShowRange(130, 1); }, 2},
        {"bar width", [&] { m_pane->SetXStep(8); }, 3},
        {"the same width again", [&] { m_pane->SetXStep(8); }, 3},
        {"today's bar changed in place", [&] { m_pane->Notify(id, 0); }, 4},
        {"another kind of change", [&] { m_pane->Notify(id, 2); }, 4},
        {"another security's change", [&] { m_pane->Notify(SecurityID_t(SZ, "000001"), 0); }, 4},
        {"a commit rewrites today's bar, the count stays", [&] {
             // Date 30000 is already the newest bar, so this replaces it and the count stays at
             // 300. The commit and the notification are followed by a single paint, which must
             // calculate once, not twice.
             m_security->UpdateKData({bar(30000, 10, 12.5, 100)}, 0);
             m_security->CommitKData();
             m_pane->Notify(id, 0);
         }, 5},
        {"an older bar arrives", [&] {
             // Date 29000 lies before the oldest bar, 29701, so it is appended at the far end. No
             // Notify follows: the paint itself has to see that the bars have changed.
             m_security->AddKData({bar(29000, 10, 11, 100)}, 0, true);
             m_security->CommitKData();
         }, 6},
        {"another security, with the same bars", [&] { m_pane->SetSecurity(other); }, 7},
        {"back to the first", [&] { m_pane->SetSecurity(m_security); }, 8},
    };
    // The steps build on each other, so their order matters and none can be moved or dropped
    // without adjusting the later counts.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        s.change();
        paint(*m_pane);
        EXPECT_EQ(m_state->calculateCount, s.calculations);
    }
    // The range set in the scroll step is still in force, so switching securities does not reset
    // it.
    EXPECT_EQ(m_state->lastIndex, 130);
    EXPECT_EQ(m_state->firstIndex, 1);
    EXPECT_EQ(m_state->bars.size(), 301u);
    EXPECT_DOUBLE_EQ(m_state->bars.front().close, 12.5);  // the rewritten bar reached the drawer
}

// In key mode x = (129 - index + 0.5) * width: bar 17 gives 112.5 * 10 = 1125, and bar 0 at width
// 7.5 gives 971.25, cut to 971. In mouse mode the pointer's 123 goes through, although bar 40's
// centre would be 895.
TEST_F(KIndicator, CursorXByMode)
{
    m_pane->SetDrawerKey(m_key);
    struct Row
    {
        const char* name;
        int mode;
        int index;
        int x;           // the cursor's own x (mouse mode)
        double xStep;
        bool shown;
        int expectedX;
    };
    // Range 129 .. 0: key mode gives the centre of the bar's slot, truncated.
    const std::vector<Row> rows = {
        {"mouse: the pointer's x", WhitePos_s::MODE_MOUSE, 40, 123, 10, true, 123},
        {"keys: the oldest visible bar", WhitePos_s::MODE_BAR, 129, 0, 10, true, 5},
        {"keys: bar 17", WhitePos_s::MODE_BAR, 17, 0, 10, true, 1125},
        {"keys: a fractional width truncates", WhitePos_s::MODE_BAR, 0, 0, 7.5, true, 971},
        {"keys: hidden passes shown false", WhitePos_s::MODE_BAR, 3, 0, 10, false, 1265},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Set for each row, or the 7.5 of the fourth row would carry over into the fifth.
        m_pane->SetXStep(r.xStep);
        WhitePos_s wp;
        wp.shown = r.shown;
        wp.mode = r.mode;
        wp.barIndex = r.index;
        wp.x = r.x;
        m_pane->SetWhitePos(wp);
        // Hands the stored position to the drawer directly; no paint is needed in between. A
        // hidden cursor still passes its index and x.
        m_pane->PassCursor();
        EXPECT_EQ(m_state->barIndex, r.index);
        EXPECT_EQ(m_state->cursorX, r.expectedX);
        EXPECT_EQ(m_state->cursorShown, r.shown);
    }
}

TEST_F(KIndicator, HintInExactYellowUnlessAWidgetIsEmbedded)
{
    struct Row
    {
        const char* name;
        std::function<void(DVKDrawer&)> set;
        bool hint;
    };
    const std::vector<Row> rows = {
        {"no security, no key", [](DVKDrawer& p) { p.SetSecurity(nullptr); }, true},
        {"a security, no key", [&](DVKDrawer& p) { p.SetSecurity(m_security); }, true},
        {"a key no drawer is loaded under",
         [](DVKDrawer& p) { p.SetDrawerKey({QStringLiteral("k"), QStringLiteral("missing")}); }, true},
        {"the blank drawer's widget", [&](DVKDrawer& p) { p.SetDrawerKey(m_key); }, false},
    };
    // A pane of its own, since the fixture's already has a security and could not show the first
    // state. The rows share it: the security set in the second row stays for the later ones.
    DVKDrawer pane(nullptr);
    pane.resize(440, 100);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.set(pane);
        const QImage image = paint(pane);
        EXPECT_EQ(HasPixel(image, pane.rect(), HINT), r.hint);
    }
}

// One drawer serving two panes hands both the same widget: the pane that
// took it last keeps it when the first one lets go.
TEST_F(KIndicator, ASharedWidgetStaysWithThePaneThatHasIt)
{
    DVKDrawer other(nullptr);
    other.resize(440, 100);
    other.SetSecurity(m_security);
    m_pane->SetDrawerKey(m_key);
    // Taking the same widget for a second pane moves it there, since a QWidget has a single
    // parent.
    other.SetDrawerKey(m_key);
    // QPointer turns null if the widget is deleted, so the checks below can tell a released widget
    // from a destroyed one.
    QPointer<QWidget> widget = other.PluginWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parent(), &other);
    EXPECT_TRUE(HasPixel(paint(*m_pane), m_pane->rect(), HINT));  // the first pane lost it
    // The first pane no longer has the widget, so clearing its key must neither detach nor hide it
    // in the other pane.
    m_pane->SetDrawerKey(DrawerKey());
    ASSERT_FALSE(widget.isNull());
    EXPECT_EQ(widget->parent(), &other);
    // isHidden, not isVisible: the panes are never shown, so isVisible would be false in any case.
    EXPECT_FALSE(widget->isHidden());
    other.SetDrawerKey(DrawerKey());
    // Without a parent the widget is not deleted along with the pane, which would otherwise
    // destroy its children.
    EXPECT_EQ(widget->parent(), nullptr);
}

TEST_F(KIndicator, CursorPassedWithItsBar)
{
    m_pane->SetDrawerKey(m_key);
    WhitePos_s wp;
    wp.shown = true;
    wp.mode = WhitePos_s::MODE_BAR;
    wp.barIndex = 17;
    m_pane->SetWhitePos(wp);
    m_pane->PassCursor();
    EXPECT_EQ(m_state->barIndex, 17);
}

TEST_F(KIndicator, UnloadingTheDrawerReleasesItsWidget)
{
    m_pane->SetDrawerKey(m_key);
    QPointer<QWidget> widget = m_pane->PluginWidget();
    ASSERT_NE(widget, nullptr);
    // Unloads while the widget is still embedded, so the pane has to drop its pointer during the
    // unload and not at its next paint.
    ASSERT_TRUE(m_holder.UnloadPlugin(m_key));
    EXPECT_EQ(m_pane->PluginWidget(), nullptr);
    // The widget is no child of the pane any more: the hint is back.
    EXPECT_TRUE(HasPixel(paint(*m_pane), m_pane->rect(), HINT));
    // Destroys the pane after its drawer has gone, the reverse of TearDown's order; the reset
    // there then finds nothing left to do.
    m_pane.reset();
}

// Covers both ways of parting: an empty key, which leaves the widget alive without a parent, and
// an unload while the pane holds it.
TEST_F(KIndicator, EmptyKeyLetsGoAndTheExitOrderIsSafe)
{
    m_pane->SetDrawerKey(m_key);
    QPointer<QWidget> widget = m_pane->PluginWidget();
    m_pane->SetDrawerKey(DrawerKey());
    EXPECT_EQ(m_pane->PluginWidget(), nullptr);
    ASSERT_FALSE(widget.isNull());
    EXPECT_EQ(widget->parent(), nullptr);
    // Exit order: the drawers go first, then the pane.
    m_pane->SetDrawerKey(m_key);
    m_holder.UnloadAllPlugins();
    m_pane.reset();
}

} // namespace

} // namespace DVKPanes_test
