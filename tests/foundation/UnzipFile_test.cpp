/*
 * Extracts single entries from zip archives into a target folder and checks the result on disk.
 * The fixture packs a small tree with the zip command; archives that this tool would not make are
 * written with minizip or patched by hand. A good entry must arrive with its content, folders and
 * time. A refused one must return false, leave an earlier copy as it was and leave no temporary
 * file behind.
 */
#include "UnzipFile.h"

#include <filesystem>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include "CodePage.h"
#include "TestSupport.h"

namespace UnzipFile_test {

namespace {

namespace fs = std::filesystem;
using TestSupport::ReadFile;
using TestSupport::RunCommand;
using TestSupport::WriteFile;

// Paths are built as UTF-8 here, while UnzipFile takes wide strings.
std::wstring W(const std::string& s) { return CodePage::UTF8ToWide(s); }

// 251 is prime, so the bytes run through all values from 0 to 250, zeros and line ends included.
// Handling the data as text would damage it. The product stays near 158 million, well inside an
// int.
std::string binaryPayload()
{
    std::string s;
    for (int i = 0; i < 20000; ++i)
        s.push_back(static_cast<char>((i * 7919) % 251));
    return s;
}

time_t mtimeOf(const std::string& path)
{
    // Zeroed first, so a missing file reads as time 0.
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mtime;
}

// An archive made by Debian's zip from a small tree with a known time stamp.
class UnzipFileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string src = m_dir.file("src");
        fs::create_directories(src + "/data");
        fs::create_directories(src + "/sub");
        WriteFile(src + "/data/quote.dat", binaryPayload());
        WriteFile(src + "/README.TXT", "hello\n");
        // The time is set before packing, so the archive records it. The seconds are even because
        // the DOS time in a zip entry moves in steps of two.
        ASSERT_EQ(RunCommand({"touch", "-d", "2024-03-07 09:30:42", src + "/data/quote.dat"}).exitCode, 0);
        // Changing into the tree keeps the entry names relative. The data folder gets no entry of
        // its own, so extracting quote.dat has to create it, while sub/ is stored as a directory
        // entry.
        ASSERT_EQ(RunCommand({"sh", "-c", "cd '" + src + "' && zip -q -r '" + m_dir.file("pack.zip")
                                              + "' data/quote.dat README.TXT sub/"})
                      .exitCode,
                  0);
        m_target = m_dir.file("out");
        fs::create_directory(m_target);
    }

    TestSupport::TempDir m_dir;
    std::string m_target;
};

TEST_F(UnzipFileTest, NamedEntryIsExtractedWithItsTimeAndFolders)
{
    // No ".zip" on the archive name, other letter case on the entry name.
    ASSERT_TRUE(UnzipFile(W(m_dir.file("pack")), L"DATA/Quote.DAT", W(m_target)));
    // The file lands under the archive's spelling of the name, not the caller's.
    const std::string out = m_target + "/data/quote.dat";
    EXPECT_EQ(ReadFile(out), binaryPayload());
    EXPECT_EQ(mtimeOf(out), mtimeOf(m_dir.file("src/data/quote.dat")));
}

TEST_F(UnzipFileTest, DirectoryEntriesAreCreated)
{
    ASSERT_TRUE(UnzipFile(W(m_dir.file("pack.zip")), L"sub/", W(m_target)));
    EXPECT_TRUE(fs::is_directory(m_target + "/sub"));
}

TEST_F(UnzipFileTest, FailuresReturnFalseAndKeepTheOldCopy)
{
    // Compared again at the end: a failed call must not leave the process in another working
    // directory.
    const fs::path before = fs::current_path();
    WriteFile(m_target + "/README.TXT", "old copy");
    EXPECT_FALSE(UnzipFile(W(m_dir.file("pack.zip")), L"missing.txt", W(m_target)));
    EXPECT_FALSE(UnzipFile(W(m_dir.file("nothere.zip")), L"README.TXT", W(m_target)));
    EXPECT_FALSE(UnzipFile(W(m_dir.file("pack.zip")), L"README.TXT", W(m_dir.file("no/such/folder"))));

    // A stored (uncompressed) entry with one data byte flipped fails its CRC.
    const std::string src = m_dir.file("src");
    // With -0 the text lies unpacked in the archive, so it can be found and changed below.
    ASSERT_EQ(RunCommand({"sh", "-c", "cd '" + src + "' && zip -q -0 '" + m_dir.file("stored.zip") + "' README.TXT"})
                  .exitCode,
              0);
    std::string bytes = ReadFile(m_dir.file("stored.zip"));
    const std::size_t at = bytes.find("hello\n");
    ASSERT_NE(at, std::string::npos);
    // The entry now reads "jello" while its recorded CRC still belongs to "hello".
    bytes[at] = 'j';
    WriteFile(m_dir.file("stored.zip"), bytes);
    EXPECT_FALSE(UnzipFile(W(m_dir.file("stored.zip")), L"README.TXT", W(m_target)));

    EXPECT_EQ(ReadFile(m_target + "/README.TXT"), "old copy");
    // The one entry left is the old README.TXT.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_target), fs::directory_iterator()), 1);  // no temporary left
    EXPECT_EQ(fs::current_path(), before);

    // A good extraction does replace the old copy, so the failures above were not just a refusal
    // to overwrite.
    ASSERT_TRUE(UnzipFile(W(m_dir.file("pack.zip")), L"readme.txt", W(m_target)));
    EXPECT_EQ(ReadFile(m_target + "/README.TXT"), "hello\n");
}

TEST_F(UnzipFileTest, EntryNamesThatLeaveTheTargetAreRefused)
{
    // Debian's zip will not store such names; write them with minizip.
    const std::string hostile = m_dir.file("hostile.zip");
    zipFile zf = zipOpen64(hostile.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zf, nullptr);
    // The names climb out with "..", start at the root, carry a drive letter, or hide the climb
    // behind a folder: a/../../evil2.txt goes down one level and up two.
    for (const char* name : {"../evil.txt", "/abs.txt", "C:evil.txt", "a/../../evil2.txt"}) {
        zip_fileinfo fi {};
        ASSERT_EQ(zipOpenNewFileInZip64(zf, name, &fi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0), ZIP_OK);
        ASSERT_EQ(zipWriteInFileInZip(zf, "x", 1), ZIP_OK);
        zipCloseFileInZip(zf);
    }
    zipClose(zf, nullptr);

    for (const wchar_t* name : {L"../evil.txt", L"/abs.txt", L"C:evil.txt", L"a/../../evil2.txt"}) {
        SCOPED_TRACE(CodePage::WideToUTF8(name));
        EXPECT_FALSE(UnzipFile(W(hostile), name, W(m_target)));
    }
    // The target is the out folder inside m_dir, so one step up would put the file here.
    EXPECT_FALSE(fs::exists(m_dir.file("evil.txt")));
    EXPECT_FALSE(fs::exists("/abs.txt"));
    // Empty also means that no folder "a" was made on the way to refusing the last name.
    EXPECT_TRUE(fs::is_empty(m_target));
}

// Entries written raw, so the archive can declare a size its data does not
// have: whatever the data, a size that lies fails and keeps the old copy.
TEST_F(UnzipFileTest, EntriesWhoseDataDisagreesWithTheirSizeAreRefused)
{
    const std::string data = "hello quote server\n";
    // The CRC is the true one for the full data in all cases, so only the declared size can be at
    // fault.
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    std::string deflated(256, '\0');
    z_stream z {};
    // Negative window bits give a raw deflate stream without the zlib header and trailer, which is
    // the form a zip entry holds.
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(deflated.data());
    z.avail_out = static_cast<uInt>(deflated.size());
    // 256 bytes are ample for this 19-byte text, so one call finishes the stream.
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    deflated.resize(z.total_out);
    deflateEnd(&z);

    // The data is 19 bytes long, so the declared sizes are 19, 29 and 14 for each method.
    const struct
    {
        const char* name;
        int method;
        uLong declared;
        bool ok;
    } cases[] = {
        {"stored, size true", 0, data.size(), true},
        {"stored, data ends before the size", 0, data.size() + 10, false},
        {"stored, size smaller than the data", 0, data.size() - 5, false},
        {"deflated, size true", Z_DEFLATED, data.size(), true},
        {"deflated, stream ends before the size", Z_DEFLATED, data.size() + 10, false},
        {"deflated, size smaller than the stream", Z_DEFLATED, data.size() - 5, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string archive = m_dir.file("lying.zip");
        zipFile zf = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
        ASSERT_NE(zf, nullptr);
        zip_fileinfo fi {};
        // The final 1 selects raw mode: minizip stores the bytes as given, and the size and CRC
        // are supplied at the close below. The body must therefore already be in the form that the
        // method names.
        ASSERT_EQ(zipOpenNewFileInZip2(zf, "entry.txt", &fi, nullptr, 0, nullptr, 0, nullptr, c.method, 6, 1), ZIP_OK);
        const std::string& body = c.method == 0 ? data : deflated;
        ASSERT_EQ(zipWriteInFileInZip(zf, body.data(), static_cast<unsigned>(body.size())), ZIP_OK);
        ASSERT_EQ(zipCloseFileInZipRaw(zf, c.declared, crc), ZIP_OK);
        zipClose(zf, nullptr);

        // Written anew for each case, because the cases with a true size overwrite it.
        WriteFile(m_target + "/entry.txt", "old copy");
        EXPECT_EQ(UnzipFile(W(archive), L"entry.txt", W(m_target)), c.ok);
        EXPECT_EQ(ReadFile(m_target + "/entry.txt"), c.ok ? data : "old copy");
        EXPECT_EQ(std::distance(fs::directory_iterator(m_target), fs::directory_iterator()), 1);  // no temporary left
        fs::remove(archive);
    }
}

} // namespace

} // namespace UnzipFile_test
