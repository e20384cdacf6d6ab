#include "DVRepository_ZS.h"

#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "FileSystem.h"
#include "ProgramStatics.h"
#include "RepositoryFiles.h"
#include "SecurityPoolAccess.h"
#include "StockInfoSource.h"
#include "StockProtocol.h"
#include "StockQuoteConfig.h"
#include "TradingMinute.h"

namespace {

constexpr std::string_view LogTag = "DVRepository_ZS";

using RepositoryFiles::FilePath;

bool isPriceInTenthsKind(int kind) { return kind == WARRANT || (kind >= CLOSEFUND && kind <= ETFFUND); }

// The identifiers of an edited folder's files with the extension; the code
// is the base name without its "sh"/"sz".
std::vector<std::pair<SecurityID_t, std::wstring>> listEdited(const std::wstring& folder, int market,
                                                              const std::wstring& extension,
                                                              const char* failureText)
{
    std::vector<std::pair<SecurityID_t, std::wstring>> found;
    std::vector<std::wstring> files;
    if (FileSystem::ListFiles(folder, {extension}, files) != 0) {
        ELLOG_ERROR(failureText);
        return found;
    }
    for (const std::wstring& file : files) {
        if (file.size() < extension.size() || file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::wstring base;
        FileSystem::GetBaseName(file, base);
        const std::string code = base.size() > 2 ? CodePage::WideToGBK(base.substr(2)) : std::string();
        if (!StockProtocol::IsStockCode(code)) {
            ELLOG_WARN("Edited file " << CodePage::WideToGBK(file) << " names no security, skipped");
            continue;
        }
        found.emplace_back(SecurityID_t(market, code), folder + L"/" + file);
    }
    return found;
}

} // namespace

DVRepository_ZS::DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport, SecurityPoolAccess* pool,
                                 StockInfoSource* info, StockQuoteConfig* config)
    : m_root(appDir + AppPathConstants::RepositoryFolder),
      m_transport(transport),
      m_pool(pool),
      m_info(info),
      m_config(config)
{
}

int DVRepository_ZS::GetKLUDate() const { return m_config ? m_config->GetKLUDate_Stock() : 0; }
int DVRepository_ZS::GetTSPLUDate() const { return m_config ? m_config->GetTSPLUDate_Stock() : 0; }
int DVRepository_ZS::TradeDate() const { return m_info ? m_info->GetTradeDate() : 0; }

bool DVRepository_ZS::LoadDayFile(const SecurityID_t& id, bool lastTwoOnly)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return false;
    std::vector<DayFileRecord> records;
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::DAY);
    if (path.empty() || !RepositoryFiles::ReadDayFile(path, lastTwoOnly, records))
        return false;
    std::list<DayData_t> bars;  // newest first
    for (const DayFileRecord& record : records) {
        DayData_t bar;
        RepositoryFiles::DayFileRecordToBar(record, bar);
        bars.push_front(bar);
    }
    if (lastTwoOnly) {
        if (!bars.empty())
            security->PrependKData(bars, DVSecurity::PERIOD_DAY, true);
    } else {
        if (!bars.empty())
            security->SetKData(bars, DVSecurity::PERIOD_DAY, true);
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
    }
    ApplyEditedKToSecurity(id);
    return true;
}

bool DVRepository_ZS::EditedTSPOf(const SecurityID_t& id, std::list<TSPData_t>& points) const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    auto it = m_editedTSP.find(id);
    if (it == m_editedTSP.end())
        return false;
    points = it->second;
    return true;
}

bool DVRepository_ZS::ReadTSPFile(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return false;
    std::list<TSPData_t> points;
    if (EditedTSPOf(id, points)) {
        security->SetTSPState(1);
        security->SetTSPData(points);
        return true;
    }
    const std::wstring path =
        FilePath(m_root, SecurityID_t(security->GetMarket(), security->GetCode()), RepositoryFiles::TSP);
    if (path.empty() || !RepositoryFiles::ReadTSPFile(path, false, points))
        return false;
    security->SetTSPData(points);
    return true;
}

void DVRepository_ZS::InitEditedK()
{
    LoadEditedKFolder(RepositoryFiles::Folder(m_root, SH, RepositoryFiles::EDITED_DAY), SH);
    LoadEditedKFolder(RepositoryFiles::Folder(m_root, SZ, RepositoryFiles::EDITED_DAY), SZ);
}

void DVRepository_ZS::InitEditedTSP()
{
    LoadEditedTSPFolder(RepositoryFiles::Folder(m_root, SH, RepositoryFiles::EDITED_TSP), SH);
    LoadEditedTSPFolder(RepositoryFiles::Folder(m_root, SZ, RepositoryFiles::EDITED_TSP), SZ);
}

void DVRepository_ZS::LoadEditedKFolder(const std::wstring& folder, int market)
{
    for (const auto& [id, path] :
         listEdited(folder, market, AppPathConstants::EditedDayExtension, "Get K edited file faied!")) {
        std::vector<DayFileRecord> records;
        if (!RepositoryFiles::ReadDayFile(path, false, records))
            continue;
        std::map<unsigned, DayData_t> bars;
        for (const DayFileRecord& record : records) {
            DayData_t bar;
            RepositoryFiles::DayFileRecordToBar(record, bar);
            bars.emplace(record.date, bar);
        }
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_editedK.emplace(id, std::move(bars));
    }
}

void DVRepository_ZS::LoadEditedTSPFolder(const std::wstring& folder, int market)
{
    for (const auto& [id, path] :
         listEdited(folder, market, AppPathConstants::EditedTspExtension, "Get tsp edited file faied!")) {
        std::list<TSPData_t> points;
        if (!RepositoryFiles::ReadTSPFile(path, true, points))
            continue;
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_editedTSP.emplace(id, std::move(points));
    }
}

void DVRepository_ZS::ApplyEditedK(const KEditMap& edits)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        for (const auto& entry : edits)
            m_editedK[entry.first] = entry.second;
    }
    for (const auto& entry : edits)
        if (m_pool->Contains(entry.first))
            ApplyEditedKToSecurity(entry.first);
}

bool DVRepository_ZS::ApplyEditedKToSecurity(const SecurityID_t& id)
{
    std::list<DayData_t> bars;  // newest first, as K lists are
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        auto it = m_editedK.find(id);
        if (it == m_editedK.end())
            return true;
        for (const auto& entry : it->second)
            bars.push_front(entry.second);
    }
    if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id))
        security->UpdateKData(bars, DVSecurity::PERIOD_DAY);
    return true;
}

void DVRepository_ZS::ApplyEditedTSP(const TSPEditMap& edits)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        for (const auto& entry : edits)
            m_editedTSP[entry.first] = entry.second;
    }
    for (const auto& entry : edits) {
        if (!m_pool->Contains(entry.first))
            continue;
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(entry.first)) {
            security->SetTSPState(1);
            security->SetTSPData(entry.second);
            FreshFromCurrentData(entry.first);
            FreshTSP(entry.first);
            FreshCurrent(entry.first);
        }
    }
}

void DVRepository_ZS::SaveEditedK(const SecurityID_t& id)
{
    std::map<unsigned, DayData_t> bars;
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        auto it = m_editedK.find(id);
        if (it == m_editedK.end())
            return;
        bars = it->second;
    }
    RepositoryFiles::WriteEditedDayFile(FilePath(m_root, id, RepositoryFiles::EDITED_DAY), bars);
}

void DVRepository_ZS::SaveEditedTSP(const SecurityID_t& id)
{
    std::list<TSPData_t> points;
    if (EditedTSPOf(id, points))
        RepositoryFiles::WriteTSPFile(FilePath(m_root, id, RepositoryFiles::EDITED_TSP), points);
}

void DVRepository_ZS::SaveAllEditedK()
{
    for (const auto& entry : GetEditedK())
        SaveEditedK(entry.first);
}

void DVRepository_ZS::SaveAllEditedTSP()
{
    for (const auto& entry : GetEditedTSP())
        SaveEditedTSP(entry.first);
}

void DVRepository_ZS::RecoverEditedK(const SecurityID_t& id)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        if (m_editedK.erase(id) == 0)
            return;
    }
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::EDITED_DAY);
    if (!path.empty())
        FileSystem::Remove(path);
    LoadDayFile(id, false);
}

void DVRepository_ZS::RecoverEditedTSP(const SecurityID_t& id)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        if (m_editedTSP.erase(id) == 0)
            return;
    }
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::EDITED_TSP);
    if (!path.empty())
        FileSystem::Remove(path);
    ReadTSPFile(id);
    FreshFromCurrentData(id);
    FreshTSP(id);
    FreshCurrent(id);
}

void DVRepository_ZS::RecoverAllEditedK()
{
    for (const auto& entry : GetEditedK())
        RecoverEditedK(entry.first);
}

void DVRepository_ZS::RecoverAllEditedTSP()
{
    for (const auto& entry : GetEditedTSP())
        RecoverEditedTSP(entry.first);
}

KEditMap DVRepository_ZS::GetEditedK() const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_editedK;
}

TSPEditMap DVRepository_ZS::GetEditedTSP() const
{
    std::lock_guard<std::mutex> lock(m_editMutex);
    return m_editedTSP;
}

void DVRepository_ZS::FreshFromCurrentData(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return;
    std::list<TSPData_t> points;
    security->GetTSPData(points);
    if (points.empty())
        return;
    DayData_t previous;
    DayData_t newest;
    security->GetPrevDayBar(previous);
    security->GetLastDayBar(newest);

    double high = points.front().price;
    double low = high;
    double volume = 0;
    double amount = 0;
    for (const TSPData_t& point : points) {
        high = std::max(high, point.price);
        low = std::min(low, point.price);
        volume += point.volume;
        amount += point.volume * point.price * 100;
    }
    RTData_t rt;
    rt.market = security->GetMarket();
    rt.code = security->GetCode();
    rt.lastPrice = points.back().price;
    rt.openPrice = security->GetTSPState() != 0 ? points.front().price : newest.open;
    rt.highPrice = high;
    rt.lowPrice = low;
    rt.volume = volume;
    rt.block.stock.amount = amount;
    rt.block.stock.prevClose = previous.close;
    const unsigned buyShare = CommonFunction::RandomRange(1, 10) / 10;
    rt.buyVolume = buyShare * volume;
    rt.sellVolume = volume - rt.buyVolume;
    rt.curVolume = (CommonFunction::RandomRange(1, 5) / 5) * volume / 240;

    const int kind = security->GetKind();
    if ((kind >= 1 && kind <= 5) || isPriceInTenthsKind(kind)) {
        rt.block.stock.amount *= 100;
    } else if (kind >= GOVBOND && kind <= CONVERBOND) {
        rt.volume /= 100;
    } else if (kind == INDEX) {
        rt.volume *= 100;
        rt.block.stock.amount *= 10;
    }
    security->SetRTData(rt, TradeDate());
}

void DVRepository_ZS::FreshTSP(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return;
    std::vector<TSPData_t> points;
    security->GetTSPDataVector(points);
    const bool index = security->GetKind() == INDEX;
    std::list<RawTSPPackage> groups;
    std::list<TDPData_t> all;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TSPData_t& point = points[i];
        RawTSPPackage group;
        if (point.volume > 0) {
            const unsigned pointVolume = static_cast<unsigned>(point.volume);
            const unsigned n = std::min(CommonFunction::RandomRange(1, 5), pointVolume);
            unsigned used = 0;
            for (unsigned j = 0; j < n; ++j) {
                const unsigned left = pointVolume - used;
                unsigned volume = 1;
                if (j + 1 == n)
                    volume = left;
                else if (left > n)
                    volume = CommonFunction::RandomRange(1, left - n);
                used += volume;
                TDPData_t tick;
                tick.price = point.price;
                tick.volume = static_cast<int32_t>(index ? volume / 10 : volume);
                tick.direction = CommonFunction::RandomBool() ? 0 : 1;
                tick.time = static_cast<uint16_t>(StockIndexToMinute(static_cast<unsigned>(i)));
                group.push_back(tick);
                all.push_back(tick);
            }
        }
        groups.push_back(std::move(group));
    }
    security->SetRawTSPPackage(groups);
    security->SetTDPData(all);
}

void DVRepository_ZS::FreshCurrent(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security || security->GetRawTSPPackageCount() == 0)
        return;
    const double step = isPriceInTenthsKind(security->GetKind()) ? 0.001 : 0.01;
    std::list<RawTSPPackage> groups;
    security->GetRawTSPPackage(groups);
    RTData_t current;
    security->GetRTData(current);
    RTData_t previous = current;
    RTData_t last;
    last.Clear();
    uint16_t number = 0;
    double volume = 0;
    double amount = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    bool first = true;
    double workBid[5] = {};
    double workAsk[5] = {};
    auto drawWork = [](double tickVolume) {
        if (tickVolume == 0)
            return static_cast<double>(CommonFunction::RandomRange(1, 50));
        const double w = static_cast<double>(static_cast<int64_t>(tickVolume) * CommonFunction::RandomRange(10, 500) / 100);
        return w < 1 ? static_cast<double>(CommonFunction::RandomRange(1, 50)) : w;
    };
    auto drawChange = [](double tickVolume) {
        const double g = static_cast<double>(static_cast<int64_t>(tickVolume) * CommonFunction::RandomRange(10, 200) / 100);
        return CommonFunction::RandomBool() ? g : -g;
    };
    std::list<TSPPackage> snapshots;
    for (const RawTSPPackage& group : groups) {
        TSPPackage package;
        if (group.empty())
            package.push_back(previous);
        for (const TDPData_t& tick : group) {
            if (first) {
                open = high = low = tick.price;
                for (int l = 0; l < 5; ++l) {
                    workBid[l] = drawWork(tick.volume);
                    workAsk[l] = drawWork(tick.volume);
                }
                first = false;
            }
            high = std::max(high, tick.price);
            low = std::min(low, tick.price);
            volume += tick.volume;
            amount += tick.volume * tick.price;

            last = current;
            RTStockBlock& s = last.block.stock;
            s.updateCounter = number++;
            last.lastPrice = tick.price;
            last.openPrice = open;
            last.highPrice = high;
            last.lowPrice = low;
            last.curVolume = tick.volume;
            last.volume = volume;
            s.amount = amount;
            last.time = tick.time;
            s.value24 = s.value32 = 0;
            s.value200[0] = s.value200[1] = s.value200[2] = 0;
            s.value224 = 0;
            s.value232 = 0;
            const double base = tick.price < 0.0001 ? current.block.stock.prevClose : tick.price;
            for (int l = 0; l < 5; ++l) {
                s.bid[l].price = base - l * step;
                s.ask[l].price = base + (l + 1) * step;
                if (tick.volume == 0) {
                    s.bid[l].volume = workBid[l];
                    s.ask[l].volume = workAsk[l];
                } else {
                    double v = workBid[l] + drawChange(tick.volume);
                    s.bid[l].volume = v < 1 ? CommonFunction::RandomRange(1, 50) : v;
                    v = workAsk[l] + drawChange(tick.volume);
                    s.ask[l].volume = v < 1 ? CommonFunction::RandomRange(1, 50) : v;
                    workBid[l] = s.bid[l].volume;
                    workAsk[l] = s.ask[l].volume;
                }
            }
            last.bidPrice = s.bid[0].price;
            last.askPrice = s.ask[0].price;
            last.buyVolume = s.bid[0].volume;
            last.sellVolume = s.ask[0].volume;
            previous = last;
            package.push_back(last);
        }
        snapshots.push_back(std::move(package));
    }
    security->SetTSPPackage(snapshots);
    security->SetRTData(last, TradeDate());
}
