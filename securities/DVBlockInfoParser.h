#pragma once
// The predefined blocks of the two stock exchanges, read once from
// "/predefined.xml": per category (its number is also the kind of its
// members) the code prefixes of its leaf elements. GetKindByCode decides the
// kind of every stock the code-list filler builds. Read-only after
// construction; any thread.

#include <cstdint>
#include <list>
#include <mutex>
#include <ostream>
#include <string>

#include "MetaXMLParser.h"

// A predefined block: market (2 Shanghai, 1 Shenzhen), category number, name
// and code prefixes in document order.
struct BlockDef
{
    uint32_t market = 0;
    uint32_t kind = 0;
    std::wstring name;
    std::list<std::string> prefixes;
};

// The market's and the kind's texts, the prefixes run together, then " ".
std::ostream& operator<<(std::ostream& os, const BlockDef& block);

class DVBlockInfoParser final : public MetaXMLParser
{
public:
    static constexpr int MARKET_TYPE_SH = 2;
    static constexpr int MARKET_TYPE_SZ = 1;

    // Parses the file and loads the blocks; a missing or malformed file
    // leaves no blocks, so every code gets kind 0.
    explicit DVBlockInfoParser(const std::wstring& filePath);
    ~DVBlockInfoParser() override;

    // The element name of a category number; empty for other numbers.
    static std::wstring CategoryName(int number);
    // The category number of an element name; 0 for other names.
    static int CategoryNumber(const std::wstring& name);

    // Fills the block of the category from the file. The prefixes are
    // emptied first; the rest of the block keeps its values when the file or
    // the element is missing.
    void GetPredefinedBlock(int marketType, int number, BlockDef& out) const;
    // The category of the first loaded block of the market with a prefix
    // strictly shorter than the code that the code begins with; 0 when none.
    int GetKindByCode(int market, const std::string& code) const;
    // One block per element child of the category's element (of the element
    // of that name below the market's element).
    void GetPredefinedSubBlocks(int marketType, int number, std::list<BlockDef>& out) const;
    void GetSubBlocksByName(int marketType, const std::wstring& name, std::list<BlockDef>& out) const;

private:
    Element* marketElement(int marketType) const;
    void subBlocks(int marketType, const std::wstring& name, int number, std::list<BlockDef>& out) const;

    // Xerces does not promise concurrent reads of one document.
    mutable std::mutex m_domMutex;
    std::list<BlockDef> m_blocks;  // constant after construction
};
