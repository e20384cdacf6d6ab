#pragma once
// Replies of the interface server as one line of text, for epif_probe and
// the tests that read it: "<reply> <value> <fields...>", the reply named by
// its code without "MES_EPIF_", the value as a signed number (all ones is
// -1), every field as key=value. Securities read "market:code"; numbers in
// their shortest exact form; texts in UTF-8 (narrow ones are code page 936
// in the records), quoted when empty or holding a space, quote, backslash or
// control character; raw records as hex. A collection gives "count=N" and
// its items' keys prefixed with their index ("0.date=...",
// "1.security=2:600000").
//
//   EPIFReplyText::Line(message, *client.Block())
//     -> "NAME 0 security=2:600000 name=浦发银行"
//     -> "THS_ZJGP -1 error=无效句柄！"
//
// Plain functions; any thread.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DVAI_InterMessage_t.h"
#include "RecordArchive.h"
#include "RelaySharedBlock.h"

namespace EPIFReplyText {

// "NAME" for MES_EPIF_NAME; the number for a code without a name.
std::string ReplyName(uint64_t code);
// True for the replies whose value says success (0) or failure.
bool IsTradingReply(uint64_t code);

// The whole line of a reply read from the channel's block.
std::string Line(const DVAI_InterMessage_t& message, const RelaySharedBlock& block);
// The same from the message and the first bytes of the area (no sheet).
std::string Line(uint64_t type, uint64_t value, const void* area, std::size_t size);

// A text as a field value (quoted when needed).
std::string Quoted(std::string_view utf8);

// The key=value fields of a line, each key under the list's prefix.
class FieldList
{
public:
    explicit FieldList(std::string prefix = std::string()) : m_prefix(std::move(prefix)) {}
    void Put(std::string_view key, const std::string& valueText);
    void Number(std::string_view key, int64_t value) { Put(key, std::to_string(value)); }
    void Number(std::string_view key, double value);
    void Number(std::string_view key, float value);
    void Wide(std::string_view key, const std::wstring& text);
    void Gbk(std::string_view key, const std::string& text);
    void Hex(std::string_view key, const void* bytes, std::size_t size);
    // Fields of another list, in order (already prefixed).
    void Append(const FieldList& other);
    const std::string& Text() const { return m_out; }

private:
    std::string m_prefix;
    std::string m_out;
};

void Describe(FieldList& f, const SecurityID_t& id);  // security=market:code
void Describe(FieldList& f, const RTData_t& r);
void Describe(FieldList& f, const TSPData_t& r);
void Describe(FieldList& f, const TDPData_t& r);
void Describe(FieldList& f, const DayData_t& r);
void Describe(FieldList& f, const GBBQ_t& r);
void Describe(FieldList& f, const DBFField_t& r);
void Describe(FieldList& f, const BondInfo_t& r);
void Describe(FieldList& f, const THSZJ_t& r);
void Describe(FieldList& f, const THSGP_t& r);
void Describe(FieldList& f, const THSDRWT_t& r);
void Describe(FieldList& f, const THSCJ_t& r);
void Describe(FieldList& f, const THSJGD_t& r);
// A futures record, which travels as raw bytes: bytes=<hex>.
template <typename T>
constexpr bool IS_FUTURES_RECORD =
    std::is_same_v<T, CThostFtdcQueryMaxOrderVolumeField> || std::is_same_v<T, CThostFtdcOrderField>
    || std::is_same_v<T, CThostFtdcTradeField> || std::is_same_v<T, CThostFtdcInvestorPositionField>
    || std::is_same_v<T, CThostFtdcTradingAccountField> || std::is_same_v<T, CThostFtdcInvestorField>
    || std::is_same_v<T, CThostFtdcInstrumentMarginRateField>
    || std::is_same_v<T, CThostFtdcInstrumentCommissionRateField> || std::is_same_v<T, CThostFtdcInstrumentField>
    || std::is_same_v<T, CThostFtdcInvestorPositionDetailField>;
template <typename Raw>
std::enable_if_t<IS_FUTURES_RECORD<Raw>> Describe(FieldList& f, const Raw& r)
{
    f.Hex("bytes", reinterpret_cast<const unsigned char*>(&r), sizeof(r));
}

// "count=N" and each item's fields under its index.
template <typename C>
void DescribeCollection(FieldList& f, const C& items)
{
    f.Number("count", static_cast<int64_t>(items.size()));
    std::size_t i = 0;
    for (const auto& item : items) {
        FieldList one(std::to_string(i++));
        Describe(one, item);
        f.Append(one);
    }
}

// One record's or collection's fields as a line holds them.
template <typename T>
std::string Fields(const T& record)
{
    FieldList f;
    Describe(f, record);
    return f.Text();
}
template <typename T>
std::string Fields(const std::vector<T>& items)
{
    FieldList f;
    DescribeCollection(f, items);
    return f.Text();
}

} // namespace EPIFReplyText
