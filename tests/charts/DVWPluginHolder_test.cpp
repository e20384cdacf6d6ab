// The drawer host over real drawer libraries laid out in a temporary
// application folder: what is loaded, what is refused and how, the trees per
// interface, hand loading and unloading.
#include "DVWPluginHolder.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QMessageBox>

#include "CommonFunction.h"
#include "DrawerInterfaces.h"
#include "DrawerTreeModel.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "TestDrawerFolder.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

namespace DVWPluginHolder_test {

namespace {

namespace fs = std::filesystem;
using TestDrawers::InstallDrawer;
using TestDrawers::Mapped;
using TestDrawers::Probe;

std::wstring W(const std::string& utf8)
{
    return QString::fromUtf8(utf8.c_str()).toStdWString();
}

QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Log lines carry paths in code page 936.
std::string Gbk(const std::string& utf8)
{
    return CommonFunction::WStrToStr(W(utf8));
}

// Category -> drawer names, the shape of a tree that a test can compare.
using TreeNames = std::map<QString, QStringList>;

TreeNames Names(const DrawerTree& tree)
{
    TreeNames names;
    for (const auto& [category, drawers] : tree) {
        QStringList list;
        for (QObject* root : drawers) {
            DrawerInfo info;
            qobject_cast<IGenDrawer*>(root)->GetInfo(&info);
            list << info.name;
        }
        names[category] = list;
    }
    return names;
}

class DVWPluginHolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::permissions(m_dir.path(), fs::perms(0755));
        g_GlobalConfig.SetAppDir(W(m_dir.path()));
    }
    void TearDown() override { m_holder.UnloadAllPlugins(); }

    std::string App(const std::string& relative) const { return m_dir.path() + "/" + relative; }

    // Categories "B类" (a pane drawer each, and the four refusals), "a类"
    // (a drawer whose name "均线" repeats elsewhere), "c开放" (writable by
    // others) and "均线" (the name pair); files the scan must not try.
    void LayOut()
    {
        InstallDrawer("KBlankDrawer", App("Plugin/B类/libKBlankDrawer.so"));
        InstallDrawer("TSPPairDrawer", App("Plugin/B类/libTSPPairDrawer.so"));
        InstallDrawer("NoGenDrawer", App("Plugin/B类/libNoGenDrawer.so"));
        InstallDrawer("InitFailsDrawer", App("Plugin/B类/libInitFailsDrawer.so"));
        InstallDrawer("KPairDrawer", App("Plugin/B类/libOpen.so"), fs::perms(0775));
        TestSupport::WriteFile(App("Plugin/B类/libBroken.so"), "not a library");
        InstallDrawer("KPairDrawer", App("Plugin/a类/libKPairDrawer.so"));
        InstallDrawer("KPairDrawer", App("Plugin/c开放/libKPairDrawer.so"));
        fs::permissions(App("Plugin/c开放"), fs::perms(0777));
        InstallDrawer("KPairDrawer", App("Plugin/均线/libKPairDrawer.so"));
        InstallDrawer("TwinADrawer", App("Plugin/均线/libTwinADrawer.so"));
        InstallDrawer("TwinBDrawer", App("Plugin/均线/libTwinBDrawer.so"));
        InstallDrawer("InitFailsDrawer", App("Plugin/均线/libX.SO"));
        InstallDrawer("InitFailsDrawer", App("Plugin/均线/libX.so.bak"));
        InstallDrawer("InitFailsDrawer", App("Plugin/均线/deeper/libDeep.so"));
        InstallDrawer("InitFailsDrawer", App("Plugin/libDirect.so"));
    }

    // LoadAllPlugins, answering the name pair's box with Yes.
    void LoadAll()
    {
        WidgetTestSupport::ModalAnswer answer([this](QWidget* box) {
            m_boxTitle = box->windowTitle();
            WidgetTestSupport::ClickMessageBoxButton(box, QMessageBox::Yes);
        });
        m_holder.LoadAllPlugins();
        m_boxText = answer.Text();
    }

    TestSupport::TempDir m_dir;
    DVWPluginHolder m_holder;
    QString m_boxTitle;
    QString m_boxText;
};

TEST_F(DVWPluginHolderTest, LoadsCategoryLibrariesAndRefusesEachBadOneWithItsLine)
{
    LayOut();
    TestSupport::LogCapture log;
    LoadAll();

    std::vector<std::string> errors;
    for (const auto& line : log.Lines())
        if (line.level == 3 && line.tag == "DVWPluginHolder")
            errors.push_back(line.text);
    const std::string trust = " skipped: owned by another user or writable by group or others!";
    // Categories in scan order ("B类", "a类", "c开放", "均线"), files by name.
    const std::vector<std::string> expected = {
        "Load plugin " + Gbk(App("Plugin/B类/libBroken.so")) + " failed!",
        "Init plugin " + Gbk(App("Plugin/B类/libInitFailsDrawer.so")) + " failed!",
        "Plugin " + Gbk(App("Plugin/B类/libNoGenDrawer.so")) + " is not derived from IGenDrawer!",
        "Plugin " + Gbk(App("Plugin/B类/libOpen.so")) + trust,
        "Plugin folder " + Gbk(App("Plugin/c开放")) + trust,
    };
    EXPECT_EQ(errors, expected);

    EXPECT_EQ(m_boxTitle, QStringLiteral("Already loaded"));
    EXPECT_EQ(m_boxText, QStringLiteral("Drawer has already been loaded!"));
    QObject* twin = m_holder.GetDrawer({Q("均线"), QStringLiteral("Twin")});
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(Probe(twin)->info.version, QStringLiteral("A")) << "the file sorting first is kept";

    // Refused libraries are out of the process again; the loaded ones are in.
    for (const char* refused : {"Plugin/B类/libInitFailsDrawer.so", "Plugin/B类/libNoGenDrawer.so",
                                "Plugin/均线/libTwinBDrawer.so"})
        EXPECT_FALSE(Mapped(App(refused))) << refused;
    for (const char* loaded : {"Plugin/B类/libKBlankDrawer.so", "Plugin/a类/libKPairDrawer.so",
                               "Plugin/均线/libTwinADrawer.so"})
        EXPECT_TRUE(Mapped(App(loaded))) << loaded;

    // Each loaded drawer got its category's settings folder, created, and the
    // interface library's path; one name in two categories is two drawers.
    const struct {
        const char* category;
        const char* name;
    } loaded[] = {{"B类", "分时均价"}, {"B类", "指标窗"}, {"a类", "均线"}, {"均线", "Twin"}, {"均线", "均线"}};
    std::vector<QObject*> roots;
    for (const auto& row : loaded) {
        SCOPED_TRACE(row.name);
        QObject* root = m_holder.GetDrawer({Q(row.category), Q(row.name)});
        ASSERT_NE(root, nullptr);
        roots.push_back(root);
        const DrawerProbeState* state = Probe(root);
        EXPECT_EQ(state->calls, (QStringList{QStringLiteral("GetInfo"), QStringLiteral("Init")}));
        const std::string folder = App(std::string("Plugin_config/") + row.category);
        EXPECT_EQ(state->settingsFolder, QString::fromStdString(folder));
        EXPECT_TRUE(fs::is_directory(folder));
        EXPECT_EQ(state->interfaceLibraryPath, QString::fromStdString(App("libDVLink.so")));
    }
    EXPECT_NE(roots[2], roots[4]);
    EXPECT_EQ(m_holder.GetDrawer({Q("均线"), QStringLiteral("Missing")}), nullptr);
}

TEST_F(DVWPluginHolderTest, TreesListPerInterfaceTheDrawersImplementingIt)
{
    LayOut();
    LoadAll();
    const QString b = Q("B类");
    const QString a = Q("a类");
    const QString ma = Q("均线");
    const struct {
        const char* name;
        DrawerTree (DVWPluginHolder::*build)();
        TreeNames expected;
    } rows[] = {
        // Categories by UTF-16 code units: "B" before "a" before "均".
        {"K", &DVWPluginHolder::KDrawerTree, {{a, {ma}}, {ma, {QStringLiteral("Twin"), ma}}}},
        {"KVol", &DVWPluginHolder::KVolDrawerTree, {{a, {ma}}, {ma, {ma}}}},
        {"KBlank", &DVWPluginHolder::KBlankDrawerTree, {{b, {Q("指标窗")}}}},
        {"TSP", &DVWPluginHolder::TSPDrawerTree, {{b, {Q("分时均价")}}}},
        {"TSPVol", &DVWPluginHolder::TSPVolDrawerTree, {{b, {Q("分时均价")}}}},
        {"TSPBlank", &DVWPluginHolder::TSPBlankDrawerTree, {{b, {Q("分时均价")}}}},
        {"Blank", &DVWPluginHolder::BlankDrawerTree, {{b, {Q("指标窗")}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Names((m_holder.*row.build)()), row.expected);
    }
    // An unloaded drawer leaves the trees; a category left empty goes with it.
    ASSERT_TRUE(m_holder.UnloadPlugin({a, ma}));
    EXPECT_EQ(Names(m_holder.KVolDrawerTree()), (TreeNames{{ma, {ma}}}));
}

TEST_F(DVWPluginHolderTest, HandLoadedDrawersAreListedAndEachUnloadUninitialisesOnce)
{
    const QString dev = Q("开发中");
    EXPECT_EQ(Names(m_holder.LoadedDrawers()), (TreeNames{{dev, {}}}));

    const std::string picked = App("elsewhere/libTSPPairDrawer.so");
    InstallDrawer("TSPPairDrawer", picked);
    ASSERT_TRUE(m_holder.LoadPlugin(L"开发中", W(picked)));
    InstallDrawer("KPairDrawer", App("Plugin/a类/libKPairDrawer.so"));
    ASSERT_TRUE(m_holder.LoadPlugin(L"a类", W(App("Plugin/a类/libKPairDrawer.so"))));
    EXPECT_TRUE(fs::is_directory(App("Plugin_config/开发中")));
    EXPECT_EQ(Names(m_holder.LoadedDrawers()), (TreeNames{{dev, {Q("分时均价")}}}));

    // The same library a second time would share its root object with the first key.
    EXPECT_FALSE(m_holder.LoadPlugin(L"a类", W(picked)));
    EXPECT_TRUE(Mapped(picked));

    QStringList journal;
    const DrawerKey key{dev, Q("分时均价")};
    Probe(m_holder.GetDrawer(key))->journal = &journal;
    Probe(m_holder.GetDrawer({Q("a类"), Q("均线")}))->journal = &journal;
    QObject::connect(&m_holder, &DVWPluginHolder::DrawerUnloading_SIGNAL, &m_holder,
                     [&journal](const DrawerKey& unloading) { journal << QStringLiteral("signal ") + unloading.second; });

    EXPECT_TRUE(m_holder.UnloadPlugin(key));
    EXPECT_EQ(journal, (QStringList{QStringLiteral("signal 分时均价"), QStringLiteral("分时均价.Uninit")}));
    EXPECT_EQ(m_holder.GetDrawer(key), nullptr);
    EXPECT_FALSE(Mapped(picked));
    EXPECT_EQ(Names(m_holder.LoadedDrawers()), (TreeNames{{dev, {}}}));

    // Twice, or a key never loaded: nothing happens and nothing is reported done.
    journal.clear();
    EXPECT_FALSE(m_holder.UnloadPlugin(key));
    EXPECT_FALSE(m_holder.UnloadPlugin({dev, QStringLiteral("never")}));
    EXPECT_TRUE(journal.isEmpty());

    // Loaded again under the same key, it is found again.
    ASSERT_TRUE(m_holder.LoadPlugin(L"开发中", W(picked)));
    EXPECT_NE(m_holder.GetDrawer(key), nullptr);
    m_holder.UnloadPlugin(key);

    journal.clear();
    m_holder.UnloadAllPlugins();
    EXPECT_EQ(journal, (QStringList{QStringLiteral("signal 均线"), QStringLiteral("均线.Uninit")}));
    EXPECT_EQ(m_holder.GetDrawer({Q("a类"), Q("均线")}), nullptr);
    EXPECT_FALSE(Mapped(App("Plugin/a类/libKPairDrawer.so")));
}

TEST_F(DVWPluginHolderTest, TextsKeptFromADrawerOutliveItsLibrary)
{
    // The drawer's texts are literals in its library; the key in the host's
    // table and what the selection dialog's model read must be copies.
    InstallDrawer("KPairDrawer", App("Plugin/均线/libKPairDrawer.so"));
    m_holder.LoadAllPlugins();
    DrawerInfo kept;
    {
        const DrawerTreeModel model(m_holder.KDrawerTree(), nullptr);
        const QModelIndex category = model.index(0, 0, QModelIndex());
        ASSERT_TRUE(category.isValid());
        const DrawerTreeItem* item = model.Item(model.index(0, 0, category));
        ASSERT_NE(item, nullptr);
        kept = item->info;
    }
    m_holder.UnloadAllPlugins();
    ASSERT_FALSE(Mapped(App("Plugin/均线/libKPairDrawer.so")));
    EXPECT_EQ(kept.name, QStringLiteral("均线"));
    EXPECT_EQ(kept.description, QStringLiteral("五日与十日均线\n第二行"));
    EXPECT_EQ(kept.version, QStringLiteral("1.2"));
}

TEST_F(DVWPluginHolderTest, MissingPluginFolderLoadsNothingAndSaysSo)
{
    TestSupport::LogCapture log;
    m_holder.LoadAllPlugins();
    EXPECT_TRUE(log.Contains(3, "Get plugin tree failed!"));
    EXPECT_TRUE(m_holder.KDrawerTree().empty());
}

} // namespace

} // namespace DVWPluginHolder_test
