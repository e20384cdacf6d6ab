/*
 * Builds the default record of a bond from its general information, forms the key of a record and
 * tests date texts.
 */
#include "DVBondInfo.h"

#include <algorithm>

#include "CommonFunction.h"
#include "GeneralInfo.h"
#include "TimeUtil.h"

namespace {

constexpr double CORPORATE_TAX_RATE = 0.2;

} // namespace

void BondInfoFromGeneralInfo(const GeneralInfo& general, BondInfo_t& out)
{
    out.name = general.name;
    out.shortName = CommonFunction::StrToWStr(general.spell);
    out.code = CommonFunction::StrToWStr(general.code);
    out.market = static_cast<int>(general.market);
    if (general.kind == GOVBOND) {
        out.category = BondInfo_t::CATEGORY_GOVERNMENT;
        out.taxRate = 0.0;
    } else {
        // Every other kind is treated as corporate: a coupon of 5 leaves 4 after tax.
        out.category = BondInfo_t::CATEGORY_CORPORATE;
        out.taxRate = CORPORATE_TAX_RATE;
    }
    // The status goes with the empty dates: DVBond::SetBondInfo skips the dates of such a record,
    // returns false and keeps 100 days to maturity.
    out.status = BondInfo_t::STATUS_NOT_SET;
    out.issuePrice = 100.0;
    out.issueQuantity = 1.0;
    out.redemptionAmount = 100.0;
    out.couponRate = 0;
    out.baseRate = 0;
    out.calcType = BondInfo_t::CALC_FIXED;
    out.payType = BondInfo_t::PAY_YEARLY;
    out.issueDate.clear();
    out.listingDate.clear();
    out.maturityDate.clear();
    out.texts.clear();
}

SecurityID_t BondInfoToSecurityID(const BondInfo_t& info)
{
    return SecurityID_t(info.market, CommonFunction::WStrToStr(info.code));
}

bool IsBondDate(const std::wstring& date)
{
    if (date.size() != 8 || !std::all_of(date.begin(), date.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; }))
        return false;
    // DateYear gives -1 for eight digits that are no calendar date, such as 20230230.
    return TimeUtil::DateYear(CommonFunction::WStrToStr(date)) != -1;
}
