#pragma once
// The bond files ("/SHBond.xml", "/SZBond.xml") with their writer and reader,
// and the reader of the income tax rate in "/BaseInterest.xml". One thread at
// a time per object; an XMLLibraryScope must be alive.
//
//   BondInfoXmlWriter writer(L"上海债券");        // one element per bond:
//   <债券600001 状态="正常"><交易信息 .../><利率信息 .../><时间信息 .../></债券600001>

#include <map>
#include <string>

#include "DVBondInfo.h"
#include "MetaXMLParser.h"
#include "SecurityID_t.h"

class BondInfoXmlWriter final : public MetaXMLParser
{
public:
    explicit BondInfoXmlWriter(const wchar_t* rootName);

    // Each returns a new element of this document for the caller to append;
    // null when there is no document or the code makes no element name.
    Element* CreateBondElement(const BondInfo_t& info);
    Element* CreateTradeElement(const BondInfo_t& info);
    Element* CreateRateElement(const BondInfo_t& info);
    Element* CreateTimeElement(const BondInfo_t& info);
    // The document's root; null when there is no document.
    Element* Root() const { return m_rootElement; }
};

class BondInfoXmlParser final : public MetaXMLParser
{
public:
    // taxRate goes to the corporate bonds: the files hold none.
    BondInfoXmlParser(const wchar_t* fileName, double taxRate);

    // Replaces the map by the file's bonds. A missing or malformed file
    // leaves the map as it was. A bond element that is damaged (a part or a
    // number missing or unreadable) is skipped with a log line; the others
    // are read. Of two bonds with the same key the first stays.
    void GetBondInfos(std::map<SecurityID_t, BondInfo_t>& bonds);

private:
    // False (and a log line) when the element lacks a part or a number.
    bool ReadBond(const Element* element, BondInfo_t& info) const;

    const double m_taxRate;
};

class BaseInterestXmlParser final : public MetaXMLParser
{
public:
    static constexpr double DEFAULT_TAX_RATE = 0.2;

    explicit BaseInterestXmlParser(const std::wstring& fileName);

    // The income tax rate on bond interest: 0 without a file; the default,
    // with an error logged, when the file holds no readable rate.
    double GetTaxRate() const;
};
