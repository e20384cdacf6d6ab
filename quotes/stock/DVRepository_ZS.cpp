/*
 * Keeps day bars and minute points of securities on disk and in the pool: it reads the files, lays
 * user edits over them, and makes up ticks, order books and a live quote from the minute points.
 * After points change, the quote is summed first, then the ticks are drawn, then the ticks are
 * replayed into snapshots. Two download threads, one for day bars and one for minute points, write
 * to the files and leave the pool alone. Edits, download parameters and callbacks have a mutex
 * each, and no edit lock is held while a file is read or written.
 */
#include "DVRepository_ZS.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "DamagedFile.h"
#include "DVTDXTransport.h"
#include "FileSystem.h"
#include "FillerRequest.h"
#include "ProgramStatics.h"
#include "RepositoryFiles.h"
#include "SecurityPoolAccess.h"
#include "StockInfoSource.h"
#include "StockProtocol.h"
#include "StockQuoteConfig.h"
#include "TradingMinute.h"

namespace {

constexpr std::string_view LogTag = "DVRepository_ZS";

// Copied to the front of the zeroed request buffer by the constructor; SendCurrentData then sets
// byte 1, the lengths at 6 and 8 and the entry count at 12 before a send.
constexpr uint8_t CURRENT_DATA_TEMPLATE[DVRepository_ZS::CURRENT_DATA_HEAD] = {
    0x0C, 0x00, 0x38, 0x85, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0xBD, 0x0F, 0x00, 0x00};
// DownloadK overwrites byte 1, the market at offset 12, the code at 14 and the two dates at 20 and
// 24, so a change of this layout must be matched there.
constexpr uint8_t DOWNLOAD_K_TEMPLATE[DVRepository_ZS::K_REQUEST_SIZE] = {
    0x0C, 0x00, 0x38, 0x87, 0x00, 0x01, 0x14, 0x00, 0x14, 0x00, 0xC8, 0x0F, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00};
// TSPDownloadRun writes the market at offset 12 and the code at 14 for the security it asks about.
constexpr uint8_t TSP_TEMPLATE[DVRepository_ZS::TSP_REQUEST_SIZE] = {
    0x0C, 0x09, 0x38, 0x89, 0x00, 0x01, 0x0E, 0x00, 0x0E, 0x00, 0x1D, 0x05,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The code may hold any bytes: its length goes to the log, not the bytes.
void logSkipped(const SecurityID_t& id)
{
    ELLOG_WARN("Download skips a security of market " << id.market << " whose code of " << id.code.size()
                                                     << " bytes is not six digits");
}

// Shifts put the low byte first whatever the byte order of the host: 20240105, which is
// 0x0134D6E9, becomes E9 D6 34 01.
void putLe32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

using RepositoryFiles::FilePath;

// The range test leans on the numeric order of the kind constants: a kind numbered between
// CLOSEFUND and ETFFUND is priced in thousandths without being named here.
bool isPriceInTenthsKind(int kind) { return kind == WARRANT || (kind >= CLOSEFUND && kind <= ETFFUND); }

// Shanghai B shares trade in thousandths of a dollar, as warrants and funds do.
double priceStep(const DVSecurity& security)
{
    // The market matters for B shares alone: a STOCKB of SH steps 0.001, one of SZ steps 0.01 like
    // an ordinary share.
    const int kind = security.GetKind();
    return isPriceInTenthsKind(kind) || (kind == STOCKB && security.GetMarket() == SH) ? 0.001 : 0.01;
}

// The served clock steps 5 s: twelve steps a minute.
constexpr unsigned TICKS_PER_MINUTE = 12;

// The identifiers of an edited folder's files with the extension; the code
// is the base name without its "sh"/"sz".
std::vector<std::pair<SecurityID_t, std::wstring>> listEdited(const std::wstring& folder, int market,
                                                              const std::wstring& extension,
                                                              const char* failureText)
{
    std::vector<std::pair<SecurityID_t, std::wstring>> found;
    std::vector<std::wstring> files;
    // A folder that cannot be listed is logged and gives an empty result, so the caller simply
    // loads no edits for that market.
    if (FileSystem::ListFiles(folder, {extension}, files) != 0) {
        ELLOG_ERROR(failureText);
        return found;
    }
    for (const std::wstring& file : files) {
        // The size is compared first, since the subtraction would wrap for a name shorter than the
        // extension. The match is exact, letter case included.
        if (file.size() < extension.size() || file.compare(file.size() - extension.size(), extension.size(), extension) != 0)
            continue;
        std::wstring base;
        FileSystem::GetBaseName(file, base);
        // "sh600000" gives "600000". A base of two characters or fewer becomes an empty code
        // instead of reaching substr, which throws when the start lies past the end.
        const std::string code = base.size() > 2 ? CodePage::WideToGBK(base.substr(2)) : std::string();
        if (!StockProtocol::IsStockCode(code)) {
            ELLOG_WARN("Edited file " << CodePage::WideToGBK(file) << " names no security, skipped");
            continue;
        }
        // The market comes from the folder being listed, not from the two letters dropped from the
        // name.
        found.emplace_back(SecurityID_t(market, code), folder + L"/" + file);
    }
    return found;
}

} // namespace

// Without a transport one is created and owned here; it has to exist before the base class is
// built, hence the second constructor that receives it ready made.
DVRepository_ZS::DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport, SecurityPoolAccess* pool,
                                 StockInfoSource* info, StockQuoteConfig* config)
    : DVRepository_ZS(appDir, transport, transport ? std::unique_ptr<DVTDXTransport>() : std::make_unique<DVTDXTransport>(nullptr, nullptr), pool,
                      info, config)
{
}

// The base is initialised before the members, so own.get() is read while own still holds the
// transport. Moving the pointer into m_ownTransport afterwards leaves the object where it is, and
// the base's pointer stays valid.
DVRepository_ZS::DVRepository_ZS(const std::wstring& appDir, DVTDXTransport* transport,
                                 std::unique_ptr<DVTDXTransport> own, SecurityPoolAccess* pool, StockInfoSource* info,
                                 StockQuoteConfig* config)
    : DVDataFiller(transport ? transport : own.get(), pool),
      m_ownTransport(std::move(own)),
      m_root(appDir + AppPathConstants::RepositoryFolder),
      m_info(info),
      m_config(config),
      m_kReply(StockProtocol::PACKET_BUFFER_SIZE),
      m_tspReply(StockProtocol::PACKET_BUFFER_SIZE),
      m_kThread([this] { KDownloadRun(); }),
      m_tspThread([this] { TSPDownloadRun(); })
{
    // The buffer has room for a batch of entries behind the head, so it is zeroed whole before the
    // shorter template is laid over its start.
    std::memset(m_currentRequest, 0, sizeof(m_currentRequest));
    std::memcpy(m_currentRequest, CURRENT_DATA_TEMPLATE, sizeof(CURRENT_DATA_TEMPLATE));
    // The size is taken from the destination, so neither this buffer nor the next may grow beyond
    // its template, or the copy would read past the template's end.
    std::memcpy(m_kRequest, DOWNLOAD_K_TEMPLATE, sizeof(m_kRequest));
    std::memcpy(m_tspRequest, TSP_TEMPLATE, sizeof(m_tspRequest));
}

DVRepository_ZS::~DVRepository_ZS()
{
    // Both flags are raised before the first join so that the two threads wind down side by side.
    // The joins belong in the body: the threads use members that are destroyed after it.
    m_kCancel.store(true);
    m_tspCancel.store(true);
    m_kThread.Join();
    m_tspThread.Join();
}

int DVRepository_ZS::GetKLUDate() const { return m_config ? m_config->GetKLUDate_Stock() : 0; }
int DVRepository_ZS::GetTSPLUDate() const { return m_config ? m_config->GetTSPLUDate_Stock() : 0; }
// The info source is preferred and the transport's date is the fallback when there is none.
int DVRepository_ZS::TradeDate() const { return m_info ? m_info->GetTradeDate() : m_transport->GetTradeDate(); }

namespace {

// Why a day file is damaged by its size alone; empty for one that is missing,
// or holds whole records (fewer than asked are a new listing's one day). A
// file that ends inside a record was cut: its later days, the previous close
// among them, may be gone, so none of it is served.
std::string damagedBySize(const std::wstring& path)
{
    // The error_code overloads keep a file system failure from throwing out of a plain load.
    std::error_code ec;
    const std::filesystem::path file(FileSystem::nativePath(path));
    // symlink_status looks at the link itself and does not follow it, so a link is reported as no
    // file. A status that cannot be read counts as missing and yields no message.
    const auto status = std::filesystem::symlink_status(file, ec);
    if (!std::filesystem::exists(status))
        return {};
    if (!std::filesystem::is_regular_file(status))
        return "it is no file";
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        return "it cannot be read";
    if (size == 0)
        return "it is empty";
    return size % RepositoryFiles::DAY_RECORD_SIZE != 0 ? "it ends inside a record" : std::string();
}

} // namespace

// Loads the day file into the pooled security and lays the edits over it. False means no such
// security, no path, a damaged file or a failed read. The damaged flag is raised but never cleared
// here, so the caller must set it to false first.
bool DVRepository_ZS::LoadDayFile(const SecurityID_t& id, bool lastTwoOnly, bool* damaged)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return false;
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::DAY);
    std::list<DayData_t> bars;
    if (path.empty())
        return false;
    const bool read = RepositoryFiles::ReadDayBars(path, lastTwoOnly, bars);
    // Garbage is never served as bars: the file is kept beside and left out.
    const std::string what = "the day bars of " + id.code;
    // The size verdict comes first and the bars themselves are checked when it finds nothing;
    // either message keeps the file's bars out of the security.
    std::string problem = damagedBySize(path);
    if (problem.empty() && read && !bars.empty())
        problem = RepositoryFiles::DayBarsProblem(bars);
    if (!problem.empty()) {
        DamagedFile::KeepBeside(path, what, problem + "; the file is left out");
        if (damaged != nullptr)
            *damaged = true;
        return false;
    }
    if (!read)
        return false;
    // The short load puts its bars in front of what the security has and does not mark the day
    // bars ready; the full load replaces them and does.
    if (lastTwoOnly) {
        if (!bars.empty())
            security->PrependKData(bars, DVSecurity::PERIOD_DAY, true);
    } else {
        if (!bars.empty())
            security->SetKData(bars, DVSecurity::PERIOD_DAY, true);
        // Set even when the read succeeded with no bars, so ready means the load has been done,
        // not that there is data.
        security->SetKReady(true, DVSecurity::PERIOD_DAY);
    }
    // Loading has just brought in the file's own values, so the edits must be laid over them again
    // after every load.
    ApplyEditedKToSecurity(id);
    return true;
}

// Hands out a copy made under the lock, so callers can write files or update securities without
// holding it.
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
    // Edited points win: when there are any, the downloaded file is not opened at all.
    if (EditedTSPOf(id, points)) {
        // A nonzero state makes FreshFromCurrentData take the day's open from the first point and
        // not from the newest day bar.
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

// Fills the edit map and touches no security; the edits reach one when LoadDayFile or ApplyEditedK
// runs for it.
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
        // A file that cannot be read is passed over and the rest of the folder is still loaded.
        std::vector<DayFileRecord> records;
        if (!RepositoryFiles::ReadDayFile(path, false, records))
            continue;
        // Keyed by date, so the bars end up in ascending order however the file has them. emplace
        // keeps the first record of a date that occurs twice.
        std::map<unsigned, DayData_t> bars;
        for (const DayFileRecord& record : records) {
            DayData_t bar;
            RepositoryFiles::DayFileRecordToBar(record, bar);
            bars.emplace(record.date, bar);
        }
        // Locked for the insertion alone, not for the file reading. emplace leaves an entry that
        // is already in the map as it is, so edits in memory win over the file.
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
        // As with the day bars, points already in the map are not replaced by those of the file.
        std::lock_guard<std::mutex> lock(m_editMutex);
        m_editedTSP.emplace(id, std::move(points));
    }
}

// Works in two passes: all edits are stored under the lock, then applied after it is released,
// because ApplyEditedKToSecurity takes the same non-recursive mutex.
void DVRepository_ZS::ApplyEditedK(const KEditMap& edits)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        // Replaces the security's whole set of edited bars; dates missing from the new set lose
        // their earlier edit in the map.
        for (const auto& entry : edits)
            m_editedK[entry.first] = entry.second;
    }
    // Edits of a security outside the pool stay in the map and are applied once LoadDayFile loads
    // it.
    for (const auto& entry : edits)
        if (m_pool->Contains(entry.first))
            ApplyEditedKToSecurity(entry.first);
}

// Having no edits is no failure, and neither is a security missing from the pool: the result is
// true on every path.
bool DVRepository_ZS::ApplyEditedKToSecurity(const SecurityID_t& id)
{
    std::list<DayData_t> bars;  // newest first, as K lists are
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        auto it = m_editedK.find(id);
        if (it == m_editedK.end())
            return true;
        // The map runs from the oldest date to the newest, so pushing to the front turns it round:
        // 20240102, 20240103 becomes 20240103, 20240102.
        for (const auto& entry : it->second)
            bars.push_front(entry.second);
    }
    // Published at once: the bars just loaded are, and readers (the served
    // previous close among them) must not see them without their edits.
    if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id)) {
        security->UpdateKData(bars, DVSecurity::PERIOD_DAY);
        security->CommitKData();
    }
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
        // Looked up again and tested, since the pool may have changed after the Contains call.
        if (const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(entry.first)) {
            security->SetTSPState(1);
            security->SetTSPData(entry.second);
            // The order matters: the first call sums the points into a quote, FreshTSP turns the
            // points into ticks, and FreshCurrent replays those ticks on top of that quote, taking
            // the previous close from it.
            FreshFromCurrentData(entry.first);
            FreshTSP(entry.first);
            FreshCurrent(entry.first);
        }
    }
}

// Copies the bars under the lock and writes the file after releasing it. A security without edits
// gets no file.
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
    // Runs over a copy of the map, as SaveEditedK locks the mutex itself; a security whose edits
    // vanish in the meantime is skipped there.
    for (const auto& entry : GetEditedK())
        SaveEditedK(entry.first);
}

void DVRepository_ZS::SaveAllEditedTSP()
{
    for (const auto& entry : GetEditedTSP())
        SaveEditedTSP(entry.first);
}

// Goes back to the downloaded bars. The map entry has to go before the reload, because LoadDayFile
// ends by applying whatever edits it still finds.
void DVRepository_ZS::RecoverEditedK(const SecurityID_t& id)
{
    {
        std::lock_guard<std::mutex> lock(m_editMutex);
        // With no edits in memory there is nothing to undo, and the edited file, if there is one,
        // is left in place.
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
        // Erased before ReadTSPFile is called, which would otherwise find the edited points and
        // put them straight back.
        if (m_editedTSP.erase(id) == 0)
            return;
    }
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::EDITED_TSP);
    if (!path.empty())
        FileSystem::Remove(path);
    ReadTSPFile(id);
    // The quote, the ticks and the snapshots were all derived from the edited points, so they are
    // rebuilt in the same order as when edits are applied.
    FreshFromCurrentData(id);
    FreshTSP(id);
    FreshCurrent(id);
}

void DVRepository_ZS::RecoverAllEditedK()
{
    // The copy is needed here: RecoverEditedK erases from the map, which would invalidate an
    // iterator over the original.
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

// Sums the minute points into one day quote: the extremes from the prices, the totals from the
// volumes, the previous close from the day bars. Works on points already in the security and
// overwrites its live quote.
void DVRepository_ZS::FreshFromCurrentData(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return;
    std::list<TSPData_t> points;
    security->GetTSPData(points);
    // Without points the old quote stays; the front and back taken below need at least one.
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
    // Edited points carry their own open in the first point; otherwise the newest day bar's open
    // is used.
    rt.openPrice = security->GetTSPState() != 0 ? points.front().price : newest.open;
    rt.highPrice = high;
    rt.lowPrice = low;
    rt.volume = volume;
    rt.block.stock.amount = amount;
    rt.block.stock.prevClose = previous.close;
    // A share of a tenth to the whole, not the integer quotient 0 or 1.
    const double buyShare = CommonFunction::RandomRange(1, 10) / 10.0;
    // The sell side is what the rounded-down buy side leaves, so the two add up to the volume:
    // 1005 at a share of 0.3 gives 301 and 704.
    rt.buyVolume = std::floor(buyShare * volume);
    rt.sellVolume = volume - rt.buyVolume;
    rt.curVolume = (CommonFunction::RandomRange(1, 5) / 5) * volume / 240;

    const int kind = security->GetKind();
    // Brings the sums to the unit of the kind: a bond volume of 5000 becomes 50 and its amount
    // stays. A kind outside these branches keeps the plain sums.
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

// Invents the trades behind the minute points: a minute's volume is split over up to twelve ticks
// whose prices walk from the last traded minute's price to its own. The ticks are stored grouped
// by minute, for FreshCurrent, and as one flat list.
void DVRepository_ZS::FreshTSP(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    if (!security)
        return;
    std::vector<TSPData_t> points;
    security->GetTSPDataVector(points);
    const int kind = security->GetKind();
    const bool index = kind == INDEX;
    // Bonds and repos price in thousandths as well, though their book keeps hundredths.
    const double step = (kind >= GOVBOND && kind <= CONVERBOND) || kind == GC ? 0.001 : priceStep(*security);
    std::list<RawTSPPackage> groups;
    std::list<TDPData_t> all;
    // Price of the last minute that had volume; minutes without any do not move it. Until the
    // first trade it is the first point's price.
    double before = points.empty() ? 0 : points.front().price;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const TSPData_t& point = points[i];
        RawTSPPackage group;
        if (point.volume > 0) {
            // The fraction is cut off, so a volume of 0.5 becomes 0 and the minute gets no ticks.
            const unsigned pointVolume = static_cast<unsigned>(point.volume);
            // One tick for each 5-second step of the served clock, so that
            // every step of a traded minute shows a new trade (and no more:
            // each tick is a 400-byte snapshot the simulator keeps).
            const unsigned n = std::min(TICKS_PER_MINUTE, pointVolume);
            unsigned used = 0;
            for (unsigned j = 0; j < n; ++j) {
                // What is left is never below the number of ticks left: n is at most the volume,
                // and every draw leaves one lot for each later tick. So the unsigned subtraction
                // for the upper bound cannot wrap.
                const unsigned left = pointVolume - used;
                const unsigned ticksLeft = n - j;
                unsigned volume = left;
                if (ticksLeft > 1) {
                    // Around an even share of what is left, one lot each at least.
                    const unsigned share = left / ticksLeft;
                    const unsigned most = std::min(left - (ticksLeft - 1), std::max(1u, share + share / 2));
                    // For 30 lots over 12 ticks the first share is 2, the bounds are 1 and 3. For
                    // 5 lots over 5 ticks both bounds are 1. The last tick takes all that is left,
                    // so the ticks add up to the minute's volume.
                    volume = CommonFunction::RandomRange(std::min(most, std::max(1u, share / 2)), most);
                }
                used += volume;
                TDPData_t tick;
                // On the way from the minute before to the minute's price, a
                // step either side but never past either, so the points keep
                // the day's high and low; the day opens at the first point's
                // price and a minute ends at its own.
                tick.price = point.price;
                // The last tick of a minute fails this test and keeps the minute's price; an empty
                // list marks the first tick of the day.
                if (j + 1 < n && !all.empty()) {
                    // From 10.00 to 10.12 in 12 ticks, the sixth (j = 5) lies at 10.06; at a step
                    // of 0.01 the jitter makes it 10.05, 10.06 or 10.07.
                    const double way = before + (point.price - before) * (j + 1) / n;
                    // The cast comes before the subtraction, so that a draw of 0 gives -1 even
                    // from an unsigned result.
                    const int jitter = static_cast<int>(CommonFunction::RandomRange(0, 2)) - 1;
                    // Rounded to a whole number of steps per unit, 100 or 1000, because dividing a
                    // whole count by it lands on the double nearest to the decimal price, which
                    // multiplying by 0.01 may miss.
                    const double perUnit = std::round(1 / step);
                    const double onStep = std::round(way * perUnit + jitter) / perUnit;
                    tick.price = std::clamp(onStep, std::min(before, point.price), std::max(before, point.price));
                } else if (j + 1 < n) {
                    tick.price = before;
                }
                // Integer division for the index: 37 becomes 3 and anything under 10 becomes 0, a
                // tick volume that FreshCurrent has its own branch for.
                tick.volume = static_cast<int32_t>(index ? volume / 10 : volume);
                // FreshCurrent counts direction 0 as bought at the ask and 1 as sold at the bid.
                tick.direction = CommonFunction::RandomBool() ? 0 : 1;
                // All ticks of a minute carry the same time; their order in the list is what tells
                // them apart.
                tick.time = static_cast<uint16_t>(StockIndexToMinute(static_cast<unsigned>(i)));
                group.push_back(tick);
                all.push_back(tick);
            }
            before = point.price;
        }
        // Pushed even when empty, so that group i still belongs to point i; FreshCurrent fills
        // such a gap with the snapshot before it.
        groups.push_back(std::move(group));
    }
    security->SetRawTSPPackage(groups);
    // The points are already in the shown unit; the rescale some kinds give
    // served ticks (SH B shares, bonds, repos) would divide their prices a
    // second time. The index keeps its volume step.
    if (index)
        security->SetTDPData(all);
    else
        security->DVSecurity::SetTDPData(all);
}

// Replays the ticks in order and builds a full quote with a five-level book after each, carrying
// the day's open, extremes and totals along. The last snapshot becomes the live quote. Needs the
// groups FreshTSP stored.
void DVRepository_ZS::FreshCurrent(const SecurityID_t& id)
{
    const std::shared_ptr<DVSecurity> security = m_pool->GetSecurity(id);
    // No groups means FreshTSP has not produced any, and the live quote is left as it is.
    if (!security || security->GetRawTSPPackageCount() == 0)
        return;
    const double step = priceStep(*security);
    std::list<RawTSPPackage> groups;
    security->GetRawTSPPackage(groups);
    RTData_t current;
    security->GetRTData(current);
    // Minutes before the first trade have no earlier tick to repeat, so they show the quote the
    // replay started from.
    RTData_t previous = current;
    RTData_t last;
    last.Clear();
    uint16_t number = 0;
    double volume = 0;
    // The volume traded at the ask (buyers' ticks) and at the bid (sellers').
    double boughtVolume = 0;
    double soldVolume = 0;
    double amount = 0;
    double open = 0;
    double high = 0;
    double low = 0;
    bool first = true;
    // The book sizes carried from tick to tick, so that the levels drift and do not jump to
    // unrelated numbers.
    double workBid[5] = {};
    double workAsk[5] = {};
    // A size of a tenth to five times the tick's volume: 40 lots and a draw of 250 give 100. No
    // volume, or a result below 1, falls back to a draw from 1 to 50, so no level starts empty.
    auto drawWork = [](double tickVolume) {
        if (tickVolume == 0)
            return static_cast<double>(CommonFunction::RandomRange(1, 50));
        const double w = static_cast<double>(static_cast<int64_t>(tickVolume) * CommonFunction::RandomRange(10, 500) / 100);
        return w < 1 ? static_cast<double>(CommonFunction::RandomRange(1, 50)) : w;
    };
    // A change of a tenth to twice the tick's volume in either direction: 40 lots and a draw of 50
    // give plus or minus 20.
    auto drawChange = [](double tickVolume) {
        const double g = static_cast<double>(static_cast<int64_t>(tickVolume) * CommonFunction::RandomRange(10, 200) / 100);
        return CommonFunction::RandomBool() ? g : -g;
    };
    std::list<TSPPackage> snapshots;
    for (const RawTSPPackage& group : groups) {
        TSPPackage package;
        // A minute without ticks still gets one snapshot, keeping the packages in step with the
        // minutes.
        if (group.empty())
            package.push_back(previous);
        for (const TDPData_t& tick : group) {
            // The first tick sets the open and also starts high and low, which would otherwise
            // keep the 0 they were declared with as the day's low.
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
            if (tick.direction == 0)
                boughtVolume += tick.volume;
            else if (tick.direction == 1)
                soldVolume += tick.volume;
            amount += tick.volume * tick.price;

            // Starting from the stored quote keeps the fields not set below, such as the
            // identifier and the previous close.
            last = current;
            RTStockBlock& s = last.block.stock;
            // Counts the ticks of the whole day from 0 and does not restart with a minute.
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
            // A price of practically zero would centre the book on nothing, so the previous close
            // stands in for it.
            const double base = tick.price < 0.0001 ? current.block.stock.prevClose : tick.price;
            for (int l = 0; l < 5; ++l) {
                // At 10.00 with a step of 0.01 the bids are 10.00 down to 9.96 and the asks 10.01
                // up to 10.05: the traded price is the best bid whichever side the tick is on.
                s.bid[l].price = base - l * step;
                s.ask[l].price = base + (l + 1) * step;
                // A tick without volume shows the carried sizes unchanged.
                if (tick.volume == 0) {
                    s.bid[l].volume = workBid[l];
                    s.ask[l].volume = workAsk[l];
                } else {
                    // A size of 100 with a change of -120 would be -20, so it is drawn anew from 1
                    // to 50; no level shows less than one lot.
                    double v = workBid[l] + drawChange(tick.volume);
                    s.bid[l].volume = v < 1 ? CommonFunction::RandomRange(1, 50) : v;
                    v = workAsk[l] + drawChange(tick.volume);
                    s.ask[l].volume = v < 1 ? CommonFunction::RandomRange(1, 50) : v;
                    // The size shown, redrawn or not, is the one the next tick changes.
                    workBid[l] = s.bid[l].volume;
                    workAsk[l] = s.ask[l].volume;
                }
            }
            last.bidPrice = s.bid[0].price;
            last.askPrice = s.ask[0].price;
            // The outer and inner volumes of the day so far, as a quote
            // server sends them; the best bid and ask sizes are in the book.
            last.buyVolume = boughtVolume;
            last.sellVolume = soldVolume;
            previous = last;
            package.push_back(last);
        }
        snapshots.push_back(std::move(package));
    }
    security->SetTSPPackage(snapshots);
    security->SetRTData(last, TradeDate());
}

// Cuts an inclusive date range into inclusive pieces, oldest first, treating dates as plain
// numbers. An end of begin + MAX_INTERVAL gives one piece; two more than that gives a second piece
// holding the last two numbers. A begin after the end gives none.
std::vector<DVRepository_ZS::DateInterval> DVRepository_ZS::SplitDateRange(unsigned begin, unsigned end)
{
    std::vector<DateInterval> intervals;
    // 64-bit: a range near the top of the unsigned numbers must not wrap.
    uint64_t s = begin;
    while (s + MAX_INTERVAL <= end) {
        intervals.emplace_back(static_cast<unsigned>(s), static_cast<unsigned>(s + MAX_INTERVAL));
        s += MAX_INTERVAL + 1;
    }
    if (intervals.empty()) {
        // Reached when the range is shorter than a full piece; a single day becomes an interval
        // that begins and ends on it.
        if (begin <= end)
            intervals.emplace_back(begin, end);
    } else if (s < end) {
        intervals.emplace_back(static_cast<unsigned>(s), end);
    } else if (s == end) {
        intervals.back().second = end;  // alone, that day would never be fetched
    }
    return intervals;
}

void DVRepository_ZS::normalise(unsigned tradeDate, unsigned& begin, unsigned& end)
{
    // The end is settled first because the begin is then measured against it. Zero or a future end
    // becomes the trade date, and a begin past the end falls back to FIRST_DATE. With a trade date
    // of 0 the begin stays above the end, and SplitDateRange returns nothing.
    if (end < FIRST_DATE || end > tradeDate)
        end = tradeDate;
    if (begin < FIRST_DATE || begin > end)
        begin = FIRST_DATE;
}

// Guards the request builders, which copy CODE_LENGTH bytes out of the code unchecked: a shorter
// code would be read past its end.
bool DVRepository_ZS::isDownloadable(const SecurityID_t& id)
{
    return (id.market == SH || id.market == SZ) && StockProtocol::IsStockCode(id.code);
}

bool DVRepository_ZS::SetKPar(const RepositoryKPar_t& par)
{
    // The running thread works on its own copy of the list, so a change now would make the step
    // totals disagree with the steps it reports.
    if (m_kRunning.load()) {
        ELLOG_WARN("K download running, parameters refused");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_parMutex);
    m_kList = par.ids;
    // A zero date stands for the default: FIRST_DATE for the begin, the trade date for the end.
    m_beginDate = par.beginDate != 0 ? par.beginDate : FIRST_DATE;
    m_endDate = par.endDate != 0 ? par.endDate : static_cast<unsigned>(TradeDate());
    return true;
}

bool DVRepository_ZS::SetTSPPar(const std::list<SecurityID_t>& ids)
{
    if (m_tspRunning.load()) {
        ELLOG_WARN("Tsp download running, parameters refused");
        return false;
    }
    std::lock_guard<std::mutex> lock(m_parMutex);
    m_tspList = ids;
    return true;
}

int DVRepository_ZS::GetKTotalStep()
{
    const unsigned tradeDate = static_cast<unsigned>(m_transport->GetTradeDate());
    std::lock_guard<std::mutex> lock(m_parMutex);
    // While a run is on, the stored dates are left alone and just the local copies are limited.
    if (!m_kRunning.load())
        normalise(tradeDate, m_beginDate, m_endDate);
    unsigned begin = m_beginDate;
    unsigned end = m_endDate;
    normalise(tradeDate, begin, end);
    // One step for each security in each interval: 3 intervals and 50 securities make 150, the
    // number the last reportKStep of a full run carries.
    return static_cast<int>(SplitDateRange(begin, end).size() * m_kList.size());
}

int DVRepository_ZS::GetKOpStep() const
{
    std::lock_guard<std::mutex> lock(m_parMutex);
    // The steps within one date interval, that is, one for each listed security.
    return static_cast<int>(m_kList.size());
}

int DVRepository_ZS::GetTSPStep() const
{
    std::lock_guard<std::mutex> lock(m_parMutex);
    return static_cast<int>(m_tspList.size());
}

bool DVRepository_ZS::StartKDownload()
{
    if (m_kRunning.load()) {
        ELLOG_WARN("K download running, start refused");
        return false;
    }
    m_kThread.Join();  // the last run may still be leaving its result callback
    // Both flags are set before the thread starts. Set afterwards, they could overwrite what a
    // very short run had already done, and the download would count as running for good.
    m_kCancel.store(false);
    m_kRunning.store(true);
    if (!m_kThread.Start()) {
        // No thread means no finishK to clear the flag, so it is taken back here.
        m_kRunning.store(false);
        return false;
    }
    return true;
}

bool DVRepository_ZS::StartTSPDownload()
{
    if (m_tspRunning.load()) {
        ELLOG_WARN("Tsp download running, start refused");
        return false;
    }
    // Same order as in StartKDownload and for the same reasons: join the old run, set the flags,
    // then start.
    m_tspThread.Join();
    m_tspCancel.store(false);
    m_tspRunning.store(true);
    if (!m_tspThread.Start()) {
        m_tspRunning.store(false);
        return false;
    }
    return true;
}

// Raises the flag and waits for the thread to end. The flag is looked at between securities, so an
// exchange under way is finished first, and the result callback has returned by the time this
// does.
void DVRepository_ZS::CancelKDownload()
{
    if (m_kRunning.load())
        m_kCancel.store(true);
    else
        ELLOG_DEBUG("No K download to cancel");
    m_kThread.Join();
}

void DVRepository_ZS::CancelTSPDownload()
{
    if (m_tspRunning.load())
        m_tspCancel.store(true);
    else
        ELLOG_DEBUG("No tsp download to cancel");
    // Joined even when nothing runs, as a finished run may still be inside its result callback.
    m_tspThread.Join();
}

void DVRepository_ZS::ConnectKStep(KStepCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_kStepCallback = std::move(callback);
}

void DVRepository_ZS::ConnectKResult(ResultCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_kResultCallback = std::move(callback);
}

void DVRepository_ZS::ConnectTSPStep(TSPStepCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_tspStepCallback = std::move(callback);
}

void DVRepository_ZS::ConnectTSPResult(ResultCallback callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_tspResultCallback = std::move(callback);
}

// Runs the callback on the download thread with the callback mutex held. A callback must therefore
// not call a Connect function, which locks the same mutex, and a slow one also holds up the
// reports of the other download.
void DVRepository_ZS::reportKStep(const RepositoryDownloadStep_t& step)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_kStepCallback)
        m_kStepCallback(step);
}

void DVRepository_ZS::reportTSPStep(int step)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_tspStepCallback)
        m_tspStepCallback(step);
}

// Not running from here on, so whoever hears the result may start again.
void DVRepository_ZS::finishK(FillerResult result)
{
    m_kRunning.store(false);
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_kResultCallback)
        m_kResultCallback(result);
}

void DVRepository_ZS::finishTSP(FillerResult result)
{
    m_tspRunning.store(false);
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    if (m_tspResultCallback)
        m_tspResultCallback(result);
}

// Body of the day bar thread: limits the dates, asks for the current data, then goes through the
// intervals with all securities in each. The first failure ends the run with its code; what was
// appended to files before stays.
void DVRepository_ZS::KDownloadRun()
{
    std::list<SecurityID_t> ids;
    unsigned begin = 0;
    unsigned end = 0;
    // Taken once for the whole run, so that parsing and the choice in DownloadK agree even if the
    // date changes meanwhile.
    m_kTradeDate = static_cast<unsigned>(m_transport->GetTradeDate());
    {
        std::lock_guard<std::mutex> lock(m_parMutex);
        normalise(m_kTradeDate, m_beginDate, m_endDate);
        ids = m_kList;
        begin = m_beginDate;
        end = m_endDate;
    }
    // For a range of just the trade date the current data reply already holds the day's record,
    // and no request per security is needed.
    const bool todayOnly = begin == end && end == m_kTradeDate;

    ELLOG_INFO("Fresh current data..");
    StockReplies::CurrentDataMap current;
    // The request goes out in either case; the reply is parsed for a today-only run, and otherwise
    // the map stays empty.
    if (const int result = FreshCurrentData(ids, todayOnly, current); result != FILLER_DONE) {
        finishK(static_cast<FillerResult>(result));
        return;
    }

    ELLOG_INFO("Begin download K from " << begin << " to " << end);
    uint32_t step = 0;
    // Oldest interval first, since records are appended to files and DownloadK skips an interval
    // the file's last date already covers.
    for (const DateInterval& interval : SplitDateRange(begin, end)) {
        if (m_kCancel.load())
            break;
        ELLOG_INFO("Download K " << " from " << interval.first << " to " << interval.second);
        for (const SecurityID_t& id : ids) {
            if (m_kCancel.load())
                break;
            ELLOG_DEBUG("Download K " << id << " from " << interval.first << " to " << interval.second);
            if (isDownloadable(id)) {
                const auto record = current.find(id);
                // A security missing from the reply is passed as null and, on a today-only run,
                // simply adds nothing.
                const FillerResult result = DownloadK(id, record == current.end() ? nullptr : &record->second,
                                                      interval.first, interval.second);
                if (result != FILLER_DONE) {
                    finishK(result);
                    return;
                }
            }
            // Counted for skipped securities too, so that a full run reaches the total of
            // GetKTotalStep.
            reportKStep({++step, interval.first, interval.second});
        }
    }
    // A cancel that arrives after the last security is still reported as cancelled.
    finishK(m_kCancel.load() ? FILLER_CANCELLED : FILLER_DONE);
}

int DVRepository_ZS::FreshCurrentData(const std::list<SecurityID_t>& ids, bool parse,
                                      StockReplies::CurrentDataMap& records)
{
    std::size_t count = 0;
    for (const SecurityID_t& id : ids) {
        if (!isDownloadable(id)) {
            logSkipped(id);
            continue;
        }
        // Entries are written in place behind the head; after a batch is sent the next one
        // overwrites them from the start.
        uint8_t* entry = m_currentRequest + CURRENT_DATA_HEAD + StockProtocol::Request::LIST_ENTRY_SIZE * count;
        entry[0] = id.market == SH ? 1 : 0;
        std::memcpy(entry + 1, id.code.data(), StockProtocol::CODE_LENGTH);
        if (++count == CURRENT_DATA_BATCH) {
            if (const int result = SendCurrentData(count, parse, records); result != FILLER_DONE)
                return result;
            count = 0;
        }
    }
    // Sends the rest. One security more than CURRENT_DATA_BATCH makes two requests, the second
    // with a single entry; a list with nothing downloadable sends none and succeeds.
    return count == 0 ? FILLER_DONE : SendCurrentData(count, parse, records);
}

int DVRepository_ZS::SendCurrentData(std::size_t count, bool parse, StockReplies::CurrentDataMap& records)
{
    const std::size_t length = CURRENT_DATA_HEAD + StockProtocol::Request::LIST_ENTRY_SIZE * count;
    m_currentRequest[1] = nextRequestByte();
    // Both length fields count the bytes after the first ten, so they grow with the number of
    // entries and must be set for every send.
    FillerRequest::PutLe16(m_currentRequest + 6, length - 10);
    FillerRequest::PutLe16(m_currentRequest + 8, length - 10);
    FillerRequest::PutLe16(m_currentRequest + 12, count);
    // Shares the reply buffer with DownloadK, which works because both run one after the other on
    // the day bar thread; the minute point thread has its own.
    if (const int result = ExchangeLocked(m_currentRequest, static_cast<int>(length), "DVRepository_ZS::KDownloadRun()",
                                          m_kReply, m_kReplyLength);
        result != FILLER_DONE)
        return result;
    if (parse && !ParseCurrentData(records))
        return FILLER_BAD_REPLY;
    return FILLER_DONE;
}

bool DVRepository_ZS::ParseCurrentData(StockReplies::CurrentDataMap& records)
{
    return decoded([&] {
        // The parser asks for the kind of each security through the callback; without an info
        // source the kind is 0.
        return StockReplies::ParseCurrentDataReply(
            m_kReply.data(), m_kReplyLength, m_kTradeDate,
            [this](const SecurityID_t& id) { return m_info ? m_info->GetKind(id) : 0; }, records);
    });
}

// Brings one day file up to date for one interval, either from the current record or by a request
// to the server.
FillerResult DVRepository_ZS::DownloadK(const SecurityID_t& id, const DayFileRecord* current, unsigned first,
                                        unsigned last)
{
    const std::wstring path = FilePath(m_root, id, RepositoryFiles::DAY);
    if (path.empty())
        return FILLER_FILE_ERROR;
    const uint32_t lastDate = RepositoryFiles::ReadLastDayDate(path);
    // A file that ends on 20240110 needs nothing for an interval ending on 20240105. A last date
    // of 0 means no stored day, and the download goes ahead.
    if (lastDate != 0 && lastDate >= last)
        return FILLER_DONE;

    std::vector<DayFileRecord> records;
    // A single day that is the trade date is taken from the current record and never requested,
    // which is why SplitDateRange must not leave that day as an interval of its own.
    if (first == last && first == m_kTradeDate) {
        // The record may be older than the trade date: if it and the file's last day are both
        // 20240104, appending it would store that day twice.
        if (current && current->date > lastDate)
            records.push_back(*current);
    } else {
        m_kRequest[1] = nextRequestByte();
        FillerRequest::PutLe16(m_kRequest + 12, id.market == SH ? 1 : 0);
        std::memcpy(m_kRequest + 14, id.code.data(), StockProtocol::CODE_LENGTH);
        putLe32(m_kRequest + 20, first);
        putLe32(m_kRequest + 24, last);
        if (const int result = ExchangeLocked(m_kRequest, static_cast<int>(K_REQUEST_SIZE),
                                              "DVRepository_ZS::DownloadK()", m_kReply, m_kReplyLength);
            result != FILLER_DONE)
            return static_cast<FillerResult>(result);
        if (!decoded([&] { return StockReplies::ParseKDownloadReply(m_kReply.data(), m_kReplyLength, records); }))
            return FILLER_BAD_REPLY;
    }
    // A reply without records counts as success and leaves the file untouched.
    if (!records.empty() && !RepositoryFiles::AppendDayRecords(path, records))
        return FILLER_FILE_ERROR;
    return FILLER_DONE;
}

// Body of the minute point thread: one request, one parse and one file write per security. The
// points reach a pooled security when ReadTSPFile is called for it.
void DVRepository_ZS::TSPDownloadRun()
{
    std::list<SecurityID_t> ids;
    {
        std::lock_guard<std::mutex> lock(m_parMutex);
        // Copied so that the parameter lock is not held during the exchanges.
        ids = m_tspList;
    }
    int step = 0;
    ELLOG_DEBUG("Fresh tsp data..");
    for (const SecurityID_t& id : ids) {
        if (m_tspCancel.load())
            break;
        ELLOG_DEBUG("Download tsp " << id);
        if (!isDownloadable(id)) {
            logSkipped(id);
            // A skipped security is still a step, so the count can reach GetTSPStep.
            reportTSPStep(++step);
            continue;
        }
        FillerRequest::PutLe16(m_tspRequest + 12, id.market == SH ? 1 : 0);
        std::memcpy(m_tspRequest + 14, id.code.data(), StockProtocol::CODE_LENGTH);
        if (const int result = ExchangeLocked(m_tspRequest, static_cast<int>(TSP_REQUEST_SIZE),
                                              "DVRepository_ZS::TSPDownloadRun()", m_tspReply, m_tspReplyLength);
            result != FILLER_DONE) {
            finishTSP(static_cast<FillerResult>(result));
            return;
        }
        std::list<TSPData_t> points;
        if (!decoded([&] {
                return StockReplies::ParseTSPReply(m_tspReply.data(), m_tspReplyLength, false, points);
            })) {
            finishTSP(FILLER_BAD_REPLY);
            return;
        }
        // An empty reply does not overwrite the file, so points saved earlier survive.
        if (!points.empty() && !RepositoryFiles::WriteTSPFile(FilePath(m_root, id, RepositoryFiles::TSP), points)) {
            finishTSP(FILLER_FILE_ERROR);
            return;
        }
        reportTSPStep(++step);
    }
    finishTSP(m_tspCancel.load() ? FILLER_CANCELLED : FILLER_DONE);
}
