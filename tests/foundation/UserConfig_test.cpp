/*
 * Exercises the settings store through the disk: a test fills a UserConfig with SetValue, saves it
 * into a temporary folder, then loads that folder's user.xml and compares the maps. Save and Load
 * take the folder as a wide string, while the file helpers take UTF-8 paths, so CodePage converts
 * between the two. Damaged input, entries XML cannot hold, a killed writer and concurrent readers
 * are covered besides the plain round trip. Stderr is captured around calls where a message may be
 * printed, and a capture has to be ended before the next one starts.
 */
#include "UserConfig.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "DamagedFiles.h"
#include "MetaXMLParser.h"
#include "TestSupport.h"

namespace UserConfig_test {

namespace {

using TestSupport::FixturePath;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

// Built before main runs the tests and destroyed after them, so its scope encloses all the saving
// and loading below.
const XMLLibraryScope g_xmlLibrary;

// Set in an order unlike the key order, so the file shows the sorting.
UserConfig goldenSettings()
{
    UserConfig config;
    config.SetValue(L"User", L"张三");
    // Holds both non-ASCII characters and the two characters that XML text must escape, & and <,
    // so the round trip covers encoding and escaping at once.
    config.SetValue(L"StockTradeP", L"/home/u/交易/a&b<1.sh");
    config.SetValue(L"AutoFillK", L"1");
    config.SetValue(L"KavoOnly", L"");
    config.SetValue(L"Password", L"AQIDBAUG");
    config.SetValue(L"LocalHost", L"1");
    config.SetValue(L"FurTradeP", L"/opt/trade/期货/fut");
    config.SetValue(L"TSPLUDate_Fur", L"20240104");
    config.SetValue(L"KLUDate_Stock", L"20240105");
    return config;
}

TEST(UserConfig, SavedFileMatchesTheGoldenFileAndReadsBack)
{
    TempDir dir;
    const UserConfig saved = goldenSettings();
    ASSERT_TRUE(saved.Save(CodePage::UTF8ToWide(dir.path())));
    const std::string path = dir.file("user.xml");
    EXPECT_EQ(ReadFile(path), ReadFile(FixturePath("userconfig/user.golden.xml")));

    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. What remains must be read and
    // write for the owner and nothing for group or others; the file holds a Password entry.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    UserConfig loaded;
    loaded.Load(CodePage::UTF8ToWide(dir.path()));
    UserConfig::Map expected = saved.Values();
    expected.erase(L"KavoOnly");  // an empty value is written without text
    EXPECT_EQ(loaded.Values(), expected);
    // An absent key reads as an empty string, so after a reload GetValue gives the same answer for
    // a key saved empty and for one never set.
    EXPECT_EQ(loaded.GetValue(L"KavoOnly"), L"");
    EXPECT_EQ(loaded.GetValue(L"User"), L"张三");
    EXPECT_EQ(loaded.GetValue(L"NeverSet"), L"");

    // The golden file itself reads the same way.
    UserConfig fromGolden;
    // Load is given a folder, not a file, so the golden bytes are copied under the name user.xml
    // into a folder of their own.
    TempDir other;
    WriteFile(other.file("user.xml"), ReadFile(FixturePath("userconfig/user.golden.xml")));
    fromGolden.Load(CodePage::UTF8ToWide(other.path()));
    EXPECT_EQ(fromGolden.Values(), expected);
}

TEST(UserConfig, ReadingTable)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // The expected value is the whole map after Load. In the indented case Group yields "\n  ",
    // the line break and two blanks before Inner; the blanks after Inner are not added, and the
    // root gets no entry although it too holds whitespace.
    const struct
    {
        const char* name;
        std::string file;  // empty: no file at all
        UserConfig::Map expected;
    } cases[] = {
        {"no file keeps the map", "", {{L"Old", L"kept"}}},
        {"malformed file keeps the map", head + "<UserConfig><User>a</Usr></UserConfig>", {{L"Old", L"kept"}}},
        {"duplicate key keeps its first value", head + "<UserConfig><User>first</User><User>second</User></UserConfig>",
         {{L"User", L"first"}}},
        {"nested element counts", head + "<UserConfig><Group><Inner>v</Inner></Group></UserConfig>",
         {{L"Inner", L"v"}}},
        {"outer element of an indented file yields its whitespace",
         head + "<UserConfig>\n <Group>\n  <Inner>v</Inner>\n </Group>\n</UserConfig>",
         {{L"Group", L"\n  "}, {L"Inner", L"v"}}},
        {"character data counts as text", head + "<UserConfig><User><![CDATA[a<b]]></User></UserConfig>",
         {{L"User", L"a<b"}}},
        {"empty root empties the map", head + "<UserConfig/>", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // An empty string stands for a missing file, so this table cannot express a file of zero
        // bytes.
        if (!c.file.empty())
            WriteFile(dir.file("user.xml"), c.file);
        UserConfig config;
        // The earlier entry shows whether Load replaced the map or left it alone. With the
        // duplicate key the result is User=first without Old, so a good file replaces the map
        // rather than merging into it.
        config.SetValue(L"Old", L"kept");
        testing::internal::CaptureStderr();
        config.Load(CodePage::UTF8ToWide(dir.path()));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.Values(), c.expected);
    }
}

// A damaged file costs nothing: the program's saves leave it and the files
// beside it as they were, its copy is kept, and only the user's own save
// writes a new one.
TEST(UserConfig, ADamagedFileIsKeptAndNotWrittenOverUntilTheUserSaves)
{
    for (const TestSupport::Damage& damage : TestSupport::DAMAGES) {
        SCOPED_TRACE(damage.name);
        TempDir dir;
        const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
        const std::string path = dir.file("user.xml");
        ASSERT_TRUE(goldenSettings().Save(appDir));
        WriteFile(dir.file("config.xml"), "<Config/>");
        TestSupport::ApplyDamage(path, damage.kind);
        // Both snapshots are taken after the damage and before Load, which may add a kept copy.
        // The first is compared again after user.xml has been rewritten, so it has to leave out
        // that file and its copies; the second covers the whole folder.
        const auto others = TestSupport::FolderBytes(dir.path(), path);
        const auto damaged = TestSupport::FolderBytes(dir.path());

        UserConfig config;
        testing::internal::CaptureStderr();
        EXPECT_EQ(config.Load(appDir), UserConfig::LoadResult::Damaged);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(config.Damaged());
        EXPECT_TRUE(config.Values().empty());
        // A folder standing where user.xml belongs is the exception: no copy of it is kept, the
        // user's save fails too, and the damaged state stays.
        const bool folder = damage.kind == TestSupport::DamageKind::Folder;
        EXPECT_EQ(config.DamagedCopy().empty(), folder);
        if (!folder) {
            EXPECT_EQ(ReadFile(CodePage::WideToUTF8(config.DamagedCopy())), ReadFile(path));
        }

        // What the start-up sets and saves does not reach the disk.
        config.SetValue(L"User", L"guest");
        // The refusal comes from the damaged state, not from an empty map: User has just been set.
        EXPECT_FALSE(config.Save(appDir));
        auto after = TestSupport::FolderBytes(dir.path());
        // The snapshot is keyed by bare file name while the copies come with their paths, hence
        // the filename() step. With the copies removed, the folder must equal the snapshot taken
        // before Load.
        for (const auto& copy : TestSupport::KeptCopies(path))
            after.erase(std::filesystem::path(copy.first).filename().string());
        EXPECT_EQ(after, damaged);

        // The user's own save writes, where a file can be written.
        testing::internal::CaptureStderr();
        EXPECT_EQ(config.SaveByUser(appDir), !folder);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(config.Damaged(), folder);
        if (!folder) {
            UserConfig reread;
            EXPECT_EQ(reread.Load(appDir), UserConfig::LoadResult::Read);
            EXPECT_EQ(reread.GetValue(L"User"), L"guest");
        }
        EXPECT_EQ(TestSupport::FolderBytes(dir.path(), path), others);
    }
    UserConfig none;
    TempDir empty;
    EXPECT_EQ(none.Load(CodePage::UTF8ToWide(empty.path())), UserConfig::LoadResult::Missing);
    EXPECT_FALSE(none.Damaged());
}

TEST(UserConfig, UnstorableEntriesNeverCostTheRest)
{
    TempDir dir;
    UserConfig first;
    first.SetValue(L"User", L"alice");
    ASSERT_TRUE(first.Save(CodePage::UTF8ToWide(dir.path())));

    // A character XML cannot hold: nothing is written, the old file stays.
    UserConfig control = first;
    // The hex escape ends at the p, which is no hex digit, so the value contains the single
    // character U+0001.
    control.SetValue(L"StockTradeP", L"bad\x01path");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(control.Save(CodePage::UTF8ToWide(dir.path())));
    testing::internal::GetCapturedStderr();
    UserConfig loaded;
    loaded.Load(CodePage::UTF8ToWide(dir.path()));
    EXPECT_EQ(loaded.Values(), first.Values());

    // A key that is no XML name is left out; the others are saved.
    UserConfig badKey = first;
    badKey.SetValue(L"two words", L"x");
    badKey.SetValue(L"LocalHost", L"1");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(badKey.Save(CodePage::UTF8ToWide(dir.path())));
    // Save reports success although an entry was dropped, so the message naming the key is the
    // sign of the loss.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("two words"), std::string::npos);
    UserConfig reloaded;
    reloaded.Load(CodePage::UTF8ToWide(dir.path()));
    // The extra parentheses keep the macro from splitting the braced map at its commas.
    EXPECT_EQ(reloaded.Values(), (UserConfig::Map{{L"LocalHost", L"1"}, {L"User", L"alice"}}));
}

// A child saves two settings in turn, forever, and is killed at some point of
// a save. What is left must read as one of the two, whole.
TEST(UserConfig, SurvivesAKillInTheMiddleOfASave)
{
    TempDir dir;
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    // One word and one fill letter mark all three values, so a file mixing two saves would equal
    // neither map.
    auto settings = [](wchar_t fill, const wchar_t* word) {
        UserConfig config;
        config.SetValue(L"User", word);
        config.SetValue(L"AutoFillK", word);
        // Large enough that a save takes a while, so kills land inside one.
        config.SetValue(L"StockTradeP", std::wstring(256 * 1024, fill));
        return config;
    };
    const UserConfig oldSettings = settings(L'a', L"old");
    const UserConfig newSettings = settings(L'b', L"new");
    // Saved once before the first fork, so even a child killed before it writes leaves a complete
    // file to read.
    ASSERT_TRUE(oldSettings.Save(appDir));

    int sawOld = 0;
    int sawNew = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child never leaves this loop, so it cannot run on into the parent's checks or
            // the rest of the test program.
            for (;;) {
                newSettings.Save(appDir);
                oldSettings.Save(appDir);
            }
        }
        // The delay grows from 3 ms in round 0 to 47 ms in round 11, which spreads the kills over
        // different points of the saves.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 4 * round));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        // Waiting for the child's end ensures that nobody is still writing when the file is
        // loaded, and leaves no zombie behind.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));

        UserConfig loaded;
        loaded.Load(appDir);
        // The object starts empty, so an empty map here would mean that nothing usable was read.
        ASSERT_FALSE(loaded.Values().empty());
        const bool isOld = loaded.Values() == oldSettings.Values();
        const bool isNew = loaded.Values() == newSettings.Values();
        EXPECT_TRUE(isOld || isNew) << "User=" << CodePage::WideToUTF8(loaded.GetValue(L"User"));
        sawOld += isOld;
        sawNew += isNew;
    }
    // How often either state is found depends on timing, so the counts are recorded and not
    // asserted.
    RecordProperty("old", sawOld);
    RecordProperty("new", sawNew);
}

// The quote loop reads the account while the GUI thread sets, saves and
// loads: every value read is whole, and the last save holds every key set.
TEST(UserConfig, OtherThreadsReadWhileOneSetsSavesAndLoads)
{
    TempDir dir;
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    UserConfig config;
    // Set before the readers start and never changed, so a differing or missing value at any
    // moment counts as torn.
    config.SetValue(L"QuoteLogin", L"trader01");
    constexpr int KEYS = 200;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::wstring login = config.GetValue(L"QuoteLogin");
                torn += login != L"trader01";
                torn += config.Values().count(L"QuoteLogin") != 1;
            }
        });
    for (int i = 0; i < KEYS; ++i) {
        config.SetValue(L"Key" + std::to_wstring(i), std::to_wstring(i));
        if (i % 20 == 0) {
            // EXPECT and not ASSERT: an early return here would destroy threads not yet joined,
            // which ends the program.
            EXPECT_TRUE(config.Save(appDir));
            // Reading back what was just saved must lose no key. This happens ten times, at i = 0,
            // 20, up to 180.
            config.Load(appDir);
        }
    }
    // The last save in the loop was at i = 180, so this one is needed to store Key181 to Key199.
    EXPECT_TRUE(config.Save(appDir));
    // The readers hold references to locals of this test, so they are stopped and joined before
    // those go away.
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn.load(), 0);

    UserConfig loaded;
    loaded.Load(appDir);
    // 200 numbered keys and QuoteLogin make 201 entries.
    EXPECT_EQ(loaded.Values().size(), static_cast<std::size_t>(KEYS + 1));
}

} // namespace

} // namespace UserConfig_test
