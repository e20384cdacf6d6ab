// Each record and collection of the interface bodies against golden bodies
// written by tests/fixtures/exportif/make_bodies.py from the layout alone:
// the writer's bytes equal them and the reader gives the values back.

#include <cstring>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RecordArchive.h"
#include "RelaySharedBlock.h"
#include "TestSupport.h"

namespace RecordArchive_test {

namespace {

// The name is that of a BodyCase, so renaming a case means renaming its file as well.
std::string golden(const std::string& name)
{
    return TestSupport::ReadFile(TestSupport::FixturePath("exportif/bodies/" + name + ".bin"));
}

// The make functions repeat the values behind the golden bodies, so a change to one needs the same
// change in the script and a new body. The argument j shifts some members to tell neighbouring
// rows apart.
RTData_t makeRT(int j)
{
    RTData_t r;
    r.market = 2;
    r.code = "600000";
    // The order of this list decides the values: with j = 0 lastPrice gets 10.5, openPrice 11.5
    // and so on up to sellVolume with 19.5. As no two are equal, swapped members change the bytes.
    double* values[] = {&r.lastPrice, &r.openPrice, &r.highPrice, &r.lowPrice, &r.bidPrice,
                        &r.askPrice,  &r.volume,    &r.curVolume, &r.buyVolume, &r.sellVolume};
    for (int i = 0; i < 10; ++i)
        *values[i] = 10.5 + i + j;
    r.time = 570;
    r.timeText = "09:30";
    // With j = 0 the block holds 0 to 239 in order, so a shifted or shortened copy shows at once.
    for (int k = 0; k < 240; ++k)
        r.block.bytes[k] = static_cast<unsigned char>((k + j) & 0xFF);
    return r;
}

// The fractions are sums of powers of two and therefore exact in float and double alike; no
// rounding can blur the byte comparison.
TSPData_t makeTSP(int j)
{
    TSPData_t r;
    r.price = 10.25 + j;
    r.average = 10.125 + j;
    r.volume = 300 + j;
    std::memset(r.pad20, 0x5A + j, sizeof(r.pad20));  // must not travel
    r.totalVolume = 4000 + j;
    r.openInterest = 50 + j;
    r.unused32 = 1.5 + j;
    r.askPrice = 10.5 + j;
    r.bidPrice = 10.0 + j;
    return r;
}

// The negative openInterestChange makes the sign part of what is compared.
TDPData_t makeTDP(int j)
{
    TDPData_t r;
    r.price = 9.75 + j;
    r.volume = 120 + j;
    r.time = static_cast<uint16_t>(600 + j);
    r.direction = 1;
    r.tradeDate = 20101011;
    r.year = 2010;
    r.month = 10;
    r.day = 11;
    r.hour = 9;
    r.minute = 31;
    r.totalVolume = 5000 + j;
    r.openInterest = 70;
    r.openInterestChange = -3;
    return r;
}

// The argument j moves date, tradeDate and day together, so the parts agree with the date: j = 1
// gives 20100316 and day 16. That holds up to j = 16, the end of March.
DayData_t makeDay(int j)
{
    DayData_t r;
    r.date = 20100315 + j;
    r.open = 10 + j;
    r.high = 11 + j;
    r.low = 9 + j;
    r.close = 10.5 + j;
    r.volume = 1e6 + j;
    r.amount = 2.5e7 + j;
    r.refPrice = 10.1 + j;
    r.tradeDate = 20100315 + j;
    r.year = 2010;
    r.month = 3;
    r.day = 15 + j;
    return r;
}

GBBQ_t makeGBBQ(int j)
{
    GBBQ_t r;
    r.market = 1;
    // Two characters are copied without a terminator; the other four bytes keep what GBBQ_t starts
    // with, and they are compared with the golden body too.
    std::memcpy(r.code, "60", 2);  // shorter than the array: still 6 bytes
    r.codeEnd = 0x20;
    r.date = static_cast<uint32_t>(20100601 + j);
    r.category = 1;
    const float values[4] = {1.5f, 0.0f, 2.0f, 0.5f};
    // The four floats are copied as 16 raw bytes, so the member must be at least that large.
    std::memcpy(r.values, values, sizeof(values));
    return r;
}

DBFField_t makeDBF()
{
    DBFField_t r;
    r.integer1 = 7;
    // Gives 0, 1.25, 2.5 and so on up to 36.25, all exact in binary and all different, so the
    // order of the thirty values is checked.
    for (int i = 0; i < 30; ++i)
        r.values[i] = i * 1.25;
    r.short1 = 3;
    r.short2 = 4;
    r.reportMonth = 12;
    r.integer2 = 99;
    return r;
}

// shortName has three characters but four UTF-16 units, so a length counted in characters would
// not match the golden body. The texts member is filled on purpose: a writer that sent it would
// add bytes.
BondInfo_t makeBond()
{
    BondInfo_t r;
    r.name = L"国债0701";
    r.shortName = L"国债\U00020000";  // two UTF-16 units
    r.code = L"019701";
    r.market = 2;
    r.category = 0;
    r.status = 1;
    r.taxRate = 0.2;
    r.issuePrice = 100.0;
    r.issueQuantity = 300.5;
    r.redemptionAmount = 100.0;
    r.couponRate = 3.5;
    r.baseRate = 0;
    r.calcType = 0;
    r.payType = 1;
    r.issueDate = L"20070301";
    r.listingDate = L"20070315";
    r.maturityDate = L"20170301";
    r.texts = {L"does not travel"};
    return r;
}

// Members of a record set by kind in order, as the script does: texts "t1",
// "t2"...; 4-byte ints 1, 2...; 8-byte values 1.25, 2.25...
struct KindFiller
{
    // Each kind counts on its own: members visited as text, int, text, double get "t1", 1, "t2"
    // and 1.25.
    int t = 0, i = 0, d = 0;
    void operator()(std::string& v) { v = "t" + std::to_string(++t); }
    void operator()(int32_t& v) { v = ++i; }
    void operator()(double& v) { v = ++d + 0.25; }
    // The three overloads above win for their exact types; a member of another type lands here,
    // keeps its value and fails the test instead of passing unnoticed.
    template <typename V>
    void operator()(V&)
    {
        ADD_FAILURE() << "unexpected member kind";
    }
    void Raw(void*, std::size_t) { ADD_FAILURE() << "unexpected raw member"; }
    void Chars(char*, std::size_t) { ADD_FAILURE() << "unexpected array member"; }
};

// The values come from the order in which EPIFMembers visits the members, so adding a member or
// moving it among others of its kind changes which value it receives.
template <typename T>
T byKinds()
{
    T r;
    KindFiller filler;
    EPIFMembers(r, filler);
    return r;
}

template <typename T>
T thost(int seed)
{
    T r;
    // Seed 3 gives 3, 10, 17 and so on. As 7 is odd, 256 bytes in a row are all different before
    // the pattern repeats, and different seeds keep neighbouring records apart. Writing over the
    // object's bytes is only valid for plain structs without owning members.
    for (std::size_t k = 0; k < sizeof(r); ++k)
        reinterpret_cast<unsigned char*>(&r)[k] = static_cast<unsigned char>((k * 7 + seed) & 0xFF);
    return r;
}

// Only int1 depends on j, 100 and then 101, so it alone shows whether two rows kept their order.
THSGP_t makeGP(int j)
{
    THSGP_t r;
    r.text1 = "600000";
    r.text2 = "PFYH";
    r.int1 = 100 + j;
    r.int2 = 200;
    r.int3 = 300;
    r.value1 = 10.5;
    r.value2 = 11.5;
    r.text3 = "A123";
    r.text4 = "SH";
    return r;
}

// Equality by the archive itself: two values are equal when they write the
// same bytes (what does not travel is not compared).
template <typename T>
std::string bytesOf(const T& value, void (*save)(EPIFOArchive&, const T&))
{
    std::vector<uint8_t> area(1 << 16);
    EPIFOArchive out(area.data(), area.size());
    save(out, value);
    // Only the first Size() bytes count; the unused rest of the area takes no part in the
    // comparison.
    return std::string(reinterpret_cast<const char*>(area.data()), out.Size());
}

// The test first compares what write produces with the golden body, then hands that golden body to
// readAndRewrite, which returns false as soon as the reader refuses something.
struct BodyCase
{
    const char* name;
    std::function<void(EPIFOArchive&)> write;
    // Reads the body back and writes what it read again.
    std::function<bool(EPIFIArchive&, EPIFOArchive&)> readAndRewrite;
};

template <typename C>
BodyCase collectionCase(const char* name, C items)
{
    // The items are captured by value because the cases are run after bodyCases has returned and
    // its temporaries are gone.
    return {name, [items](EPIFOArchive& out) { SaveCollection(out, items); },
            [](EPIFIArchive& in, EPIFOArchive& again) {
                // The target has the same container type as the source, so a list is also read
                // back into a list.
                C read;
                if (!LoadCollection(in, read))
                    return false;
                SaveCollection(again, read);
                return true;
            }};
}

// Writes a single record through SaveObject, where collectionCase goes through SaveCollection.
template <typename T>
BodyCase objectCase(const char* name, T item)
{
    return {name, [item](EPIFOArchive& out) { SaveObject(out, item); },
            [](EPIFIArchive& in, EPIFOArchive& again) {
                // Members that do not travel keep their defaults here, and the rewrite cannot
                // reveal them; ReadBackValuesAreTheWrittenOnes looks at such members directly.
                T read;
                if (!LoadObject(in, read))
                    return false;
                SaveObject(again, read);
                return true;
            }};
}

std::vector<BodyCase> bodyCases()
{
    std::vector<BodyCase> cases;
    cases.push_back(collectionCase("security_ids", std::vector<SecurityID_t>{{1, "000001"}, {2, "600000"}}));
    // The test asserts that a golden body is not empty, so a collection without items must still
    // write some bytes.
    cases.push_back(collectionCase("empty_ids", std::vector<SecurityID_t>{}));
    cases.push_back(collectionCase("security_list", std::list<SecurityID_t>{{2, "600036"}}));
    cases.push_back(collectionCase("rtdata", std::vector<RTData_t>{makeRT(0)}));
    cases.push_back(collectionCase("tspdata", std::vector<TSPData_t>{makeTSP(0), makeTSP(1)}));
    cases.push_back(collectionCase("tdpdata", std::vector<TDPData_t>{makeTDP(0)}));
    cases.push_back(collectionCase("daydata", std::vector<DayData_t>{makeDay(0), makeDay(1)}));
    cases.push_back(collectionCase("gbbq", std::vector<GBBQ_t>{makeGBBQ(0), makeGBBQ(1)}));
    cases.push_back(objectCase("dbf", makeDBF()));
    cases.push_back(objectCase("bondinfo", makeBond()));
    THSZJ_t funds{1.5, 2.5, 3.5, 4.5, 5.5};
    cases.push_back(objectCase("thszj", funds));
    cases.push_back(collectionCase("thsgp", std::vector<THSGP_t>{makeGP(0), makeGP(1)}));
    cases.push_back(collectionCase("thsdrwt", std::vector<THSDRWT_t>{byKinds<THSDRWT_t>()}));
    cases.push_back(collectionCase("thscj", std::vector<THSCJ_t>{byKinds<THSCJ_t>()}));
    cases.push_back(collectionCase("thsjgd", std::vector<THSJGD_t>{byKinds<THSJGD_t>()}));
    // Six single objects and four vectors share one archive, so a record read at the wrong length
    // throws off those after it. The vectors use two consecutive seeds each, which makes the order
    // of their items visible.
    cases.push_back({"thost",
                     [](EPIFOArchive& out) {
                         SaveObject(out, thost<CThostFtdcInstrumentField>(0));
                         SaveObject(out, thost<CThostFtdcInstrumentMarginRateField>(1));
                         SaveObject(out, thost<CThostFtdcInstrumentCommissionRateField>(2));
                         SaveObject(out, thost<CThostFtdcInvestorField>(3));
                         SaveObject(out, thost<CThostFtdcTradingAccountField>(4));
                         SaveObject(out, thost<CThostFtdcQueryMaxOrderVolumeField>(5));
                         SaveVector(out, std::vector<CThostFtdcInvestorPositionDetailField>{
                                             thost<CThostFtdcInvestorPositionDetailField>(6),
                                             thost<CThostFtdcInvestorPositionDetailField>(7)});
                         SaveVector(out, std::vector<CThostFtdcInvestorPositionField>{
                                             thost<CThostFtdcInvestorPositionField>(7),
                                             thost<CThostFtdcInvestorPositionField>(8)});
                         SaveVector(out, std::vector<CThostFtdcTradeField>{thost<CThostFtdcTradeField>(8),
                                                                           thost<CThostFtdcTradeField>(9)});
                         SaveVector(out, std::vector<CThostFtdcOrderField>{thost<CThostFtdcOrderField>(9),
                                                                           thost<CThostFtdcOrderField>(10)});
                     },
                     [](EPIFIArchive& in, EPIFOArchive& again) {
                         CThostFtdcInstrumentField a;
                         CThostFtdcInstrumentMarginRateField b;
                         CThostFtdcInstrumentCommissionRateField c;
                         CThostFtdcInvestorField d;
                         CThostFtdcTradingAccountField e;
                         CThostFtdcQueryMaxOrderVolumeField f;
                         std::vector<CThostFtdcInvestorPositionDetailField> g;
                         std::vector<CThostFtdcInvestorPositionField> h;
                         std::vector<CThostFtdcTradeField> i;
                         std::vector<CThostFtdcOrderField> j;
                         // The && chain runs left to right and stops at the first refusal. The
                         // order must be that of the writer, since the records are taken from the
                         // stream one after another.
                         if (!(LoadObject(in, a) && LoadObject(in, b) && LoadObject(in, c) && LoadObject(in, d)
                               && LoadObject(in, e) && LoadObject(in, f) && LoadVector(in, g) && LoadVector(in, h)
                               && LoadVector(in, i) && LoadVector(in, j)))
                             return false;
                         // The comma operator also guarantees left to right, so the rewrite keeps
                         // the stream's order.
                         SaveObject(again, a), SaveObject(again, b), SaveObject(again, c), SaveObject(again, d);
                         SaveObject(again, e), SaveObject(again, f);
                         SaveVector(again, g), SaveVector(again, h), SaveVector(again, i), SaveVector(again, j);
                         return true;
                     }});
    // Mixes plain values with records. The second SecurityID_t relies on class information written
    // with the first, so both must go through the same archive, in writing and in reading.
    cases.push_back({"mixed",
                     [](EPIFOArchive& out) {
                         out.I32(-5);
                         out.Text("abc");
                         SaveObject(out, SecurityID_t(1, "000001"));
                         SaveObject(out, SecurityID_t(2, "600000"));  // no class information again
                         out.WideText(L"工作薄");
                         out.Bool(true);
                     },
                     [](EPIFIArchive& in, EPIFOArchive& again) {
                         int32_t number = 0;
                         std::string text;
                         SecurityID_t first, second;
                         std::wstring wide;
                         bool flag = false;
                         if (!(in.I32(number) && in.Text(text) && LoadObject(in, first) && LoadObject(in, second)
                               && in.WideText(wide) && in.Bool(flag)))
                             return false;
                         // Checks the record read without class information of its own, so a
                         // mistake there is reported by value and not just as differing bytes.
                         EXPECT_EQ(second, SecurityID_t(2, "600000"));
                         again.I32(number), again.Text(text), SaveObject(again, first), SaveObject(again, second);
                         again.WideText(wide), again.Bool(flag);
                         return true;
                     }});
    return cases;
}

TEST(RecordArchive, BodiesEqualTheGoldenOnesAndReadBack)
{
    for (const BodyCase& c : bodyCases()) {
        SCOPED_TRACE(c.name);
        const std::string expected = golden(c.name);
        // A missing or empty golden file ends the test here; the cases after it are not run.
        ASSERT_FALSE(expected.empty());
        // The writer gets an area of the relay block's size, so Ok() below also shows that the
        // body fits into one.
        std::vector<uint8_t> area(RelaySharedBlock::AREA_BYTES);
        EPIFOArchive out(area.data(), area.size());
        c.write(out);
        ASSERT_TRUE(out.Ok());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(area.data()), out.Size()), expected);

        // The reader takes the golden bytes, and what it read writes them again.
        EPIFIArchive in(expected.data(), expected.size());
        std::vector<uint8_t> again(1 << 16);
        EPIFOArchive rewrite(again.data(), again.size());
        ASSERT_TRUE(c.readAndRewrite(in, rewrite)) << in.Error();
        // The reader must stop exactly at the end; bytes left over would mean that it missed part
        // of the body.
        EXPECT_EQ(in.Position(), expected.size());
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(again.data()), rewrite.Size()), expected);
    }
}

TEST(RecordArchive, ReadBackValuesAreTheWrittenOnes)
{
    // Byte equality above holds for what travels; these check the fields
    // themselves, including what must not travel.
    const std::string body = golden("bondinfo");
    EPIFIArchive in(body.data(), body.size());
    BondInfo_t bond;
    ASSERT_TRUE(LoadObject(in, bond));
    EXPECT_EQ(bond.shortName, L"国债\U00020000");
    EXPECT_EQ(bond.issueQuantity, 300.5);
    EXPECT_EQ(bond.payType, 1);
    // makeBond fills texts, but the reader leaves the fresh record's list as it was, which is
    // empty.
    EXPECT_TRUE(bond.texts.empty());

    const std::string days = golden("daydata");
    EPIFIArchive dayIn(days.data(), days.size());
    std::vector<DayData_t> read;
    // The daydata body is written by SaveCollection in the cases above, so LoadVector must accept
    // the same layout.
    ASSERT_TRUE(LoadVector(dayIn, read));
    // Has to end the test on a wrong count, because read[1] is accessed below.
    ASSERT_EQ(read.size(), 2u);
    const DayData_t second = makeDay(1);
    // memcmp covers the whole struct, so whatever the archive skips must hold the same bytes in a
    // freshly read record as in one from makeDay.
    EXPECT_EQ(std::memcmp(&read[1], &second, sizeof(DayData_t)), 0);
}

TEST(RecordArchive, UnwrittenMembersChangeNoByte)
{
    BondInfo_t withList = makeBond();
    BondInfo_t without = makeBond();
    without.texts.clear();
    // The template arguments are spelled out so that the address of SaveObject names one
    // particular function.
    EXPECT_EQ(bytesOf<BondInfo_t>(withList, &SaveObject<BondInfo_t>),
              bytesOf<BondInfo_t>(without, &SaveObject<BondInfo_t>));
    TSPData_t a = makeTSP(0);
    TSPData_t b = makeTSP(0);
    // makeTSP(0) fills pad20 with 0x5A, so the two records differ in these bytes alone.
    std::memset(b.pad20, 0xEE, sizeof(b.pad20));
    EXPECT_EQ(bytesOf<TSPData_t>(a, &SaveObject<TSPData_t>), bytesOf<TSPData_t>(b, &SaveObject<TSPData_t>));
}

} // namespace

} // namespace RecordArchive_test
