/*
 * Turns each answer into one reply for one client: it takes that client's lock, clears the shared
 * area, writes the body there and queues a message with the code and value. Most senders are
 * one-line wrappers that funnel through SendRecord or SendTradeReply into sendBody, while the
 * sheet reply and the broadcast build theirs directly. The steps run in a fixed order,
 * lockCleared, write, Unlock, deliver, so the master mutex covers only the writing while the
 * client's lock outlasts the call. A failure on the way gives back what is still held and returns
 * false.
 */
#include "DVRelay_EPIFCoder.h"

#include <cstring>
#include <map>

#include "DVAI_InterMessage_t.h"
#include "DVRelay_Master.h"
#include "ProgramStatics.h"

namespace {
constexpr std::string_view LogTag = "DVRelay_EPIFCoder";
} // namespace

const wchar_t* const DVRelay_EPIFCoder::OVERLOADED_TEXT = L"服务器过载！";

// Relies on the numeric order of the codes, since all values from the first to the last name of
// each range count as trading replies. A trading code numbered outside both ranges would be
// refused by SendRefusal without the text.
bool DVRelay_EPIFCoder::IsTradingReply(uint64_t code)
{
    return (code >= MES_EPIF_THS_HANDLE && code <= MES_EPIF_THS_JGD) ||
           (code >= MES_EPIF_THOST_MAXORDERVOLUME && code <= MES_EPIF_THOST_RESULT);
}

// Expects the client's segment lock taken and the master mutex already released. After a
// successful send the lock is deliberately left taken, because the body must stay in place until
// the client has read it.
bool DVRelay_EPIFCoder::deliver(unsigned id, DVAI_InterMessage_t& message)
{
    if (m_master->SendToClient(id, message))
        return true;
    // Nobody will read it: the lock taken for the client must not wait for one.
    m_master->ReleaseSegmentLock(id);
    return false;
}

// The client's lock comes first and the master mutex second. On success the caller owes an Unlock
// and then a deliver, which settles the client's lock.
RelaySharedBlock* DVRelay_EPIFCoder::lockCleared(unsigned id)
{
    if (!m_master->LockForClient(id))
        return nullptr;
    RelaySharedBlock* block = m_master->Lock();
    // Unlock is needed here too, as the mutex counts as taken even when Lock yields no block.
    if (block == nullptr) {
        m_master->Unlock();
        m_master->ReleaseSegmentLock(id);
        return nullptr;
    }
    if (!m_master->HoldsLockFor(id)) {
        // The client ended and the master freed its lock: another client may
        // be writing its request into the area now.
        m_master->Unlock();
        // Unlike the branch above, this one does not call ReleaseSegmentLock: the lock is no
        // longer held for this client.
        return nullptr;
    }
    block->SetEnd();
    // Clearing the whole area keeps an earlier reply's bytes from showing behind a shorter body,
    // and it is what makes a reply without a body read as zeros.
    std::memset(block->Area(), 0, RelaySharedBlock::AREA_BYTES);
    return block;
}

bool DVRelay_EPIFCoder::sendBody(unsigned id, uint64_t code, uint64_t value, BodyWriter* body, bool trading)
{
    DVAI_InterMessage_t message;
    message.type = code;
    message.value = value;
    RelaySharedBlock* block = lockCleared(id);
    if (block == nullptr)
        return false;
    uint8_t* area = block->Area();
    const std::size_t size = RelaySharedBlock::AREA_BYTES;
    if (body != nullptr) {
        EPIFOArchive out(area, size);
        (*body)(out);
        // Ok is asked once, after all items are written, so a body that overflowed may already
        // have left part of itself in the area. That part is wiped before the value turns to
        // FAILURE.
        if (!out.Ok()) {
            ELLOG_ERROR("Reply " << InterMessageName(code) << " too large for the shared memory, client " << id);
            std::memset(area, 0, size);
            message.value = FAILURE;
            if (trading) {
                EPIFOArchive text(area, size);
                text.WideText(OVERLOADED_TEXT);
            }
        }
    }
    // The mutex goes before the message is sent; the client's lock alone keeps the area reserved
    // from here on.
    m_master->Unlock();
    return deliver(id, message);
}

bool DVRelay_EPIFCoder::sendTradeError(unsigned id, uint64_t code, const std::wstring& error)
{
    // The lambda needs a name because BodyOf keeps only a reference to it, so it must live until
    // sendBody returns.
    auto write = [&](EPIFOArchive& out) { out.WideText(error); };
    BodyOf<decltype(write)> body(write);
    // A text too long for the area still says the request failed.
    return sendBody(id, code, FAILURE, &body, true);
}

bool DVRelay_EPIFCoder::SendRefusal(unsigned id, uint64_t code)
{
    if (IsTradingReply(code))
        return sendTradeError(id, code, OVERLOADED_TEXT);
    return sendBody(id, code, FAILURE, nullptr, false);
}

// For this and the following senders, the argument order after the code is the order of the items
// in the body, as SendRecord writes them left to right. Swapping two arguments changes the layout
// the client has to read.
bool DVRelay_EPIFCoder::SendRTData(unsigned id, const SecurityID_t& security, const RTData_t& data)
{
    return SendRecord(id, MES_EPIF_RTDATA, security, data);
}
bool DVRelay_EPIFCoder::SendKData(unsigned id, const SecurityID_t& security, const std::vector<DayData_t>& bars)
{
    return SendRecord(id, MES_EPIF_KDATA, security, bars);
}
bool DVRelay_EPIFCoder::SendTSPData(unsigned id, const SecurityID_t& security, const std::vector<TSPData_t>& points)
{
    return SendRecord(id, MES_EPIF_TSPDATA, security, points);
}
bool DVRelay_EPIFCoder::SendTDPData(unsigned id, const SecurityID_t& security, const std::vector<TDPData_t>& ticks)
{
    return SendRecord(id, MES_EPIF_TDPDATA, security, ticks);
}
bool DVRelay_EPIFCoder::SendGBBQData(unsigned id, const SecurityID_t& security, const std::vector<GBBQ_t>& items)
{
    return SendRecord(id, MES_EPIF_GBBQDATA, security, items);
}
bool DVRelay_EPIFCoder::SendDBF(unsigned id, const SecurityID_t& security, const DBFField_t& field)
{
    return SendRecord(id, MES_EPIF_DBF, security, field);
}
bool DVRelay_EPIFCoder::SendGUIPage(unsigned id, const SecurityID_t& security, int32_t page)
{
    return SendRecord(id, MES_EPIF_GUIPAGE, security, page);
}
bool DVRelay_EPIFCoder::SendIDKB(unsigned id, const SecurityID_t& security)
{
    return SendRecord(id, MES_EPIF_IDKB, security);
}
bool DVRelay_EPIFCoder::SendGConf(unsigned id, int32_t address)
{
    return SendRecord(id, MES_EPIF_GCONF, address);
}
bool DVRelay_EPIFCoder::SendCodeList(unsigned id, const std::list<SecurityID_t>& ids)
{
    // The list picks its own SaveItem overload and goes through SaveList, whereas vectors go
    // through SaveVector and single records through SaveObject.
    return SendRecord(id, MES_EPIF_CODELIST, ids);
}
bool DVRelay_EPIFCoder::SendBondInfo(unsigned id, const SecurityID_t& security, const BondInfo_t& info)
{
    return SendRecord(id, MES_EPIF_BONDINFO, security, info);
}
bool DVRelay_EPIFCoder::SendRTDataMulti(unsigned id, const std::vector<RTData_t>& data)
{
    return SendRecord(id, MES_EPIF_RTDATA_MULTI, data);
}
bool DVRelay_EPIFCoder::SendFurSTime(unsigned id, uint64_t time)
{
    // The time travels in the message value and the body stays empty. A time of all ones could not
    // be told from FAILURE.
    return sendBody(id, MES_EPIF_FURSTIME, time, nullptr, false);
}

// Does not use sendBody because the sheet is no archive: cell offsets and counts go into fields of
// the block, and the raw text goes into the area.
bool DVRelay_EPIFCoder::SendSelfDB(unsigned id, const EPIFSheetView& sheet)
{
    DVAI_InterMessage_t message;
    message.type = MES_EPIF_SELFDB;
    RelaySharedBlock* block = lockCleared(id);
    if (block == nullptr)
        return false;
    uint8_t* area = block->Area();

    // A sheet with a missing pointer or with dimensions outside the block's limits is sent as 0
    // rows by 0 columns without text, rather than refused.
    const bool shaped = sheet.offsets != nullptr && sheet.text != nullptr && sheet.rows > 0 && sheet.columns > 0 &&
                        sheet.rows <= static_cast<int32_t>(RelaySharedBlock::MAX_ROWS) &&
                        sheet.columns <= static_cast<int32_t>(RelaySharedBlock::MAX_COLUMNS);
    const int32_t rows = shaped ? sheet.rows : 0;
    const int32_t columns = shaped ? sheet.columns : 0;
    // Counted in 16-bit units, like the offsets and the text length, hence half the bytes.
    const int64_t limit = static_cast<int64_t>(RelaySharedBlock::AREA_BYTES / 2);
    const int64_t length = shaped ? std::max<int64_t>(0, sheet.textLength) : 0;
    int64_t copied = 0;
    if (length <= limit) {
        copied = length;
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c)
                block->cells[static_cast<std::size_t>(r) * RelaySharedBlock::MAX_COLUMNS + c] =
                    static_cast<uint32_t>(sheet.offsets[r][c]);
    } else {
        // Cut after the last cell whose text and NUL fit; the cells beyond
        // point at an empty text, so no client reads a cut one.
        std::vector<uint32_t> ends(static_cast<std::size_t>(rows) * columns, UINT32_MAX);
        // First pass: finds the NUL that ends each cell. With a limit of 10, a cell starting at 3
        // with 4 units has its NUL at 7, so its end is 7 and copied becomes 8. A cell starting at
        // 8 with no NUL before 10 keeps UINT32_MAX and counts as not fitting.
        for (int32_t r = 0; r < rows; ++r) {
            for (int32_t c = 0; c < columns; ++c) {
                const int64_t start = sheet.offsets[r][c];
                if (start < 0 || start >= limit)
                    continue;
                int64_t p = start;
                // This branch runs only when the text is longer than the limit, so stopping at the
                // limit also keeps the read inside the text.
                while (p < limit && sheet.text[p] != u'\0')
                    ++p;
                if (p < limit) {
                    ends[static_cast<std::size_t>(r) * columns + c] = static_cast<uint32_t>(p);
                    copied = std::max(copied, p + 1);
                }
            }
        }
        // The last unit copied is a NUL, so its index serves as an empty text: 8 copied units give
        // 7. If no cell fits, nothing is copied and index 0 points into the cleared area.
        const uint32_t empty = copied > 0 ? static_cast<uint32_t>(copied - 1) : 0;
        // Needs a second pass, since the empty position is known only once all cells have been
        // measured.
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < columns; ++c) {
                const bool whole = ends[static_cast<std::size_t>(r) * columns + c] != UINT32_MAX;
                block->cells[static_cast<std::size_t>(r) * RelaySharedBlock::MAX_COLUMNS + c] =
                    whole ? static_cast<uint32_t>(sheet.offsets[r][c]) : empty;
            }
    }
    block->rowCount = static_cast<uint32_t>(rows);
    block->columnCount = static_cast<uint32_t>(columns);
    // With nothing to copy the text pointer, which may be null for a rejected sheet, is not
    // touched. The factor 2 turns units into bytes.
    if (copied > 0)
        std::memcpy(area, sheet.text, static_cast<std::size_t>(copied) * 2);
    m_master->Unlock();
    return deliver(id, message);
}

// Any kind other than 0 is sent as the futures notice. The loop runs over a copy of the client
// map, so a client may leave meanwhile; its lock or its send then fails and it is not counted.
int DVRelay_EPIFCoder::BroadcastRTNotify(int kind)
{
    DVAI_InterMessage_t message;
    message.type = kind == 0 ? MES_EPIF_RTNOTIFY_STOCK : MES_EPIF_RTNOTIFY_FUR;
    std::map<unsigned, bool> clients;
    m_master->CopyAvailableMap(clients);
    int sent = 0;
    for (const auto& [id, available] : clients) {
        // Each notice takes the client's lock just as a full reply does, but the area is neither
        // cleared nor written.
        if (!available || !m_master->LockForClient(id))
            continue;
        // deliver takes the message by non-const reference, so each client gets a fresh copy.
        DVAI_InterMessage_t copy = message;
        if (deliver(id, copy))
            ++sent;
    }
    return sent;
}

// In this and the other trading senders the data arguments are ignored when the error text is not
// empty, so their content does not matter on failure.
bool DVRelay_EPIFCoder::SendTHSHandle(unsigned id, int32_t handle, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THS_HANDLE, error, handle);
}
bool DVRelay_EPIFCoder::SendTHSResult(unsigned id, const std::wstring& error)
{
    // No items follow the error, so success is value 0 over a cleared area.
    return SendTradeReply(id, MES_EPIF_THS_RESULT, error);
}
bool DVRelay_EPIFCoder::SendTHSZJGP(unsigned id, const THSZJ_t& funds, const std::vector<THSGP_t>& positions,
                                    const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THS_ZJGP, error, funds, positions);
}
bool DVRelay_EPIFCoder::SendTHSDRWT(unsigned id, const std::vector<THSDRWT_t>& orders, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THS_DRWT, error, orders);
}
bool DVRelay_EPIFCoder::SendTHSCJ(unsigned id, const std::vector<THSCJ_t>& deals, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THS_CJ, error, deals);
}
bool DVRelay_EPIFCoder::SendTHSJGD(unsigned id, const std::vector<THSJGD_t>& lines, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THS_JGD, error, lines);
}
bool DVRelay_EPIFCoder::SendThostMaxOrderVolume(unsigned id, const CThostFtdcQueryMaxOrderVolumeField& r,
                                                const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_MAXORDERVOLUME, error, r);
}
bool DVRelay_EPIFCoder::SendThostOrder(unsigned id, const std::vector<CThostFtdcOrderField>& r,
                                       const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_ORDER, error, r);
}
bool DVRelay_EPIFCoder::SendThostTrade(unsigned id, const std::vector<CThostFtdcTradeField>& r,
                                       const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_TRADE, error, r);
}
bool DVRelay_EPIFCoder::SendThostInvestorPosition(unsigned id, const std::vector<CThostFtdcInvestorPositionField>& r,
                                                  const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INVESTORPOSITION, error, r);
}
bool DVRelay_EPIFCoder::SendThostTradingAccount(unsigned id, const CThostFtdcTradingAccountField& r,
                                                const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_TRADINGACCOUNT, error, r);
}
bool DVRelay_EPIFCoder::SendThostInvestor(unsigned id, const CThostFtdcInvestorField& r, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INVESTOR, error, r);
}
bool DVRelay_EPIFCoder::SendThostInstrumentMarginRate(unsigned id, const CThostFtdcInstrumentMarginRateField& r,
                                                      const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INSTRUMENTMARGINRATE, error, r);
}
bool DVRelay_EPIFCoder::SendThostInstrumentCommissionRate(unsigned id,
                                                          const CThostFtdcInstrumentCommissionRateField& r,
                                                          const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE, error, r);
}
bool DVRelay_EPIFCoder::SendThostInstrument(unsigned id, const CThostFtdcInstrumentField& r, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INSTRUMENT, error, r);
}
bool DVRelay_EPIFCoder::SendThostSettlementInfo(unsigned id, const std::wstring& text, const std::wstring& error)
{
    // The error must come before the text. Both are wide strings, so a swap would still compile
    // and would send the settlement text as a failure.
    return SendTradeReply(id, MES_EPIF_THOST_SETTLEMENTINFO, error, text);
}
bool DVRelay_EPIFCoder::SendThostInvestorPositionDetail(unsigned id,
                                                        const std::vector<CThostFtdcInvestorPositionDetailField>& r,
                                                        const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_INVESTORPOSITIONDETAIL, error, r);
}
bool DVRelay_EPIFCoder::SendThostNotice(unsigned id, const std::wstring& text, const std::wstring& error)
{
    // The same order matters here: error first, then the notice text.
    return SendTradeReply(id, MES_EPIF_THOST_NOTICE, error, text);
}
bool DVRelay_EPIFCoder::SendThostHandle(unsigned id, int32_t handle, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_HANDLE, error, handle);
}
bool DVRelay_EPIFCoder::SendThostResult(unsigned id, const std::wstring& error)
{
    return SendTradeReply(id, MES_EPIF_THOST_RESULT, error);
}
