// The relay program with two sheet hosts (the rig's A and B, each with the
// spreadsheet add-in in a product folder of its own) and the terminal's
// clients as they are: cdb-probe on the relay's port sees both hosts'
// workbooks and gets their sheets byte for byte; the interface's
// self-database request through epif_host's client-database loop carries the
// same cells.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RelayHostsRig.h"
#include "TestSupport.h"

namespace DVRelayHosts_test {

namespace {

using RelayHostsRig::Child;

// The rig, or the test fails with the reason it could not start.
#define RIG_OR_FAIL()                                                                                                  \
    RelayHostsRig::Rig& rig = RelayHostsRig::Get();                                                                    \
    ASSERT_TRUE(rig.Ready()) << rig.Error()

// The cells of a TSV as epif_probe prints a self-database reply (an empty
// text as ""; the fixtures have no blanks or quotes to escape).
std::string selfDatabaseLine(const std::string& tsv)
{
    const std::vector<std::vector<std::string>> rows = RelayHostsRig::TsvCells(tsv);
    std::string out = "SELFDB 0 rows=" + std::to_string(rows.size()) + " columns=" +
                      std::to_string(rows.empty() ? 0 : rows[0].size());
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c)
            out += " r" + std::to_string(r) + "c" + std::to_string(c) + "=" + (rows[r][c].empty() ? "\"\"" : rows[r][c]);
    return out;
}

TEST(DVRelayHosts, TheTreeListsBothHostsWorkbooksAndSheets)
{
    RIG_OR_FAIL();
    const auto [code, tree] = rig.ProbeTree();
    ASSERT_EQ(code, 0) << tree;
    EXPECT_EQ(tree, "IP: 127.0.0.1\n\t历史.dvbook\n\t\t日线\n\t行情.dvbook\n\t\t自选\n\t\t行情\n");
    // Each host has an id of its own.
    EXPECT_NE(rig.A().Id(), 0u);
    EXPECT_NE(rig.B().Id(), 0u);
    EXPECT_NE(rig.A().Id(), rig.B().Id());
}

TEST(DVRelayHosts, SheetDumpsAreTheFixtureFiles)
{
    RIG_OR_FAIL();
    struct Case
    {
        RelayHostsRig::Host& host;
        const char* book;
        const char* sheet;
    };
    const Case cases[] = {{rig.A(), "行情.dvbook", "行情"},
                          {rig.B(), "历史.dvbook", "日线"},
                          {rig.A(), "行情.dvbook", "自选"},
                          {rig.A(), "行情.dvbook", "行情"}};  // after the large one
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.book) + " " + c.sheet);
        const std::string dump = rig.Scratch("dumps") + "/" + std::to_string(++n);
        const auto [code, output] = rig.ProbeSheet(c.book, c.sheet, dump);
        ASSERT_EQ(code, 0) << output;
        EXPECT_EQ(TestSupport::RunCommand({"cmp", dump, c.host.SheetFile(c.book, c.sheet)}).exitCode, 0);
    }
    // A sheet nobody holds fails as before.
    EXPECT_EQ(rig.ProbeSheet("行情.dvbook", "没有", rig.Scratch("dumps") + "/none").first, 1);
}

TEST(DVRelayHosts, TheInterfaceSelfDatabaseGivesTheSameCells)
{
    RIG_OR_FAIL();
    RelayHostsRig::Environment environment = rig.RelayEnvironment();
    const std::string tag = rig.ChannelTag() + "-epif";
    environment[0].second = tag;  // the interface's channel, not the relay's
    Child host(EPIF_HOST_PATH, {"--clientdb", "--step-ms", "100000"}, environment);
    ASSERT_EQ(host.Next(), "ready " + tag);
    Child probe(EPIF_PROBE_PATH, {}, {{"DV_CHANNEL_TAG", tag}});
    probe.Tell("register 0");
    ASSERT_EQ(probe.Next().rfind("id ", 0), 0u);
    struct Row
    {
        const char* book;
        const char* sheet;
        std::string tsv;
    };
    const Row rows[] = {{"行情.dvbook", "行情", RelayHostsRig::SmallSheet()},
                        {"历史.dvbook", "日线", RelayHostsRig::BigSheet()}};
    for (const Row& row : rows) {
        probe.Tell(std::string("get-selfdb 127.0.0.1 ") + row.book + " " + row.sheet);
        const std::string line = probe.Next(60000);
        EXPECT_TRUE(line == selfDatabaseLine(row.tsv)) << row.sheet << ": " << line.substr(0, 300);
    }
    probe.Tell("get-selfdb 127.0.0.1 行情.dvbook 没有");
    EXPECT_EQ(probe.Next(60000), "SELFDB 0 rows=0 columns=0");
}

#undef RIG_OR_FAIL

} // namespace

} // namespace DVRelayHosts_test
