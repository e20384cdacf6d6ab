/*
 * Tests the lookup of the program's folder, environment variables and registry values, the last of
 * which are read from an ini file under the user's configuration folder. The fixture points the
 * global logger and XDG_CONFIG_HOME at a fresh temporary folder, so each test reads just its own
 * log and store. Output variables are filled beforehand to tell a value that was set from one left
 * alone, and the error log is compared as one exact text.
 */
#include "ELEnvir.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "CodePage.h"
#include "ProgramStatics.h"
#include "TestSupport.h"

namespace ELEnvir_test {

namespace {

namespace fs = std::filesystem;
using Items = std::vector<std::wstring>;

// The logger and the environment belong to the whole process, so tests using this fixture cannot
// run side by side in one process.
class ELEnvirTest : public testing::Test
{
protected:
    ELEnvirTest()
    {
        // Time stamps and thread ids differ from run to run and would spoil the exact comparison
        // of log lines.
        g_Logger.SetTimeStampOn(false);
        g_Logger.SetThreadIdOn(false);
        g_Logger.SetLogDir(CodePage::UTF8ToWide(m_dir.file("log")));
        ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
    }
    ~ELEnvirTest() override { ::unsetenv("XDG_CONFIG_HOME"); }

    // Returns all errors logged so far in the test, so an expected text must list every failing
    // call in order.
    std::string errors() const { return TestSupport::ReadFile(m_dir.file("log/error.log")); }
    void writeRegistry(const std::string& text) const
    {
        // The store's folder does not exist until a test asks for it, which lets a test see the
        // state without a registry file first.
        fs::create_directories(m_dir.file("config/Drovane"));
        TestSupport::WriteFile(m_dir.file("config/Drovane/registry.ini"), text);
    }

    // Members are built before the constructor's body runs, so the folder is ready when the body
    // uses it.
    TestSupport::TempDir m_dir;
};

TEST(ELEnvirAppDir, IsTheExecutablesFolderAndStaysPut)
{
    TestSupport::TempDir dir;
    const fs::path before = fs::current_path();
    // Moving to another working folder shows that the answer does not depend on it.
    fs::current_path(dir.path());
    std::wstring appDir;
    EXPECT_TRUE(ELEnvir::GetAppDir(appDir));
    // The program is the folder's test program, whatever its name.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    // The folder is judged by its content: it must hold the running executable.
    EXPECT_TRUE(fs::is_regular_file(CodePage::WideToUTF8(appDir) + "/" + program.filename().string()));
    fs::current_path("/");
    std::wstring again;
    ELEnvir::GetAppDir(again);
    EXPECT_EQ(again, appDir);
    // The working folder is shared by the whole process, so later tests would start in the wrong
    // place without this.
    fs::current_path(before);
}

TEST_F(ELEnvirTest, ListsSplitAtSemicolons)
{
    struct Row
    {
        const char* value;
        Items items;
    };
    // A semicolon ends an item, so a trailing one adds no empty item: "a;b;" has two and ";" has
    // one, which is empty. Empty items in front or in the middle are kept, and an empty value has
    // none.
    const Row rows[] = {
        {"a;b;", {L"a", L"b"}},
        {";a", {L"", L"a"}},
        {"a;;b", {L"a", L"", L"b"}},
        {";", {L""}},
        {"one", {L"one"}},
        {"", {}},
        {"路径;b", {L"路径", L"b"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.value);
        ::setenv("DV_TEST_LIST", r.value, 1);
        // The call adds to the list and does not clear it, so the first entry must survive.
        Items items{L"kept"};
        EXPECT_TRUE(ELEnvir::GetEnvirList(L"DV_TEST_LIST", items));
        Items expected{L"kept"};
        expected.insert(expected.end(), r.items.begin(), r.items.end());
        EXPECT_EQ(items, expected);

        std::wstring first = L"unchanged";
        EXPECT_TRUE(ELEnvir::GetFirstEnvirItem(L"DV_TEST_LIST", first));
        // An empty value has no first item: the call still returns true but leaves the output
        // alone. For ";a" the first item exists and is empty.
        EXPECT_EQ(first, r.items.empty() ? L"unchanged" : r.items.front());
    }
    ::unsetenv("DV_TEST_LIST");
    EXPECT_EQ(errors(), "");
}

TEST_F(ELEnvirTest, AMissingVariableIsFalseLoggedAndLeavesTheOutput)
{
    ::unsetenv("DV_TEST_MISSING");
    std::wstring value = L"unchanged";
    Items items{L"kept"};
    EXPECT_FALSE(ELEnvir::GetEnvirString(L"DV_TEST_MISSING", value));
    EXPECT_FALSE(ELEnvir::GetEnvirList(L"DV_TEST_MISSING", items));
    // An empty name is treated like a missing variable and logs the same line, the third one
    // expected below.
    EXPECT_FALSE(ELEnvir::GetEnvirString(L"", value));
    EXPECT_EQ(value, L"unchanged");
    EXPECT_EQ(items, Items{L"kept"});
    const std::string line = "[ERROR]:\tGet Environment from registry failed error code is 2!\n";
    EXPECT_EQ(errors(), line + line + line);
}

TEST_F(ELEnvirTest, SetEnvirStringWritesTheEnvironmentInBothForms)
{
    EXPECT_TRUE(ELEnvir::SetEnvirString(L"DV_TEST_SET", L"值;x"));
    EXPECT_STREQ(std::getenv("DV_TEST_SET"), "值;x");
    // The narrow form takes GBK bytes, while the environment itself holds UTF-8, as the getenv
    // check above shows.
    EXPECT_TRUE(ELEnvir::SetEnvirString(std::string("DV_TEST_SET"), CodePage::WideToGBK(L"数据")));
    std::wstring value;
    EXPECT_TRUE(ELEnvir::GetEnvirString(L"DV_TEST_SET", value));
    EXPECT_EQ(value, L"数据");

    // An empty value is stored and does not remove the variable: reading it succeeds with "",
    // where a missing one would return false.
    EXPECT_TRUE(ELEnvir::SetEnvirString(L"DV_TEST_SET", L""));
    value = L"unchanged";
    EXPECT_TRUE(ELEnvir::GetEnvirString(L"DV_TEST_SET", value));
    EXPECT_EQ(value, L"");
    // This lookup finds the variable that was set through the environment.
    EXPECT_TRUE(ELEnvir::GetEnvirFromRegistry(L"DV_TEST_SET", value));
    ::unsetenv("DV_TEST_SET");

    // '=' separates name and value in the environment, so it cannot be part of a name; an empty
    // name is refused as well.
    EXPECT_FALSE(ELEnvir::SetEnvirString(L"A=B", L"x"));
    EXPECT_FALSE(ELEnvir::SetEnvirString(L"", L"x"));
    EXPECT_EQ(errors(), "[ERROR]:\tCould not write the registry key!\n[ERROR]:\tCould not write the registry key!\n");
}

TEST_F(ELEnvirTest, RegistryValuesComeFromTheIniStore)
{
    EXPECT_EQ(ELEnvir::RegistryFile(), CodePage::UTF8ToWide(m_dir.file("config/Drovane/registry.ini")));
    std::wstring value = L"unchanged";
    // No file has been written yet, so this call gives the first of the log lines checked at the
    // end.
    EXPECT_FALSE(ELEnvir::GetRegistryString(L"Software\\Drovane", L"Install_Dir", value));

    // 1023 characters is the longest value accepted; one more is refused and logged with error 34,
    // and the output stays as it was.
    const std::string limit(1023, 'x');
    // The backslash in a key becomes a slash in the section name. An unquoted comma must not split
    // Listed into a list, and the value of Bytes ends at its zero byte, giving "ab".
    writeRegistry("[Software/Drovane]\n"
                  "Install_Dir=/opt/驱动\n"
                  "Empty=\n"
                  "Listed=/a,b\n"
                  "Bytes=@ByteArray(ab\\0cd)\n"
                  "AtLimit=" + limit + "\n"
                  "OverLimit=" + limit + "y\n");
    struct Row
    {
        const wchar_t* key;
        const wchar_t* name;
        bool found;
        std::wstring value;
    };
    const Row rows[] = {
        {L"Software\\Drovane", L"Install_Dir", true, L"/opt/驱动"},
        {L"Software\\Drovane", L"Empty", true, L""},
        {L"Software\\Drovane", L"Listed", true, L"/a,b"},
        {L"Software\\Drovane", L"Bytes", true, L"ab"},
        {L"Software\\Drovane", L"AtLimit", true, std::wstring(1023, L'x')},
        {L"Software\\Drovane", L"OverLimit", false, L"unchanged"},
        {L"Software\\Drovane", L"Missing", false, L"unchanged"},
        {L"Software\\Other", L"Install_Dir", false, L"unchanged"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(CodePage::WideToUTF8(r.name));
        // Set anew for each row, so that "unchanged" cannot be a leftover from the row before.
        value = L"unchanged";
        EXPECT_EQ(ELEnvir::GetRegistryString(r.key, r.name, value), r.found);
        EXPECT_EQ(value, r.value);
    }
    // In order: the call before the file existed, OverLimit, Missing, and the key with no section.
    // A missing key and a missing name are reported differently.
    EXPECT_EQ(errors(), "[ERROR]:\tCould not open Environment registry key!\n"
                        "[ERROR]:\tGet Environment from registry failed error code is 34!\n"
                        "[ERROR]:\tGet Environment from registry failed error code is 2!\n"
                        "[ERROR]:\tCould not open Environment registry key!\n");
}

} // namespace

} // namespace ELEnvir_test
