// The moving-average drawers as the terminal ships and loads them: the host
// scans the build's application folder; a K-line holder over the 300 fixture
// bars draws both drawers, chosen through the drawer settings, and the test
// probes the painted lines against its own averages, the legend at the key
// cursor and the right-click menu; shot into build/artifacts/kline-ma.png.
// Under Xvfb with the catalogue.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <vector>

#include <QAction>
#include <QMenu>
#include <QPluginLoader>
#include <QScreen>
#include <QTest>
#include <QTranslator>

#include "DVDrawerConfig.h"
#include "DVKChart.h"
#include "DVKDrawHolder.h"
#include "DVKQuan.h"
#include "DVSecurity.h"
#include "DVWPluginHolder.h"
#include "GlobalConfigHolder.h"
#include "KLineFixture.h"
#include "KLineMath.h"
#include "MAShippedFolder.h"
#include "QuoteTestSupport.h"
#include "RecordingLoop.h"
#include "TestSupport.h"
#include "ViewFixturePool.h"
#include "WidgetTestSupport.h"

namespace MAPlugins_test {

namespace fs = std::filesystem;

namespace {

// Bars are held newest first, so index 0 is the latest day and 299 the oldest. The bar indices
// written out further down (240, 290) follow from this count and have to change with it.
constexpr int BAR_COUNT = 300;

// The first part is also the name of the settings folder under Plugin_config, the second the name
// the drawer reports for itself. Both have to match exactly for the host's lookup to find the
// drawer. The key is built on the first call and handed out by reference afterwards.
const DrawerKey& PriceKey()
{
    static const DrawerKey key{QString::fromUtf8("均线"), QString::fromUtf8("价格均线")};
    return key;
}
const DrawerKey& VolumeKey()
{
    static const DrawerKey key{QString::fromUtf8("均线"), QString::fromUtf8("成交量均线")};
    return key;
}

std::string AppFolder()
{
    return MATest::ShippedFolder().string();
}

std::string Library(const char* name)
{
    return MATest::ShippedLibrary(name).string();
}

// One expected line: its averaging period in bars and its exact colour.
struct Shipped
{
    int days;
    QColor colour;
};
// The order is the paint order: ProbeLines lets a later entry hide an earlier one. It is also the
// legend order, and the test picks MA60 by index 4, so a new line must not be inserted casually.
const std::vector<Shipped> PRICE_LINES = {{5, QColor(255, 255, 0)}, {10, QColor(255, 0, 255)}, {20, QColor(0, 255, 0)},
                                          {30, QColor(255, 128, 0)}, {60, QColor(0, 128, 255)}};
const std::vector<Shipped> VOLUME_LINES = {{5, QColor(255, 255, 0)}, {10, QColor(255, 0, 255)}};

// The test's own averages: bar j over bars j .. j + p - 1; 0 where fewer remain.
std::vector<double> Averages(const std::vector<DayData_t>& bars, double DayData_t::*field, int p)
{
    // The zero fill doubles as the mark for "no average here", which ProbeLines skips.
    std::vector<double> out(bars.size(), 0.0);
    // The bound is written as a sum because the sizes are unsigned: bars.size() - p would wrap
    // when there are fewer bars than the period. As it stands, such a series runs no pass and
    // stays all zero. With 300 bars and p = 60 the last j is 240, since 240 + 60 = 300.
    for (std::size_t j = 0; j + static_cast<std::size_t>(p) <= bars.size(); ++j) {
        double sum = 0;
        // Each window is summed afresh instead of sliding a running total, so no rounding error is
        // carried from one bar to the next.
        for (std::size_t k = j; k < j + static_cast<std::size_t>(p); ++k)
            sum += bars[k].*field;
        out[j] = sum / p;
    }
    return out;
}

// The host on the build's own application folder registers both drawers
// with their exact texts.
TEST(MAPluginsShipped, HostRegistersBothFromTheApplicationFolder)
{
    // The files are checked before the host runs, so an incomplete build fails here with its path
    // and not later as a missing drawer.
    ASSERT_TRUE(fs::exists(Library("Volumeavg")));
    ASSERT_TRUE(fs::exists(Library("Priceavg")));
    ASSERT_TRUE(fs::exists(AppFolder() + "/Plugin_config/均线/Priceavg_default.cfg"));
    // The folder has to be set before LoadAllPlugins, which scans it.
    g_GlobalConfig.SetAppDir(QuoteTest::Wide(AppFolder()));
    DVWPluginHolder host;
    host.LoadAllPlugins();
    QObject* price = host.GetDrawer(PriceKey());
    QObject* volume = host.GetDrawer(VolumeKey());
    ASSERT_NE(price, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_NE(qobject_cast<IKDrawer*>(price), nullptr);
    // The price drawer must not answer to the volume interface too; the two kinds are told apart
    // by this cast.
    EXPECT_EQ(qobject_cast<IKVolDrawer*>(price), nullptr);
    EXPECT_NE(qobject_cast<IKVolDrawer*>(volume), nullptr);
    // Qt's interface cast answers to the class names and the identifiers.
    for (const char* name : {"IGenDrawer", DV_IGENDRAWER_IID, "IKDrawer", DV_IKDRAWER_IID})
        EXPECT_NE(price->qt_metacast(name), nullptr) << name;
    for (const char* name : {"IGenDrawer", DV_IGENDRAWER_IID, "IKVolDrawer", DV_IKVOLDRAWER_IID})
        EXPECT_NE(volume->qt_metacast(name), nullptr) << name;
    const DrawerInfo v = DVWPluginHolder::ReadInfo(qobject_cast<IGenDrawer*>(volume));
    EXPECT_EQ(v.name, QString::fromUtf8("成交量均线"));
    EXPECT_EQ(v.description, QString::fromUtf8("1.成交量大，代表交投热络，可界定为热门股；\n"
                                               "2.底部起涨点出现大成交量(成交手数)，代表攻击量；\n"
                                               "3.头部地区出现大成交量(成交手数)，代表出货量；\n"
                                               "4.观察成交金额的变化，比观察成交手数更具意义，因为成交手数并未反应股价的涨跌的后所应支出的实际金额。\n"));
    EXPECT_EQ(v.author, QStringLiteral("Drovane"));
    EXPECT_EQ(v.version, QStringLiteral("V1.0"));
    const DrawerInfo p = DVWPluginHolder::ReadInfo(qobject_cast<IGenDrawer*>(price));
    EXPECT_EQ(p.name, QString::fromUtf8("价格均线"));
    EXPECT_EQ(p.description, QString::fromUtf8("1.股价高于平均线，视为强势；股价低于平均线，视为弱势 \n"
                                               "2.平均线向上涨升，具有助涨力道；平均线向下跌降，具有助跌力道；\n"
                                               "3.二条以上平均线向上交叉时，买进；\n"
                                               "4.二条以上平均线向下交叉时，卖出；\n"
                                               "5.移动平均线的信号经常落后股价，若以EXPMA 、VMA 辅助，可以改善。\n"));
    EXPECT_EQ(p.author, QStringLiteral("Drovane"));
    EXPECT_EQ(p.version, QStringLiteral("V1.0"));
    // Both libraries have a swatch class of one name; neither exports it.
    for (const char* name : {"Volumeavg", "Priceavg"}) {
        // RTLD_NOLOAD yields a handle only if the library is already in the process, so a non-null
        // result also shows that the host loaded this very file. It has to run before
        // UnloadAllPlugins. The call still adds a reference, which dlclose gives back.
        void* handle = dlopen(Library(name).c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr) << name;
        // The mangled names are the constructor ColorLabel(QWidget*) and, below,
        // ColorLabel::SetColor(const QColor&). A change to either signature changes the name, and
        // the lookup would then come back null whether or not the class is exported.
        EXPECT_EQ(dlsym(handle, "_ZN10ColorLabelC1EP7QWidget"), nullptr) << name;
        EXPECT_EQ(dlsym(handle, "_ZN10ColorLabel8SetColorERK6QColor"), nullptr) << name;
        dlclose(handle);
    }
    host.UnloadAllPlugins();
}

// Qt's instance function makes the root object again once it was deleted.
TEST(MAPluginsShipped, RootObjectIsMadeAgainAfterItsDeletion)
{
    QPluginLoader loader(QString::fromStdString(Library("Volumeavg")));
    QObject* first = loader.instance();
    ASSERT_NE(first, nullptr) << loader.errorString().toStdString();
    // The guard has to be taken while the object is alive; QPointer then turns null when the
    // object is destroyed, which shows the deletion without touching the stale pointer.
    QPointer<QObject> guard(first);
    delete first;
    EXPECT_TRUE(guard.isNull());
    QObject* second = loader.instance();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(qobject_cast<IGenDrawer*>(second), nullptr);
    // Unloading also deletes the current root object, so the second one is not deleted by hand.
    loader.unload();
}

// Gives each chart test a private application folder, a loaded plugin host, empty drawer settings
// and a running main loop. The tests choose the drawers themselves before they call LoadDrawerSel.
class MAPluginsChart : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Static because installTranslator keeps only the pointer: the translator has to outlive
        // this function.
        static QTranslator translator;
        ASSERT_TRUE(translator.load(QStringLiteral(DV_TRANSLATION_QM)));
        QCoreApplication::installTranslator(&translator);
    }
    void SetUp() override
    {
        // A copy of the shipped layout, whose defaults are also the user's settings.
        const fs::path settings = MATest::InstallShipped(dir.path());
        const fs::path shippedSettings = MATest::ShippedFolder() / "Plugin_config" / "均线";
        // Volumeavg_default.cfg becomes Volumeavg.cfg, and likewise for Priceavg. copy_file
        // without options throws if the target exists, so InstallShipped must not have left such a
        // file.
        for (const char* name : {"Volumeavg", "Priceavg"})
            fs::copy_file(shippedSettings / (std::string(name) + "_default.cfg"), settings / (std::string(name) + ".cfg"));
        g_GlobalConfig.SetAppDir(QuoteTest::Wide(dir.path()));
        // The libraries and settings have to be in place, and the folder set, by the time the host
        // scans. The global pointers follow, because the holder made in each test works through
        // them.
        host.LoadAllPlugins();
        g_GlobalConfig.SetPluginHolder(&host);
        g_GlobalConfig.SetDrawerConfig(&config);
        ASSERT_TRUE(main.Start());
    }
    void TearDown() override
    {
        // By now the test body has returned and its holder, a local, is gone, so no pane still
        // uses a drawer when the libraries are unloaded. The loop is stopped before that.
        main.Stop();
        host.UnloadAllPlugins();
        // host and config die with the fixture, so the globals are cleared here or they would
        // dangle into the next test.
        g_GlobalConfig.SetPluginHolder(nullptr);
        g_GlobalConfig.SetDrawerConfig(nullptr);
    }

    // Declared first and so destroyed last: the folder outlasts the host that loaded libraries
    // from it.
    TestSupport::TempDir dir;
    DVWPluginHolder host;
    DVDrawerConfig config;
    ViewFixturePool fixture;
    RecordingLoop main;
};

// The tally for one line. The checked count matters as much as the misses: zero misses out of zero
// points would prove nothing.
struct Probe
{
    int checked = 0;
    int missed = 0;
};

// Each line's colour within 1 px of its points at every fifth visible bar,
// skipping points where a line drawn later passes within 2 px.
void ProbeLines(const QImage& image, const std::vector<std::vector<double>>& lines, const std::vector<Shipped>& looks,
                const KLine::View& view, double left, double xStep, double bottom, double base, double yScale,
                std::vector<Probe>& probes)
{
    // Maps a value to a pixel row. The base value sits on the bottom row and larger values move
    // up: with bottom 685, base 8 and 100 pixels per unit, 10 lands on row 485.
    const auto yOf = [&](double v) { return bottom - (v - base) * yScale; };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Runs from the oldest visible bar, at the left edge, towards the newest. Over bars 0 to
        // 299 that is 299, 294, ... 4, or 60 bars.
        for (int r = view.last; r >= view.first; r -= 5) {
            const double v = lines[i][static_cast<std::size_t>(r)];
            if (v == 0)
                continue;
            // Only later lines count, since they are painted on top; an earlier line close by
            // cannot hide this one.
            bool covered = false;
            for (std::size_t later = i + 1; later < lines.size(); ++later)
                covered = covered || std::fabs(yOf(lines[later][static_cast<std::size_t>(r)]) - yOf(v)) <= 2;
            if (covered)
                continue;
            // The oldest bar is at the left and each newer one a step further right: with last =
            // 299 and a step of 3.2, bar 289 lies 32 pixels in.
            const QPoint at(static_cast<int>(std::lround(left + (view.last - r) * xStep)), static_cast<int>(std::lround(yOf(v))));
            ++probes[i].checked;
            // The 3 x 3 square allows for the pane rounding its coordinates differently from
            // lround here.
            if (!WidgetTestSupport::HasPixel(image, QRect(at.x() - 1, at.y() - 1, 3, 3), looks[i].colour))
                ++probes[i].missed;
        }
    }
}

TEST_F(MAPluginsChart, HolderDrawsBothDrawersAtTheirPoints)
{
    ASSERT_NE(host.GetDrawer(PriceKey()), nullptr);
    ASSERT_NE(host.GetDrawer(VolumeKey()), nullptr);
    DVSecurity* security = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(security, nullptr);
    // Cleared first so that the count asserted below is that of the loaded bars alone.
    security->ClearKData(DVSecurity::PERIOD_DAY);
    KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), BAR_COUNT));
    security->SetKReady(true, DVSecurity::PERIOD_DAY);
    ASSERT_EQ(security->GetKCount(DVSecurity::PERIOD_DAY), BAR_COUNT);
    // The bars are copied while the lock is held and it is released at once, so the panes can read
    // the series when they paint. All expected values come from this copy.
    std::vector<DayData_t> bars = *security->LockKData(DVSecurity::PERIOD_DAY);
    security->UnlockKData(DVSecurity::PERIOD_DAY);

    // The choice is stored before LoadDrawerSel(0) applies it to the panes; the index 0 has to be
    // the same in both places.
    config.SetKDrawer(PriceKey(), 0);
    config.SetKDrawerShown(true, 0);
    config.SetKVolDrawer(VolumeKey(), 0);
    config.SetKVolDrawerShown(true, 0);
    DVKDrawHolder holder(&main, nullptr);
    holder.setWindowTitle(QStringLiteral("K-line MA"));
    holder.setGeometry(0, 0, 1000, 700);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    holder.SetSecurity(security);
    holder.LoadDrawerSel(0);
    ASSERT_EQ(holder.PricePane()->GetDrawerKey(), PriceKey());
    ASSERT_EQ(holder.VolumePane()->GetDrawerKey(), VolumeKey());
    // Every bar visible, so the oldest, zero averages are on the pane too.
    for (int i = 0; i < 10 && holder.Navigation().view.last < BAR_COUNT - 1; ++i)
        QTest::keyClick(&holder, Qt::Key_Down);
    // A copy, so the key presses later in the test cannot change the range the expected positions
    // were worked out from.
    const KLine::View view = holder.Navigation().view;
    ASSERT_EQ(view.last, BAR_COUNT - 1);
    ASSERT_EQ(view.first, 0);
    const double xStep = holder.Navigation().xStep;
    ASSERT_GT(xStep, 0);

    std::vector<std::vector<double>> closes, volumes;
    for (const Shipped& s : PRICE_LINES)
        closes.push_back(Averages(bars, &DayData_t::close, s.days));
    for (const Shipped& s : VOLUME_LINES)
        volumes.push_back(Averages(bars, &DayData_t::volume, s.days));

    DVKChart* pricePane = holder.PricePane();
    DVKQuan* volumePane = holder.VolumePane();
    // Both panes are taken before the cursor is switched on, so no cursor drawing can cover a
    // probed point.
    const QImage priceShot = pricePane->grab().toImage();
    const QImage volumeShot = volumePane->grab().toImage();
    // The price pane scales to the candles and the drawer's range (the newest
    // bar's low and high), margins 15 above and below.
    const KLine::ValueRange priceRange = KLine::PriceRange(bars, view, std::make_pair(bars[0].low, bars[0].high),
                                                           pricePane->height(), 15, 15);
    // The volume pane has a margin only above. Zero therefore lies at the full pane height, which
    // is why the volume probe passes height() and base 0 while the price probe passes height() -
    // 15 and the range's minimum.
    const KLine::ValueRange volumeRange =
        KLine::VolumeRange(bars, view, bars[0].volume, volumePane->height(), 15, 0);
    std::vector<Probe> priceProbes(PRICE_LINES.size()), volumeProbes(VOLUME_LINES.size());
    ProbeLines(priceShot, closes, PRICE_LINES, view, 0, xStep, pricePane->height() - 15, priceRange.minimum,
               priceRange.yScale, priceProbes);
    ProbeLines(volumeShot, volumes, VOLUME_LINES, view, 0, xStep, volumePane->height(), 0, volumeRange.yScale,
               volumeProbes);
    for (std::size_t i = 0; i < priceProbes.size(); ++i) {
        // MA60 has the fewest candidates: of the probed bars only 239 down to 4 have an average,
        // at most 48. Ten leaves room for those hidden under later lines.
        EXPECT_GE(priceProbes[i].checked, 10) << "price MA" << PRICE_LINES[i].days;
        EXPECT_EQ(priceProbes[i].missed, 0) << "price MA" << PRICE_LINES[i].days;
    }
    for (std::size_t i = 0; i < volumeProbes.size(); ++i) {
        EXPECT_GE(volumeProbes[i].checked, 10) << "volume MA" << VOLUME_LINES[i].days;
        EXPECT_EQ(volumeProbes[i].missed, 0) << "volume MA" << VOLUME_LINES[i].days;
    }
    // No segment reaches a zero average: left of the first non-zero bar of
    // the longest line (MA60, bar 240; volume MA10, bar 290) its colour is absent.
    const auto xOf = [&](int r) { return static_cast<int>((view.last - r) * xStep); };
    // Bar 240 is 59 steps from the left edge; one pixel is given up for the width of the line. The
    // next check starts at that same column and must find the colour, so the absence here is not
    // just a line that was never drawn.
    EXPECT_FALSE(WidgetTestSupport::HasPixel(priceShot, QRect(0, 0, xOf(240) - 1, priceShot.height()), PRICE_LINES[4].colour));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(priceShot, QRect(xOf(240) - 1, 0, 40, priceShot.height()), PRICE_LINES[4].colour));
    // The top 15 rows are left out because the title row carries the legend, whose MA10 entry has
    // this same colour.
    EXPECT_FALSE(WidgetTestSupport::HasPixel(volumeShot, QRect(0, 15, xOf(290) - 1, volumeShot.height() - 15), VOLUME_LINES[1].colour));

    // The right-click menu holds the drawer's own.
    for (DVSWidget_KRelated* pane : {static_cast<DVSWidget_KRelated*>(pricePane), static_cast<DVSWidget_KRelated*>(volumePane)}) {
        // The click goes to the holder, not to the pane, so the pane's centre is converted to
        // holder coordinates.
        const QPoint centre = pane->mapTo(&holder, pane->rect().center());
        QTest::mouseClick(&holder, Qt::RightButton, {}, centre);
        const QMenu* menu = holder.ContextMenu();
        // Closed before the next click or key press, because an open popup takes the input. Its
        // actions can still be read once hidden.
        holder.ContextMenu()->hide();
        const QMenu* own = nullptr;
        for (const QAction* a : menu->actions())
            if (a->menu() && a->text() == QString::fromUtf8("指标配置"))
                own = a->menu();
        ASSERT_NE(own, nullptr);
        ASSERT_EQ(own->actions().size(), 1);
        EXPECT_EQ(own->actions().at(0)->text(), QString::fromUtf8("均线设置"));
    }

    // The key cursor on bar 24: the legends give that bar's averages.
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&holder, Qt::Key_Left);
    ASSERT_TRUE(holder.Navigation().cursor.shown);
    const int cursor = holder.Navigation().cursor.barIndex;
    // Twenty-five presses end on index 24. Every line has an average there, the longest needing
    // bars 24 to 83.
    ASSERT_EQ(cursor, 24);
    // Painted at once, so that the legends read below belong to the cursor's present bar.
    holder.repaint();
    QTest::qWait(300);
    // Takes either kind of drawer and returns a copy of its legend, so the lists compared below do
    // not change with a later paint.
    const auto legendOf = [](QObject* root) -> QList<LegendItem> {
        if (auto* k = qobject_cast<IKDrawer*>(root))
            return *k->Legend();
        return *qobject_cast<IKVolDrawer*>(root)->Legend();
    };
    const int decimals = security->GetPriceDecimals();
    // The expected texts are formatted with %.2f, so they hold only for a security with two
    // decimals.
    ASSERT_EQ(decimals, 2);
    QStringList priceTexts = {QString::fromUtf8("均线: ")};
    for (std::size_t i = 0; i < PRICE_LINES.size(); ++i)
        priceTexts << QString::asprintf("MA%d:%.2f  ", PRICE_LINES[i].days, closes[i][24]);
    QStringList volumeTexts = {QString::fromUtf8("均线: ")};
    for (std::size_t i = 0; i < VOLUME_LINES.size(); ++i)
        volumeTexts << QString::asprintf("MA%d:%.2f  ", VOLUME_LINES[i].days, volumes[i][24]);
    QStringList shownPrice, shownVolume;
    for (const LegendItem& item : legendOf(host.GetDrawer(PriceKey())))
        shownPrice << item.text;
    for (const LegendItem& item : legendOf(host.GetDrawer(VolumeKey())))
        shownVolume << item.text;
    // Comparing whole lists checks the number and order of the entries and the two trailing spaces
    // as well as the figures.
    EXPECT_EQ(shownPrice, priceTexts);
    EXPECT_EQ(shownVolume, volumeTexts);

    // Grabbed from the screen and not from the widget. The holder sits at 0, 0, so screen and
    // holder coordinates agree in the checks below.
    const QImage shot = holder.screen()->grabWindow(0, 0, 0, 1000, 700).toImage();
    WidgetTestSupport::SaveArtifact(shot, "kline-ma");
    // The legends' colours in the title rows of both panes.
    const QPoint volumeTop = volumePane->mapTo(&holder, QPoint(0, 0));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 0, 960, 15), PRICE_LINES[0].colour));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, 0, 960, 15), PRICE_LINES[4].colour));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, volumeTop.y(), 960, 15), VOLUME_LINES[1].colour));
    EXPECT_TRUE(WidgetTestSupport::HasPixel(shot, QRect(0, volumeTop.y(), 960, 15), QColor(230, 230, 230)));
    holder.hide();
}

// The kept overlay: at 130 bars both panes, with the key cursor off and on
// and after cursor moves, are pixel for pixel what the drawers paint
// straight on the pane (the frame cache off), and a cursor move paints the
// drawers' layer no more.
TEST_F(MAPluginsChart, KeptOverlayMatchesTheDrawersOwnPaint)
{
    // More than the longest period, so every line is present: MA60 has averages on bars 0 to 70.
    constexpr int SHOWN = 130;
    DVSecurity* security = fixture.Pool().GetSecurity(SecurityID_t(SH, "600000"));
    ASSERT_NE(security, nullptr);
    security->ClearKData(DVSecurity::PERIOD_DAY);
    KLineFixture::Load(*security, KLineFixture::RepositoryBars(dir.path(), security->GetGeneralInfo(), SHOWN));
    security->SetKReady(true, DVSecurity::PERIOD_DAY);
    config.SetKDrawer(PriceKey(), 0);
    config.SetKDrawerShown(true, 0);
    config.SetKVolDrawer(VolumeKey(), 0);
    config.SetKVolDrawerShown(true, 0);
    DVKDrawHolder holder(&main, nullptr);
    holder.setGeometry(0, 0, 1000, 700);
    holder.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
    holder.SetSecurity(security);
    holder.LoadDrawerSel(0);
    for (int i = 0; i < 10 && holder.Navigation().view.last < SHOWN - 1; ++i)
        QTest::keyClick(&holder, Qt::Key_Down);
    ASSERT_EQ(holder.Navigation().view.last, SHOWN - 1);
    const std::vector<DVSWidget_KRelated*> panes{holder.PricePane(), holder.VolumePane()};
    // Sets the cache switch on each pane before grabbing it and leaves it that way, so the last
    // call decides the state the panes are in afterwards.
    const auto shots = [&](bool kept) {
        std::vector<QImage> images;
        for (DVSWidget_KRelated* pane : panes) {
            pane->SetFrameCacheEnabled(kept);
            images.push_back(pane->grab().toImage());
        }
        return images;
    };
    const auto compare = [&](const char* step) {
        const std::vector<QImage> kept = shots(true);
        const std::vector<QImage> direct = shots(false);
        // The images are dropped; this call is for its effect. It turns the cache back on and
        // paints once, so the panes leave each comparison with a kept layer, which the counts at
        // the end rely on.
        shots(true);
        for (std::size_t i = 0; i < panes.size(); ++i) {
            // A fatal assertion returns from the lambda only, so the test itself goes on with its
            // next step.
            ASSERT_EQ(kept[i].size(), direct[i].size());
            // QImage equality also depends on the pixel format, so both sides are brought to one;
            // RGB32 leaves the alpha channel out of the comparison.
            EXPECT_EQ(kept[i].convertToFormat(QImage::Format_RGB32), direct[i].convertToFormat(QImage::Format_RGB32))
                << step << ", pane " << i;
        }
    };
    compare("no cursor");
    // The counters must have moved by now. A counter stuck at zero would make the final check pass
    // without meaning anything.
    const std::vector<int> layers{panes[0]->DrawerLayersPainted(), panes[1]->DrawerLayersPainted()};
    ASSERT_GT(layers[0], 0);
    ASSERT_GT(layers[1], 0);
    for (int i = 0; i < 25; ++i)
        QTest::keyClick(&holder, Qt::Key_Left);
    ASSERT_TRUE(holder.Navigation().cursor.shown);
    for (int x : {100, 357, 640}) {
        for (DVSWidget_KRelated* pane : panes)
            QTest::mouseMove(pane, QPoint(x, pane->height() / 2));
        // Lets repaints queued by the mouse moves run before the panes are compared.
        QCoreApplication::processEvents();
        compare("cursor moved");
    }
    // Each comparison painted both ways; the kept side took its layer as it was.
    for (std::size_t i = 0; i < panes.size(); ++i) {
        // Read after the last comparison, whose direct paints may have raised the counter; only
        // the change from here on matters.
        const int before = panes[i]->DrawerLayersPainted();
        // A column and height not used above, so the cursor really moves. repaint() then paints
        // synchronously, so the counter is read after a finished paint and not before a pending
        // one.
        QTest::mouseMove(panes[i], QPoint(420, panes[i]->height() / 3));
        panes[i]->repaint();
        EXPECT_EQ(panes[i]->DrawerLayersPainted(), before) << "pane " << i;
    }
    holder.hide();
}

} // namespace

} // namespace MAPlugins_test
