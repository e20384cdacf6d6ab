// The bond folder's XML files from fuzzed contents: after a first byte,
// "/BaseInterest.xml", "/SHBond.xml" and "/SZBond.xml", the input's parts in
// that order split at "\n--\n" (a missing part is a missing file). The
// holder loads them and writes them back as the program does. Of the bond
// file the first byte's bit 0 picks (Shanghai, Shenzhen), every bond written
// for the file's own market is found under its key, and what was written
// reads back as bonds that the next write and read keep exactly (numbers
// have two decimals from the first write on). The reader adds digit by
// digit, which is exact only below 2^53: a larger number may move by a few
// units in its last place on each round.

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "AppPathConstants.h"
#include "CodePage.h"
#include "DVBondInfoHolder.h"
#include "DVBondInfoXml.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "MetaXMLParser.h"

namespace {

using DVFuzz::Check;
using BondMap = std::map<SecurityID_t, BondInfo_t>;

const XMLLibraryScope g_bondXmlLibrary;

bool same(double a, double b)
{
    if (a == b || (std::isnan(a) && std::isnan(b)))
        return true;
    const double exact = 9007199254740992.0;  // 2^53
    return std::fabs(a) >= exact && std::fabs(a - b) <= std::fabs(a) * 1e-14;
}

bool sameBonds(const BondMap& a, const BondMap& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [id, x] : a) {
        const auto it = b.find(id);
        if (it == b.end())
            return false;
        const BondInfo_t& y = it->second;
        if (x.name != y.name || x.shortName != y.shortName || x.code != y.code || x.market != y.market
            || x.category != y.category || x.status != y.status || !same(x.taxRate, y.taxRate)
            || !same(x.issuePrice, y.issuePrice) || !same(x.issueQuantity, y.issueQuantity)
            || !same(x.redemptionAmount, y.redemptionAmount) || !same(x.couponRate, y.couponRate)
            || !same(x.baseRate, y.baseRate) || x.calcType != y.calcType || x.payType != y.payType
            || x.issueDate != y.issueDate || x.listingDate != y.listingDate || x.maturityDate != y.maturityDate)
            return false;
    }
    return true;
}

BondMap parse(const std::wstring& path, double taxRate)
{
    BondMap bonds;
    BondInfoXmlParser(path.c_str(), taxRate).GetBondInfos(bonds);
    return bonds;
}

} // namespace

DV_FUZZ_TARGET(bond_xml)
{
    if (size < 1)
        return 0;
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::vector<std::string> parts = DVFuzz::Split(DVFuzz::Bytes(data + 1, size - 1), "\n--\n");
    const char* const names[] = {"BondDB/BaseInterest.xml", "BondDB/SHBond.xml", "BondDB/SZBond.xml"};
    for (std::size_t i = 0; i < parts.size() && i < 3; ++i)
        scratch.Write(names[i], parts[i]);
    const std::wstring folder = CodePage::UTF8ToWide(scratch.Path()) + AppPathConstants::BondFolder;

    DVBondInfoHolder holder(folder);
    Check(holder.Load());
    holder.Save();
    const bool shanghai = (data[0] & 1) == 0;
    const std::wstring file = folder + (shanghai ? AppPathConstants::SHBondFile : AppPathConstants::SZBondFile);
    // The tax rate only fills a field; both reads of a comparison take the same.
    const double taxRate = BaseInterestXmlParser::DEFAULT_TAX_RATE;
    const BondMap once = parse(file, taxRate);
    for (const auto& [id, info] : once) {
        Check(BondInfoToSecurityID(info) == id);
        if (info.market == (shanghai ? SH : SZ)) {
            BondInfo_t found;
            Check(holder.GetBondInfo(id, found) && found.code == info.code);
        }
    }
    Check(DVBondInfoHolder::WriteBondFile(L"债券", file, once));
    Check(sameBonds(once, parse(file, taxRate)));
    return 0;
}
