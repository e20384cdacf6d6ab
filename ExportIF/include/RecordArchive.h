/*
 * Turns the interface records into archive bytes and back through one set of overloads.
 * SaveCollection and LoadCollection handle a container's class information and count, then pass
 * item by item to SaveObject and LoadObject, which hand the record's EPIFMembers list to a Saver
 * or a Loader. The list fixes which members travel and in what order, and the functor decides what
 * happens to each, so editing a list changes the byte form for both directions at once. A third
 * functor, ByteCounter, walks the same lists to find the smallest size of an item, which bounds
 * the count on loading.
 */
#pragma once
// Every record and collection of the interface bodies in the archive form of
// EPIFArchive.h: one member list per record (EPIFMembers), which both the
// writer and the reader walk, so the two cannot disagree on the order.
//
//   SaveVector(out, days);                  // class info, count, item version, days
//   std::vector<DayData_t> back;
//   if (!LoadVector(in, back)) log(in.Error());

#include <cstddef>
#include <list>
#include <string>
#include <type_traits>
#include <vector>

#include "DVBondInfo.h"
#include "EPIFArchive.h"
#include "QuoteRecords.h"
#include "ReferenceRecords.h"
#include "SecurityID_t.h"
#include "TradeRecords.h"

// Member lists, in the order they are written. `f(member)` for a primitive or
// a text, `f.Raw` for a binary object, `f.Chars` for a fixed char array.
template <typename F>
void EPIFMembers(SecurityID_t& r, F& f)
{
    f(r.market);
    f(r.code);
}

template <typename F>
void EPIFMembers(RTData_t& r, F& f)
{
    // The security's market and code directly, not as a nested identifier.
    f(r.market);
    f(r.code);
    // The comma operator runs left to right, so members sharing a line are still written in the
    // order they read. Passed as arguments of one call they would have no fixed order.
    f(r.lastPrice), f(r.openPrice), f(r.highPrice), f(r.lowPrice), f(r.bidPrice);
    f(r.askPrice), f(r.volume), f(r.curVolume), f(r.buyVolume), f(r.sellVolume);
    f(r.time);
    f(r.timeText);
    f.Raw(r.block.bytes, sizeof(r.block.bytes));
}

template <typename F>
void EPIFMembers(TSPData_t& r, F& f)
{
    // A load leaves pad20 as it was in the caller's record; through LoadCollection that is the
    // value of a fresh item.
    f(r.price), f(r.average);
    f(r.volume);
    // pad20, the fourth member, does not travel.
    f(r.totalVolume), f(r.openInterest);
    f(r.unused32), f(r.askPrice), f(r.bidPrice);
}

constexpr std::size_t TDP_TAIL_BYTES = 44;
// The run starts at direction and stops just before pad60, which stays behind. Adding or resizing
// a member in between fails the build here instead of shifting the bytes silently.
static_assert(offsetof(TDPData_t, pad60) - offsetof(TDPData_t, direction) == TDP_TAIL_BYTES, "tick detail tail");

template <typename F>
void EPIFMembers(TDPData_t& r, F& f)
{
    f(r.price);
    f(r.volume);
    f(r.time);
    f.Raw(&r.direction, TDP_TAIL_BYTES);
}

constexpr std::size_t DAY_TAIL_BYTES = 40;
// This run reaches the end of the struct, so a member added after amount, or a change of trailing
// padding, also trips the check.
static_assert(sizeof(DayData_t) - offsetof(DayData_t, amount) == DAY_TAIL_BYTES, "K bar tail");

template <typename F>
void EPIFMembers(DayData_t& r, F& f)
{
    f(r.date);
    f(r.open), f(r.high), f(r.low), f(r.close), f(r.volume);
    f.Raw(&r.amount, DAY_TAIL_BYTES);
}

template <typename F>
void EPIFMembers(GBBQ_t& r, F& f)
{
    f(r.market);
    // A fixed char array goes through Chars, not Raw: ByteCounter counts 4 bytes on top of the
    // array's size for it.
    f.Chars(r.code, sizeof(r.code));
    f(r.codeEnd);
    f(r.date);
    f(r.category);
    f(r.values[0]), f(r.values[1]), f(r.values[2]), f(r.values[3]);
}

template <typename F>
void EPIFMembers(DBFField_t& r, F& f)
{
    f(r.integer1);
    for (double& v : r.values)
        f(v);
    f(r.short1), f(r.short2);
    f(r.reportMonth), f(r.integer2);
}

template <typename F>
void EPIFMembers(BondInfo_t& r, F& f)
{
    // After a load the list of texts in the record is whatever it was before, so a reused record
    // keeps its old list.
    f(r.name), f(r.shortName), f(r.code);
    f(r.market), f(r.category), f(r.status);
    f(r.taxRate), f(r.issuePrice), f(r.issueQuantity), f(r.redemptionAmount), f(r.couponRate), f(r.baseRate);
    f(r.calcType), f(r.payType);
    f(r.issueDate), f(r.listingDate), f(r.maturityDate);
    // The list of texts does not travel.
}

template <typename F>
void EPIFMembers(THSZJ_t& r, F& f)
{
    f(r.value1), f(r.value2), f(r.value3), f(r.value4), f(r.value5);
}

template <typename F>
void EPIFMembers(THSGP_t& r, F& f)
{
    f(r.text1), f(r.text2);
    f(r.int1), f(r.int2), f(r.int3);
    f(r.value1), f(r.value2);
    f(r.text3), f(r.text4);
}

template <typename F>
void EPIFMembers(THSDRWT_t& r, F& f)
{
    f(r.text1), f(r.text2), f(r.text3), f(r.text4), f(r.text5);
    f(r.value1);
    f(r.int1), f(r.int2);
    f(r.value2);
    f(r.text6), f(r.text7), f(r.text8), f(r.text9);
    f(r.int3);
    f(r.text10);
}

template <typename F>
void EPIFMembers(THSCJ_t& r, F& f)
{
    f(r.int1);
    f(r.text1), f(r.text2), f(r.text3), f(r.text4);
    f(r.int2);
    f(r.value1), f(r.value2);
    f(r.text5), f(r.text6);
    f(r.int3), f(r.int4);
    f(r.text7);
    f(r.value3), f(r.value4), f(r.value5);
    f(r.int5);
    f(r.value6);
    f(r.text8);
}

template <typename F>
void EPIFMembers(THSJGD_t& r, F& f)
{
    f(r.int1);
    f(r.text1), f(r.text2), f(r.text3), f(r.text4);
    f(r.int2);
    f(r.value1), f(r.value2);
    f(r.text5);
    f(r.value3), f(r.value4), f(r.value5), f(r.value6);
    f(r.text6);
    f(r.value7);
}

// For plain C records: the whole struct goes as one run of bytes, padding included, so both ends
// need the same layout. A record holding a std::string or a pointer must not be added here; it
// needs a member list.
#define DV_THOST_MEMBERS(Name)              \
    template <typename F>                   \
    void EPIFMembers(Name& r, F& f)         \
    {                                       \
        f.Raw(&r, sizeof(r));               \
    }
DV_THOST_MEMBERS(CThostFtdcInstrumentField)
DV_THOST_MEMBERS(CThostFtdcInstrumentMarginRateField)
DV_THOST_MEMBERS(CThostFtdcInstrumentCommissionRateField)
DV_THOST_MEMBERS(CThostFtdcInvestorField)
DV_THOST_MEMBERS(CThostFtdcTradingAccountField)
DV_THOST_MEMBERS(CThostFtdcQueryMaxOrderVolumeField)
DV_THOST_MEMBERS(CThostFtdcInvestorPositionDetailField)
DV_THOST_MEMBERS(CThostFtdcInvestorPositionField)
DV_THOST_MEMBERS(CThostFtdcTradeField)
DV_THOST_MEMBERS(CThostFtdcOrderField)
#undef DV_THOST_MEMBERS

namespace EPIFRecordDetail {

// Overload resolution on the member's type picks the archive call. A member of a new type needs an
// overload here and in Loader, whose non-const references bind only to the exact type.
struct Saver
{
    EPIFOArchive& ar;
    void operator()(const std::string& v) { ar.Text(v); }
    void operator()(const std::wstring& v) { ar.WideText(v); }
    void operator()(uint8_t v) { ar.U8(v); }
    void operator()(uint16_t v) { ar.U16(v); }
    void operator()(int32_t v) { ar.I32(v); }
    void operator()(uint32_t v) { ar.U32(v); }
    void operator()(float v) { ar.F32(v); }
    void operator()(double v) { ar.F64(v); }
    void Raw(const void* p, std::size_t n) { ar.Raw(p, n); }
    void Chars(const char* p, std::size_t n) { ar.CharArray(p, n); }
};

struct Loader
{
    EPIFIArchive& ar;
    // Latches the first failure: each call tests it before touching the archive, so the members
    // after a failed one are neither read nor changed, and the member lists need no error
    // handling.
    bool ok = true;
    void operator()(std::string& v) { ok = ok && ar.Text(v); }
    void operator()(std::wstring& v) { ok = ok && ar.WideText(v); }
    void operator()(uint8_t& v) { ok = ok && ar.U8(v); }
    void operator()(uint16_t& v) { ok = ok && ar.U16(v); }
    void operator()(int32_t& v) { ok = ok && ar.I32(v); }
    void operator()(uint32_t& v) { ok = ok && ar.U32(v); }
    void operator()(float& v) { ok = ok && ar.F32(v); }
    void operator()(double& v) { ok = ok && ar.F64(v); }
    void Raw(void* p, std::size_t n) { ok = ok && ar.Raw(p, n); }
    void Chars(char* p, std::size_t n) { ok = ok && ar.CharArray(p, n); }
};

// Adds up sizes without an archive. A THSGP_t has four texts (16), three 32-bit integers (12) and
// two doubles (16), so it counts as 44 bytes.
struct ByteCounter
{
    std::size_t n = 0;
    void operator()(const std::string&) { n += 4; }
    void operator()(const std::wstring&) { n += 4; }
    void Raw(const void*, std::size_t size) { n += size; }
    void Chars(const char*, std::size_t size) { n += 4 + size; }
    template <typename V>
    void operator()(const V&)
    {
        // Strings choose the plain overloads above. Any other class type stops the build here, as
        // its size in memory says nothing about its size in the archive.
        static_assert(std::is_arithmetic_v<V>);
        n += sizeof(V);
    }
};

// The fewest bytes one object of T takes (texts empty), class info aside.
template <typename T>
std::size_t MinBytes()
{
    // Worked out once per type, on first use. The probe exists only because the member lists need
    // an object to walk.
    static const std::size_t bytes = [] {
        ByteCounter counter;
        T probe{};
        EPIFMembers(probe, counter);
        return counter.n;
    }();
    return bytes;
}

} // namespace EPIFRecordDetail

// One record as an object: its class information (first object of the type
// in the body only), then its members.
template <typename T>
void SaveObject(EPIFOArchive& ar, const T& record)
{
    ar.ClassInfo<T>();
    EPIFRecordDetail::Saver saver{ar};
    // The lists take a non-const reference because Loader fills members through it, hence the cast
    // for a const record.
    EPIFMembers(const_cast<T&>(record), saver);  // the saver only reads
}

template <typename T>
bool LoadObject(EPIFIArchive& ar, T& record)
{
    if (!ar.ClassInfo<T>())
        return false;
    EPIFRecordDetail::Loader loader{ar};
    EPIFMembers(record, loader);
    // On false the record may be half filled, so a caller must not use it; LoadCollection drops
    // such an item.
    return loader.ok && ar.Ok();
}

template <typename C>
void SaveCollection(EPIFOArchive& ar, const C& items)
{
    ar.ClassInfo<C>();
    ar.CollectionHead(items.size());
    for (const auto& item : items)
        SaveObject(ar, item);
}

// Replaces `items` only when the whole collection was read.
template <typename C>
bool LoadCollection(EPIFIArchive& ar, C& items)
{
    using T = typename C::value_type;
    uint32_t count = 0;
    // The smallest item size lets the count be checked before anything is allocated: 1000 THSZJ_t
    // items of five doubles need at least 40,000 bytes.
    if (!ar.ClassInfo<C>() || !ar.CollectionHead(count, EPIFRecordDetail::MinBytes<T>()))
        return false;
    C read;
    // std::list has no reserve, so this branch must not be compiled for it.
    if constexpr (std::is_same_v<C, std::vector<T>>)
        read.reserve(count);  // bounded by the bytes left (CollectionHead)
    for (uint32_t i = 0; i < count; ++i) {
        // A fresh item each turn gives members that do not travel their initial values, not those
        // of the item before.
        T item{};
        if (!LoadObject(ar, item))
            return false;
        read.push_back(std::move(item));
    }
    items = std::move(read);
    return true;
}

template <typename T>
void SaveVector(EPIFOArchive& ar, const std::vector<T>& items)
{
    SaveCollection(ar, items);
}
template <typename T>
bool LoadVector(EPIFIArchive& ar, std::vector<T>& items)
{
    return LoadCollection(ar, items);
}
// Not a template, so it must be inline: the header may be included in several source files.
inline void SaveList(EPIFOArchive& ar, const std::list<SecurityID_t>& items)
{
    SaveCollection(ar, items);
}
inline bool LoadList(EPIFIArchive& ar, std::list<SecurityID_t>& items)
{
    return LoadCollection(ar, items);
}
