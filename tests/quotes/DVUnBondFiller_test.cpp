// The bond information thread against a scripted server and the simulator:
// which bonds it asks for and in which order, the overview item it reads,
// what it stores and writes, that a stored bond is never asked for again,
// and a stop while the Shanghai bonds are collected.

#include "DVUnBondFiller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BondTestSupport.h"
#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVBond.h"
#include "DVBondInfoHolder.h"
#include "DVBondInfoXml.h"
#include "DVF10Filler.h"
#include "DVGeneralInfoHolder.h"
#include "FillerTestSupport.h"
#include "LogCapture.h"
#include "ScriptedServer.h"
#include "SimulatorHarness.h"
#include "TestSupport.h"

namespace DVUnBondFiller_test {

using namespace QuoteTest;
using TestSupport::LogCapture;

namespace {

namespace fs = std::filesystem;

// At namespace scope this object is built before gtest runs the tests and destroyed after them, so
// it spans each XML read and write in them.
const XMLLibraryScope g_xmlLibrary;

// Government, corporate, separately traded and convertible bonds of
// Shanghai; corporate and convertible bonds of Shenzhen.
const char* const PREDEFINED_XML = R"(<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <国债 prefix="010"/>
    <企债 prefix="122"/>
    <分离交易债 prefix="126"/>
    <可转债 prefix="110"/>
  </上证板块>
  <深证板块>
    <企债 prefix="111"/>
    <可转债 prefix="125"/>
  </深证板块>
</板块>
)";

// The first three digits place a code in a block of PREDEFINED_XML: 010001 is a Shanghai
// government bond, 126001 a separately traded one, 111001 a Shenzhen corporate bond.
const SecurityID_t GOV{SH, "010001"};         // "国债概况" before "债券概况"
const SecurityID_t STORED{SH, "010002"};      // stored with status 2 before the run
const SecurityID_t NOT_A_BOND{SH, "010003"};  // the pool gives a plain stock
const SecurityID_t CORP{SH, "122001"};
const SecurityID_t UNRECOGNISED{SH, "126001"};  // a text the patterns cannot complete
const SecurityID_t SH_CONVERTIBLE{SH, "110001"};
const SecurityID_t NO_OVERVIEW{SZ, "111001"};   // an empty F10 list
const SecurityID_t SZ_CONVERTIBLE{SZ, "125001"};

std::string gbk(const std::wstring& text) { return CodePage::WideToGBK(text); }

// Uses the stream operator of the id itself, so the expected log lines do not repeat its format by
// hand.
std::string streamed(const SecurityID_t& id)
{
    std::ostringstream os;
    os << id;
    return os.str();
}

// The low byte alone is enough here, as it tells the list request (0xCF) from the item request
// (0xD0).
int command(const std::string& request) { return static_cast<uint8_t>(request[10]); }
std::string requestCode(const std::string& request) { return request.substr(14, 6); }
// The index follows the six characters of the code, low byte first, so this is meant for item
// requests only.
int itemIndex(const std::string& request)
{
    return static_cast<uint8_t>(request[20]) | static_cast<uint8_t>(request[21]) << 8;
}

// The quote server's F10 for the bonds: lists by code, texts by code and index.
std::string answer(const std::string& request)
{
    const std::string code = requestCode(request);
    // The order of the items matters. GOV has two titles that the patterns accept and the first
    // must win; CORP has its bond overview at index 1, behind a company overview, so an item has
    // to be chosen by title and not by position.
    static const std::map<std::string, std::vector<WireF10Item>> lists = {
        {GOV.code, {{gbk(L"国债概况"), "010001.txt", 0, 400}, {gbk(L"债券概况"), "010001.txt", 400, 300}}},
        {CORP.code, {{gbk(L"公司概况"), "122001.txt", 0, 100}, {gbk(L"债券概况"), "122001.txt", 100, 300}}},
        {UNRECOGNISED.code, {{gbk(L"债券概况"), "126001.txt", 0, 100}}},
        {NO_OVERVIEW.code, {}},
    };
    if (command(request) == 0xCF) {
        const auto list = lists.find(code);
        return F10ListReply(list == lists.end() ? std::vector<WireF10Item>() : list->second);
    }
    // UNRECOGNISED has no branch of its own: its item 0 gets the last text of this function, which
    // gives a name and a rate but not enough to complete a record.
    const int index = itemIndex(request);
    if (code == GOV.code && index == 0)
        return F10ItemReply(gbk(BondTest::FixtureText("gov_fixed.txt")));
    if (code == CORP.code && index == 1)
        return F10ItemReply(gbk(BondTest::FixtureText("corp_floating.txt")));
    // Whatever else is asked: a text that names another bond, so reading the
    // wrong item shows in the record.
    return F10ItemReply(gbk(L"债券名称：错误的条目\r\n票面利率：9.99%\r\n"));
}

// The status is deliberately the incomplete one. Having a record at all is what keeps a bond from
// being asked for again, whatever its status.
BondInfo_t storedRecord()
{
    BondInfo_t info;
    info.market = STORED.market;
    info.code = L"010002";
    info.status = BondInfo_t::STATUS_NOT_SET;
    return info;
}

// The code tables, the blocks, a pool that makes bonds, and a bond folder
// with the fixture's patterns (their titles taking both overview titles).
struct Rig
{
    // The folder does not exist, so the code tables hold just what the Append calls below put in.
    Rig() : genInfo(L"/nonexistent")
    {
        TestSupport::WriteFile(dir.file("predefined.xml"), PREDEFINED_XML);
        parser = std::make_unique<DVBlockInfoParser>(CodePage::UTF8ToWide(dir.file("predefined.xml")));
        std::list<GeneralInfo> sh;
        std::list<GeneralInfo> sz;
        // Each security goes to three places: the code list of its market, the infos the simulator
        // test builds its repository from, and the pool. A code missing from one of them would
        // test something else.
        const auto add = [&](const SecurityID_t& id, int kind) {
            const GeneralInfo info = Info(id.market, id.code, kind, L"b" + Wide(id.code));
            (id.market == SH ? sh : sz).push_back(info);
            infos.push_back(info);
            // The code table calls 010003 a government bond while the pool holds a plain stock, so
            // the mismatch comes up only when the security is looked up.
            if (id == NOT_A_BOND)
                pool.Know(info);
            else
                pool.KnowBond(info);
        };
        add(GOV, GOVBOND);
        add(STORED, GOVBOND);
        add(NOT_A_BOND, GOVBOND);
        add(CORP, CORPBOND);
        add(UNRECOGNISED, DIVIDBOND);
        add(SH_CONVERTIBLE, CONVERBOND);
        add(NO_OVERVIEW, CORPBOND);
        add(SZ_CONVERTIBLE, CONVERBOND);
        genInfo.AppendSHCodeList(sh);
        genInfo.AppendSZCodeList(sz);
        // The indexes come after both code lists have been appended, so that they cover all the
        // securities added above.
        genInfo.BuildIndex1();
        genInfo.BuildIndex2();

        fs::create_directories(folderPath());
        fs::copy_file(TestSupport::FixturePath("bonds/BondDB/BaseInterest.xml"), folderPath() + "/BaseInterest.xml");
        std::string patterns = TestSupport::ReadFile(TestSupport::FixturePath("bonds/BondDB/BondInfoCapturePattern.xml"));
        const std::string title = R"(regex=".*债券概况.*")";
        // With the wider pattern "国债概况" counts as an overview too, which gives GOV two matching
        // titles. If the fixture no longer held the searched title, find would return npos and
        // replace would throw std::out_of_range, so the change cannot be lost silently.
        patterns.replace(patterns.find(title), title.size(), R"(regex=".*(?:债券|国债)概况.*")");
        TestSupport::WriteFile(folderPath() + "/BondInfoCapturePattern.xml", patterns);
        writeBondFiles({{STORED, storedRecord()}}, {});
    }

    std::string folderPath() const { return dir.file("BondDB"); }
    std::wstring folder() const { return CodePage::UTF8ToWide(folderPath()); }
    std::string shFile() const { return folderPath() + "/SHBond.xml"; }
    std::string szFile() const { return folderPath() + "/SZBond.xml"; }

    void writeBondFiles(const std::map<SecurityID_t, BondInfo_t>& sh, const std::map<SecurityID_t, BondInfo_t>& sz)
    {
        // ASSERT_TRUE needs a function that returns void, and on failure it leaves only this
        // function, not the test that called it. Each call writes both files from the maps given,
        // so a bond left out of them is not in the files afterwards.
        ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"上海债券", CodePage::UTF8ToWide(shFile()), sh));
        ASSERT_TRUE(DVBondInfoHolder::WriteBondFile(L"深圳债券", CodePage::UTF8ToWide(szFile()), sz));
    }

    // Dates both bond files an hour back, so a rewrite shows.
    void ageBondFiles()
    {
        for (const std::string& file : {shFile(), szFile()})
            fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    bool bondFilesAged() const
    {
        // The limit lies between the two possible dates: an aged file is an hour old, one written
        // during a run far less than 30 minutes. The result is true only while both files keep
        // their old date.
        const auto limit = fs::file_time_type::clock::now() - std::chrono::minutes(30);
        return fs::last_write_time(shFile()) < limit && fs::last_write_time(szFile()) < limit;
    }

    // One pass of a thread on a freshly loaded holder, up to its end; the
    // thread stays for the test to look at. onStart runs before it starts.
    void run(DVTDXTransport& transport, const std::function<void(DVUnBondFiller&)>& onStart = nullptr)
    {
        // A new holder loads the files from disk, so a second run starts from what the first one
        // wrote. This destroys the previous holder while the previous thread object still points
        // to it, which is why a run has to end with the thread stopped.
        bonds = std::make_unique<DVBondInfoHolder>(folder());
        bonds->Load();
        f10 = std::make_unique<DVF10Filler>(&transport, &pool);
        thread = std::make_unique<DVUnBondFiller>(bonds.get(), &pool, &genInfo, parser.get(), f10.get());
        // Called between construction and Start, so that a hook is in place before the thread can
        // log its first line.
        if (onStart)
            onStart(*thread);
        ASSERT_TRUE(thread->Start());
        // The thread ends by itself when its pass is done. The limit of 30 seconds turns a pass
        // that hangs into a failed test instead of a test run that never finishes.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!thread->IsStopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(thread->IsStopped()) << "the pass did not end";
        thread->Stop();
    }

    // The records the bond files hold now.
    BondInfo_t stored(const SecurityID_t& id, bool& found) const
    {
        // Reads the files through a holder of its own and not through bonds, so the result shows
        // what reached the disk. When found is false the returned record is a default one and says
        // nothing.
        DVBondInfoHolder reread(folder());
        reread.Load();
        BondInfo_t info;
        found = reread.GetBondInfo(id, info);
        return info;
    }

    TestSupport::TempDir dir;
    DVGeneralInfoHolder genInfo;
    std::unique_ptr<DVBlockInfoParser> parser;
    TestSecurityPool pool;
    std::vector<GeneralInfo> infos;
    std::unique_ptr<DVBondInfoHolder> bonds;
    std::unique_ptr<DVF10Filler> f10;
    // Declared last and therefore destroyed first, before the filler, the holder, the pool, the
    // parser and the code tables it was given pointers to.
    std::unique_ptr<DVUnBondFiller> thread;
};

std::vector<std::string> listRequestCodes(const std::vector<ScriptedServer::LoggedRequest>& log)
{
    std::vector<std::string> codes;
    // Keeps the order of arrival and any repeats, so a bond asked for twice would make the
    // comparison fail.
    for (const auto& r : log)
        if (command(r.bytes) == 0xCF)
            codes.push_back(requestCode(r.bytes));
    return codes;
}

TEST(DVUnBondFiller, FillsTheUnknownBondsFromTheirOverviewAndWritesThem)
{
    Rig rig;
    ScriptedServer server(answer);
    Connected c(server.Port());
    ASSERT_TRUE(c.connected);
    LogCapture log;
    rig.run(c.transport);

    // Shanghai by kind, then Shenzhen; neither the stored bond, the plain
    // stock nor the convertible bonds are asked for.
    const auto requests = server.Requests();
    // NOT_A_BOND belongs to the government block and has no record, yet no request goes out for
    // it: the check of the pool's security comes before the requests.
    EXPECT_EQ(listRequestCodes(requests),
              (std::vector<std::string>{GOV.code, CORP.code, UNRECOGNISED.code, NO_OVERVIEW.code}));
    for (const auto& r : requests) {
        if (command(r.bytes) == 0xD0 && requestCode(r.bytes) == GOV.code) {
            EXPECT_EQ(itemIndex(r.bytes), 0) << "the first of the two overview titles";
        }
    }
    // Four lists, and three items for GOV, CORP and UNRECOGNISED; the empty list of NO_OVERVIEW
    // leads to no item request.
    EXPECT_EQ(requests.size(), 4u + 3u) << "one item request per bond with an overview";

    bool found = false;
    const BondInfo_t gov = rig.stored(GOV, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(gov.status, BondInfo_t::STATUS_AUTO);
    EXPECT_EQ(gov.name, L"2003年记账式（十期）国债");
    EXPECT_EQ(gov.category, BondInfo_t::CATEGORY_GOVERNMENT);
    EXPECT_NEAR(gov.couponRate, 3.40, 1e-9);
    EXPECT_EQ(gov.maturityDate, L"20130815");

    const BondInfo_t corp = rig.stored(CORP, found);
    ASSERT_TRUE(found);
    EXPECT_EQ(corp.status, BondInfo_t::STATUS_AUTO);
    EXPECT_EQ(corp.shortName, L"20华能浮");
    EXPECT_EQ(corp.category, BondInfo_t::CATEGORY_CORPORATE);
    EXPECT_EQ(corp.calcType, BondInfo_t::CALC_FLOATING);

    // Stored all the same, incomplete; the earlier record kept as it was.
    EXPECT_EQ(rig.stored(UNRECOGNISED, found).status, BondInfo_t::STATUS_NOT_SET);
    // The value of found is checked as well, because a default record returned for a missing bond
    // could pass for an incomplete one.
    EXPECT_TRUE(found);
    EXPECT_EQ(rig.stored(STORED, found).status, BondInfo_t::STATUS_NOT_SET);
    EXPECT_TRUE(found);
    rig.stored(NO_OVERVIEW, found);
    EXPECT_FALSE(found) << "a bond without an overview stays unknown";
    rig.stored(NOT_A_BOND, found);
    EXPECT_FALSE(found);

    // The bond securities carry the records too.
    BondInfo_t held;
    // The cast relies on KnowBond having put a DVBond into the pool; for a plain security it would
    // give null. The record held in memory must equal the one read back from the file.
    std::dynamic_pointer_cast<DVBond>(rig.pool.GetSecurity(GOV))->GetBondInfo(held);
    BondTest::ExpectSameBond(held, gov);

    // A success line needs a completed record, not just a stored one: UNRECOGNISED is written to
    // the file and still logged as failed.
    for (const auto& [id, outcome] : std::vector<std::pair<SecurityID_t, const char*>>{
             {GOV, " bond info success!"},
             {CORP, " bond info success!"},
             {UNRECOGNISED, " bond info failed!"},
             {NO_OVERVIEW, " bond info failed!"},
             {NOT_A_BOND, " bond info failed!"}}) {
        SCOPED_TRACE(id.code);
        EXPECT_TRUE(log.Contains(Logger::LOG_INFO, "Fill " + streamed(id) + outcome));
    }
    EXPECT_TRUE(log.Contains(Logger::LOG_WARNNING, streamed(NOT_A_BOND) + "is not a bond, skipped"));

    // The next start asks only for the bond that failed at its requests.
    server.ClearRequests();
    // This pass loads the files the first one wrote. UNRECOGNISED now has a record and is left
    // alone, while NO_OVERVIEW has none and is tried again.
    rig.run(c.transport);
    EXPECT_EQ(listRequestCodes(server.Requests()), (std::vector<std::string>{NO_OVERVIEW.code}));
    EXPECT_EQ(rig.stored(GOV, found).name, gov.name);
}

TEST(DVUnBondFiller, AgainstTheSimulatorRewritesBothFilesUnchanged)
{
    Rig rig;
    // Some bonds known, so the files have content to keep.
    std::map<SecurityID_t, BondInfo_t> sh = {{STORED, storedRecord()}};
    // With these two known, UNRECOGNISED, NO_OVERVIEW and NOT_A_BOND are left to fill. Both ids
    // are Shanghai ones, so the market set by storedRecord fits them.
    for (const SecurityID_t& id : {GOV, CORP}) {
        BondInfo_t info = storedRecord();
        info.code = Wide(id.code);
        info.status = BondInfo_t::STATUS_NORMAL;
        info.name = L"已知" + Wide(id.code);
        sh.emplace(id, info);
    }
    rig.writeBondFiles(sh, {});
    // The contents are kept from before the run, and ageing the files afterwards changes only
    // their dates. Date and content can then be checked apart: the pass writes, but writes the
    // same text.
    const std::string shBefore = TestSupport::ReadFile(rig.shFile());
    const std::string szBefore = TestSupport::ReadFile(rig.szFile());
    rig.ageBondFiles();

    const std::wstring appDir = Wide(rig.dir.path());
    std::vector<FixtureSecurity> fixture;
    int seed = 1;
    for (const GeneralInfo& info : rig.infos)
        fixture.push_back({info, {MakeDay(20240307, 100.5)}, MakePoints(100.5, 240, seed++)});
    WriteRepository(appDir, fixture);
    SimulatorHarness simulator(appDir, rig.infos, 20240307, 600);
    ASSERT_TRUE(simulator.Started());

    LogCapture log;
    rig.run(simulator.Transport());
    // Unlike the scripted overview of the first test, which leaves an incomplete record of 126001,
    // the simulator's answers leave none, or the comparison of the files below would fail.
    for (const SecurityID_t& id : {UNRECOGNISED, NO_OVERVIEW}) {
        SCOPED_TRACE(id.code);
        EXPECT_TRUE(log.Contains(Logger::LOG_INFO, "Fill " + streamed(id) + " bond info failed!"));
    }
    EXPECT_FALSE(rig.bondFilesAged()) << "both files rewritten";
    EXPECT_EQ(TestSupport::ReadFile(rig.shFile()), shBefore);
    EXPECT_EQ(TestSupport::ReadFile(rig.szFile()), szBefore);
}

TEST(DVUnBondFiller, NothingToFillOrAStopWhileShanghaiIsCollectedAsksAndWritesNothing)
{
    const struct
    {
        const char* name;
        bool allKnown;
        bool stopInShanghai;
    } cases[] = {
        {"every bond of the blocks known", true, false},
        {"a stop while the Shanghai bonds are collected", false, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Rig rig;
        if (k.allKnown) {
            std::map<SecurityID_t, BondInfo_t> sh;
            std::map<SecurityID_t, BondInfo_t> sz;
            // The list must include the plain stock and the bond without an overview, since either
            // would otherwise count as unknown and be tried. The convertible bonds can be left out
            // because they are not collected.
            for (const SecurityID_t& id : {GOV, STORED, NOT_A_BOND, CORP, UNRECOGNISED, NO_OVERVIEW}) {
                BondInfo_t info = storedRecord();
                // storedRecord gives the Shanghai market, which would be wrong for NO_OVERVIEW, a
                // Shenzhen bond.
                info.market = id.market;
                info.code = Wide(id.code);
                (id.market == SH ? sh : sz).emplace(id, info);
            }
            rig.writeBondFiles(sh, sz);
        }
        // Has to follow the last write of the test's own, or the files would look rewritten before
        // the thread starts.
        rig.ageBondFiles();
        ScriptedServer server(answer);
        Connected c(server.Port());
        ASSERT_TRUE(c.connected);
        LogCapture log;
        rig.run(c.transport, [&](DVUnBondFiller& thread) {
            if (!k.stopInShanghai)
                return;
            // Asking for the stop from a log line of the collection puts it at a fixed point of
            // the pass, independent of timing. The log is declared after the rig and so goes
            // first, before the thread its hook refers to.
            log.OnLine([&thread](const TestSupport::LogLine& line) {
                if (line.tag == "DVUnBondFiller" && line.text.rfind("Bonds of kind 8 in market 2", 0) == 0)
                    thread.RequestStop(true);
            });
        });
        EXPECT_TRUE(server.Requests().empty());
        EXPECT_TRUE(rig.bondFilesAged()) << "no file written";
        // No line about filling means that not one bond was begun, which the absence of requests
        // alone would not show: a plain stock is logged without sending any.
        EXPECT_TRUE(log.Starting("Fill ").empty());
        if (k.stopInShanghai) {
            // Together with the loop below this fixes where the stop takes effect: the kinds of
            // market 2 are still gone through to the end, and market 1 is not begun.
            EXPECT_FALSE(log.Starting("Bonds of kind 10 in market 2").empty()) << "Shanghai collected whole";
            for (const auto& line : log.Starting("Bonds of kind "))
                EXPECT_EQ(line.text.find("in market 1"), std::string::npos) << "Shenzhen not collected";
        }
    }
}

} // namespace

} // namespace DVUnBondFiller_test
