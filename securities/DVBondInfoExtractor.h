#pragma once
// Fills a bond's information from the free text of its F10 overview with the
// regular expressions of "/BondInfoCapturePattern.xml": one list of patterns
// per field, each matched against whole lines, its first group being the
// value. Built once on the start-up thread; afterwards its operations only
// read the lists, so any thread may call them.
//
//   <Name><Pattern1 regex="\s*债券名称[:：]\s*(\S+)\s*"/></Name>
//   DVBondInfoExtractor extractor(folder + L"/BondInfoCapturePattern.xml");
//   int flags = extractor.Extract(bond, info);   // 0x20|0x100|0x200|0x400: complete

#include <array>
#include <list>
#include <string>

#include "DVBondInfo.h"
#include "MetaXMLParser.h"

class DVSecurity;

// Reader of the pattern file. One thread at a time; an XMLLibraryScope must be alive.
class DVBondCapturePatternParser final : public MetaXMLParser
{
public:
    explicit DVBondCapturePatternParser(const wchar_t* fileName);

    // The "regex" attributes of the children of the field's element whose tag
    // holds "Pattern", in document order; logs what is missing.
    void GetPatterns(std::list<std::wstring>& patterns, const std::wstring& fieldName);
};

class DVBondInfoExtractor final
{
public:
    // Recognition flags of Extract and Recognise.
    static constexpr int FLAG_EXAMINED = 0x1;
    static constexpr int FLAG_NAME = 0x2;
    static constexpr int FLAG_SHORT_NAME = 0x4;
    static constexpr int FLAG_ISSUE_DATE = 0x8;
    static constexpr int FLAG_LISTING_DATE = 0x10;
    static constexpr int FLAG_MATURITY_DATE = 0x20;
    static constexpr int FLAG_CALC_TYPE = 0x100;
    static constexpr int FLAG_COUPON_RATE = 0x200;
    static constexpr int FLAG_PAY_TYPE = 0x400;
    // What the holder needs for a complete record.
    static constexpr int FLAGS_COMPLETE = FLAG_MATURITY_DATE | FLAG_CALC_TYPE | FLAG_COUPON_RATE | FLAG_PAY_TYPE;

    enum Field {
        Title, Name, ShortName, PublishDate, OnMarketDate, OffMarketDate, PublishQuantity, PublishPrice,
        IRCalType, IRRate, PayRate, Date_Year, Date_Month, Date_Day, IRDiff, Duration, IRC_Static,
        IRC_Dynamic, IRC_Discount, PayRate_HalfY, PayRate_OneY, PayRate_ByEnd, FIELD_COUNT
    };
    // The element names of the pattern file, in Field order.
    static const std::array<const wchar_t*, FIELD_COUNT> FIELD_NAMES;

    // Reads the pattern file once; a missing file leaves every list empty.
    explicit DVBondInfoExtractor(const std::wstring& patternFile);
    DVBondInfoExtractor(const DVBondInfoExtractor&) = delete;
    DVBondInfoExtractor& operator=(const DVBondInfoExtractor&) = delete;

    // Recognises the text of the bond's first F10 item whose title matches;
    // 0 when no title matches (or no bond), 1 for an empty text.
    int Extract(const DVSecurity* bond, BondInfo_t& info) const;
    // Recognition flags of one text. Only lines that end with a carriage
    // return are examined.
    int Recognise(const std::wstring& text, BondInfo_t& info) const;
    // Whole-text match against the patterns in order; a match with a group
    // sets captured to its first group. An invalid pattern ends the list.
    bool Match(const std::wstring& text, const std::list<std::wstring>& patterns, std::wstring& captured) const;

private:
    // Year, month and day of a captured date part, month and day zero-padded.
    bool MatchDate(const std::wstring& part, std::wstring& date) const;

    std::array<std::list<std::wstring>, FIELD_COUNT> m_patterns;  // constant after construction
};
