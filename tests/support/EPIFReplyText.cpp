/*
 * Turns one reply (its type, its value and its body bytes) into a single line of text. The longer
 * Line overload writes the head, decides from type and value whether a body follows, and hands an
 * archive reader to describeBody, which chooses the loader and the Describe overload by type.
 * Fields collect in a FieldList, whose text is joined to the head only once the body has loaded; a
 * failed load gives a "fail ..." line instead. The reader's position is the one state the loading
 * steps share, so they must run in the order in which the body was written. The sheet reply takes
 * another path: its cells are read straight from the shared block.
 */
#include "EPIFReplyText.h"

#include <charconv>
#include <cstring>

#include "CodePage.h"
#include "InterMessageCodes.h"

namespace EPIFReplyText {

namespace {

// The value of a non-trading reply that was refused and so carries no body; head prints it as -1.
constexpr uint64_t EPIF_ALL_ONES = ~uint64_t{0};

// The shortest text that reads back as the same value; plain digits over
// the range of prices and volumes, an exponent beyond it.
template <typename V>
std::string shortest(V value)
{
    // The result's error code is not looked at, so the buffer must hold the longest text: below
    // 1e15 the plain form has at most 15 digits before the point, and the other form is shorter
    // still than 400.
    char buffer[400];
    const V size = value < 0 ? -value : value;
    // 12.5 gives "12.5" and 0.00005 gives "5e-05". Outside the range to_chars picks the shorter
    // form itself, so 1234567890123456 still comes out as plain digits. A NaN fails each
    // comparison and takes that branch too.
    const bool plain = size == 0 || (size >= V(1e-4) && size < V(1e15));
    const auto end = plain ? std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::fixed).ptr
                           : std::to_chars(buffer, buffer + sizeof(buffer), value).ptr;
    return std::string(buffer, end);
}

// Names the stock trading records' members as they are declared: per kind,
// text1.., int1.., value1.., which is the order the archive walks them.
struct EPIFNamedMembers
{
    FieldList& f;
    // Each kind counts on its own: members declared as string, int, string become text1, int1,
    // text2. Inserting a member therefore renames the later ones of its kind.
    int texts = 0;
    int ints = 0;
    int values = 0;
    void operator()(const std::string& v) { f.Gbk("text" + std::to_string(++texts), v); }
    // The cast picks the int64_t overload; a bare int32_t would convert equally well to int64_t,
    // double or float, and the call would be ambiguous.
    void operator()(int32_t v) { f.Number("int" + std::to_string(++ints), static_cast<int64_t>(v)); }
    void operator()(double v) { f.Number("value" + std::to_string(++values), v); }
};

template <typename T>
void describeTradeRecord(FieldList& f, const T& r)
{
    EPIFNamedMembers names{f};
    // The visitor's overloads must go on taking values or const references: one with a plain
    // reference could change a record the caller passed as const.
    EPIFMembers(const_cast<T&>(r), names);  // only reads
}

// What follows the security in a reply, with its key.
bool epifLoadItem(EPIFIArchive& in, FieldList& f, std::wstring& name)
{
    if (!in.WideText(name))
        return false;
    f.Wide("name", name);
    return true;
}
bool epifLoadItem(EPIFIArchive& in, FieldList& f, int32_t& page)
{
    if (!in.I32(page))
        return false;
    f.Number("page", static_cast<int64_t>(page));
    return true;
}
// For a reply whose body is the security alone: nothing is read and no field is added.
bool epifLoadItem(EPIFIArchive&, FieldList&, std::nullptr_t&)
{
    return true;
}
// More specialised than the record template below, so a vector lands here and gets "count=N" with
// indexed keys.
template <typename T>
bool epifLoadItem(EPIFIArchive& in, FieldList& f, std::vector<T>& items)
{
    if (!LoadVector(in, items))
        return false;
    DescribeCollection(f, items);
    return true;
}
// Takes the record types. The overloads for wstring, int32_t and nullptr_t are not templates, so
// they win over this one for their own types.
template <typename T>
bool epifLoadItem(EPIFIArchive& in, FieldList& f, T& record)
{
    if (!LoadObject(in, record))
        return false;
    Describe(f, record);
    return true;
}

// The line's fields from an archive body; false with the reader's error.
bool describeBody(uint64_t type, EPIFIArchive& in, FieldList& f)
{
    // The argument serves only to fix the type and to be loaded into; its type selects the
    // epifLoadItem overload. The security comes first in the body, so it has to be read before the
    // item.
    auto securityThen = [&](auto item) {
        SecurityID_t id;
        if (!LoadObject(in, id))
            return false;
        Describe(f, id);
        return epifLoadItem(in, f, item);
    };
    auto records = [&](auto items) {
        if (!LoadVector(in, items))
            return false;
        DescribeCollection(f, items);
        return true;
    };
    auto record = [&](auto one) {
        if (!LoadObject(in, one))
            return false;
        Describe(f, one);
        return true;
    };
    auto text = [&] {
        std::wstring t;
        if (!in.WideText(t))
            return false;
        f.Wide("text", t);
        return true;
    };
    // The key is the caller's choice because the same single integer is a handle in some replies
    // and an address in another.
    auto number = [&](const char* key) {
        int32_t n = 0;
        if (!in.I32(n))
            return false;
        f.Number(key, static_cast<int64_t>(n));
        return true;
    };
    // Each case states the body's layout. A wrong type here would read the bytes at wrong
    // boundaries, so a case must change together with the side that writes the body.
    switch (type) {
    case MES_EPIF_NAME: return securityThen(std::wstring());
    case MES_EPIF_RTDATA: return securityThen(RTData_t());
    case MES_EPIF_KDATA: return securityThen(std::vector<DayData_t>());
    case MES_EPIF_TSPDATA: return securityThen(std::vector<TSPData_t>());
    case MES_EPIF_TDPDATA: return securityThen(std::vector<TDPData_t>());
    case MES_EPIF_GBBQDATA: return securityThen(std::vector<GBBQ_t>());
    case MES_EPIF_DBF: return securityThen(DBFField_t());
    case MES_EPIF_GUIPAGE: return securityThen(int32_t{0});
    case MES_EPIF_IDKB: return securityThen(nullptr);
    case MES_EPIF_BONDINFO: return securityThen(BondInfo_t());
    case MES_EPIF_GCONF: return number("address");
    // The only collection loaded as a list, hence LoadList instead of the records helper. The
    // braces keep ids out of the scope of the later cases.
    case MES_EPIF_CODELIST: {
        std::list<SecurityID_t> ids;
        if (!LoadList(in, ids))
            return false;
        DescribeCollection(f, ids);
        return true;
    }
    case MES_EPIF_RTDATA_MULTI: return records(std::vector<RTData_t>());
    case MES_EPIF_THS_HANDLE:
    case MES_EPIF_THOST_HANDLE: return number("handle");
    // Two objects in sequence: && reads the record first and skips the vector if that fails. The
    // record's keys have no prefix, and "count=N" and the indexed keys follow them.
    case MES_EPIF_THS_ZJGP: return record(THSZJ_t()) && records(std::vector<THSGP_t>());
    case MES_EPIF_THS_DRWT: return records(std::vector<THSDRWT_t>());
    case MES_EPIF_THS_CJ: return records(std::vector<THSCJ_t>());
    case MES_EPIF_THS_JGD: return records(std::vector<THSJGD_t>());
    case MES_EPIF_THOST_MAXORDERVOLUME: return record(CThostFtdcQueryMaxOrderVolumeField());
    case MES_EPIF_THOST_ORDER: return records(std::vector<CThostFtdcOrderField>());
    case MES_EPIF_THOST_TRADE: return records(std::vector<CThostFtdcTradeField>());
    case MES_EPIF_THOST_INVESTORPOSITION: return records(std::vector<CThostFtdcInvestorPositionField>());
    case MES_EPIF_THOST_TRADINGACCOUNT: return record(CThostFtdcTradingAccountField());
    case MES_EPIF_THOST_INVESTOR: return record(CThostFtdcInvestorField());
    case MES_EPIF_THOST_INSTRUMENTMARGINRATE: return record(CThostFtdcInstrumentMarginRateField());
    case MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE: return record(CThostFtdcInstrumentCommissionRateField());
    case MES_EPIF_THOST_INSTRUMENT: return record(CThostFtdcInstrumentField());
    case MES_EPIF_THOST_SETTLEMENTINFO:
    case MES_EPIF_THOST_NOTICE: return text();
    case MES_EPIF_THOST_INVESTORPOSITIONDETAIL: return records(std::vector<CThostFtdcInvestorPositionDetailField>());
    // Counts as success with nothing read, so the line is the head alone.
    default: return true;  // a header-only body (RESULT) or one this reader does not know
    }
}

// Types for which Line leaves the area unread. MES_EPIF_SELFDB is among them because its sheet
// needs the whole block; given just the area bytes, Line prints only its head.
bool withoutBody(uint64_t type)
{
    switch (type) {
    case MES_EPIF_FURSTIME:
    case MES_EPIF_RTNOTIFY_STOCK:
    case MES_EPIF_RTNOTIFY_FUR:
    case MES_EPIF_SELFDB:
    case MES_GEN_MASTER_QUIT:
    case MES_GEN_UNREGIST_CONFIRM: return true;
    default: return false;
    }
}

// One cell's text: UTF-16 from its offset up to the NUL, within the area.
std::wstring cellText(const RelaySharedBlock& block, uint32_t offset)
{
    const std::size_t units = block.AreaSize() / 2;
    // Offsets count UTF-16 units, not bytes: offset 3 starts at byte 6. One past the end yields an
    // empty text.
    if (offset >= units)
        return std::wstring();
    const uint8_t* start = block.Area() + std::size_t{offset} * 2;
    std::size_t length = 0;
    // The bound is tested before the bytes are read, so a text without a NUL ends with the area.
    // Both bytes must be zero to stop, as a Latin letter has one zero byte of its own.
    while (offset + length < units && (start[length * 2] != 0 || start[length * 2 + 1] != 0))
        ++length;
    return CodePage::UTF16LEToWide(std::string_view(reinterpret_cast<const char*>(start), length * 2));
}

std::string head(uint64_t type, uint64_t value)
{
    return ReplyName(type) + " " + std::to_string(static_cast<int64_t>(value));
}

} // namespace

std::string ReplyName(uint64_t code)
{
    const std::string name = InterMessageName(code);
    // rfind from position 0 tests for the prefix only, and 9 is its length. A name with another
    // prefix is kept whole.
    if (name.rfind("MES_EPIF_", 0) == 0)
        return name.substr(9);
    // A name that is empty or all digits stands for an unnamed code, and the number is printed
    // from the code itself.
    return name.empty() || name.find_first_not_of("0123456789") == std::string::npos ? std::to_string(code)
                                                                                     : name;
}

bool IsTradingReply(uint64_t code)
{
    // Tests by range, so it relies on the numeric order of the codes: one added between these
    // bounds becomes a trading reply, and Line then reads its nonzero values as failures.
    return (code >= MES_EPIF_THS_HANDLE && code <= MES_EPIF_THS_JGD) ||
           (code >= MES_EPIF_THOST_MAXORDERVOLUME && code <= MES_EPIF_THOST_RESULT);
}

std::string Quoted(std::string_view utf8)
{
    // Starting from false for an empty text makes it print as "" rather than leave nothing after
    // the equals sign.
    bool plain = !utf8.empty();
    // The cast matters where char is signed: bytes of 0x80 and up would be negative there, and all
    // non-ASCII UTF-8 would count as control characters.
    for (const char c : utf8)
        plain = plain && c != ' ' && c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20 && c != 0x7F;
    if (plain)
        return std::string(utf8);
    std::string out = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            static const char digits[] = "0123456789abcdef";
            out += "\\x";
            // High half first, always two digits: byte 0x1B becomes \x1b.
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

// Writes valueText as it is, so the caller must already have quoted anything that could hold a
// space. With prefix "1" and key "security" the field starts "1.security=".
void FieldList::Put(std::string_view key, const std::string& valueText)
{
    if (!m_out.empty())
        m_out += ' ';
    if (!m_prefix.empty()) {
        m_out += m_prefix;
        m_out += '.';
    }
    m_out += key;
    m_out += '=';
    m_out += valueText;
}
void FieldList::Number(std::string_view key, double value)
{
    Put(key, shortest(value));
}
// Kept apart from the double version because widening first would expose extra digits: 0.1f would
// print as 0.10000000149011612 instead of 0.1.
void FieldList::Number(std::string_view key, float value)
{
    Put(key, shortest(value));
}
void FieldList::Wide(std::string_view key, const std::wstring& text)
{
    Put(key, Quoted(CodePage::WideToUTF8(text)));
}
void FieldList::Gbk(std::string_view key, const std::string& text)
{
    // Quoting must come after the conversion: the second byte of a GBK character can equal a
    // backslash, and escaping the raw bytes would split that character.
    Put(key, Quoted(CodePage::WideToUTF8(CodePage::GBKToWide(text))));
}
// Two digits per byte in memory order, so a multi-byte number inside a raw record shows in the
// machine's byte order.
void FieldList::Hex(std::string_view key, const void* bytes, std::size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (std::size_t i = 0; i < size; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    Put(key, out);
}
void FieldList::Append(const FieldList& other)
{
    // Without this an empty list would leave a stray space. This list's own prefix is not applied
    // to the text it takes over.
    if (other.m_out.empty())
        return;
    if (!m_out.empty())
        m_out += ' ';
    m_out += other.m_out;
}

void Describe(FieldList& f, const SecurityID_t& id)
{
    // Only the code goes through Quoted, so quotes, when needed, begin after the colon.
    f.Put("security", std::to_string(id.market) + ":" + Quoted(id.code));
}

void Describe(FieldList& f, const RTData_t& r)
{
    f.Number("market", static_cast<int64_t>(r.market));
    f.Put("code", Quoted(r.code));
    f.Number("lastPrice", r.lastPrice);
    f.Number("openPrice", r.openPrice);
    f.Number("highPrice", r.highPrice);
    f.Number("lowPrice", r.lowPrice);
    f.Number("bidPrice", r.bidPrice);
    f.Number("askPrice", r.askPrice);
    f.Number("volume", r.volume);
    f.Number("curVolume", r.curVolume);
    f.Number("buyVolume", r.buyVolume);
    f.Number("sellVolume", r.sellVolume);
    f.Number("time", static_cast<int64_t>(r.time));
    f.Gbk("timeText", r.timeText);
    // The block is printed as raw bytes in full, so a difference in any part of it shows up in the
    // line.
    f.Hex("block", r.block.bytes, sizeof(r.block.bytes));
}

void Describe(FieldList& f, const TSPData_t& r)
{
    f.Number("price", r.price);
    f.Number("average", r.average);
    f.Number("volume", static_cast<int64_t>(r.volume));
    f.Number("totalVolume", static_cast<int64_t>(r.totalVolume));
    f.Number("openInterest", static_cast<int64_t>(r.openInterest));
    f.Number("unused32", r.unused32);
    f.Number("askPrice", r.askPrice);
    f.Number("bidPrice", r.bidPrice);
}

void Describe(FieldList& f, const TDPData_t& r)
{
    f.Number("price", r.price);
    f.Number("volume", static_cast<int64_t>(r.volume));
    f.Number("time", static_cast<int64_t>(r.time));
    f.Number("direction", static_cast<int64_t>(r.direction));
    f.Number("tradeDate", static_cast<int64_t>(r.tradeDate));
    f.Number("year", static_cast<int64_t>(r.year));
    f.Number("month", static_cast<int64_t>(r.month));
    f.Number("day", static_cast<int64_t>(r.day));
    f.Number("hour", static_cast<int64_t>(r.hour));
    f.Number("minute", static_cast<int64_t>(r.minute));
    f.Number("totalVolume", static_cast<int64_t>(r.totalVolume));
    f.Number("openInterest", static_cast<int64_t>(r.openInterest));
    f.Number("openInterestChange", static_cast<int64_t>(r.openInterestChange));
    f.Number("unused56", static_cast<int64_t>(r.unused56));
}

void Describe(FieldList& f, const DayData_t& r)
{
    f.Number("date", static_cast<int64_t>(r.date));
    f.Number("open", r.open);
    f.Number("high", r.high);
    f.Number("low", r.low);
    f.Number("close", r.close);
    f.Number("volume", r.volume);
    f.Number("amount", r.amount);
    f.Number("refPrice", r.refPrice);
    f.Number("tradeDate", static_cast<int64_t>(r.tradeDate));
    f.Number("year", static_cast<int64_t>(r.year));
    f.Number("month", static_cast<int64_t>(r.month));
    f.Number("day", static_cast<int64_t>(r.day));
    f.Number("hour", static_cast<int64_t>(r.hour));
    f.Number("minute", static_cast<int64_t>(r.minute));
}

void Describe(FieldList& f, const GBBQ_t& r)
{
    f.Number("market", static_cast<int64_t>(r.market));
    // The code may fill its array with no NUL, so strnlen keeps the read inside it.
    f.Put("code", Quoted(std::string(r.code, strnlen(r.code, sizeof(r.code)))));
    f.Number("codeEnd", static_cast<int64_t>(r.codeEnd));
    f.Number("date", static_cast<int64_t>(r.date));
    f.Number("category", static_cast<int64_t>(r.category));
    std::string values;
    // The values share one key, joined by commas: 1 and 0.5 give values=1,0.5. An empty string
    // here means the first value, since shortest never returns an empty text.
    for (const float v : r.values)
        values += (values.empty() ? "" : ",") + shortest(v);
    f.Put("values", values);
}

void Describe(FieldList& f, const DBFField_t& r)
{
    f.Number("integer1", static_cast<int64_t>(r.integer1));
    std::string values;
    for (const double v : r.values)
        values += (values.empty() ? "" : ",") + shortest(v);
    f.Put("values", values);
    f.Number("short1", static_cast<int64_t>(r.short1));
    f.Number("short2", static_cast<int64_t>(r.short2));
    f.Number("reportMonth", static_cast<int64_t>(r.reportMonth));
    f.Number("integer2", static_cast<int64_t>(r.integer2));
}

void Describe(FieldList& f, const BondInfo_t& r)
{
    f.Wide("name", r.name);
    f.Wide("shortName", r.shortName);
    f.Wide("code", r.code);
    f.Number("market", static_cast<int64_t>(r.market));
    f.Number("category", static_cast<int64_t>(r.category));
    f.Number("status", static_cast<int64_t>(r.status));
    f.Number("taxRate", r.taxRate);
    f.Number("issuePrice", r.issuePrice);
    f.Number("issueQuantity", r.issueQuantity);
    f.Number("redemptionAmount", r.redemptionAmount);
    f.Number("couponRate", r.couponRate);
    f.Number("baseRate", r.baseRate);
    f.Number("calcType", static_cast<int64_t>(r.calcType));
    f.Number("payType", static_cast<int64_t>(r.payType));
    f.Wide("issueDate", r.issueDate);
    f.Wide("listingDate", r.listingDate);
    f.Wide("maturityDate", r.maturityDate);
}

void Describe(FieldList& f, const THSZJ_t& r)
{
    // The keys come from EPIFNamedMembers, as for the four record types below; their members have
    // only numbered names.
    describeTradeRecord(f, r);
}
void Describe(FieldList& f, const THSGP_t& r)
{
    describeTradeRecord(f, r);
}
void Describe(FieldList& f, const THSDRWT_t& r)
{
    describeTradeRecord(f, r);
}
void Describe(FieldList& f, const THSCJ_t& r)
{
    describeTradeRecord(f, r);
}
void Describe(FieldList& f, const THSJGD_t& r)
{
    describeTradeRecord(f, r);
}

std::string Line(uint64_t type, uint64_t value, const void* area, std::size_t size)
{
    std::string line = head(type, value);
    if (withoutBody(type))
        return line;
    // The value means different things in the two families: for a trading reply any nonzero value
    // is a failure whose body is an error text, for the others only all ones means there is no
    // body.
    const bool trading = IsTradingReply(type);
    if (!trading && value == EPIF_ALL_ONES)
        return line;  // refused: no body
    EPIFIArchive in(area, size);
    FieldList f;
    if (trading && value != 0) {
        std::wstring error;
        // On failure the whole line is replaced, so fields read before the error are never shown
        // as if the reply were complete.
        if (!in.WideText(error))
            return "fail " + ReplyName(type) + " body: " + in.Error();
        f.Wide("error", error);
    } else if (!in.Ok() || !describeBody(type, in, f)) {
        // Ok is asked first, so a reader that could not open the area is not used. "unreadable"
        // stands in when the reader gives no reason.
        return "fail " + ReplyName(type) + " body: " + (in.Error().empty() ? "unreadable" : in.Error());
    }
    // A reply without fields ends after its value, with no trailing space.
    if (!f.Text().empty())
        line += " " + f.Text();
    return line;
}

std::string Line(const DVAI_InterMessage_t& message, const RelaySharedBlock& block)
{
    if (message.type != MES_EPIF_SELFDB)
        return Line(message.type, message.value, block.Area(), block.AreaSize());
    FieldList f;
    // Both counts are taken once, so the printed numbers and the loops below agree even though the
    // block is shared.
    const uint32_t rows = block.Rows();
    const uint32_t columns = block.Columns();
    f.Number("rows", static_cast<int64_t>(rows));
    f.Number("columns", static_cast<int64_t>(columns));
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < columns; ++c)
            f.Wide("r" + std::to_string(r) + "c" + std::to_string(c),
                   cellText(block, block.cells[std::size_t{r} * RelaySharedBlock::MAX_COLUMNS + c]));
    // The space needs no test here, as rows and columns are present even for an empty sheet.
    return head(message.type, message.value) + " " + f.Text();
}

} // namespace EPIFReplyText
