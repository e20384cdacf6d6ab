// The relation file "/data/relation.dat" from fuzzed contents, loaded by the
// holder the program uses. The file is read here a second, simpler way (the
// group count, the entry counts, 47-byte entries): a file whose counts pass
// its end must be refused whole, and after a load every security of a group
// must step to the next security of the first group that holds it.

#include <list>
#include <map>
#include <string>
#include <vector>

#include "ByteReader.h"
#include "CodePage.h"
#include "DVRelationHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ReferenceRecords.h"

namespace {

using DVFuzz::Check;
namespace Layout = RelationFileLayout;

// The groups' identifiers of markets 0 and 1, in file order; false when the
// counts pass the end of the bytes.
bool groupsOf(const uint8_t* data, std::size_t size, std::vector<std::vector<SecurityID_t>>& groups)
{
    ByteReader in(data, size);
    uint16_t groupCount = 0;
    if (!in.ReadU16(groupCount))
        return false;
    std::vector<uint16_t> counts(groupCount);
    uint64_t entries = 0;
    for (uint16_t& count : counts) {
        if (!in.ReadU16(count))
            return false;
        entries += count;
    }
    if (entries * Layout::ENTRY_SIZE > in.Remaining())
        return false;
    for (const uint16_t count : counts) {
        std::vector<SecurityID_t> ids;
        for (uint16_t i = 0; i < count; ++i) {
            uint16_t market = 0;
            std::string code;
            in.ReadU16(market);
            in.ReadFixedText(Layout::CODE_SIZE, code);
            in.Skip(Layout::FIRST_TEXT_SIZE + Layout::SECOND_TEXT_SIZE);
            if (market <= 1)
                ids.emplace_back(market == 0 ? SZ : SH, code);
        }
        groups.push_back(std::move(ids));
    }
    return true;
}

} // namespace

DV_FUZZ_TARGET(relation)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    scratch.Write("data/relation.dat", DVFuzz::Bytes(data, size));
    DVRelationHolder holder(CodePage::UTF8ToWide(scratch.Path()));
    std::vector<std::vector<SecurityID_t>> groups;
    const bool expected = size > 0 && groupsOf(data, size, groups);
    Check(holder.Load() == expected);

    std::map<SecurityID_t, const std::vector<SecurityID_t>*> firstGroup;
    for (const std::vector<SecurityID_t>& group : groups)
        for (const SecurityID_t& id : group)
            firstGroup.emplace(id, &group);
    for (const auto& [id, group] : firstGroup) {
        SecurityID_t next;
        const bool stepped = holder.GetNextRelated(id, next);
        Check(stepped == (group->size() > 1));
        if (!stepped)
            continue;
        std::size_t last = 0;
        for (std::size_t i = 0; i < group->size(); ++i)
            if ((*group)[i] == id)
                last = i;
        Check(next == (*group)[(last + 1) % group->size()]);
    }
    return 0;
}
