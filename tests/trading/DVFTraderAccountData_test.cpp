// The futures account holder: records copied whole, lists kept in arrival
// order and handed out in place of the caller's content, FindOrder over the
// latest order query only, texts joined piece by piece, and a fresh holder
// all zero.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DVFTraderAccountData.h"

namespace DVFTraderAccountData_test {

namespace {

// A record whose every byte differs from zero and from its neighbours.
template <typename Record>
Record patterned(unsigned char seed)
{
    // Left uninitialised because the loop below writes all of it, padding included, through the
    // byte pointer.
    Record record;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    // Adjacent bytes differ by 7 modulo 256: seed 3 gives 4, 11, 18 and so on. A copy that is
    // shifted, cut short or done field by field therefore shows up in sameBytes.
    for (std::size_t i = 0; i < sizeof record; ++i)
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + 1);
    return record;
}

template <typename Record>
bool sameBytes(const Record& a, const Record& b)
{
    // Compares the raw memory, so padding and reserved bytes count too. A holder that copied named
    // fields one at a time could fail here even with equal fields.
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

template <typename Record>
bool allZero(const Record& record)
{
    // Looks at the bytes and not the fields, so one check serves every record type and covers the
    // padding as well.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof record; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

template <typename Record, typename Set, typename Get>
void checkSingleRecord(const char* name, Set set, Get get)
{
    // Names the record type in a failure message, since all types fail on the same lines of this
    // template.
    SCOPED_TRACE(name);
    DVFTraderAccountData data;
    // Filled with a pattern first, so a getter that writes nothing, or only part of the record,
    // cannot pass for one that gives zeros.
    Record out = patterned<Record>(99);
    (data.*get)(out);
    EXPECT_TRUE(allZero(out)) << "a fresh holder gives a zero record";
    const Record first = patterned<Record>(3);
    (data.*set)(first);
    (data.*get)(out);
    EXPECT_TRUE(sameBytes(out, first)) << "reserved bytes and padding included";
    // Seeds 3 and 40 differ by 37 at every offset, so a single byte left over from the first
    // record makes the comparison below fail.
    const Record second = patterned<Record>(40);
    (data.*set)(second);
    (data.*get)(out);
    EXPECT_TRUE(sameBytes(out, second));
}

TEST(DVFTraderAccountDataRecords, EachSingleRecordIsCopiedWholeAndOverwritten)
{
    using D = DVFTraderAccountData;
    // The record type is given explicitly because it cannot be deduced from the member pointers'
    // own template parameters. Each call builds its own holder, so the types cannot influence one
    // another.
    checkSingleRecord<CThostFtdcQueryMaxOrderVolumeField>("max volume", &D::SetMaxOrderVolume,
                                                          &D::GetMaxOrderVolume);
    checkSingleRecord<CThostFtdcTradingAccountField>("trading account", &D::SetTradingAccount,
                                                     &D::GetTradingAccount);
    checkSingleRecord<CThostFtdcInvestorField>("investor", &D::SetInvestor, &D::GetInvestor);
    checkSingleRecord<CThostFtdcInstrumentMarginRateField>("margin", &D::SetMarginRate, &D::GetMarginRate);
    checkSingleRecord<CThostFtdcInstrumentCommissionRateField>("commission", &D::SetCommissionRate,
                                                               &D::GetCommissionRate);
    checkSingleRecord<CThostFtdcInstrumentField>("instrument", &D::SetInstrument, &D::GetInstrument);
}

template <typename Record, typename Clear, typename Add, typename Get>
void checkList(const char* name, Clear clear, Add add, Get get)
{
    SCOPED_TRACE(name);
    DVFTraderAccountData data;
    // Two records are already in the vector, so a Get that appends, or that returns early on an
    // empty list, is caught.
    std::vector<Record> out(2, patterned<Record>(1));
    (data.*get)(out);
    EXPECT_TRUE(out.empty()) << "Get replaces what the caller had";
    const std::vector<Record> sent = {patterned<Record>(10), patterned<Record>(20), patterned<Record>(30)};
    for (const Record& r : sent)
        (data.*add)(r);
    out.assign(3, patterned<Record>(77));  // the caller's old bytes, padding included, must all go
    (data.*get)(out);
    // Stops the test on a wrong size, because the loop below indexes out by the positions of sent.
    ASSERT_EQ(out.size(), 3u);
    for (std::size_t i = 0; i < sent.size(); ++i)
        EXPECT_TRUE(sameBytes(out[i], sent[i])) << "arrival order, whole records: " << i;
    (data.*clear)();
    (data.*add)(sent[2]);
    (data.*get)(out);
    // One record, not four, shows that the clear dropped the earlier three. It is the one sent
    // last before, so it must be stored anew.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(sameBytes(out[0], sent[2]));
}

TEST(DVFTraderAccountDataLists, AddAppendsInOrderClearEmpties)
{
    using D = DVFTraderAccountData;
    checkList<CThostFtdcInvestorPositionField>("positions", &D::ClearPositions, &D::AddPosition,
                                               &D::GetPositions);
    checkList<CThostFtdcOrderField>("orders", &D::ClearOrders, &D::AddOrder, &D::GetOrders);
    checkList<CThostFtdcTradeField>("trades", &D::ClearTrades, &D::AddTrade, &D::GetTrades);
    checkList<CThostFtdcInvestorPositionDetailField>("details", &D::ClearPositionDetails, &D::AddPositionDetail,
                                                     &D::GetPositionDetails);
}

CThostFtdcOrderField orderWithSeq(int seq, const char* ref)
{
    // Value-initialised, so the copy of at most size minus one characters below always leaves a
    // terminating zero in OrderRef.
    CThostFtdcOrderField order{};
    order.BrokerOrderSeq = seq;
    std::strncpy(order.OrderRef, ref, sizeof order.OrderRef - 1);
    return order;
}

TEST(DVFTraderAccountDataFindOrder, FirstOfEqualNumbersAndOnlyTheLatestQuery)
{
    DVFTraderAccountData data;
    // Number 7 exists only before the clear, so finding it later would mean that the search
    // reaches past the current list.
    data.AddOrder(orderWithSeq(7, "old"));
    data.ClearOrders();  // the next order query starts
    data.AddOrder(orderWithSeq(3, "a"));
    data.AddOrder(orderWithSeq(5, "first"));
    data.AddOrder(orderWithSeq(5, "second"));

    // The number and text are ones no stored order has, so a failed search that still writes its
    // output is noticed.
    CThostFtdcOrderField found = orderWithSeq(-1, "untouched");
    EXPECT_FALSE(data.FindOrder(7, found)) << "an order of an earlier query";
    EXPECT_STREQ(found.OrderRef, "untouched");
    EXPECT_FALSE(data.FindOrder(0, found));
    // Two orders carry number 5; the search must stop at the one added first.
    ASSERT_TRUE(data.FindOrder(5, found));
    EXPECT_STREQ(found.OrderRef, "first");
    ASSERT_TRUE(data.FindOrder(3, found));
    EXPECT_STREQ(found.OrderRef, "a");
}

TEST(DVFTraderAccountDataTexts, PiecesJoinInOrderAndClearStartsEmpty)
{
    DVFTraderAccountData data;
    EXPECT_EQ(data.GetSettlementInfo(), L"");
    data.AppendSettlementInfo(L"结算单");
    // The spaces at both ends must survive, so the pieces are joined without trimming or
    // separators.
    data.AppendSettlementInfo(L" part two ");
    data.AppendSettlementInfo(L"完");
    EXPECT_EQ(data.GetSettlementInfo(), L"结算单 part two 完");
    data.ClearSettlementInfo();
    data.AppendSettlementInfo(L"next");
    EXPECT_EQ(data.GetSettlementInfo(), L"next");
    EXPECT_EQ(data.GetNotice(), L"") << "the notice is a text of its own";

    data.AppendNotice(L"通知");
    data.AppendNotice(L"二");
    EXPECT_EQ(data.GetNotice(), L"通知二");
    data.ClearNotice();
    EXPECT_EQ(data.GetNotice(), L"");
    // Clearing the notice must leave the settlement text alone, the counterpart of the check on
    // the notice above.
    EXPECT_EQ(data.GetSettlementInfo(), L"next");

    EXPECT_EQ(data.GetLastError(), L"");
    data.SetLastError(L"操作超时！");
    data.SetLastError(L"委托单未找到！");
    EXPECT_EQ(data.GetLastError(), L"委托单未找到！") << "replaced, not appended";
}

} // namespace

} // namespace DVFTraderAccountData_test
