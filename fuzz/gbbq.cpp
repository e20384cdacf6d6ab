// The capital-change file "/data/gbbq" from fuzzed contents, loaded by the
// holder the program uses. A load either fails, leaving the holder not
// loaded, or succeeds; then every security of what the holder writes has
// that many records, handed to the price adjustment in date order, and the
// written file loads again and is written the same, byte for byte.

#include <algorithm>
#include <list>
#include <string>
#include <vector>

#include "CodePage.h"
#include "DVGBBQHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ReferenceFileIO.h"

namespace {

using DVFuzz::Check;

// Walks the file as Save writes it: identifier, "count:", count records of nine items.
void checkEntries(const DVGBBQHolder& holder, const std::string& written)
{
    ReferenceFileIO::TextScanner in(written);
    while (!in.AtEnd()) {
        SecurityID_t id;
        uint32_t count = 0;
        Check(ReferenceFileIO::ReadSecurityID(in, id) && in.Unsigned(count, ':') && in.Literal(':'));
        std::string item;
        for (uint32_t i = 0; i < count * 9; ++i)
            Check(in.Word(item));
        std::list<GBBQ_t> records;
        holder.GetRecordList(id, records);
        Check(records.size() == count);
        std::vector<CapitalChange> changes;
        holder.GetCapitalChanges(id, changes);
        Check(changes.size() == count);
        Check(std::is_sorted(changes.begin(), changes.end(),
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

    const std::string written = DVFuzz::CheckWritesBackTheSame<DVGBBQHolder>(appDir, path);
    if (!written.empty()) {
        DVGBBQHolder holder(appDir);
        Check(holder.Load());
        checkEntries(holder, written);
    }
    return 0;
}
