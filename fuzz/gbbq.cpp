// The capital-change file "/data/gbbq" from fuzzed contents, loaded by the
// holder the program uses. A load either fails, leaving the holder not
// loaded, or succeeds; then every security of what the holder writes has
// that many records, handed to the price adjustment in date order, and the
// written file loads again and is written the same, byte for byte.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DVGBBQHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ReferenceFileIO.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Walks the file as Save writes it: identifier, "count:", count records of nine items.
void checkEntries(const DVGBBQHolder& holder, const std::string& written)
{
    ReferenceFileIO::TextScanner in(written);
    while (!in.AtEnd()) {
        SecurityID_t id;
        uint32_t count = 0;
        check(ReferenceFileIO::ReadSecurityID(in, id) && in.Unsigned(count, ':') && in.Literal(':'));
        std::string item;
        for (uint32_t i = 0; i < count * 9; ++i)
            check(in.Word(item));
        std::list<GBBQ_t> records;
        holder.GetRecordList(id, records);
        check(records.size() == count);
        std::vector<CapitalChange> changes;
        holder.GetCapitalChanges(id, changes);
        check(changes.size() == count);
        check(std::is_sorted(changes.begin(), changes.end(),
                             [](const CapitalChange& a, const CapitalChange& b) { return a.date < b.date; }));
    }
}

} // namespace

DV_FUZZ_TARGET(gbbq)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::string path = scratch.Write("data/gbbq", DVFuzz::Bytes(data, size));
    const std::wstring appDir = CodePage::UTF8ToWide(scratch.Path());

    DVGBBQHolder holder(appDir);
    const bool ok = holder.Load();
    check(holder.IsLoaded() == ok);
    // A code the text form cannot carry fails the save and leaves the file.
    if (!ok || !holder.Save())
        return 0;
    const std::string written = readAll(path);
    checkEntries(holder, written);
    DVGBBQHolder reread(appDir);
    check(reread.Load() && reread.Save());
    check(readAll(path) == written);
    return 0;
}
