// The local repository's files from fuzzed contents, read the way the
// repository reads them. The first byte picks the file (bits 0-1: ".day",
// ".tsp", ".ek", ".etsp") and the security (bit 2: Shanghai 600000 or
// Shenzhen 000001); the rest is the file. Day files must read as their whole
// 32-byte records, bit for bit, and take an append after a torn tail;
// time-share files read back equal after the repository rewrites them; the
// edited folders load one entry per file.

#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DVRepository_ZS.h"
#include "FileSystem.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "QuoteTestSupport.h"
#include "RepositoryFiles.h"

namespace {

using DVFuzz::Check;
using RepositoryFiles::DAY_RECORD_SIZE;

using DVFuzz::SameBits;

std::string readAll(const std::wstring& path) { return DVFuzz::ReadFile(FileSystem::nativePath(path)); }

void writeFile(const std::wstring& path, const std::string& bytes)
{
    std::wstring folder;
    FileSystem::GetDirectory(path, folder);
    FileSystem::CreateDirectories(folder);
    std::ofstream out(FileSystem::nativePath(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The records of a day file are its whole 32-byte slices, each as stored.
void dayFile(const std::wstring& path, const std::string& bytes, const SecurityID_t& id, DVRepository_ZS& repository)
{
    const std::size_t whole = bytes.size() / DAY_RECORD_SIZE;
    for (bool lastTwo : {false, true}) {
        std::vector<DayFileRecord> records;
        const bool ok = RepositoryFiles::ReadDayFile(path, lastTwo, records);
        Check(ok == (!lastTwo || whole >= 2));
        const std::size_t first = lastTwo ? whole - std::min<std::size_t>(whole, 2) : 0;
        Check(records.size() == (ok ? whole - first : 0));
        for (std::size_t i = 0; i < records.size(); ++i) {
            uint8_t encoded[DAY_RECORD_SIZE];
            RepositoryFiles::EncodeDayRecord(records[i], encoded);
            Check(std::memcmp(encoded, bytes.data() + (first + i) * DAY_RECORD_SIZE, DAY_RECORD_SIZE) == 0);
        }
        // Bars that are no day bars, an empty file and one that ends inside
        // a record are left out (kept beside).
        std::list<DayData_t> bars;
        RepositoryFiles::ReadDayBars(path, lastTwo, bars);
        const bool served = ok && !bars.empty() && bytes.size() % DAY_RECORD_SIZE == 0 &&
                            RepositoryFiles::DayBarsProblem(bars).empty();
        Check(repository.LoadDayFile(id, lastTwo) == served);
    }

    // An append cuts a torn tail first, so the new record starts on a boundary.
    const uint32_t last = RepositoryFiles::ReadLastDayDate(path);
    Check(readAll(path).size() == whole * DAY_RECORD_SIZE);
    if (last == UINT32_MAX)
        return;
    DayFileRecord added;
    added.date = last + 1;
    added.close = 1000;
    added.volume = 5;
    Check(RepositoryFiles::AppendDayRecords(path, {added}));
    const std::string after = readAll(path);
    Check(after.size() == (whole + 1) * DAY_RECORD_SIZE);
    Check(after.compare(0, whole * DAY_RECORD_SIZE, bytes, 0, whole * DAY_RECORD_SIZE) == 0);
    Check(RepositoryFiles::ReadLastDayDate(path) == added.date);
}

bool samePoints(const std::list<TSPData_t>& a, const std::list<TSPData_t>& b)
{
    if (a.size() != b.size())
        return false;
    auto j = b.begin();
    for (const TSPData_t& p : a) {
        if (!SameBits(p.price, j->price) || !SameBits(p.average, j->average) || p.volume != j->volume)
            return false;
        ++j;
    }
    return true;
}

// Every complete point survives the repository's own rewrite of the file.
void tspFile(const std::wstring& path, const SecurityID_t& id, DVRepository_ZS& repository)
{
    std::list<TSPData_t> all;
    std::list<TSPData_t> priced;
    Check(RepositoryFiles::ReadTSPFile(path, true, all));
    Check(RepositoryFiles::ReadTSPFile(path, false, priced));
    Check(priced.size() <= all.size());
    for (const TSPData_t& p : priced)
        Check(p.price > 0.0001 && p.average > 0.0001);
    Check(repository.ReadTSPFile(id));
    Check(RepositoryFiles::WriteTSPFile(path, all));
    std::list<TSPData_t> again;
    Check(RepositoryFiles::ReadTSPFile(path, true, again) && samePoints(all, again));
}

void editedDayFile(const std::wstring& appDir, const std::string& bytes, const SecurityID_t& id,
                   DVRepository_ZS& repository)
{
    repository.InitEditedK();
    const KEditMap edits = repository.GetEditedK();
    Check(edits.size() == 1 && edits.count(id) == 1);
    std::set<uint32_t> dates;
    for (std::size_t i = 0; i + DAY_RECORD_SIZE <= bytes.size(); i += DAY_RECORD_SIZE) {
        uint32_t date = 0;
        std::memcpy(&date, bytes.data() + i, sizeof(date));
        dates.insert(date);
    }
    Check(edits.at(id).size() == dates.size());
    // The edits overlay the stored day file, and survive their own rewrite.
    repository.LoadDayFile(id, false);
    repository.SaveEditedK(id);
    QuoteTest::TestSecurityPool noSecurities;
    DVRepository_ZS reread(appDir, nullptr, &noSecurities, nullptr, nullptr);
    reread.InitEditedK();
    const KEditMap back = reread.GetEditedK();
    Check(back.size() == 1);
    std::size_t kept = 0;
    for (const auto& entry : edits.at(id))
        kept += entry.second.close > 0 ? 1 : 0;
    Check(back.at(id).size() == kept);
    for (const auto& [date, bar] : back.at(id)) {
        const auto before = edits.at(id).find(date);
        Check(before != edits.at(id).end() && SameBits(bar.close, before->second.close)
              && SameBits(bar.volume, before->second.volume));
    }
}

void editedTspFile(const std::wstring& path, const SecurityID_t& id, DVRepository_ZS& repository)
{
    repository.InitEditedTSP();
    const TSPEditMap edits = repository.GetEditedTSP();
    Check(edits.size() == 1 && edits.count(id) == 1);
    std::list<TSPData_t> direct;
    Check(RepositoryFiles::ReadTSPFile(path, true, direct) && samePoints(direct, edits.at(id)));
    // The edited points stand in for the stored file.
    Check(repository.ReadTSPFile(id));
    repository.SaveEditedTSP(id);
    std::list<TSPData_t> again;
    Check(RepositoryFiles::ReadTSPFile(path, true, again) && samePoints(direct, again));
}

} // namespace

DV_FUZZ_TARGET(repository_files)
{
    if (size < 1)
        return 0;
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::wstring appDir = QuoteTest::Wide(scratch.Path());
    const bool shanghai = (data[0] & 4) == 0;
    const SecurityID_t id = shanghai ? SecurityID_t(SH, "600000") : SecurityID_t(SZ, "000001");
    const std::string bytes = DVFuzz::Bytes(data + 1, size - 1);

    QuoteTest::TestSecurityPool pool;
    pool.Know(QuoteTest::Info(id.market, id.code, STOCKA));
    DVRepository_ZS repository(appDir, nullptr, &pool, nullptr, nullptr);
    const RepositoryFiles::FileKind kinds[] = {RepositoryFiles::DAY, RepositoryFiles::TSP,
                                               RepositoryFiles::EDITED_DAY, RepositoryFiles::EDITED_TSP};
    const RepositoryFiles::FileKind kind = kinds[data[0] & 3];
    const std::wstring path = RepositoryFiles::FilePath(repository.GetRoot(), id, kind);
    Check(!path.empty());
    writeFile(path, bytes);
    switch (kind) {
    case RepositoryFiles::DAY: dayFile(path, bytes, id, repository); break;
    case RepositoryFiles::TSP: tspFile(path, id, repository); break;
    case RepositoryFiles::EDITED_DAY: editedDayFile(appDir, bytes, id, repository); break;
    case RepositoryFiles::EDITED_TSP: editedTspFile(path, id, repository); break;
    }
    return 0;
}
