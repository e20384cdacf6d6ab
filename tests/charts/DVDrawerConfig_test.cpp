// The drawer settings file against files written from the record layout by
// tests/fixtures/charts/make_drawer_cfg.py, and against cut and damaged files.
#include "DVDrawerConfig.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "DrawerConfigFormat.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "TestSupport.h"

namespace DVDrawerConfig_test {

namespace {

namespace fs = std::filesystem;

// DV_FIXTURES must name the fixtures folder before the tests run; the bytes come back as a
// std::string, which can hold the zero bytes these files are full of.
std::string Fixture(const std::string& name)
{
    return TestSupport::ReadFile(std::string(std::getenv("DV_FIXTURES")) + "/charts/" + name);
}

// The drawer names in this file are Chinese literals, so they are decoded as UTF-8 whatever the
// locale.
QString Q(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Big-endian, highest byte first: 0xFFFFFFF0 gives FF FF FF F0. The braces build the string from
// four chars, so zero bytes stay in it, as in 00 00 00 01 for 1.
std::string Be32(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// A side nobody chose for: eight null texts, three empty lists, four flags off.
std::string UntouchedRecord(int kind)
{
    // 4 + 32 + 16 = 52 bytes. A null text is just its length field set to FF FF FF FF, so eight of
    // them take 32 bytes; three zero counts of 4 bytes and four flag bytes make up the last 16.
    return Be32(static_cast<uint32_t>(kind)) + std::string(32, '\xff') + std::string(16, '\0');
}

DrawerConfigFormat::DecodeResult Decode(const std::string& bytes)
{
    return DrawerConfigFormat::Decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Each test gets a fresh fixture object, and so its own empty folder and a config with nothing
// loaded.
class DVDrawerConfigTest : public ::testing::Test
{
protected:
    // Runs after m_config is constructed, so the tests count on the config looking up its folder
    // when it loads or saves, not in its constructor. CfgPath() must name the same file that the
    // config derives from this folder.
    void SetUp() override { g_GlobalConfig.SetAppDir(QString::fromStdString(m_dir.path()).toStdWString()); }

    std::string CfgPath() const { return m_dir.path() + "/Plugin_config/global.cfg"; }
    // Can be called again within a test: an existing folder is no error.
    void Install(const std::string& bytes)
    {
        fs::create_directories(m_dir.path() + "/Plugin_config");
        TestSupport::WriteFile(CfgPath(), bytes);
    }

    TestSupport::TempDir m_dir;
    DVDrawerConfig m_config;
};

TEST_F(DVDrawerConfigTest, FirstChoiceOnAFreshInstallationWritesBothSides)
{
    m_config.Save();
    EXPECT_FALSE(fs::exists(CfgPath())) << "nothing chosen, nothing written";

    // The setter saves by itself; no Save() call follows before the file is read.
    m_config.SetKDrawer({Q("均线"), Q("均线")}, 0);
    const std::string written = TestSupport::ReadFile(CfgPath());
    EXPECT_EQ(written, Fixture("fresh_first_choice.cfg"));
    // With fewer than 52 bytes the subtraction below would wrap around and substr would throw, so
    // the test stops here first.
    ASSERT_GE(written.size(), 52u);
    EXPECT_EQ(written.substr(written.size() - 52), UntouchedRecord(1));
}

TEST_F(DVDrawerConfigTest, EveryRecordSurvivesLoadAndSaveUnchanged)
{
    const std::string file = Fixture("three_sides.cfg");
    Install(file);
    m_config.Load();

    EXPECT_EQ(m_config.GetKDrawer(0), DrawerKey(Q("均线"), Q("均线")));
    EXPECT_EQ(m_config.GetKIndiDrawers(0).size(), 3u);
    EXPECT_TRUE(m_config.IsTSPVolDrawerShown(0));
    EXPECT_FALSE(m_config.IsKVolDrawerShown(0));
    const DrawerKey emptyCategory = m_config.GetTSPVolDrawer(1);
    EXPECT_FALSE(emptyCategory.first.isNull()) << "an empty text is not a null one";
    EXPECT_TRUE(emptyCategory.first.isEmpty());
    EXPECT_TRUE(m_config.GetKDrawer(1).first.isNull());
    EXPECT_EQ(m_config.Settings().count(5), 1u);

    // Loading marks nothing to save; a choice equal to the stored one saves
    // the whole file again, side 5 and the two unused lists included.
    fs::remove(CfgPath());
    m_config.Save();
    EXPECT_FALSE(fs::exists(CfgPath()));
    m_config.SetKDrawerShown(true, 0);
    EXPECT_EQ(TestSupport::ReadFile(CfgPath()), file);
}

TEST_F(DVDrawerConfigTest, ASideReadFromTheFileGetsItsEntryAndIsWrittenBack)
{
    // The fixture holds side 2 alone. Saving adds sides 0 and 1 in front of it, and setting a flag
    // of side 0 to the value it already has leaves that record untouched.
    const std::string side2 = Fixture("side2_only.cfg");
    Install(side2);
    m_config.Load();
    EXPECT_TRUE(m_config.IsKDrawerShown(2));
    m_config.SetTSPDrawerShown(false, 0);
    EXPECT_EQ(TestSupport::ReadFile(CfgPath()), UntouchedRecord(0) + UntouchedRecord(1) + side2);
}

TEST_F(DVDrawerConfigTest, AFileCutAnywhereKeepsTheWholeRecordsAndNothingHalfRead)
{
    const std::string file = Fixture("three_sides.cfg");
    const auto whole = Decode(file);
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(whole.records.size(), 3u);
    // Where each record ends, from the writer's own sizes.
    std::vector<std::size_t> ends;
    // Each record is encoded alone and the sizes are summed up; the check after the loop that the
    // last end equals the file size shows that these offsets fit the fixture.
    std::size_t end = 0;
    for (const auto& [kind, setting] : whole.records) {
        end += static_cast<std::size_t>(DrawerConfigFormat::Encode({{kind, setting}}).size());
        ends.push_back(end);
    }
    ASSERT_EQ(ends.back(), file.size());

    const DrawerKey marker(QStringLiteral("kept"), QStringLiteral("before load"));
    DrawerSetting markerSetting;
    markerSetting.kDrawer = marker;
    const QByteArray encodedMarker = DrawerConfigFormat::Encode({{5, markerSetting}});
    // The size is passed because the record starts with the bytes 00 00 00 05: read as a C string
    // it would be empty.
    const std::string markerFile(encodedMarker.constData(), static_cast<std::size_t>(encodedMarker.size()));
    // The length stays below the full size, so the last record is always cut and at most two are
    // whole.
    for (std::size_t length = 0; length < file.size(); ++length) {
        SCOPED_TRACE(length);
        const auto cut = Decode(file.substr(0, length));
        std::size_t expected = 0;
        while (expected < ends.size() && ends[expected] <= length)
            ++expected;
        ASSERT_EQ(cut.records.size(), expected);
        // A cut exactly between records can't be told from a shorter file, so it counts as
        // complete, and so does an empty input. With a first record ending at byte e, length e
        // gives one record and complete, e + 1 gives one record and incomplete.
        const bool atBoundary = length == 0 || (expected > 0 && ends[expected - 1] == length);
        EXPECT_EQ(cut.complete, atBoundary);
        for (std::size_t i = 0; i < expected; ++i)
            EXPECT_TRUE(cut.records[i] == whole.records[i]);

        // Through the file: side 5 keeps its earlier choice unless its whole record was read.
        DVDrawerConfig config;
        Install(markerFile);
        config.Load();
        // Loaded into the same object as the marker: a load replaces only the sides it read whole
        // and leaves the others as they were.
        Install(file.substr(0, length));
        config.Load();
        EXPECT_EQ(config.GetKDrawer(5) == marker, expected < 3);
    }
}

TEST_F(DVDrawerConfigTest, DamagedCountsTextsAndFlagsEndTheLoadCleanly)
{
    const std::string good = UntouchedRecord(0);
    // Offsets in a record: kind 0-3, the first text's length 4-7, the first
    // list's count 36-39, the flags 48-51.
    const auto with = [&good](std::size_t offset, const std::string& bytes) {
        std::string damaged = good;
        damaged.replace(offset, bytes.size(), bytes);
        // The damaged record sits between two good ones. Exactly one record is expected below, so
        // decoding must stop at the damage and not pick up again at the third.
        return good + damaged + good;
    };
    // Each row breaks one field and keeps the record at 52 bytes. The text length 0xFFFFFFF0 is
    // close to the null mark 0xFFFFFFFF but must not pass for it.
    const struct {
        const char* name;
        std::string bytes;
        const char* error;
    } rows[] = {
        {"huge list count", with(36, Be32(0xFFFFFFF0u)), "list count above the limit"},
        {"count one past the limit", with(36, Be32(DrawerConfigFormat::MAX_LIST_KEYS + 1)), "above the limit"},
        {"huge text length", with(4, Be32(0xFFFFFFF0u)), "text longer than the file"},
        {"odd text length", with(4, Be32(3)), "odd text length"},
        {"flag 2", with(49, std::string(1, '\2')), "flag neither 0 nor 1"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto result = Decode(row.bytes);
        EXPECT_FALSE(result.complete);
        EXPECT_EQ(result.records.size(), 1u) << "the record before the damage is kept";
        EXPECT_NE(result.error.find(row.error), std::string::npos) << result.error;
    }

    // A count at the limit is a list like any other.
    std::string atLimit = Be32(0) + std::string(32, '\xff') + Be32(DrawerConfigFormat::MAX_LIST_KEYS);
    // Each key is two null texts, 8 bytes. All keys are equal, and the size check below expects
    // the list to keep the duplicates.
    for (uint32_t i = 0; i < DrawerConfigFormat::MAX_LIST_KEYS; ++i)
        atLimit += std::string(8, '\xff');
    // Two empty lists, then four flags on.
    atLimit += std::string(8, '\0') + std::string(4, '\1');
    const auto result = Decode(atLimit);
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].second.kIndiDrawers.size(), DrawerConfigFormat::MAX_LIST_KEYS);

    // The capture has to exist before the load whose message it is to hold.
    TestSupport::LogCapture log;
    Install(rows[0].bytes);
    m_config.Load();
    EXPECT_FALSE(log.Starting("Drawer settings ").empty());
}

TEST_F(DVDrawerConfigTest, AnUnwritableFolderKeepsTheChoicesInMemory)
{
    // A file where the folder should be: nothing can be created under it,
    // whatever the user's rights.
    TestSupport::WriteFile(m_dir.path() + "/Plugin_config", "in the way");
    TestSupport::LogCapture log;
    m_config.SetKVolDrawer({Q("a类"), Q("均线")}, 1);
    m_config.SetKVolDrawerShown(true, 1);
    EXPECT_EQ(m_config.GetKVolDrawer(1), DrawerKey(Q("a类"), Q("均线")));
    EXPECT_TRUE(m_config.IsKVolDrawerShown(1));
    EXPECT_EQ(TestSupport::ReadFile(m_dir.path() + "/Plugin_config"), "in the way");
    // One message for each of the two setters, as each tries to save.
    EXPECT_EQ(log.Starting("Drawer settings not saved").size(), 2u);
}

} // namespace

} // namespace DVDrawerConfig_test
