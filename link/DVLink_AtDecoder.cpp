/*
 * Turns the messages and shared-memory replies that reach the attendant into calls on a sink, one
 * per reply kind. Decode fetches the shared block, lets DecodeWith do the work and releases the
 * block when told to. DecodeWith sorts by message code: signals without a body are answered at
 * once, data replies go to decodeDataReply, trade replies to decodeTrade. A trade reply uses the
 * message value as its failure mark and may carry an error text, while a data reply is refused by
 * one special value. Bodies are read completely before the sink is called, so it gets no half-read
 * record.
 */
#include "DVLink_AtDecoder.h"

#include <cstring>

#include "EPIFArchive.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "RecordArchive.h"

namespace {

constexpr std::string_view LogTag = "DVLink_AtDecoder";
// All 64 bits set. It marks a refusal for data replies only; in a trade reply it is one nonzero
// value among others and means a failure with a text.
constexpr uint64_t REPLY_REFUSED = ~uint64_t{0};

// Two closed ranges of codes; whatever lies between them counts as a data reply. A trade code
// added outside them would go to decodeDataReply, whose default accepts it without telling the
// sink.
bool isTradeReply(uint32_t code)
{
    return (code >= MES_EPIF_THS_HANDLE && code <= MES_EPIF_THS_JGD)
           || (code >= MES_EPIF_THOST_MAXORDERVOLUME && code <= MES_EPIF_THOST_RESULT);
}

// A trade reply: the payload when the value is 0, else only the error text.
// A failure whose text cannot be read still fails (with an empty text).
template <typename ReadPayload, typename Deliver>
bool decodeTradeReply(EPIFIArchive* in, uint64_t value, ReadPayload readPayload, Deliver deliver)
{
    if (value != 0) {
        std::wstring error;
        // Returning false doesn't lose the failure: the value is nonzero, so DecodeWith reports it
        // through OnReplyRefused.
        if (!in || !in->WideText(error) || error.empty())
            return false;  // a failure without its text: refused below
        deliver(true, error);
        return true;
    }
    // A success needs a readable body. With value 0 and a damaged one the sink isn't called, and
    // DecodeWith logs the reply as dropped.
    if (!in || !readPayload(*in))
        return false;
    deliver(false, std::wstring());
    return true;
}

// Reads in the order of the archive, security first. The && stops at the first failure, so the
// item isn't read from a wrong position.
template <typename T>
bool loadSecurityAnd(EPIFIArchive& in, SecurityID_t& id, T& item)
{
    return LoadObject(in, id) && LoadObject(in, item);
}

template <typename T>
bool loadSecurityAndVector(EPIFIArchive& in, SecurityID_t& id, std::vector<T>& items)
{
    return LoadObject(in, id) && LoadVector(in, items);
}

// False means a damaged body and leads to the log entry in DecodeWith. Most bodies begin with the
// security they belong to; the configuration address, the code list and the multiple quotes have
// none.
bool decodeDataReply(uint32_t code, EPIFIArchive& in, DVInterMesInIF& sink)
{
    SecurityID_t id;
    switch (code) {
    case MES_EPIF_NAME: {
        std::wstring name;
        if (!LoadObject(in, id) || !in.WideText(name))
            return false;
        sink.OnName(id, name);
        return true;
    }
    case MES_EPIF_RTDATA: {
        RTData_t data;
        if (!loadSecurityAnd(in, id, data))
            return false;
        sink.OnRtData(id, data);
        return true;
    }
    case MES_EPIF_KDATA: {
        std::vector<DayData_t> data;
        if (!loadSecurityAndVector(in, id, data))
            return false;
        sink.OnKData(id, data);
        return true;
    }
    case MES_EPIF_TSPDATA: {
        std::vector<TSPData_t> data;
        if (!loadSecurityAndVector(in, id, data))
            return false;
        sink.OnTSPData(id, data);
        return true;
    }
    case MES_EPIF_TDPDATA: {
        std::vector<TDPData_t> data;
        if (!loadSecurityAndVector(in, id, data))
            return false;
        sink.OnTDPData(id, data);
        return true;
    }
    case MES_EPIF_GBBQDATA: {
        std::vector<GBBQ_t> data;
        if (!loadSecurityAndVector(in, id, data))
            return false;
        sink.OnGBBQData(id, data);
        return true;
    }
    case MES_EPIF_DBF: {
        DBFField_t data;
        if (!loadSecurityAnd(in, id, data))
            return false;
        sink.OnDBF(id, data);
        return true;
    }
    case MES_EPIF_GUIPAGE: {
        int32_t page = 0;
        if (!LoadObject(in, id) || !in.I32(page))
            return false;
        sink.OnGUIPage(id, page);
        return true;
    }
    case MES_EPIF_IDKB:
        if (!LoadObject(in, id))
            return false;
        sink.OnIDKB(id);
        return true;
    case MES_EPIF_GCONF: {
        int32_t address = 0;
        if (!in.I32(address))
            return false;
        // The archive gives a signed number; the cast keeps its bits, so -1 becomes 0xFFFFFFFF and
        // addresses in the upper half survive.
        sink.OnGConf(static_cast<uint32_t>(address));
        return true;
    }
    case MES_EPIF_CODELIST: {
        std::list<SecurityID_t> ids;
        if (!LoadList(in, ids))
            return false;
        sink.OnCodeList(ids);
        return true;
    }
    case MES_EPIF_BONDINFO: {
        BondInfo_t data;
        if (!loadSecurityAnd(in, id, data))
            return false;
        sink.OnBondInfo(id, data);
        return true;
    }
    case MES_EPIF_RTDATA_MULTI: {
        std::vector<RTData_t> data;
        if (!LoadVector(in, data))
            return false;
        sink.OnRtDataMulti(data);
        return true;
    }
    default:
        // True although nothing was read, since false would log an unknown code as a damaged body.
        return true;  // not ours: read no further
    }
}

template <typename T>
bool loadRecordTrade(EPIFIArchive* in, uint64_t value, DVInterMesInIF& sink,
                     void (DVInterMesInIF::*op)(const T&, const std::wstring&))
{
    // Zeros to the last byte, padding included: a failure hands the caller
    // a record of zeros, and `T{}` leaves a record's padding unspecified.
    T record;
    std::memset(&record, 0, sizeof(record));
    const T none = record;
    // The payload goes into record while none stays zero, so the sink gets a zero record together
    // with an error text.
    return decodeTradeReply(in, value, [&](EPIFIArchive& a) { return LoadObject(a, record); },
                            [&](bool failed, const std::wstring& error) {
                                (sink.*op)(failed ? none : record, error);
                            });
}

template <typename T>
bool loadVectorTrade(EPIFIArchive* in, uint64_t value, DVInterMesInIF& sink,
                     void (DVInterMesInIF::*op)(const std::vector<T>&, const std::wstring&))
{
    std::vector<T> items;
    return decodeTradeReply(in, value, [&](EPIFIArchive& a) { return LoadVector(a, items); },
                            [&](bool failed, const std::wstring& error) {
                                // The sink can rely on this pairing: a text comes with an empty
                                // list, and an empty text means the list is valid, even when it
                                // holds no items.
                                if (failed)
                                    items.clear();
                                (sink.*op)(items, error);
                            });
}

bool loadTextTrade(EPIFIArchive* in, uint64_t value, DVInterMesInIF& sink,
                   void (DVInterMesInIF::*op)(const std::wstring&, const std::wstring&))
{
    std::wstring text;
    return decodeTradeReply(in, value, [&](EPIFIArchive& a) { return a.WideText(text); },
                            [&](bool failed, const std::wstring& error) {
                                if (failed)
                                    text.clear();
                                (sink.*op)(text, error);
                            });
}

bool loadHandleTrade(EPIFIArchive* in, uint64_t value, DVInterMesInIF& sink,
                     void (DVInterMesInIF::*op)(int, const std::wstring&))
{
    // Signed 32 bits, as the sink expects. A failure is delivered as handle 0 with the text.
    int32_t handle = 0;
    return decodeTradeReply(in, value, [&](EPIFIArchive& a) { return a.I32(handle); },
                            [&](bool failed, const std::wstring& error) { (sink.*op)(failed ? 0 : handle, error); });
}

// The archive may be null here, when the block holds no readable one. The result codes accept that
// for a success; the other replies need it and return false.
bool decodeTrade(uint32_t code, EPIFIArchive* in, uint64_t value, DVInterMesInIF& sink)
{
    using S = DVInterMesInIF;
    switch (code) {
    case MES_EPIF_THS_HANDLE: return loadHandleTrade(in, value, sink, &S::OnTHSHandle);
    case MES_EPIF_THS_RESULT:
        // Success carries nothing: an area without archive is success too.
        if (value == 0) {
            sink.OnTHSResult(std::wstring());
            return true;
        }
        // The value is nonzero here, so the payload reader isn't run; it is there because
        // decodeTradeReply asks for one.
        return decodeTradeReply(in, value, [](EPIFIArchive&) { return true; },
                                [&](bool, const std::wstring& error) { sink.OnTHSResult(error); });
    case MES_EPIF_THS_ZJGP: {
        THSZJ_t funds;
        std::vector<THSGP_t> positions;
        return decodeTradeReply(in, value,
                                [&](EPIFIArchive& a) { return LoadObject(a, funds) && LoadVector(a, positions); },
                                [&](bool failed, const std::wstring& error) {
                                    // On a failure the payload reader hasn't run, so funds was not
                                    // filled from the archive. The reset gives the sink defined
                                    // values beside the error text.
                                    if (failed) {
                                        funds = THSZJ_t{};
                                        positions.clear();
                                    }
                                    sink.OnTHSZJGP(funds, positions, error);
                                });
    }
    // The record type is deduced from the signature of the sink method. Changing that signature
    // therefore changes what is read from the archive, with no further edit here.
    case MES_EPIF_THS_DRWT: return loadVectorTrade(in, value, sink, &S::OnTHSDRWT);
    case MES_EPIF_THS_CJ: return loadVectorTrade(in, value, sink, &S::OnTHSCJ);
    case MES_EPIF_THS_JGD: return loadVectorTrade(in, value, sink, &S::OnTHSJGD);
    case MES_EPIF_THOST_MAXORDERVOLUME: return loadRecordTrade(in, value, sink, &S::OnThostMaxOrderVolume);
    case MES_EPIF_THOST_ORDER: return loadVectorTrade(in, value, sink, &S::OnThostOrder);
    case MES_EPIF_THOST_TRADE: return loadVectorTrade(in, value, sink, &S::OnThostTrade);
    case MES_EPIF_THOST_INVESTORPOSITION: return loadVectorTrade(in, value, sink, &S::OnThostInvestorPosition);
    case MES_EPIF_THOST_TRADINGACCOUNT: return loadRecordTrade(in, value, sink, &S::OnThostTradingAccount);
    case MES_EPIF_THOST_INVESTOR: return loadRecordTrade(in, value, sink, &S::OnThostInvestor);
    case MES_EPIF_THOST_INSTRUMENTMARGINRATE:
        return loadRecordTrade(in, value, sink, &S::OnThostInstrumentMarginRate);
    case MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE:
        return loadRecordTrade(in, value, sink, &S::OnThostInstrumentCommissionRate);
    case MES_EPIF_THOST_INSTRUMENT: return loadRecordTrade(in, value, sink, &S::OnThostInstrument);
    case MES_EPIF_THOST_SETTLEMENTINFO: return loadTextTrade(in, value, sink, &S::OnThostSettlementInfo);
    case MES_EPIF_THOST_INVESTORPOSITIONDETAIL:
        return loadVectorTrade(in, value, sink, &S::OnThostInvestorPositionDetail);
    case MES_EPIF_THOST_NOTICE: return loadTextTrade(in, value, sink, &S::OnThostNotice);
    case MES_EPIF_THOST_HANDLE: return loadHandleTrade(in, value, sink, &S::OnThostHandle);
    case MES_EPIF_THOST_RESULT:
        if (value == 0) {
            sink.OnThostResult(std::wstring());
            return true;
        }
        return decodeTradeReply(in, value, [](EPIFIArchive&) { return true; },
                                [&](bool, const std::wstring& error) { sink.OnThostResult(error); });
    default: return true;
    }
}

} // namespace

// The sink is kept as a pointer and Decode uses it without a test, so it must not be null and must
// outlive the decoder.
DVLink_AtDecoder::DVLink_AtDecoder(DVRelay_Attendant* attendant, DVInterMesInIF* sink)
    : DVRelay_AtDecoder(attendant), m_sink(sink)
{
}

void DVLink_AtDecoder::Decode(const DVAI_InterMessage_t& message)
{
    // Released only after the sink has returned, because OnSelfDB receives the block itself. A
    // sink must take what it needs from the block during that call.
    if (DecodeWith(message, m_attendant->SharedBlock(), *m_sink))
        m_attendant->ReleaseSharedMemory();
}

// Returns whether the shared memory is to be released, not whether decoding worked: a damaged or
// refused reply returns true as well.
bool DVLink_AtDecoder::DecodeWith(const DVAI_InterMessage_t& message, const RelaySharedBlock* block,
                                  DVInterMesInIF& sink)
{
    const uint64_t type = message.type;
    // The two general messages return false, so Decode leaves the shared memory alone for them.
    if (type == MES_GEN_MASTER_QUIT) {
        sink.OnMasterQuit();
        return false;
    }
    if (type == MES_GEN_UNREGIST_CONFIRM)
        return false;
    // Tested on the full 64 bits, before the cast below. Otherwise 0x100000000 plus a known code
    // would be cut down to that code and decoded as its reply.
    if ((type >> 32) != 0 || type > MES_EPIF_THOST_RESULT)
        return true;
    const uint32_t code = static_cast<uint32_t>(type);
    try {
        switch (code) {
        case MES_EPIF_SELFDB:
            if (block)
                sink.OnSelfDB(*block);
            return true;
        case MES_EPIF_RTNOTIFY_STOCK: sink.OnRtNotify(0); return true;
        case MES_EPIF_RTNOTIFY_FUR: sink.OnRtNotify(1); return true;
        default: break;
        }
        const bool trade = isTradeReply(code);
        // Must come before the server time is taken from the value, or a refused request would be
        // delivered as time -1. Trade replies are left out because their failures may have a text
        // to read.
        if (!trade && message.value == REPLY_REFUSED) {
            sink.OnReplyRefused(code);
            return true;
        }
        // The time travels in the message value, in its low 32 bits, so this reply needs no shared
        // block.
        if (code == MES_EPIF_FURSTIME) {
            sink.OnFurServerTime(static_cast<int>(static_cast<uint32_t>(message.value)));
            return true;
        }
        bool ok = false;
        if (block) {
            EPIFIArchive in(block->Area(), block->AreaSize());
            // A trade reply is decoded even when the archive is unreadable, with null in its
            // place, because a bare result needs no body. A data reply without a good archive
            // fails at once.
            ok = trade ? decodeTrade(code, in.Ok() ? &in : nullptr, message.value, sink)
                       : (in.Ok() && decodeDataReply(code, in, sink));
        }
        // For example, a trade reply with value 3 and no block skips the decoding above and ends
        // here as a refusal. With value 0 it would fall through to the log entry instead.
        if (!ok && trade && message.value != 0) {
            sink.OnReplyRefused(code);  // failed, but the text is lost: still a failure
            return true;
        }
        if (!ok)
            ELLOG_ERROR("Reply " << InterMessageName(type) << " dropped: damaged body");
    } catch (...) {
        // Catches what the sink throws as well as errors while reading. The function still returns
        // true afterwards, so the shared memory is released.
        ELLOG_ERROR("Reply " << InterMessageName(type) << " dropped");
    }
    return true;
}
