#pragma once
// Element names of the bond capture-pattern file ("/BondInfoCapturePattern.xml"
// in the bond folder), in the order in which the bond information holder
// reads them, and the layout of each element: every child whose tag name
// contains PatternTag carries one regular expression in its attribute
// RegexAttribute. Inline constants; read only; any thread.
//
//   for (const std::wstring& name : BondCapturePatternNames::FieldNames) ...

#include <array>
#include <string>

namespace BondCapturePatternNames {

inline const std::array<std::wstring, 21> FieldNames = {
    L"Title",           L"Name",          L"ShortName",    L"PublishDate",   L"OnMarketDate",
    L"OffMarketDate",   L"PublishQuantity", L"IRCalType",  L"IRRate",        L"PayRate",
    L"Date_Year",       L"Date_Month",    L"Date_Day",     L"IRDiff",        L"Duration",
    L"IRC_Static",      L"IRC_Dynamic",   L"IRC_Discount", L"PayRate_HalfY", L"PayRate_OneY",
    L"PayRate_ByEnd",
};

inline const std::wstring PatternTag = L"Pattern";
inline const std::wstring RegexAttribute = L"regex";

} // namespace BondCapturePatternNames
