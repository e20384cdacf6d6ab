#pragma once
// Decoders of the reply bodies that several stock fillers share: real-time
// records, today's or a past day's time-share, tick details, day bars and the
// F10 item list. Each takes the packet as DVTDXTransport::Receive left it (the 16-byte
// reply header, then the unpacked body) and its length, reads only inside the
// body the header declares, and returns false with a level-3 log line when the
// bytes do not decode; the outputs are then empty, never half filled.
// Stateless; any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GeneralInfo.h"
#include "QuoteRecords.h"
#include "ReferenceRecords.h"
#include "RepositoryFiles.h"
#include "SecurityID_t.h"

class PinyinTable;

using RTRecordMap = std::unordered_map<SecurityID_t, RTData_t, HashSecurityID>;

namespace StockReplies {

// Counted form (header offset 8 zero): a 16-bit count at body offset 2, the
// records from offset 4; one-record form: one record at offset 0. A security
// that occurs twice keeps its first record; `order` lists every record's
// identifier in reply order. Time and time text are the caller's to set.
bool ParseRTReply(const uint8_t* packet, std::size_t length, RTRecordMap& records,
                  std::list<SecurityID_t>& order);

// Points to the end of the body: from offset 4 (today) or, for a past date,
// from offset 6 after the float reference price at offset 2, stored through
// referencePrice when given and the reply decodes.
bool ParseTSPReply(const uint8_t* packet, std::size_t length, bool pastDate, std::list<TSPData_t>& points,
                   float* referencePrice = nullptr);

// Ticks from body offset 2 to the end; only those of 9:30-11:30 and
// 13:00-15:00 are kept, the others still move the running price. `records`,
// when given, receives the number of records the body held, kept or not.
bool ParseTDPReply(const uint8_t* packet, std::size_t length, std::list<TDPData_t>& ticks,
                   std::size_t* records = nullptr);

// A 16-bit count, then the day bars, newest first: a 32-bit date, then open
// (the first bar's price, later bars' difference to the close of the bar
// before), close, high and low against the open, in thousandths, volume in
// hundredths and a float amount; an index's bars carry four bytes more. A
// count beyond the body does not decode.
bool ParseKReply(const uint8_t* packet, std::size_t length, bool index, std::list<DayData_t>& bars);

// A 16-bit count, then 152-byte items (title, file name, offset, length).
// A count beyond the body keeps the whole items before the short one, with
// the line " buffer length wrong! "; only a packet shorter than its header
// says, or a body without the count, does not decode. Titles (64 bytes) and
// file names (80) end at their first zero or at their field's end, a GBK
// lead byte without its trail byte ending the text.
bool ParseF10ListReply(const uint8_t* packet, std::size_t length, std::list<F10Item>& items);

// The text of an F10 item: the body's bytes from offset 12 up to the first
// zero or the body's end, in GBK, at most MAX_F10_TEXT characters (cut on a
// character boundary). A body under 12 bytes does not decode; `text` is then
// left as it was.
constexpr std::size_t MAX_F10_TEXT = 16384;
bool ParseF10ItemReply(const uint8_t* packet, std::size_t length, std::wstring& text);

} // namespace StockReplies

// Replies of the repository's downloads.
namespace StockReplies {

// Current-data records by identifier, as day-file records of the trading date.
using CurrentDataMap = std::map<SecurityID_t, DayFileRecord>;
// The kinds whose current-data volume comes in lots of 100: stocks and bonds
// of kinds 1 to 5 and the funds, 14 to 17.
bool IsVolumeInLots(int kind);
// A 16-bit count, then per record a market byte (0 Shenzhen, 1 Shanghai), six
// code bytes, five packed numbers (close in hundredths; open, high and low as
// differences to it; volume) and a float amount. Adds the records to
// `records` (an identifier already there keeps its record); on failure adds
// nothing. A price or volume outside the record's unsigned 32-bit words does
// not decode. kindOf gives a security's kind for its volume.
bool ParseCurrentDataReply(const uint8_t* packet, std::size_t length, uint32_t tradeDate,
                           const std::function<int(const SecurityID_t&)>& kindOf, CurrentDataMap& records);

constexpr std::size_t K_DOWNLOAD_SKIPPED = 6;
// Six bytes of no use to the repository, then day-file records, oldest first.
// A body under six bytes does not decode; a torn record at the end is left
// out with a log line.
bool ParseKDownloadReply(const uint8_t* packet, std::size_t length, std::vector<DayFileRecord>& records);

} // namespace StockReplies

// Replies of the start-up code-list fill.
namespace StockReplies {

constexpr std::size_t CODE_LIST_RECORD_SIZE = 29;
constexpr std::size_t CODE_LIST_NAME_SIZE = 8;

// The market count (command 0x044E): a 16-bit number at body offset 0.
bool ParseMarketCountReply(const uint8_t* packet, std::size_t length, uint16_t& total);

// A 16-bit record count, then 29-byte records: six code bytes, a 16-bit word,
// eight name bytes (code page 936), a 32-bit volume base, one unused byte, a
// float and four unused bytes. Appends one record of the market per entry
// (kind left to the caller) and sets `count` to the reply's record count. A
// count beyond the body's whole records does not decode (nothing appended);
// a record whose code is not six ASCII digits is skipped and logged, but
// still counts, since the server's next start index counts it.
bool ParseCodeListReply(const uint8_t* packet, std::size_t length, int market, const PinyinTable& pinyin,
                        std::list<GeneralInfo>& records, uint16_t& count);

// The name and its lower-case initials from the eight name bytes. A zero byte
// ends the name; letters and digits go to both, a space or '*' to the name
// only, a GBK pair to the name and its initial to the initials (code 0 when
// the table knows none), other bytes below 0x80 with the byte after them to
// both as they are. A pair never reaches past the eighth byte: a lead or
// punctuation byte in the last position ends the name.
void DecodeListName(const uint8_t* bytes, const PinyinTable& pinyin, std::wstring& name, std::string& initials);

} // namespace StockReplies

// Replies of the start-up downloads.
namespace StockReplies {

// The file-information reply (0x02C5): the file's length in units of 256
// bytes, the 16-bit word at body offset 1. A body under 3 bytes does not
// decode.
bool ParseFileInfoReply(const uint8_t* packet, std::size_t length, uint16_t& units);

constexpr std::size_t CHUNK_SKIPPED = 2;
// A file chunk (0x02C0): two bytes of no use, then the chunk's data to the
// end of the body, handed out as a view into the packet. A reply under 18
// bytes does not decode.
bool ParseFileChunkReply(const uint8_t* packet, std::size_t length, const uint8_t*& data, std::size_t& size);

} // namespace StockReplies

// Replies of the base financial data filler.
namespace StockReplies {

using BaseFinanceRecords = std::vector<std::pair<SecurityID_t, DBFField_t>>;
using CapitalChangeRecords = std::vector<std::pair<SecurityID_t, std::list<GBBQ_t>>>;

constexpr std::size_t BASE_FINANCE_RECORD_SIZE = 143;
constexpr std::size_t CAPITAL_CHANGE_RECORD_SIZE = 29;

// A 16-bit count, then 143-byte records: market byte, six code bytes, then
// the fields, floats widened. A record whose market byte is not 0 or 1, whose
// code is not six digits or whose report month (a float, truncated) is not a
// 32-bit count is left out with a log line. A count beyond the body does not
// decode; `records` then stays empty.
bool ParseBaseFinanceReply(const uint8_t* packet, std::size_t length, BaseFinanceRecords& records);

// A 16-bit count of securities, then per security its market byte, six code
// bytes and a 16-bit record count, then that many 29-byte records (values
// copied bit for bit). A security without records gives no entry; one with
// a market byte or code as above is left out, logged. Counts beyond the body
// do not decode; `records` then stays empty.
bool ParseCapitalChangeReply(const uint8_t* packet, std::size_t length, CapitalChangeRecords& records);

} // namespace StockReplies
