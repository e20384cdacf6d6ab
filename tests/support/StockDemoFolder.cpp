/*
 * Builds an application folder for one trade date and reads its stored code lists back.
 * WriteAppFolder does the writing, and WriteDemoFolder only hands it the built-in list. The steps
 * depend on each other: folders come before files, and the code lists are saved under the data
 * folder before they are copied into the repository. Prices and financial figures are computed
 * from each security's position in the list, so the same list gives the same data each time.
 * Failures come back as false with a reason, and what was written until then stays on disk.
 */
#include "StockDemoFolder.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "FileSystem.h"
#include "QuoteTestSupport.h"
#include "TestSupport.h"

namespace StockDemo {

namespace {

// The weekdays up to the trade date, oldest first.
constexpr int DAYS[] = {20240226, 20240227, 20240228, 20240229, 20240301, 20240304, 20240305, 20240306, TRADE_DATE};

// Of the exchange's categories only those the demo's codes fall in.
constexpr const char* PREDEFINED_BLOCKS = R"(<?xml version="1.0" encoding="UTF-8"?>
<板块>
  <上证板块>
    <A股 prefix="600;601;603"/>
    <指数 prefix="999"/>
  </上证板块>
  <深证板块>
    <A股>
      <主板 prefix="000;001"/>
    </A股>
    <指数 prefix="399"/>
  </深证板块>
</板块>
)";

GeneralInfo demoInfo(int market, const std::string& code, int kind, const std::wstring& name, const std::string& spell)
{
    GeneralInfo info = QuoteTest::Info(market, code, kind, name);
    info.spell = spell;
    info.listWord = 100;
    info.volumeBase = kind == INDEX ? 0 : 1000;
    return info;
}

// Pads to two places, so that the numbered names sort as text: 7 gives "07" and 24 gives "24".
std::string twoDigits(int n)
{
    char text[16];  // room for any int, so no truncation is possible
    std::snprintf(text, sizeof(text), "%02d", n);
    return text;
}

// Lets a caller set the reason and return false in one statement.
bool fail(std::string& error, const std::string& reason)
{
    error = reason;
    return false;
}

} // namespace

std::vector<GeneralInfo> DemoSecurities()
{
    std::vector<GeneralInfo> infos;
    infos.push_back(demoInfo(SH, "999999", INDEX, L"上证指数", "szzs"));
    // The number in the name is one ahead of the code: 600000 carries 01 and 600023, the last,
    // carries 24.
    for (int i = 0; i < SH_STOCKS; ++i) {
        const std::string n = twoDigits(i + 1);
        infos.push_back(demoInfo(SH, std::to_string(600000 + i), STOCKA, L"沪市演示" + QuoteTest::Wide(n), "hsys" + n));
    }
    infos.push_back(demoInfo(SZ, "399001", INDEX, L"深证成指", "szcz"));
    infos.push_back(demoInfo(SZ, "000001", STOCKA, L"深市演示甲", "ssysj"));
    infos.push_back(demoInfo(SZ, "000002", STOCKA, L"深市演示乙", "ssysy"));
    return infos;
}

bool WriteDemoFolder(const std::wstring& appDir, std::string& error)
{
    return WriteAppFolder(appDir, DemoSecurities(), error);
}

bool WriteAppFolder(const std::wstring& appDir, const std::vector<GeneralInfo>& infos, std::string& error)
{
    const std::wstring data = appDir + AppPathConstants::DataFolder;
    const std::wstring storedData = appDir + AppPathConstants::RepositoryFolder + AppPathConstants::DataFolder;
    const std::wstring blocks = appDir + AppPathConstants::BlockFolder;
    // Results up to FS_FOLDER_EXISTS count as success, so writing into an existing folder is fine.
    for (const std::wstring& folder : {data, storedData, blocks, appDir + AppPathConstants::BondFolder}) {
        if (FileSystem::CreateDirectories(folder) > FileSystem::FS_FOLDER_EXISTS)
            return fail(error, "folder " + CodePage::WideToUTF8(folder) + " not created");
    }

    // Day bars around a base price and a whole day of minutes, so the
    // simulator can serve any clock of the trade date.
    std::vector<QuoteTest::FixtureSecurity> fixture;
    // Counts every security, indices included, so reordering or inserting entries changes the
    // prices of those behind.
    int seed = 1;
    for (const GeneralInfo& info : infos) {
        // For the demo list, 999999 with seed 1 gets 3007 and 600000 with seed 2 gets 5 + 2 + 0.2
        // = 7.2. The seed / 10.0 term keeps stocks apart whose remainders are equal: seeds 2 and
        // 15 give 7.2 and 8.5.
        const double base = info.kind == INDEX ? 3000 + 7 * seed : 5 + seed % 13 + seed / 10.0;
        QuoteTest::FixtureSecurity s{info, {}, QuoteTest::MakePoints(base, 240, seed)};
        // Starts nine steps of 0.05 below the base, that is at base - 0.45, so that the closes
        // climb towards it without passing it.
        double close = base - 0.05 * static_cast<double>(std::size(DAYS));
        for (int date : DAYS) {
            s.days.push_back(QuoteTest::MakeDay(date, close));
            // Applied after the bar is stored, so a date decides the close of the next bar. With
            // seed 1, 20240228 closes at 3006.65, its sum is divisible by 3, and 20240229 closes
            // at 3006.62.
            close += (seed + date) % 3 == 0 ? -0.03 : 0.05;
        }
        fixture.push_back(std::move(s));
        ++seed;
    }
    QuoteTest::WriteRepository(appDir, fixture);

    DVGeneralInfoHolder holder(appDir);
    // Set before saving, because ReadStoredSecurities later takes the trade date from the first
    // line of each list.
    holder.SetTradeDate(TRADE_DATE);
    std::list<GeneralInfo> sh;
    std::list<GeneralInfo> sz;
    // Whatever is not SH goes into the Shenzhen list.
    for (const GeneralInfo& info : infos)
        (info.market == SH ? sh : sz).push_back(info);
    holder.AppendSHCodeList(sh);
    holder.AppendSZCodeList(sz);
    if (!holder.SaveCodeLists())
        return fail(error, "code lists not written");
    // Copies of the files just saved, so both places hold the same lists with the same date.
    for (const std::wstring& file : {AppPathConstants::SHCodeListFile, AppPathConstants::SZCodeListFile}) {
        if (FileSystem::CopyFile(data + file, storedData + file) != FileSystem::FS_SUCCESS)
            return fail(error, "code list " + CodePage::WideToUTF8(file) + " not copied to the repository");
    }

    DVBaseFinaHolder fina(appDir);
    DVGBBQHolder gbbq(appDir);
    // Counts only the securities that get a record, as indices are skipped before it advances. The
    // first stock has 100000 total and 60000 circulating, the second 105000 and 64000; circulating
    // stays below total for every n.
    int n = 0;
    for (const GeneralInfo& info : infos) {
        if (info.kind == INDEX)
            continue;
        DBFField_t record;
        record.values[0] = 100000 + 5000 * n;  // total capital, 10,000 shares
        record.values[6] = 60000 + 4000 * n;   // circulating
        record.values[16] = 1.5e9;
        record.values[27] = 2.0e8;
        record.reportMonth = 12;
        fina.SetRecord(SecurityID_t(info.market, info.code), record);
        ++n;
    }
    GBBQ_t dividend;
    dividend.market = 1;
    // The literal is seven bytes long with its terminator, so the code field must not be larger
    // than that.
    std::memcpy(dividend.code, "600000", sizeof(dividend.code));
    // Earlier than the first day bar, 20240226, so the dividend does not fall within the bars
    // written above.
    dividend.date = 20230710;
    dividend.category = 1;
    dividend.values[0] = 4.1f;  // per 10 shares
    // Stored for 600000 whether or not the given securities include it.
    gbbq.SetRecords(SecurityID_t(SH, "600000"), {dividend});
    if (!fina.Save() || !gbbq.Save())
        return fail(error, "base financial data or capital changes not written");

    const std::string blockFile = FileSystem::nativePath(blocks + AppPathConstants::PredefinedBlockFile);
    // Nothing is returned to test here, so the check that follows looks for the file itself.
    TestSupport::WriteFile(blockFile, PREDEFINED_BLOCKS);
    if (!FileSystem::IsFile(blocks + AppPathConstants::PredefinedBlockFile))
        return fail(error, "predefined blocks not written");
    return true;
}

bool ReadStoredSecurities(const std::wstring& appDir, std::vector<GeneralInfo>& securities, int& tradeDate,
                          std::string& error)
{
    const std::wstring storedData = appDir + AppPathConstants::RepositoryFolder + AppPathConstants::DataFolder;
    int dates[2] = {0, 0};
    int i = 0;
    for (const std::wstring& file : {AppPathConstants::SHCodeListFile, AppPathConstants::SZCodeListFile}) {
        std::vector<std::string> lines;
        if (FileSystem::ReadLines(storedData + file, lines) != FileSystem::FS_SUCCESS || lines.empty())
            return fail(error, "no code list " + CodePage::WideToUTF8(storedData + file));
        // atoi gives 0 when the line does not start with a number, which the check below treats as
        // no date.
        dates[i++] = std::atoi(lines.front().c_str());
    }
    // Both lists must carry the same date: 20240307 in one and 20240306 in the other is refused.
    if (dates[0] == 0 || dates[0] != dates[1])
        return fail(error, "the stored code lists are not of one date");

    DVGeneralInfoHolder holder(appDir);
    // The holder gets the lists' own date before it loads them, not TRADE_DATE, so folders of
    // other days can be read too.
    holder.SetTradeDate(static_cast<uint32_t>(dates[0]));
    if (!holder.LoadCodeListsAlt(true))
        return fail(error, "the stored code lists do not load");
    // Cleared only once loading has succeeded, so on false the caller's securities and tradeDate
    // are unchanged.
    securities.clear();
    // The reference is used only between lock and unlock, and the entries are copied out
    // meanwhile. Shanghai goes in first, so the result is grouped by exchange whatever order the
    // folder was written in.
    const std::list<GeneralInfo>& sh = holder.LockSHList(__FILE__, __LINE__);
    securities.insert(securities.end(), sh.begin(), sh.end());
    holder.UnlockSHList(__FILE__, __LINE__);
    const std::list<GeneralInfo>& sz = holder.LockSZList(__FILE__, __LINE__);
    securities.insert(securities.end(), sz.begin(), sz.end());
    holder.UnlockSZList(__FILE__, __LINE__);
    tradeDate = dates[0];
    return true;
}

} // namespace StockDemo
