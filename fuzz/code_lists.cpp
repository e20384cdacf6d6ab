// The stock code-list files "/SH.cl" and "/SZ.cl" from fuzzed contents. The
// first byte: bit 0 checks the files' date against the trade date, bit 1
// reads the copies under "/vipdoc" (LoadCodeListsAlt); the rest is SH.cl,
// then "\n--\n" and SZ.cl (no separator: SZ.cl is missing). A load that
// fails leaves the lists and indexes empty; one that succeeds holds the
// counted records, indexes every one of them, and reads back the same from
// the holder's own SaveCodeLists.

#include <cstdlib>
#include <list>
#include <string>
#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVGeneralInfoHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

namespace {

using DVFuzz::Check;

constexpr uint32_t TRADE_DATE = 20240307;

std::wstring wide(const std::string& path) { return CodePage::UTF8ToWide(path); }

std::list<GeneralInfo> copyList(const DVGeneralInfoHolder& holder, bool sh)
{
    const std::list<GeneralInfo>& list = sh ? holder.LockSHList(__FILE__, __LINE__) : holder.LockSZList(__FILE__, __LINE__);
    std::list<GeneralInfo> copy = list;
    if (sh)
        holder.UnlockSHList(__FILE__, __LINE__);
    else
        holder.UnlockSZList(__FILE__, __LINE__);
    return copy;
}

// The texts as the file holds them: a carriage return inside a field is
// written as a space.
std::string asWritten(std::string text)
{
    for (char& c : text)
        if (c == '\r')
            c = ' ';
    return text;
}

bool sameRecords(const std::list<GeneralInfo>& a, const std::list<GeneralInfo>& b)
{
    if (a.size() != b.size())
        return false;
    auto j = b.begin();
    for (const GeneralInfo& x : a) {
        const GeneralInfo& y = *j++;
        if (x.serverMarket != y.serverMarket || x.market != y.market || x.kind != y.kind
            || x.listWord != y.listWord || x.volumeBase != y.volumeBase || asWritten(x.code) != y.code
            || asWritten(x.spell) != y.spell
            || asWritten(CodePage::WideToGBK(x.name)) != CodePage::WideToGBK(y.name))
            return false;
    }
    return true;
}

// Every record of the list is in table A or B under its code and in the identity map.
void checkIndexed(const DVGeneralInfoHolder& holder, const std::list<GeneralInfo>& records, int listKind)
{
    const std::vector<GeneralInfo>& table = listKind == DVGeneralInfoHolder::LIST_SH
                                                ? holder.LockTableA(__FILE__, __LINE__)
                                                : holder.LockTableB(__FILE__, __LINE__);
    const std::size_t tableSize = table.size();
    bool found = true;
    for (const GeneralInfo& info : records) {
        if (info.code.empty())
            continue;
        PositionRange range;
        holder.FindPosition(info.code, listKind, range);
        bool here = !range.Empty() && static_cast<std::size_t>(range.last) < tableSize;
        bool exact = false;
        for (int i = range.first; here && i <= range.last; ++i) {
            const std::string& code = table[static_cast<std::size_t>(i)].code;
            here = code.compare(0, info.code.size(), info.code) == 0;
            exact = exact || code == info.code;
        }
        found = found && here && exact;
    }
    if (listKind == DVGeneralInfoHolder::LIST_SH)
        holder.UnlockTableA(__FILE__, __LINE__);
    else
        holder.UnlockTableB(__FILE__, __LINE__);
    Check(found && tableSize == records.size());
    for (const GeneralInfo& info : records)
        Check(holder.Contains(SecurityIDFromInfo(info)));
}

uint32_t countLine(const std::string& file)
{
    const std::size_t first = file.find('\n');
    if (first == std::string::npos)
        return 0;
    return static_cast<uint32_t>(std::strtoul(file.c_str() + first + 1, nullptr, 10));
}

} // namespace

DV_FUZZ_TARGET(code_lists)
{
    if (size < 1)
        return 0;
    const bool checkDate = (data[0] & 1) != 0;
    const bool alt = (data[0] & 2) != 0;
    const std::vector<std::string> files = DVFuzz::Split(DVFuzz::Bytes(data + 1, size - 1), "\n--\n");
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::string folder = alt ? "vipdoc/data/" : "data/";
    scratch.Write(folder + "SH.cl", files[0]);
    if (files.size() > 1)
        scratch.Write(folder + "SZ.cl", files[1]);

    const std::wstring appDir = wide(scratch.Path());
    DVGeneralInfoHolder holder(appDir);
    holder.SetTradeDate(TRADE_DATE);
    const bool ok = alt ? holder.LoadCodeListsAlt(checkDate) : holder.LoadCodeLists(checkDate);
    const std::list<GeneralInfo> sh = copyList(holder, true);
    const std::list<GeneralInfo> sz = copyList(holder, false);
    if (!ok) {
        Check(sh.empty() && sz.empty());
        PositionRange range;
        holder.FindPosition("6", DVGeneralInfoHolder::LIST_SH, range);
        Check(range.Empty());
        return 0;
    }
    Check(files.size() > 1);
    Check(sh.size() == countLine(files[0]) && sz.size() == countLine(files[1]));
    checkIndexed(holder, sh, DVGeneralInfoHolder::LIST_SH);
    checkIndexed(holder, sz, DVGeneralInfoHolder::LIST_SZ);

    // What the holder writes, it reads back.
    Check(holder.SaveCodeLists());
    DVGeneralInfoHolder reread(appDir);
    reread.SetTradeDate(TRADE_DATE);
    Check(reread.LoadCodeLists(true));
    Check(sameRecords(sh, copyList(reread, true)) && sameRecords(sz, copyList(reread, false)));
    return 0;
}
