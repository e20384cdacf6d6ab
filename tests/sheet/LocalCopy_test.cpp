// Names and the private folder of the local copies: the composed name is one
// safe file name, and the folder's operations never reach outside it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>

#include "LocalCopyFolder.h"
#include "LocalCopyName.h"

namespace LocalCopy_test {

namespace {

struct ComposeCase
{
    const char* label;
    std::wstring remote;
    std::string address;
    std::wstring expected;  // empty: composition fails
};

// A remote name whose local copy is exactly `bytes` UTF-8 bytes from 127.0.0.1.
std::wstring remoteOfLength(std::size_t bytes)
{
    // The suffix is 14 bytes and the ten wide characters take 30, so for 242 bytes the fill is 242
    // - 14 - 30 = 198 letters. Lengths below 44 would wrap around, as the arithmetic is unsigned.
    const std::size_t tail = std::string("@127_0_0_1.xls").size();
    // "表" is three bytes; fill the rest with ASCII.
    std::wstring name(10, L'表');
    name.append(bytes - tail - 30, L'a');
    return name;
}

bool exists(const std::string& path)
{
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

std::string readAll(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, so a comparison with "keep" fails for
    // a missing file as well.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(LocalCopyNameCompose, CasesTable)
{
    // Slashes, NUL and control characters become underscores one for one, so the tab, newline,
    // 0x7f and 0x85 of "t\tn\n\x7f\x85" give t_n___. Dots are replaced in the address but kept in
    // the remote name, as x_.._y shows.
    const ComposeCase cases[] = {
        {"fixture", L"行情表.dvbook", "127.0.0.1", L"行情表.dvbook@127_0_0_1.xls"},
        {"host name", L"Book1", "relay.example", L"Book1@relay_example.xls"},
        {"at sign kept", L"a@b", "10.0.0.5", L"a@b@10_0_0_5.xls"},
        {"slash", L"x/../y", "127.0.0.1", L"x_.._y@127_0_0_1.xls"},
        {"NUL inside", std::wstring(L"a\0b", 3), "1.2", L"a_b@1_2.xls"},
        {"control characters", L"t\tn\n\x7f\x85", "1", L"t_n___@1.xls"},
        {"slash in address", L"B", "1.2/3", L"B@1_2_3.xls"},
        {"empty remote", L"", "", L"@.xls"},
        // The save's temporary name adds 13 bytes to the 255 a name may have.
        {"242 bytes", remoteOfLength(242), "127.0.0.1", remoteOfLength(242) + L"@127_0_0_1.xls"},
        {"243 bytes", remoteOfLength(243), "127.0.0.1", L""},
        {"255 bytes", remoteOfLength(255), "127.0.0.1", L""},
        {"lone surrogate", std::wstring(1, static_cast<wchar_t>(0xD800)), "1", L""},
    };
    for (const ComposeCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A marker value: when composing fails, the output must keep it, so callers do not get
        // half a name.
        std::wstring name = L"untouched";
        std::string error;
        const bool ok = LocalCopyName::Compose(c.remote, c.address, &name, &error);
        if (c.expected.empty()) {
            EXPECT_FALSE(ok);
            EXPECT_FALSE(error.empty());
            EXPECT_EQ(name, L"untouched");
        } else {
            ASSERT_TRUE(ok) << error;
            EXPECT_EQ(name, c.expected);
        }
    }
}

TEST(LocalCopyNameSafe, CasesTable)
{
    // The limit counts UTF-8 bytes, not characters: 80 three-byte characters and two letters make
    // 242 and pass, while 81 of them make 243 and fail. Names that merely start with a dot are
    // accepted; "." and ".." are not.
    const struct
    {
        std::wstring name;
        bool safe;
    } cases[] = {
        {L"", false},   {L".", false},   {L"..", false},       {L"a/b", false},
        {L"/", false},  {L"...", true},  {L".hidden", true},   {std::wstring(242, L'a'), true},
        {std::wstring(243, L'a'), false}, {std::wstring(255, L'a'), false},
        {std::wstring(80, L'表') + L"aa", true}, {std::wstring(81, L'表'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(LocalCopyName::ToFileName(c.name));
        std::string error;
        EXPECT_EQ(LocalCopyName::IsSafeFileName(c.name, &error), c.safe);
        // The error text is filled exactly when the name is refused, so an accepted name leaves it
        // empty.
        EXPECT_EQ(error.empty(), c.safe);
    }
}

class LocalCopyFolderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_base.isValid());
        std::string error;
        ASSERT_TRUE(m_folder.Create(base(), &error)) << error;
    }
    std::string base() const { return m_base.path().toStdString(); }

    QTemporaryDir m_base;
    // Declared after m_base and so destroyed before it, while the base directory still exists.
    LocalCopyFolder m_folder;
};

TEST_F(LocalCopyFolderTest, EachStartMakesAFreshPrivateFolder)
{
    struct stat st;
    ASSERT_EQ(::lstat(m_folder.Path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask also covers the set-id and sticky bits, so the mode must be exactly 0700, open to
    // the owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(m_folder.Path().rfind(base() + "/DVSheet-", 0), 0u);

    LocalCopyFolder second;
    ASSERT_TRUE(second.Create(base(), nullptr));
    EXPECT_NE(second.Path(), m_folder.Path());

    LocalCopyFolder missing;
    std::string error;
    // Create makes the last folder only; missing parents are an error and are not created.
    EXPECT_FALSE(missing.Create(base() + "/no/such/folder", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(missing.IsOpen());
    // A folder that is not open gives an empty path, so a name cannot turn into a path relative to
    // somewhere else.
    EXPECT_EQ(missing.PathOf(L"a.xls"), "");
}

// A run's folder goes at its end when empty; a later start takes away the
// empty ones of ended runs (no lock held), never one a run holds or one with
// copies in it.
TEST_F(LocalCopyFolderTest, EmptyFoldersGoWithTheirRunOrAtALaterStart)
{
    // Made by hand with the folder prefix and without a lock, so to a later start they look like
    // folders of runs that have ended.
    const std::string ended = base() + "/DVSheet-ab12CD";
    const std::string endedWithCopy = base() + "/DVSheet-ef34GH";
    ASSERT_EQ(::mkdir(ended.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(endedWithCopy.c_str(), 0700), 0);
    std::ofstream(endedWithCopy + "/kept.xls") << "keep";
    std::string emptyPath, copyPath;
    {
        LocalCopyFolder empty, withCopy;
        // Creating a folder also clears away the ended empty ones. The folder with a copy in it
        // has to survive this, and so does m_folder, which is empty but still held.
        ASSERT_TRUE(empty.Create(base(), nullptr));
        ASSERT_TRUE(withCopy.Create(base(), nullptr));
        emptyPath = empty.Path();
        copyPath = withCopy.Path();
        EXPECT_FALSE(exists(ended));
        EXPECT_EQ(readAll(endedWithCopy + "/kept.xls"), "keep");
        EXPECT_TRUE(exists(m_folder.Path()));
        EXPECT_TRUE(exists(emptyPath));
        // The claimed file makes this folder non-empty, so it must outlast the closing brace while
        // the other one disappears.
        ASSERT_TRUE(withCopy.Claim(L"copy.xls", nullptr));
    }
    EXPECT_FALSE(exists(emptyPath));
    EXPECT_TRUE(exists(copyPath + "/copy.xls"));
    EXPECT_TRUE(exists(m_folder.Path()));
}

TEST_F(LocalCopyFolderTest, ClaimIsExclusiveAndNeverFollowsALink)
{
    const std::wstring name = L"行情表.dvbook@127_0_0_1.xls";
    std::string error;
    ASSERT_TRUE(m_folder.Claim(name, &error)) << error;
    struct stat st;
    ASSERT_EQ(::lstat(m_folder.PathOf(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A second claim fails even for the folder that made the file, so one local name cannot be
    // handed out twice.
    EXPECT_FALSE(m_folder.Claim(name, &error));

    // A link planted at the name is neither followed nor replaced.
    const std::string victim = base() + "/victim";
    std::ofstream(victim) << "keep";
    const std::wstring linked = L"linked.xls";
    ASSERT_EQ(::symlink(victim.c_str(), m_folder.PathOf(linked).c_str()), 0);
    // Following the link would open a file outside the folder, so the claim must fail and the
    // victim keep its text.
    EXPECT_FALSE(m_folder.Claim(linked, &error));
    EXPECT_EQ(readAll(victim), "keep");

    // Remove takes the link away, not what it points to.
    EXPECT_TRUE(m_folder.Remove(linked));
    EXPECT_FALSE(exists(m_folder.PathOf(linked)));
    EXPECT_EQ(readAll(victim), "keep");
    // With the link gone the name is free again, which shows that the refusal came from the link
    // and not from the name.
    EXPECT_TRUE(m_folder.Claim(linked, &error)) << error;
}

TEST_F(LocalCopyFolderTest, NamesOutsideTheFolderAreRefused)
{
    // A real file at the place "../outside.xls" points to, so a Remove or Claim that left the
    // folder would change it and be noticed below.
    const std::string outside = base() + "/outside.xls";
    std::ofstream(outside) << "keep";
    for (const std::wstring& name : {std::wstring(L"../outside.xls"), std::wstring(L".."), std::wstring(L"")}) {
        SCOPED_TRACE(LocalCopyName::ToFileName(name));
        EXPECT_FALSE(m_folder.Remove(name));
        EXPECT_FALSE(m_folder.Claim(name, nullptr));
        EXPECT_EQ(m_folder.PathOf(name), "");
    }
    EXPECT_EQ(readAll(outside), "keep");
    // Removing a valid name that has no file returns false too, so false does not always mean that
    // the name was refused.
    EXPECT_FALSE(m_folder.Remove(L"never-made.xls"));
}

} // namespace LocalCopy_test
