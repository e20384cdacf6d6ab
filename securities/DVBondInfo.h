#pragma once
// The reference data of one Shanghai or Shenzhen bond, its default forms and
// the key under which the bond holder keeps it. A plain value; any thread.
//
//   BondInfo_t info;
//   BondInfoFromGeneralInfo(generalInfo, info);   // before the holder knows it
//   holder.SetBondInfo(info);                     // kept under BondInfoToSecurityID(info)

#include <list>
#include <string>

#include "SecurityID_t.h"

struct GeneralInfo;

struct BondInfo_t
{
    // Status values; 1 and 2 are written by the recogniser's holder.
    static constexpr int STATUS_NORMAL = 0;
    static constexpr int STATUS_AUTO = 1;
    static constexpr int STATUS_NOT_SET = 2;
    static constexpr int STATUS_NOT_FOLLOWED = 3;
    static constexpr int STATUS_DELISTED = 4;

    static constexpr int CATEGORY_GOVERNMENT = 0;
    static constexpr int CATEGORY_CORPORATE = 1;

    static constexpr int CALC_FIXED = 0;
    static constexpr int CALC_FLOATING = 1;
    static constexpr int CALC_DISCOUNT = 2;

    static constexpr int PAY_HALF_YEAR = 0;
    static constexpr int PAY_YEARLY = 1;
    static constexpr int PAY_AT_MATURITY = 2;

    std::wstring name;
    std::wstring shortName;
    std::wstring code;               // exchange code (digits)
    int market = SH;                 // SecurityMarket: 1 SZ, 2 SH
    int category = CATEGORY_GOVERNMENT;
    int status = STATUS_NOT_SET;
    double taxRate = 0;              // income tax on the coupon, a fraction; not in the files
    double issuePrice = 100.0;       // per 100 of face value
    double issueQuantity = 0;        // in 100 million yuan
    double redemptionAmount = 100.0; // paid at maturity per 100 of face value
    double couponRate = 0;           // percent a year; floating bonds: the spread
    double baseRate = 0;             // percent a year, added for floating bonds
    int calcType = CALC_FIXED;
    int payType = PAY_YEARLY;
    std::wstring issueDate;          // YYYYMMDD
    std::wstring listingDate;        // YYYYMMDD
    std::wstring maturityDate;       // YYYYMMDD
    std::list<std::wstring> texts;   // copied with the record, filled by nobody
};

// The record of a bond the holder does not know, from its general information.
void BondInfoFromGeneralInfo(const GeneralInfo& general, BondInfo_t& out);
// Market and the code in code page 936: the key of the holder's maps.
SecurityID_t BondInfoToSecurityID(const BondInfo_t& info);

// Exactly eight ASCII digits forming a real calendar date.
bool IsBondDate(const std::wstring& date);
