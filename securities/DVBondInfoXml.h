#pragma once
// The bond files ("/SHBond.xml", "/SZBond.xml") with their writer and reader,
// and the base interest file ("/BaseInterest.xml": the deposit rates and the
// income tax rate) with its writer and the reader of the tax rate. One thread
// at a time per object; an XMLLibraryScope must be alive.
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

// Writes "/BaseInterest.xml" for BaseInterestXmlParser, atomically through
// WriteFile as the bond files:
//
//   BaseInterestXmlWriter writer;
//   writer.Root()->appendChild(writer.CreateRateElement(L"一年", 1.5));
//   writer.Root()->appendChild(writer.CreateTaxElement(0.2));
//   writer.WriteFile(folder + AppPathConstants::BaseInterestFile);
class BaseInterestXmlWriter final : public MetaXMLParser
{
public:
    // The deposit terms of the file, in the order it lists them.
    static constexpr const wchar_t* DEPOSIT_TERMS[] = {L"活期", L"三个月", L"半年", L"一年",
                                                       L"二年", L"三年", L"五年"};

    BaseInterestXmlWriter();

    // New elements of this document for the caller to append; null when
    // there is no document or the term makes no element name. The numbers
    // are written as the shortest decimal text (digits and a point) of
    // their value.
    Element* CreateRateElement(const std::wstring& term, double percentPerYear);
    Element* CreateTaxElement(double taxRate);
    // The document's root, "Base_interest"; null when there is no document.
    Element* Root() const { return m_rootElement; }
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
