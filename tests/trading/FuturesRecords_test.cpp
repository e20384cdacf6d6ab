// The records DVLink.h hands to C programs against the futures API's own:
// every field at the same offset with the same size, and the fields listed
// here cover each record to its last byte, so a field added to one header
// and not the other fails here.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "DVLink.h"
#include "FuturesTraderRecords.h"

namespace FuturesRecords_test {
namespace {

// Tabulates ten record pairs field by field and checks the table two ways. The FIELD macro takes
// offset, size and alignment from the compiler, and resultRecordFields() holds the rows in one
// static vector that two of the tests share. The first test compares the two sides of every row;
// the second rebuilds each API record from its rows, so it depends on the rows standing in
// declaration order. Together they carry the result over to the DVLink side, which the second test
// never reads. The last test stands apart and fixes widths in request records that the table does
// not hold.
struct FieldRow
{
    const char* record;
    const char* field;
    std::size_t offset;
    std::size_t dvOffset;
    std::size_t size;
    std::size_t dvSize;
    std::size_t align;
    std::size_t recordSize;
    std::size_t dvRecordSize;
};

// Stringizes T and f for the failure messages and measures the same names with offsetof and
// sizeof, so a field missing or renamed on either side stops the build instead of failing a test.
// Alignment is taken from the API side only; for a char array it is 1.
#define FIELD(T, D, f)                                                                                            \
    FieldRow{#T, #f, offsetof(T, f), offsetof(D, f), sizeof(T::f), sizeof(D::f), alignof(decltype(T::f)),         \
             sizeof(T), sizeof(D)}

// R is redefined before each block to bind one pair of records, so a row needs only the field
// name. Keep the fields of a block in the order the API record declares them:
// ListedFieldsCoverEachRecord walks them in that order and fails on a swap.
const std::vector<FieldRow>& resultRecordFields()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    // The names in the rows are string literals and need no owner.
    static const std::vector<FieldRow> rows = {
    #define R(field) FIELD(CThostFtdcQueryMaxOrderVolumeField, DV_ThostMaxOrderVolume, field)
        R(BrokerID), R(InvestorID), R(InstrumentID), R(Direction), R(OffsetFlag), R(HedgeFlag), R(MaxVolume),
    #undef R
    #define R(field) FIELD(CThostFtdcOrderField, DV_ThostOrder, field)
        R(BrokerID), R(InvestorID), R(InstrumentID), R(OrderRef), R(UserID), R(OrderPriceType), R(Direction),
        R(CombOffsetFlag), R(CombHedgeFlag), R(LimitPrice), R(VolumeTotalOriginal), R(TimeCondition),
        R(VolumeCondition), R(MinVolume), R(ContingentCondition), R(ForceCloseReason), R(IsAutoSuspend), R(RequestID),
        R(FrontID), R(SessionID), R(ExchangeID), R(OrderSysID), R(OrderStatus), R(StatusMsg), R(VolumeTraded),
        R(VolumeTotal), R(BrokerOrderSeq), R(TradingDay), R(InsertDate), R(InsertTime), R(CancelTime), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcTradeField, DV_ThostTrade, field)
        R(BrokerID), R(InvestorID), R(InstrumentID), R(OrderRef), R(UserID), R(ExchangeID), R(TradeID), R(Direction),
        R(OrderSysID), R(OffsetFlag), R(HedgeFlag), R(Price), R(Volume), R(TradeDate), R(TradeTime), R(TradingDay),
        R(BrokerOrderSeq), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcInvestorPositionField, DV_ThostInvestorPosition, field)
        R(InstrumentID), R(BrokerID), R(InvestorID), R(PosiDirection), R(HedgeFlag), R(PositionDate), R(YdPosition),
        R(Position), R(LongFrozen), R(ShortFrozen), R(PositionCost), R(OpenCost), R(UseMargin), R(Commission),
        R(CloseProfit), R(PositionProfit), R(PreSettlementPrice), R(SettlementPrice), R(TradingDay), R(OpenVolume),
        R(CloseVolume), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcTradingAccountField, DV_ThostTradingAccount, field)
        R(BrokerID), R(AccountID), R(PreBalance), R(Deposit), R(Withdraw), R(FrozenMargin), R(FrozenCommission),
        R(CurrMargin), R(Commission), R(CloseProfit), R(PositionProfit), R(Balance), R(Available), R(WithdrawQuota),
        R(TradingDay), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcInvestorField, DV_ThostInvestor, field)
        R(InvestorID), R(BrokerID), R(InvestorGroupID), R(InvestorName), R(IdentifiedCardType), R(IdentifiedCardNo),
        R(IsActive), R(Telephone), R(Address), R(OpenDate), R(Mobile), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcInstrumentMarginRateField, DV_ThostInstrumentMarginRate, field)
        R(InstrumentID), R(InvestorRange), R(BrokerID), R(InvestorID), R(HedgeFlag), R(LongMarginRatioByMoney),
        R(LongMarginRatioByVolume), R(ShortMarginRatioByMoney), R(ShortMarginRatioByVolume), R(IsRelative), R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcInstrumentCommissionRateField, DV_ThostInstrumentCommissionRate, field)
        R(InstrumentID), R(InvestorRange), R(BrokerID), R(InvestorID), R(OpenRatioByMoney), R(OpenRatioByVolume),
        R(CloseRatioByMoney), R(CloseRatioByVolume), R(CloseTodayRatioByMoney), R(CloseTodayRatioByVolume),
    #undef R
    #define R(field) FIELD(CThostFtdcInstrumentField, DV_ThostInstrument, field)
        R(InstrumentID), R(ExchangeID), R(InstrumentName), R(ProductID), R(ProductClass), R(DeliveryYear),
        R(DeliveryMonth), R(MaxLimitOrderVolume), R(MinLimitOrderVolume), R(VolumeMultiple), R(PriceTick), R(OpenDate),
        R(ExpireDate), R(IsTrading), R(LongMarginRatio), R(ShortMarginRatio), R(UpperLimitPrice), R(LowerLimitPrice),
        R(Reserved),
    #undef R
    #define R(field) FIELD(CThostFtdcInvestorPositionDetailField, DV_ThostInvestorPositionDetail, field)
        R(InstrumentID), R(BrokerID), R(InvestorID), R(HedgeFlag), R(Direction), R(OpenDate), R(TradeID), R(Volume),
        R(OpenPrice), R(TradingDay), R(ExchangeID), R(CloseProfitByDate), R(PositionProfitByDate), R(Margin),
        R(CloseVolume), R(CloseAmount), R(Reserved),
    #undef R
    };
    return rows;
}

#undef FIELD

TEST(FuturesRecordsLayout, DVLinkFieldsSitWhereTheApiRecordsHaveThem)
{
    // EXPECT rather than ASSERT lets one run report every field that has moved, each under its
    // record and field name.
    for (const FieldRow& row : resultRecordFields()) {
        SCOPED_TRACE(std::string(row.record) + "." + row.field);
        EXPECT_EQ(row.offset, row.dvOffset);
        EXPECT_EQ(row.size, row.dvSize);
        // Equal offsets and sizes alone would miss a field added at the end of the DVLink record;
        // the record sizes show it.
        EXPECT_EQ(row.recordSize, row.dvRecordSize);
    }
}

// Each field starts where the one before it ends, moved only to its own
// alignment, and the last one ends the record but for its tail padding.
TEST(FuturesRecordsLayout, ListedFieldsCoverEachRecord)
{
    // The map sorts the records by name, but push_back keeps the rows of one record in table
    // order, which the walk below needs.
    std::map<std::string, std::vector<FieldRow>> byRecord;
    for (const FieldRow& row : resultRecordFields())
        byRecord[row.record].push_back(row);
    // A block dropped from the table would leave the loop below with nothing to fail on, so the
    // count is checked first. Change it when a record is added.
    ASSERT_EQ(byRecord.size(), 10u);
    for (const auto& record : byRecord) {
        SCOPED_TRACE(record.first);
        // end is the first byte not yet covered by a field. widest starts at 1, the alignment of a
        // record made of chars alone.
        std::size_t end = 0;
        std::size_t widest = 1;
        for (const FieldRow& row : record.second) {
            SCOPED_TRACE(row.field);
            // Rounds end up to a multiple of the field's alignment by integer division. With end
            // at 58 and an alignment of 4, (58 + 3) / 4 * 4 gives 60; with an alignment of 1 it
            // stays 58.
            const std::size_t aligned = (end + row.align - 1) / row.align * row.align;
            EXPECT_EQ(row.offset, aligned);
            // Continues from the real offset, not the computed one, so one unlisted field is
            // reported once and not again at every field after it.
            end = row.offset + row.size;
            widest = std::max(widest, row.align);
        }
        // The same rounding with the widest alignment gives the tail padding: an end of 41 with a
        // widest of 8 makes a record of 48 bytes. front() is valid because a map entry exists only
        // once a row was pushed into it.
        EXPECT_EQ(record.second.front().recordSize, (end + widest - 1) / widest * widest);
    }
}

// The widths the session fills, terminator included.
TEST(FuturesRecordsLayout, RequestFieldsHaveTheSessionsWidths)
{
    // A width of 11 holds ten characters and the terminator. The u suffix keeps the comparison
    // with sizeof unsigned on both sides.
    EXPECT_EQ(sizeof(CThostFtdcInputOrderField::BrokerID), 11u);
    EXPECT_EQ(sizeof(CThostFtdcInputOrderField::InvestorID), 13u);
    EXPECT_EQ(sizeof(CThostFtdcReqUserLoginField::UserID), 16u);
    EXPECT_EQ(sizeof(CThostFtdcReqUserLoginField::Password), 41u);
    EXPECT_EQ(sizeof(CThostFtdcInputOrderField::InstrumentID), 31u);
    EXPECT_EQ(sizeof(CThostFtdcInputOrderActionField::OrderRef), 13u);
    EXPECT_EQ(sizeof(CThostFtdcQrySettlementInfoField::TradingDay), 9u);
}

} // namespace
} // namespace FuturesRecords_test
