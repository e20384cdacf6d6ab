#pragma once
// What the top page tests share: the harness over the view fixture pool with
// a relation file (600000 with 000001; 600036 with a code no holder knows),
// the application folder in a temporary directory, boxes caught instead of
// shown, and small readers of the pages' state. Header-only. GUI thread only.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QTest>

#include "DVRelationHolder.h"
#include "DVSecurity.h"
#include "DVTopPageBase.h"
#include "ReferenceRecords.h"
#include "TestSupport.h"
#include "TopPageHarness.h"
#include "ViewFixturePool.h"
#include "ViewInfoBox.h"

namespace TopPageTest {

const SecurityID_t PF(SH, "600000");       // 浦发银行, related to 000001
const SecurityID_t ZS(SH, "600036");       // 招商银行, related to an unknown code
const SecurityID_t BY(SH, "600004");       // 白云机场, no relation
const SecurityID_t PA(SZ, "000001");       // 平安银行
const SecurityID_t SH_INDEX(SH, "999999");
const SecurityID_t SZ_INDEX(SZ, "399001");
const SecurityID_t CU(SH_FUTURES, "cu2405");
const SecurityID_t AL(SH_FUTURES, "al2405");
const SecurityID_t RU(SH_FUTURES, "ru2409");
const SecurityID_t IF(CHINA_FINANCIAL_FUTURES, "IF2403");
// What a test records before an event, to see whether the event recorded.
const SecurityID_t SENTINEL(9, "sentinel");
constexpr int SENTINEL_PLACE = 99;

inline std::wstring WidePath(const std::string& path)
{
    return std::wstring(path.begin(), path.end());
}

// The relation file's layout: a group count, each group's entry count, then
// the entries (market 0 Shenzhen, 1 Shanghai; fixed zero-padded fields).
inline void WriteRelationFile(const std::string& appDir,
                              const std::vector<std::vector<std::pair<uint16_t, std::string>>>& groups)
{
    std::string out;
    auto put16 = [&](uint16_t v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>(v >> 8);
    };
    auto field = [&](const std::string& text, std::size_t width) {
        out += text.substr(0, width);
        out += std::string(width - std::min(width, text.size()), '\0');
    };
    put16(static_cast<uint16_t>(groups.size()));
    for (const auto& group : groups)
        put16(static_cast<uint16_t>(group.size()));
    for (const auto& group : groups)
        for (const auto& [market, code] : group) {
            put16(market);
            field(code, RelationFileLayout::CODE_SIZE);
            field("", RelationFileLayout::FIRST_TEXT_SIZE);
            field("", RelationFileLayout::SECOND_TEXT_SIZE);
        }
    std::filesystem::create_directories(appDir + "/data");
    TestSupport::WriteFile(appDir + "/data/relation.dat", out);
}

class Fixture
{
public:
    explicit Fixture(bool showQuoteList = true, bool bondPage = true)
        : m_boxes([this](QWidget*, const QString& title, const QString& text) {
              boxes.push_back(title + QStringLiteral(": ") + text);
          })
    {
        WriteRelationFile(dir.path(), {{{1, "600000"}, {0, "000001"}}, {{1, "600036"}, {1, "688999"}}});
        relation = std::make_unique<DVRelationHolder>(WidePath(dir.path()));
        EXPECT_TRUE(relation->Load());
        TopPageHarness::Parts parts = TopPageHarness::FixtureParts(pool);
        parts.relation = relation.get();
        parts.appDir = WidePath(dir.path());
        parts.showQuoteList = showQuoteList;
        parts.bondPage = bondPage;
        harness = std::make_unique<TopPageHarness>(parts);
        pool.FillQuotes();
    }

    // Shows the main window on the screen of the platform.
    void Show(int side = 0)
    {
        harness->ShowSide(side);
        harness->Window().move(100, 50);
        harness->Window().show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&harness->Window()));
    }

    DVTopPageBase& Page(int side = 0) { return harness->Page(side); }

    void Mark(int side = 0) { g_GlobalConfig.SetCurSecurity(side, SENTINEL_PLACE, SENTINEL); }

    static SecurityID_t IdOf(const DVSecurity* security)
    {
        return security ? security->GetSecurityID() : SecurityID_t();
    }

    ViewFixturePool pool;
    TestSupport::TempDir dir;
    std::unique_ptr<DVRelationHolder> relation;
    std::unique_ptr<TopPageHarness> harness;
    std::vector<QString> boxes;

private:
    ViewInfoBox::Scope m_boxes;
};

} // namespace TopPageTest
