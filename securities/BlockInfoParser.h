#pragma once
// Reader of the user-defined block file "/sdef.xml": document element
// "板块定义" with "股票" (list 0) and "期货" (list 1), each holding one element
// per block whose children "品种" carry "市场" and "代码". One thread.

#include <map>
#include <set>
#include <string>

#include "MetaXMLParser.h"
#include "SecurityID_t.h"

using BlockMap = std::map<std::wstring, std::set<SecurityID_t>>;

// Element and attribute names of the file, shared with BlockInfoWriter.
namespace SelfDefBlockXML {
inline const std::wstring DocumentElement = L"板块定义";
inline const std::wstring StockList = L"股票";
inline const std::wstring FuturesList = L"期货";
inline const std::wstring MemberElement = L"品种";
inline const std::wstring MarketAttribute = L"市场";
inline const std::wstring CodeAttribute = L"代码";
} // namespace SelfDefBlockXML

class BlockInfoParser final : public MetaXMLParser
{
public:
    explicit BlockInfoParser(const std::wstring& filePath);

    // Fills the map with the blocks of the list, adding an empty "自定义"
    // when the file has none. False, map empty, without a document or
    // without the list's element. Members without a market number or a code
    // are left out with a log line.
    bool Parse(int list, BlockMap& out) const;
};
