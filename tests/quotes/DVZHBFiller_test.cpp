// The relation archive filler against a scripted server that serves an
// archive made by the system's zip: the request bytes and numbers, the
// chunk walk and its progress steps, "relation.dat" taken out byte for
// byte, and failures that keep the previous archive and relation file.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DVZHBFiller.h"
#include "FillerResult.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

namespace DVZHBFiller_test {

using namespace QuoteTest;
using TestSupport::ReadFile;
using TestSupport::TempDir;
using TestSupport::WriteFile;

namespace {

// Runs DVZHBFiller::Fill over a real connection and checks both ends: the requests that arrived
// and the files left in the data folder. A test puts an archive, and the faults it wants, into a
// Served; fill() then builds server, connection and filler around it. The responder from serve()
// answers out of that Served and notes in it each chunk offset and how many steps were waiting,
// which the test reads once Fill has returned. The posted steps gather in one mainLoop per test,
// so a test that fills several times has to drain it between rounds.
constexpr uint16_t FIRST_NUMBER = 0x1808;
// The bytes zip -0 -X adds to one stored entry named "relation.dat":
// local header, central header and end record.
constexpr std::size_t ZIP_OVERHEAD = 30 + 12 + 46 + 12 + 22;

// The casts to uint8_t keep a byte of 0x80 or more from being sign-extended into the high half: C5
// 02 gives 0x02C5. There is no bounds check, so s must hold at least at + 2 bytes.
uint16_t le16(const std::string& s, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8));
}

// The high half is widened to 32 bits before the shift; as a plain int, a half of 0x8000 or more
// would be shifted into the sign bit.
uint32_t le32(const std::string& s, std::size_t at)
{
    return le16(s, at) | (static_cast<uint32_t>(le16(s, at + 2)) << 16);
}

// The same size and seed give the same bytes on each run, so a failure can be repeated. Tests use
// different seeds for old and new content, so that one cannot pass for the other.
std::string randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// An archive of the entry `name` holding `content`, made with Debian's zip.
std::string zipArchive(const TempDir& dir, const std::string& name, const std::string& content)
{
    // The entry is zipped from inside its own folder, so it is stored under its bare name with no
    // path before it.
    const std::string folder = dir.file("zip-src");
    std::filesystem::create_directories(folder);
    WriteFile(folder + "/" + name, content);
    const std::string archive = dir.file("made.zip");
    // zip adds to an archive that already exists. Without this, an "other.dat" archive made after
    // a "relation.dat" one would hold both entries, and the row that needs relation.dat to be
    // absent would test nothing.
    std::filesystem::remove(archive);
    // Stored (-0), without extra fields (-X), so the archive's size is known.
    const std::string command = "cd '" + folder + "' && zip -q -0 -X '" + archive + "' '" + name + "'";
    const auto made = TestSupport::RunCommand({"sh", "-c", command});
    // EXPECT rather than ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_EQ(made.exitCode, 0);
    std::filesystem::remove_all(folder);
    return ReadFile(archive);
}

// What the server is to do and what it saw, for one Fill. The first three fields are set before
// the call; the two vectors grow by one entry per chunk request and stay in step with each other.
struct Served
{
    std::string archive;
    int chunkReplyBody = -1;   // >= 0: every chunk reply has a body of this many bytes
    int infoBody = 3;          // the file-information body's size
    std::vector<uint32_t> chunkOffsets;
    std::vector<std::size_t> stepsWaitingAtChunk;  // steps posted before each chunk request
};

// Both arguments are captured by reference, so they must stay alive as long as a request may
// arrive. Any command but 0x02C5 is answered as a chunk request.
ScriptedServer::Responder serve(Served& s, PostedMessages& mainLoop)
{
    return [&s, &mainLoop](const std::string& request) {
        const uint16_t command = le16(request, 10);
        if (command == 0x02C5) {
            std::string body(static_cast<std::size_t>(s.infoBody), '\0');
            const uint16_t units = static_cast<uint16_t>(s.archive.size() / 256);
            // The size goes out in whole units of 256 bytes, low byte first: 4000 units is 0x0FA0,
            // sent as A0 0F. A body under three bytes has no room for it and goes out as zeros.
            if (body.size() >= 3) {
                body[1] = static_cast<char>(units & 0xFF);
                body[2] = static_cast<char>(units >> 8);
            }
            return ReplyPacket(body, 0x0C, -1, command);
        }
        const uint32_t offset = le32(request, 12);
        s.chunkOffsets.push_back(offset);
        // Counted before the reply is written, so the number covers just the steps posted up to
        // the previous chunk.
        s.stepsWaitingAtChunk.push_back(mainLoop.Waiting());
        if (s.chunkReplyBody >= 0)
            return ReplyPacket(std::string(static_cast<std::size_t>(s.chunkReplyBody), 'x'), 0x0C, -1, command);
        // An offset at or past the end gets the two leading bytes and no data. This happens when
        // the archive fills its last chunk exactly, as the 4000-unit one does.
        const std::string data = offset < s.archive.size() ? s.archive.substr(offset, 2048) : std::string();
        return ReplyPacket(std::string(2, '\0') + data, 0x0C, -1, command);
    };
}

std::vector<int> stepValues(PostedMessages& mainLoop) { return mainLoop.DrainValues(INIT_ZHB_STEP); }

class ZHBFill : public ::testing::Test
{
protected:
    // Replaces server, connection and filler, so a test can call it once per row. The filler keeps
    // a pointer to the connection's transport and must therefore be remade whenever the connection
    // is.
    int fill(Served& served)
    {
        server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
        c = std::make_unique<Connected>(server->Port());
        EXPECT_TRUE(c->connected);
        filler = std::make_unique<DVZHBFiller>(&mainLoop, &c->transport, appDir());
        return filler->Fill(FIRST_NUMBER);
    }
    // Widens the path one char at a time, which is right for ASCII paths only.
    std::wstring appDir() const { return std::wstring(dir.path().begin(), dir.path().end()); }
    std::string data(const std::string& name) const { return dir.file("data/" + name); }
    std::vector<std::string> dataFolder() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.file("data")))
            names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order, so the names are sorted before they are
        // compared with a literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order: the filler goes first, while the transport and the
    // message queue it points to still exist, and the folder goes last.
    TempDir dir;
    PostedMessages mainLoop;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<Connected> c;
    std::unique_ptr<DVZHBFiller> filler;
};

TEST_F(ZHBFill, ALargeArchiveWalksItsChunksPostsAStepEveryFifthAndTakesOutTheEntry)
{
    // 4000 * 256 - 122 is 1,023,878 bytes, which makes the archive exactly 1,024,000 bytes, or
    // 4000 units.
    const std::string relation = randomBytes(4000 * 256 - ZIP_OVERHEAD, 1);
    Served served;
    served.archive = zipArchive(dir, "relation.dat", relation);
    ASSERT_EQ(served.archive.size() / 256, 4000u) << "zip's overhead changed";

    ASSERT_EQ(fill(served), FILLER_DONE);
    EXPECT_EQ(ReadFile(data("relation.dat")), relation);
    EXPECT_EQ(ReadFile(data("zhb.zip")), served.archive);
    EXPECT_EQ(dataFolder(), (std::vector<std::string>{"relation.dat", "zhb.zip"})) << "no temporary file stays";

    // One file-information request and 501 chunks: k runs 0, 8 ... 4000 with the end included, and
    // the chunk at k = 4000 brings no data.
    const auto log = server->WaitRequests(502);
    ASSERT_EQ(log.size(), 502u);
    // The number 0x1808 travels low byte first as 08 18. The 42, given twice, is the 52-byte
    // request less its first ten bytes; a chunk request has 46 because of its four offset bytes.
    // The NUL is added as a string of its own since a literal would end there, and the bytes after
    // it are compared too.
    std::string info = Bytes({0x0C, 0x08, 0x18, 0x79, 0x00, 0x01, 42, 0, 42, 0, 0xC5, 0x02}) + "zhb.zip"
                       + std::string(1, '\0') + "k.dat";
    info.resize(52, '\0');
    EXPECT_EQ(log[0].bytes, info);
    std::string chunk = Bytes({0x0C, 0x09, 0x18, 0x7A, 0x00, 0x01, 46, 0, 46, 0, 0xC0, 0x02, 0, 0, 0, 0}) + "zhb.zip"
                        + std::string(1, '\0') + "t";
    chunk.resize(56, '\0');
    EXPECT_EQ(log[1].bytes, chunk);
    for (std::size_t i = 1; i < log.size(); ++i) {
        ASSERT_EQ(log[i].bytes.size(), 56u);
        ASSERT_EQ(le16(log[i].bytes, 1), FIRST_NUMBER + i);
        ASSERT_EQ(le32(log[i].bytes, 12), (i - 1) * 2048) << "k = 0, 8, 16 ... in units of 256 bytes";
    }
    // The counter holds the next number to use: the last request carried 0x1808 + 501.
    EXPECT_EQ(filler->GetRequestCounter(), FIRST_NUMBER + 502);

    // Step j went out after the chunk at k = 800 j: before the next chunk's request.
    ASSERT_EQ(served.stepsWaitingAtChunk.size(), 501u);
    for (std::size_t i = 0; i < 501; ++i) {
        const std::size_t k = 8 * i;
        // At k = 800 this gives 792 / 800 = 0 and at k = 808 it gives 1, so step 1 follows the
        // chunk at 800. At k = 4000 it gives 4; the fifth step comes after the last request and
        // shows only in the drained list below.
        ASSERT_EQ(served.stepsWaitingAtChunk[i], (k == 0 ? 0 : (k - 8) / 800)) << "chunk at k = " << k;
    }
    EXPECT_EQ(stepValues(mainLoop), (std::vector<int>{1, 2, 3, 4, 5}));
}

// Archives of under eight units take one chunk; under five, the step would
// be none: no step goes out during the transfer, all five after it.
TEST_F(ZHBFill, SmallArchivesPostEveryStepOnceAfterTheirOneChunk)
{
    struct Row
    {
        const char* name;
        std::size_t entryBytes;
        std::size_t units;
    };
    // The archives are 1892, 300 and 132 bytes. Their size in units drops the remainder, yet one
    // chunk of up to 2048 bytes carries each of them whole. The entries shrink from row to row in
    // the same folder, so a tail left from a longer relation.dat would show.
    for (const Row& row : {Row{"t = 7", 7 * 256 + 100 - ZIP_OVERHEAD, 7}, Row{"t = 1", 300 - ZIP_OVERHEAD, 1},
                           Row{"t = 0", 10, 0}}) {
        SCOPED_TRACE(row.name);
        const std::string relation = randomBytes(row.entryBytes, 2);
        Served served;
        served.archive = zipArchive(dir, "relation.dat", relation);
        ASSERT_EQ(served.archive.size() / 256, row.units);
        ASSERT_EQ(fill(served), FILLER_DONE);
        EXPECT_EQ(ReadFile(data("relation.dat")), relation);
        EXPECT_EQ(served.chunkOffsets, std::vector<uint32_t>{0});
        EXPECT_EQ(filler->GetRequestCounter(), FIRST_NUMBER + 2);
        EXPECT_EQ(stepValues(mainLoop), (std::vector<int>{1, 2, 3, 4, 5}));
    }
}

// The previous download's files, which a failing one must leave as they were.
TEST_F(ZHBFill, AFailureKeepsThePreviousArchiveAndRelationFile)
{
    const std::string oldRelation = randomBytes(500, 3);
    const std::string oldArchive = zipArchive(dir, "relation.dat", oldRelation);
    struct Row
    {
        const char* name;
        int chunkReplyBody;
        int infoBody;
        const char* entry;
        int result;
    };
    for (const Row& row : {Row{"chunk reply of 17 bytes", 1, 3, "relation.dat", FILLER_BAD_REPLY},
                           Row{"chunk reply of 16 bytes", 0, 3, "relation.dat", FILLER_BAD_REPLY},
                           Row{"file-information body of 2 bytes", -1, 2, "relation.dat", FILLER_BAD_REPLY},
                           Row{"archive without relation.dat", -1, 3, "other.dat", FILLER_FILE_ERROR}}) {
        SCOPED_TRACE(row.name);
        // Folder and files are set up anew for each row, because an earlier row may have replaced
        // the archive.
        std::filesystem::create_directories(dir.file("data"));
        WriteFile(data("zhb.zip"), oldArchive);
        WriteFile(data("relation.dat"), oldRelation);
        Served served;
        served.archive = zipArchive(dir, row.entry, randomBytes(3000, 4));
        served.chunkReplyBody = row.chunkReplyBody;
        served.infoBody = row.infoBody;
        TestSupport::LogCapture log;
        EXPECT_EQ(fill(served), row.result);
        EXPECT_EQ(ReadFile(data("relation.dat")), oldRelation);
        // In the row without relation.dat the server hands out the archive in full, so zhb.zip is
        // not compared there; relation.dat must still be the old one.
        if (row.result == FILLER_BAD_REPLY) {
            EXPECT_EQ(ReadFile(data("zhb.zip")), oldArchive);
        }
        EXPECT_EQ(dataFolder(), (std::vector<std::string>{"relation.dat", "zhb.zip"}));
        EXPECT_FALSE(log.Lines().empty());
        // Steps posted before a failure must not carry over into the next row.
        mainLoop.Drain();
    }
}

// Neither a lock not had in time nor a connection lost mid-transfer touches
// the previous files, and the lock is free afterwards.
TEST_F(ZHBFill, ALockTimeOutOrALostConnectionIsAConnectionFailure)
{
    const std::string oldRelation = randomBytes(500, 5);
    const std::string oldArchive = zipArchive(dir, "relation.dat", oldRelation);
    std::filesystem::create_directories(dir.file("data"));
    WriteFile(data("zhb.zip"), oldArchive);
    WriteFile(data("relation.dat"), oldRelation);
    // 40,122 bytes are 156 units, far more than one chunk, so the client has to come back for a
    // second one and meets the hang-up.
    const std::string archive = zipArchive(dir, "relation.dat", randomBytes(40000, 6));

    // Answers the file information and one chunk, then hangs up.
    ScriptedServer dropping([&archive](int fd, SessionLog& requests) {
        std::string request;
        if (!ReadRequest(fd, request))
            return;
        requests.push_back(request);
        const uint16_t units = static_cast<uint16_t>(archive.size() / 256);
        WriteAll(fd, ReplyPacket(Bytes({0, units & 0xFF, units >> 8}), 0x0C, -1, 0x02C5));
        if (!ReadRequest(fd, request))
            return;
        requests.push_back(request);
        WriteAll(fd, ReplyPacket(std::string(2, '\0') + archive.substr(0, 2048), 0x0C, -1, 0x02C0));
        // The third request is read and noted but not answered, so the loss falls while Fill waits
        // for a chunk reply.
        if (ReadRequest(fd, request))
            requests.push_back(request);
    });
    Connected dropped(dropping.Port());
    ASSERT_TRUE(dropped.connected);
    DVZHBFiller lost(&mainLoop, &dropped.transport, appDir());
    {
        TestSupport::LogCapture log;
        EXPECT_EQ(lost.Fill(FIRST_NUMBER), FILLER_CONNECTION_FAILED);
        EXPECT_FALSE(log.Starting("In function DVZHBFiller::Fill").empty());
    }
    EXPECT_EQ(dropping.WaitRequests(3).size(), 3u);
    ASSERT_TRUE(dropped.transport.Lock(__FILE__, __LINE__)) << "released after the failure";
    dropped.transport.Unlock(__FILE__, __LINE__);

    Served served;
    served.archive = archive;
    server = std::make_unique<ScriptedServer>(serve(served, mainLoop));
    c = std::make_unique<Connected>(server->Port());
    ASSERT_TRUE(c->connected);
    filler = std::make_unique<DVZHBFiller>(&mainLoop, &c->transport, appDir());
    c->transport.TEST_SetLockTimeout(150);
    ASSERT_TRUE(c->transport.Lock(__FILE__, __LINE__));
    int result = -1;
    {
        TestSupport::LogCapture log;
        // This thread holds the lock, so Fill runs in a second one and has to compete for it. The
        // join makes sure that result is written before it is read.
        std::thread([&] { result = filler->Fill(FIRST_NUMBER); }).join();
        EXPECT_FALSE(log.Starting("DeadLock!").empty());
    }
    c->transport.Unlock(__FILE__, __LINE__);
    EXPECT_EQ(result, FILLER_CONNECTION_FAILED);
    EXPECT_TRUE(server->WaitRequests(1, 300).empty()) << "nothing sent without the lock";

    EXPECT_EQ(ReadFile(data("zhb.zip")), oldArchive);
    EXPECT_EQ(ReadFile(data("relation.dat")), oldRelation);
    EXPECT_EQ(dataFolder(), (std::vector<std::string>{"relation.dat", "zhb.zip"}));
    // Neither run gets as far as a step: the first received only the chunk at offset 0, the second
    // sent nothing.
    EXPECT_TRUE(mainLoop.DrainValues(INIT_ZHB_STEP).empty());
}

TEST_F(ZHBFill, AnUnwritableDataFolderIsAFileErrorAndSendsNothing)
{
    // A plain file takes the name of the folder, so nothing can be stored under it. The error has
    // to come before the first request, which is why the served archive is never read.
    WriteFile(dir.file("data"), "a file where the folder should be");
    Served served;
    served.archive = "unused";
    TestSupport::LogCapture log;
    EXPECT_EQ(fill(served), FILLER_FILE_ERROR);
    EXPECT_TRUE(server->WaitRequests(1, 300).empty());
}

TEST(ZHBFiller, PostAllStepsPostsOneToFive)
{
    PostedMessages mainLoop;
    // No server is started for this port and the application folder does not exist: posting the
    // steps must need neither.
    Connected c(TestSupport::FreeLoopbackPort());
    DVZHBFiller filler(&mainLoop, &c.transport, L"/nonexistent");
    EXPECT_EQ(filler.GetStepCount(), 5);
    filler.PostAllSteps();
    EXPECT_EQ(stepValues(mainLoop), (std::vector<int>{1, 2, 3, 4, 5}));
}

} // namespace

} // namespace DVZHBFiller_test
