// Code lists of 5,000 securities: loading the two files (parse, identity map,
// sorted tables and prefix indexes), the keyboard quick search (prefix lookup
// and a walk of the range under the table lock), and regex searches.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DVGeneralInfoHolder.h"

namespace {

// Rows in each of the two files, so 2 * 2500 = 5,000 securities are loaded. writeList also puts it
// in the header as the row count, which must match the rows that follow.
constexpr int PER_EXCHANGE = 2500;
constexpr uint32_t DATE = 20240307;

// Four base-26 digits as letters, lowest first: 27 gives "bbaa". The first letter changes fastest,
// so neighbouring rows spread over the alphabet, and values below 26^4 stay distinct.
std::string spellOf(int i)
{
    std::string spell;
    for (int n = i, k = 0; k < 4; ++k, n /= 26)
        spell += static_cast<char>('a' + n % 26);
    return spell;
}

// Codes step by 3, which leaves gaps: from 600000 they run to 607497, from 1 to 007498. Six digits
// and the terminator fit the buffer of 8.
void writeList(const std::filesystem::path& file, int market, int firstCode)
{
    std::ofstream out(file, std::ios::binary);
    out << DATE << '\n' << PER_EXCHANGE << '\n';
    for (int i = 0; i < PER_EXCHANGE; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "%06d", firstCode + i * 3);
        const std::string name = CodePage::WideToGBK(L"测试证券" + std::to_wstring(i));
        out << 0 << '\t' << market << '\t' << 1 << '\t' << code << '\t' << spellOf(i * 7 + market) << '\t' << name
            << "\tND\t100\t" << 1000 + i << '\n';
    }
}

// A temporary application folder with both code lists, removed at exit.
class Folder
{
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "dvbench.XXXXXX").string();
        // mkdtemp writes the created name over the X's, so pattern holds the real path afterwards.
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        m_path = pattern;
        std::filesystem::create_directories(m_path / "data");
        writeList(m_path / "data" / "SH.cl", SH, 600000);
        writeList(m_path / "data" / "SZ.cl", SZ, 1);
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    std::wstring AppDir() const { return CodePage::UTF8ToWide(m_path.string()); }

private:
    std::filesystem::path m_path;
};

const Folder& folder()
{
    static const Folder instance;
    return instance;
}

DVGeneralInfoHolder& loaded()
{
    // The initializer calls folder(), so the folder is complete before the holder and, as statics
    // die in reverse order, outlives it.
    static DVGeneralInfoHolder holder(folder().AppDir());
    static const bool ok = holder.LoadCodeLists(false);
    if (!ok)
        std::abort();
    return holder;
}

void BM_LoadCodeLists(benchmark::State& state)
{
    const std::wstring dir = folder().AppDir();
    for (auto _ : state) {
        // A new holder each pass: its construction and destruction are timed with the load.
        DVGeneralInfoHolder holder(dir);
        benchmark::DoNotOptimize(holder.LoadCodeLists(false));
    }
    state.SetItemsProcessed(state.iterations() * 2 * PER_EXCHANGE);
}
BENCHMARK(BM_LoadCodeLists)->Unit(benchmark::kMillisecond);

void BM_RebuildIndexes(benchmark::State& state)
{
    DVGeneralInfoHolder& holder = loaded();
    for (auto _ : state) {
        holder.BuildIndex1();
        holder.BuildIndex2();
    }
}
BENCHMARK(BM_RebuildIndexes)->Unit(benchmark::kMillisecond);

// What a keystroke costs: the lookup of the typed text and the walk of the
// matching rows (at most one screen of 30) under the table's lock.
void BM_QuickSearch(benchmark::State& state)
{
    const DVGeneralInfoHolder& holder = loaded();
    // "6001" matches 33 codes and is cut to 30 rows, "60012" matches four; no generated code or
    // spelling begins with 9 or 3.
    const std::vector<std::string> typed = {"6", "60", "600", "6001", "60012", "0", "00", "000", "0003",
                                            "a", "ab", "abc", "x", "q", "9", "3"};
    std::size_t rows = 0;
    for (auto _ : state) {
        for (const std::string& text : typed) {
            PositionRange code;
            PositionRange spell;
            holder.FindIndex(text, code, spell);
            // A code match wins; the spelling range counts only when there is none. The range
            // holds positions in its own table, so the same test picks the table to lock here and
            // to unlock below.
            const PositionRange& range = code.Empty() ? spell : code;
            const std::vector<GeneralInfo>& table =
                code.Empty() ? holder.LockTable2(__FILE__, __LINE__) : holder.LockTable1(__FILE__, __LINE__);
            // The range's last position is included: 10 to 100 walks 10 to 39. The lookup ran
            // before the lock was taken, so the size test bounds the index by the table now held.
            for (int i = std::max(range.first, 0); i <= range.last && i < range.first + 30 &&
                                                   i < static_cast<int>(table.size());
                 ++i) {
                benchmark::DoNotOptimize(table[static_cast<std::size_t>(i)].code.data());
                ++rows;
            }
            code.Empty() ? holder.UnlockTable2(__FILE__, __LINE__) : holder.UnlockTable1(__FILE__, __LINE__);
        }
    }
    // An item is one typed text, 16 a pass, while the rows counter is the sum over all 16, at most
    // 480.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(typed.size()));
    state.counters["rows"] = static_cast<double>(rows) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMicrosecond);

void BM_Regex(benchmark::State& state, int market, int mode, const wchar_t* pattern)
{
    const DVGeneralInfoHolder& holder = loaded();
    std::list<SecurityID_t> found;
    for (auto _ : state)
        holder.FindByRegex(market, mode, pattern, found);
    state.counters["found"] = static_cast<double>(found.size());
}
BENCHMARK_CAPTURE(BM_Regex, ByCode, SH, 0, L"60[0-3].*7")->Unit(benchmark::kMicrosecond);
// Names end in the unpadded row number, so 测试证券100 to 测试证券199 fit the pattern.
BENCHMARK_CAPTURE(BM_Regex, ByName, SZ, 1, L".*证券1\\d\\d")->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
