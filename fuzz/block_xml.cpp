// Block XML from fuzzed contents. The first byte: bit 0 clear reads the rest
// as "/predefined.xml" (DVBlockInfoParser), set as the user's "/sdef.xml"
// (DVSelfDefBlockHolder). Predefined blocks: every kind a code gets comes
// from a prefix of that category. User blocks: what the holder writes of
// the file it read reads back as the same blocks, and a change it keeps is
// in the file.

#include <list>
#include <map>
#include <set>
#include <string>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVBlockInfoParser.h"
#include "DVSelfDefBlockHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "MetaXMLParser.h"

namespace {

using DVFuzz::Check;

const XMLLibraryScope g_blockXmlLibrary;

const char* const CODES[] = {"600000", "000001", "900901", "0013", "510050", "5", ""};

void predefined(const std::wstring& path)
{
    const DVBlockInfoParser parser(path);
    for (const int market : {DVBlockInfoParser::MARKET_TYPE_SH, DVBlockInfoParser::MARKET_TYPE_SZ}) {
        for (const char* code : CODES) {
            const int kind = parser.GetKindByCode(market, code);
            if (kind == 0)
                continue;
            BlockDef block;
            parser.GetPredefinedBlock(market, kind, block);
            const std::string text(code);
            bool fromPrefix = false;
            for (const std::string& prefix : block.prefixes)
                fromPrefix = fromPrefix || (prefix.size() < text.size() && text.compare(0, prefix.size(), prefix) == 0);
            Check(block.kind == static_cast<uint32_t>(kind) && fromPrefix);
        }
        for (int number = 0; number <= 18; ++number) {
            std::list<BlockDef> blocks;
            parser.GetPredefinedSubBlocks(market, number, blocks);
            if (DVBlockInfoParser::CategoryName(number).empty())
                Check(blocks.empty());
            for (const BlockDef& block : blocks)
                Check(block.market == static_cast<uint32_t>(market) && block.kind >= 1 && block.kind <= 17);
        }
    }
}

struct Blocks
{
    std::map<std::wstring, std::set<SecurityID_t>> lists[2];
};

Blocks blocksOf(const DVSelfDefBlockHolder& holder)
{
    Blocks blocks;
    for (int list = 0; list < 2; ++list) {
        std::list<std::wstring> names;
        holder.GetBlockNames(list, names);
        for (const std::wstring& name : names)
            holder.GetMemberSet(list, name, blocks.lists[list][name]);
    }
    return blocks;
}

void userBlocks(const std::wstring& path)
{
    DVSelfDefBlockHolder holder(path);
    if (!holder.Save())
        return;  // a name or a text the file cannot hold; nothing changed
    const Blocks saved = blocksOf(holder);
    for (const auto& list : saved.lists)
        Check(list.count(AppPathConstants::SelfDefBlockName) == 1);
    const Blocks reread = blocksOf(DVSelfDefBlockHolder(path));
    Check(reread.lists[0] == saved.lists[0] && reread.lists[1] == saved.lists[1]);

    const SecurityID_t id(SH, "600000");
    const std::wstring block = saved.lists[0].rbegin()->first;
    if (holder.AddSecurity(DVSelfDefBlockHolder::STOCK_LIST, block, id) == BlockResult::Ok)
        Check(DVSelfDefBlockHolder(path).Contains(DVSelfDefBlockHolder::STOCK_LIST, block, id));
}

} // namespace

DV_FUZZ_TARGET(block_xml)
{
    if (size < 1)
        return 0;
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const bool user = (data[0] & 1) != 0;
    const std::string name = user ? "blocks/sdef.xml" : "blocks/predefined.xml";
    const std::wstring path = CodePage::UTF8ToWide(scratch.Write(name, DVFuzz::Bytes(data + 1, size - 1)));
    if (user)
        userBlocks(path);
    else
        predefined(path);
    return 0;
}
