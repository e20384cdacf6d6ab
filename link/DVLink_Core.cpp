/*
 * Turns the terminal's asynchronous messages into blocking calls. A call arms a slot with the
 * reply code it expects, sends its request through the coder and sleeps on the slot; the receive
 * thread then calls an On method, which fills the slot and wakes the caller. Trading calls carry
 * an error text along the same path through askTrade and deliverTrade, while calls without an
 * answer just send. A slot has two locks: turn admits one request at a time, mutex guards the
 * contents. Waits last only while the link is up and Close has not been called.
 */
#include "DVLink_Core.h"

#include <algorithm>
#include <cstring>

#include "DVLink.h"
#include "InterMessageCodes.h"
#include "ProgramStatics.h"
#include "RelayChannelNames.h"

namespace {

constexpr std::string_view LogTag = "DVLink_Core";

// Two minutes by default, shared by every DVLink_Core in the process. Atomic, because one thread
// may set it while another starts a wait.
std::atomic<long long> g_dvlinkReplyTimeoutMs{120000};

// Codes compare without the zero bytes a fixed six-byte field pads with.
std::string_view dvlinkBareCode(const std::string& code)
{
    // The view points into the caller's string and must not outlive it. Emptiness is tested before
    // back(), which is undefined on an empty view: a code of six zero bytes shrinks to nothing,
    // while "AB" plus four zero bytes becomes a view of length 2.
    std::string_view view(code);
    while (!view.empty() && view.back() == '\0')
        view.remove_suffix(1);
    return view;
}

bool dvlinkSameSecurity(const SecurityID_t& a, const SecurityID_t& b)
{
    return a.market == b.market && dvlinkBareCode(a.code) == dvlinkBareCode(b.code);
}

void dvlinkOnDisconnect()
{
    ELLOG_WARN("Link to the terminal lost");
}

} // namespace

// Coder and decoder share one attendant: requests leave through m_coder on the callers' threads,
// and incoming messages reach this object as the decoder's sink.
DVLink_Core::DVLink_Core() : m_coder(&m_attendant)
{
    // Loss of the link shows through IsLinked; waits look at it.
    m_disconnect = m_attendant.ConnectDisconnectHandler(&dvlinkOnDisconnect);
    m_decoder = std::make_unique<DVLink_AtDecoder>(&m_attendant, this);
}

DVLink_Core::~DVLink_Core()
{
    // The order matters: waiting callers are woken first, then the attendant stops, and the
    // decoder goes last because it turns received messages into calls on this object.
    Close();
    m_attendant.Stop();
    m_decoder.reset();
}

void DVLink_Core::TEST_SetReplyTimeout(std::chrono::milliseconds timeout)
{
    // A wait already running keeps the deadline it computed at its start; the new value counts
    // from the next one.
    g_dvlinkReplyTimeoutMs.store(timeout.count());
}

bool DVLink_Core::Register()
{
    return m_attendant.Register(RelayChannelNames::InterfaceSharedMemory, RelayChannelNames::InterfaceQueuePrefix);
}

void DVLink_Core::Close()
{
    // Set before the slots are notified, so that a woken caller sees it and leaves the loop in
    // ask. The same flag turns new calls away.
    m_closed.store(true);
    // A slot left out of this list would end its wait only at the next 50 ms slice. A new slot
    // belongs here and in slotOfReply.
    for (DVLinkSlots::SlotBase* slot : std::initializer_list<DVLinkSlots::SlotBase*>{
             &m_name, &m_rt, &m_k, &m_tsp, &m_tdp, &m_gbbq, &m_dbf, &m_page, &m_idkb, &m_gconf, &m_codeList,
             &m_selfDB, &m_bond, &m_furTime, &m_thsLogin, &m_thsResult, &m_thsZJGP, &m_thsDRWT, &m_thsCJ,
             &m_thsJGD, &m_thostLogin, &m_thostResult, &m_thostMaxVolume, &m_thostOrders, &m_thostTrades,
             &m_thostPositions, &m_thostDetails, &m_thostAccount, &m_thostInvestor, &m_thostMargin,
             &m_thostCommission, &m_thostInstrument, &m_thostSettlement, &m_thostNotice}) {
        // Taking the mutex closes the gap between a waiter's check of m_closed and its falling
        // asleep: either it has yet to check and sees the flag, or it already sleeps and gets the
        // notification.
        std::lock_guard<std::mutex> lock(slot->mutex);
        slot->cond.notify_all();
    }
}

// Sends one request and blocks until its reply, a refusal, the deadline, Close or a lost link.
// take runs under the slot's mutex and just on success, so outputs set there stay untouched on
// failure. asked names the security the reply has to be for; null means that it is not compared.
// initial is what store finds in the slot, which GetSelfDB uses to hand over a destination.
template <typename T, typename Send, typename Take>
bool DVLink_Core::ask(DVLinkSlots::Slot<T>& slot, uint32_t reply, const SecurityID_t* asked, Send send, Take take, bool noTimeout,
                      T initial)
{
    if (m_closed.load())
        return false;
    // Held until the return, so a second caller of the same slot queues here before its own
    // timeout starts running. Requests on different slots can wait side by side.
    std::lock_guard<std::mutex> turn(slot.turn);
    {
        // The slot is armed before anything is sent. A reply can come in while send() is still
        // returning, and deliver would drop it if waiting were not yet true.
        std::lock_guard<std::mutex> lock(slot.mutex);
        slot.content = std::move(initial);
        slot.arrived = false;
        slot.refused = false;
        slot.expect = reply;
        slot.matchSecurity = asked != nullptr;
        if (asked)
            slot.asked = *asked;
        slot.waiting = true;
    }
    // Called with the slot's mutex free, since the receive thread needs that mutex to deliver.
    const bool sent = send();
    std::unique_lock<std::mutex> lock(slot.mutex);
    bool ok = false;
    if (sent) {
        // The clock starts once the request has gone out, so time spent queueing for the turn or
        // the shared memory does not shorten the wait for the reply.
        const auto start = std::chrono::steady_clock::now();
        const auto deadline = start + std::chrono::milliseconds(g_dvlinkReplyTimeoutMs.load());
        // The flags are tested before the first sleep, so a reply that arrived during send() is
        // taken at once. Testing them again after a wake also covers spurious wake-ups.
        while (!slot.arrived && !slot.refused && !m_closed.load() && IsLinked()) {
            const auto now = std::chrono::steady_clock::now();
            if (!noTimeout && now >= deadline)
                break;
            // Short slices: a lost link or DV_UnLink ends the wait soon.
            auto until = now + std::chrono::milliseconds(50);
            // The last slice is cut to the deadline: with 120,000 ms allowed and 119,980 ms gone,
            // the wait is 20 ms rather than 50.
            if (!noTimeout && until > deadline)
                until = deadline;
            slot.cond.wait_until(lock, until);
        }
        // Decided from the flags and not from what ended the loop, so a reply already in the slot
        // still counts when the link drops or the deadline passes.
        ok = slot.arrived && !slot.refused;
        if (ok)
            take(slot.content);
    }
    // Disarmed under the mutex, so deliver drops whatever comes from here on until the slot is
    // armed again. Resetting the content releases large replies and, for GetSelfDB, forgets the
    // caller's buffer before the call returns.
    slot.waiting = false;
    slot.content = T{};
    return ok;
}

// Counterpart of ask on the receive thread. store writes under the slot's mutex and arrived is set
// after it, so the waiting caller finds the content complete. One reply per request gets through:
// the first that fits.
template <typename T, typename Store>
void DVLink_Core::deliver(DVLinkSlots::Slot<T>& slot, uint32_t reply, const SecurityID_t* answered, Store store)
{
    std::lock_guard<std::mutex> lock(slot.mutex);
    // Nobody waits (late, or for a request given up), or not what was asked.
    if (!slot.waiting || slot.arrived || slot.expect != reply)
        return;
    // A mismatch leaves the slot armed, so the right reply can still follow. Without this test, a
    // late answer to an earlier request that timed out could be taken for the present one.
    if (slot.matchSecurity && answered && !dvlinkSameSecurity(*answered, slot.asked)) {
        ELLOG_WARN("Reply " << InterMessageName(reply) << " for another security dropped");
        return;
    }
    store(slot.content);
    slot.arrived = true;
    slot.cond.notify_all();
}

// Trade replies carry data plus an error text, which gives three outcomes. No reply: false, *came
// false, error empty, *out untouched. A reply with an error: false, *came true, *out filled from
// the reply. A reply with an empty error: true. Where came is null, false with an empty error
// means that no reply was had.
template <typename T>
bool DVLink_Core::askTrade(DVLinkSlots::Slot<DVLinkSlots::Trade<T>>& slot, uint32_t request, uint32_t reply, uint64_t value,
                           const DVLink_Coder::Body& body, T* out, bool* came, std::wstring& error)
{
    DVLinkSlots::Trade<T> got;
    // The content is moved out while ask still holds the slot's mutex; got is then read without a
    // lock, as it belongs to this call alone.
    const bool arrived = ask(
        slot, reply, nullptr, [&] { return m_coder.Request(request, value, body); },
        [&](DVLinkSlots::Trade<T>& content) { got = std::move(content); });
    if (came)
        *came = arrived;
    error.clear();
    if (!arrived)
        return false;
    if (out)
        *out = std::move(got.data);
    error = got.error;
    return error.empty();
}

// Stores data and error in one step, so the caller cannot see one without the other. T is deduced
// from the slot and from data, so a type that differs from the slot's does not compile.
template <typename T>
void DVLink_Core::deliverTrade(DVLinkSlots::Slot<DVLinkSlots::Trade<T>>& slot, uint32_t reply, const T& data, const std::wstring& error)
{
    deliver(slot, reply, nullptr, [&](DVLinkSlots::Trade<T>& content) {
        content.data = data;
        content.error = error;
    });
}

// Used for refusals, which bring just a reply code. If a reply is missing here, OnReplyRefused
// does nothing and the caller sits out its full timeout. MES_EPIF_RTDATA and MES_EPIF_RTDATA_MULTI
// share a slot; its expect field tells them apart.
DVLinkSlots::SlotBase* DVLink_Core::slotOfReply(uint32_t code)
{
    switch (code) {
    case MES_EPIF_NAME: return &m_name;
    case MES_EPIF_RTDATA:
    case MES_EPIF_RTDATA_MULTI: return &m_rt;
    case MES_EPIF_KDATA: return &m_k;
    case MES_EPIF_TSPDATA: return &m_tsp;
    case MES_EPIF_TDPDATA: return &m_tdp;
    case MES_EPIF_GBBQDATA: return &m_gbbq;
    case MES_EPIF_DBF: return &m_dbf;
    case MES_EPIF_GUIPAGE: return &m_page;
    case MES_EPIF_IDKB: return &m_idkb;
    case MES_EPIF_GCONF: return &m_gconf;
    case MES_EPIF_CODELIST: return &m_codeList;
    case MES_EPIF_SELFDB: return &m_selfDB;
    case MES_EPIF_BONDINFO: return &m_bond;
    case MES_EPIF_FURSTIME: return &m_furTime;
    case MES_EPIF_THS_HANDLE: return &m_thsLogin;
    case MES_EPIF_THS_RESULT: return &m_thsResult;
    case MES_EPIF_THS_ZJGP: return &m_thsZJGP;
    case MES_EPIF_THS_DRWT: return &m_thsDRWT;
    case MES_EPIF_THS_CJ: return &m_thsCJ;
    case MES_EPIF_THS_JGD: return &m_thsJGD;
    case MES_EPIF_THOST_HANDLE: return &m_thostLogin;
    case MES_EPIF_THOST_RESULT: return &m_thostResult;
    case MES_EPIF_THOST_MAXORDERVOLUME: return &m_thostMaxVolume;
    case MES_EPIF_THOST_ORDER: return &m_thostOrders;
    case MES_EPIF_THOST_TRADE: return &m_thostTrades;
    case MES_EPIF_THOST_INVESTORPOSITION: return &m_thostPositions;
    case MES_EPIF_THOST_INVESTORPOSITIONDETAIL: return &m_thostDetails;
    case MES_EPIF_THOST_TRADINGACCOUNT: return &m_thostAccount;
    case MES_EPIF_THOST_INVESTOR: return &m_thostInvestor;
    case MES_EPIF_THOST_INSTRUMENTMARGINRATE: return &m_thostMargin;
    case MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE: return &m_thostCommission;
    case MES_EPIF_THOST_INSTRUMENT: return &m_thostInstrument;
    case MES_EPIF_THOST_SETTLEMENTINFO: return &m_thostSettlement;
    case MES_EPIF_THOST_NOTICE: return &m_thostNotice;
    default: return nullptr;
    }
}

// ---- market data ----

bool DVLink_Core::GetName(const SecurityID_t& id, std::wstring& name)
{
    // Passing &id makes deliver compare the reply's security with this one. The text can be moved
    // out, since ask resets the content right after take.
    return ask(
        m_name, MES_EPIF_NAME, &id, [&] { return m_coder.RequestSecurity(MES_EPIF_GET_NAME, 0, id); },
        [&](std::wstring& c) { name = std::move(c); });
}

bool DVLink_Core::GetRtData(const SecurityID_t& id, RTData_t& data)
{
    // Shares m_rt with GetRtDataMulti, so the two take turns; this call reads the member one, the
    // other reads many.
    return ask(
        m_rt, MES_EPIF_RTDATA, &id, [&] { return m_coder.RequestSecurity(MES_EPIF_GET_RTDATA, 0, id); },
        [&](DVLinkSlots::RtContent& c) { data = c.one; });
}

bool DVLink_Core::GetRtDataMulti(const std::vector<SecurityID_t>& ids, std::vector<RTData_t>& data)
{
    // The reply is a list, so no single security is compared. The length and order of the result
    // are those of the reply, not of ids.
    return ask(
        m_rt, MES_EPIF_RTDATA_MULTI, nullptr,
        [&] { return m_coder.Request(MES_EPIF_GET_RTDATA_MULTI, 0, [&](EPIFOArchive& out) { SaveVector(out, ids); }); },
        [&](DVLinkSlots::RtContent& c) { data = std::move(c.many); });
}

bool DVLink_Core::GetKData(const SecurityID_t& id, int period, char refresh, char option,
                           std::vector<DayData_t>& bars)
{
    return ask(
        m_k, MES_EPIF_KDATA, &id,
        [&] {
            // The write order is the format: security, 32-bit period, then one byte each for
            // refresh and option. Reordering or widening a field shifts what follows it for the
            // reader.
            return m_coder.Request(MES_EPIF_GET_KDATA, 0, [&](EPIFOArchive& out) {
                SaveObject(out, id);
                out.I32(period);
                out.U8(static_cast<uint8_t>(refresh));
                out.U8(static_cast<uint8_t>(option));
            });
        },
        [&](std::vector<DayData_t>& c) { bars = std::move(c); });
}

bool DVLink_Core::GetTSPData(const SecurityID_t& id, int day, char refresh, std::vector<TSPData_t>& points)
{
    return ask(
        m_tsp, MES_EPIF_TSPDATA, &id,
        [&] {
            // day travels twice, in the header value and in the body. The cast to uint32_t comes
            // before the widening to 64 bits, so -1 goes out in the header as 4294967295 and not
            // with the upper half set.
            return m_coder.Request(MES_EPIF_GET_TSPDATA, static_cast<uint32_t>(day), [&](EPIFOArchive& out) {
                SaveObject(out, id);
                out.I32(day);
                out.U8(static_cast<uint8_t>(refresh));
            });
        },
        [&](std::vector<TSPData_t>& c) { points = std::move(c); });
}

bool DVLink_Core::GetTDPData(const SecurityID_t& id, char refresh, std::vector<TDPData_t>& ticks)
{
    return ask(
        m_tdp, MES_EPIF_TDPDATA, &id,
        [&] {
            // Capturing by reference works because the body is written inside Request, before ask
            // starts to wait.
            return m_coder.Request(MES_EPIF_GET_TDPDATA, 0, [&](EPIFOArchive& out) {
                SaveObject(out, id);
                out.U8(static_cast<uint8_t>(refresh));
            });
        },
        [&](std::vector<TDPData_t>& c) { ticks = std::move(c); });
}

bool DVLink_Core::GetGBBQ(const SecurityID_t& id, std::vector<GBBQ_t>& changes)
{
    // An empty list in the reply is still a success: the call returns true and changes is emptied.
    return ask(
        m_gbbq, MES_EPIF_GBBQDATA, &id, [&] { return m_coder.RequestSecurity(MES_EPIF_GET_GBBQDATA, 0, id); },
        [&](std::vector<GBBQ_t>& c) { changes = std::move(c); });
}

bool DVLink_Core::GetBaseDB(const SecurityID_t& id, DBFField_t& data)
{
    return ask(
        m_dbf, MES_EPIF_DBF, &id, [&] { return m_coder.RequestSecurity(MES_EPIF_GET_DBF, 0, id); },
        [&](DBFField_t& c) { data = c; });
}

bool DVLink_Core::GetBondInfo(const SecurityID_t& id, BondInfo_t& data)
{
    return ask(
        m_bond, MES_EPIF_BONDINFO, &id, [&] { return m_coder.RequestSecurity(MES_EPIF_GET_BONDINFO, 0, id); },
        [&](BondInfo_t& c) { data = std::move(c); });
}

bool DVLink_Core::GetSelfDB(const std::string& server, const std::wstring& workbook, const std::wstring& worksheet,
                            DV_SelfDBBuffer* buffer)
{
    // The slot holds the caller's buffer pointer instead of data. initial puts it in place and
    // OnSelfDB writes straight into it, so take has nothing left to do. The buffer must stay valid
    // until this returns; ask clears the pointer under the mutex, which keeps a late reply from
    // writing to it.
    return ask<DV_SelfDBBuffer*>(
        m_selfDB, MES_EPIF_SELFDB, nullptr,
        [&] {
            return m_coder.Request(MES_EPIF_GET_SELFDB, 0, [&](EPIFOArchive& out) {
                out.Text(server);
                out.WideText(workbook);
                out.WideText(worksheet);
            });
        },
        [](DV_SelfDBBuffer*&) {}, false, buffer);
}

bool DVLink_Core::GetFurServerTime(int& time)
{
    return ask(
        m_furTime, MES_EPIF_FURSTIME, nullptr, [&] { return m_coder.Request(MES_EPIF_GET_FURSTIME, 0); },
        [&](int& c) { time = c; });
}

bool DVLink_Core::GetGConf(uint32_t& address)
{
    return ask(
        m_gconf, MES_EPIF_GCONF, nullptr, [&] { return m_coder.Request(MES_EPIF_GET_GCONF, 0); },
        [&](uint32_t& c) { address = c; });
}

// ---- monitors, blocks, window ----

bool DVLink_Core::AddMonitor(const std::list<SecurityID_t>& ids)
{
    // No reply is awaited: true means that the request was sent, not that the terminal acted on
    // it. m_closed is tested first, so after Close the shared memory is left alone. The other
    // calls that just send follow the same pattern.
    return !m_closed.load() && m_coder.RequestSecurities(MES_EPIF_ADD_RTNOTIFY, ids);
}

bool DVLink_Core::DelMonitor(const std::list<SecurityID_t>& ids)
{
    return !m_closed.load() && m_coder.RequestSecurities(MES_EPIF_DEL_RTNOTIFY, ids);
}

bool DVLink_Core::AddToBlock(const std::wstring& block, const std::list<SecurityID_t>& ids)
{
    // The block name comes before the list; DelFromBlock writes the same layout under its own
    // code.
    return !m_closed.load() && m_coder.Request(MES_EPIF_ADD_TO_BLOCK, 0, [&](EPIFOArchive& out) {
        out.WideText(block);
        SaveList(out, ids);
    });
}

bool DVLink_Core::DelFromBlock(const std::wstring& block, const std::list<SecurityID_t>& ids)
{
    return !m_closed.load() && m_coder.Request(MES_EPIF_DEL_FROM_BLOCK, 0, [&](EPIFOArchive& out) {
        out.WideText(block);
        SaveList(out, ids);
    });
}

bool DVLink_Core::GetCodeList(uint32_t code, int kind, const std::wstring& text, std::list<SecurityID_t>& ids)
{
    // The caller picks the request code, while the reply code is fixed. Requests of this shape
    // therefore share m_codeList and take turns on it.
    return ask(
        m_codeList, MES_EPIF_CODELIST, nullptr,
        [&] {
            return m_coder.Request(code, 0, [&](EPIFOArchive& out) {
                out.I32(kind);
                out.WideText(text);
            });
        },
        [&](std::list<SecurityID_t>& c) { ids = std::move(c); });
}

bool DVLink_Core::GetGUIPage(int& page, SecurityID_t& id)
{
    // The security is part of the answer here, not of the question, so nothing is compared and
    // both outputs are set together on success.
    return ask(
        m_page, MES_EPIF_GUIPAGE, nullptr, [&] { return m_coder.Request(MES_EPIF_GET_GUIPAGE, 0); },
        [&](DVLinkSlots::PageContent& c) {
            page = c.page;
            id = c.id;
        });
}

bool DVLink_Core::SetGUIPage(int page, const SecurityID_t& id)
{
    // The page goes in the header value and the security in the body, the layout SetHisTSPPage
    // uses for its day.
    return !m_closed.load() && m_coder.RequestSecurity(MES_EPIF_SET_GUIPAGE, static_cast<uint32_t>(page), id);
}

bool DVLink_Core::SetHisTSPPage(int day, const SecurityID_t& id)
{
    return !m_closed.load() && m_coder.RequestSecurity(MES_EPIF_SET_HISTSPPAGE, static_cast<uint32_t>(day), id);
}

bool DVLink_Core::SetNotice(const std::wstring& text)
{
    return !m_closed.load()
           && m_coder.Request(MES_EPIF_SET_NOTICE, 0, [&](EPIFOArchive& out) { out.WideText(text); });
}

bool DVLink_Core::AppendLog(const std::wstring& title, const std::wstring& text)
{
    return !m_closed.load() && m_coder.Request(MES_EPIF_APPEND_LOG, 0, [&](EPIFOArchive& out) {
        out.WideText(title);
        out.WideText(text);
    });
}

bool DVLink_Core::SendAdvice(const std::wstring& recipient, const std::wstring& title, const std::wstring& text)
{
    // Nothing here labels the texts, so the reader has to tell them apart by position: recipient,
    // title, text.
    return !m_closed.load() && m_coder.Request(MES_EPIF_SEND_ADVICE, 0, [&](EPIFOArchive& out) {
        out.WideText(recipient);
        out.WideText(title);
        out.WideText(text);
    });
}

bool DVLink_Core::PlaySound(const std::wstring& file)
{
    return !m_closed.load()
           && m_coder.Request(MES_EPIF_PLAY_SOUND, 0, [&](EPIFOArchive& out) { out.WideText(file); });
}

bool DVLink_Core::GetIDKB(int x, int y, int kind, SecurityID_t& id)
{
    // The final true switches the deadline off: the wait ends with a reply, a refusal, Close or a
    // lost link. Until then the turn on m_idkb is held, and a second call queues behind it.
    return ask(
        m_idkb, MES_EPIF_IDKB, nullptr,
        [&] {
            return m_coder.Request(MES_EPIF_GET_IDKB, 0, [&](EPIFOArchive& out) {
                out.I32(x);
                out.I32(y);
                out.I32(kind);
            });
        },
        [&](SecurityID_t& c) { id = c; }, true);
}

// ---- stock trading ----

bool DVLink_Core::STraderLogin(std::string texts[4], int& handle, std::wstring& error)
{
    bool came = false;
    // Zeroed first, so a login without a reply leaves 0. With a reply it takes the number sent,
    // even when error is set, so the return value and not the handle tells whether the login
    // worked.
    handle = 0;
    const bool ok = askTrade<int>(
        m_thsLogin, MES_EPIF_THS_LOGIN, MES_EPIF_THS_HANDLE, 0,
        [&](EPIFOArchive& out) {
            for (int i = 0; i < 4; ++i)
                out.Text(texts[i]);
        },
        &handle, &came, error);
    // Wiped after askTrade, because the body reads the texts while the request is being written.
    // This also happens when nothing was sent.
    for (int i = 0; i < 4; ++i)
        DVLinkWipe(texts[i]);
    return ok;
}

// The terminal answers a logout on the shared result slot. Taking that
// answer here keeps it from being read as the result of the next order;
// the outcome is still only whether the request went out.
bool DVLink_Core::logoutOn(DVLinkSlots::Slot<DVLinkSlots::Trade<DVLinkSlots::Empty>>& slot, uint32_t request,
                           uint32_t reply, int handle)
{
    // Stays false when ask turns the call away before sending.
    bool sent = false;
    ask(slot, reply, nullptr,
        [&] {
            // Kept aside and also returned: ask needs it to decide whether to wait, while its own
            // result, which reports the reply, is ignored. The call can therefore last the full
            // reply timeout and still return true.
            sent = m_coder.Request(request, static_cast<uint32_t>(handle));
            return sent;
        },
        [](DVLinkSlots::Trade<DVLinkSlots::Empty>&) {});
    return sent;
}

bool DVLink_Core::STraderLogout(int handle)
{
    // m_thsResult also serves STraderOrder and STraderWithDraw, so a logout queues behind an order
    // still waiting for its result.
    return logoutOn(m_thsResult, MES_EPIF_THS_LOGOUT, MES_EPIF_THS_RESULT, handle);
}

bool DVLink_Core::STraderRequireZJGP(int handle, THSZJ_t& funds, std::vector<THSGP_t>& positions,
                                     std::wstring& error)
{
    DVLinkSlots::ZJGPContent got;
    // One reply brings funds and positions, so both pass through got. Unlike the queries that hand
    // their output straight to askTrade, this one leaves the outputs untouched when the reply
    // carries an error.
    const bool ok = askTrade<DVLinkSlots::ZJGPContent>(m_thsZJGP, MES_EPIF_THS_GET_ZJGP, MES_EPIF_THS_ZJGP,
                                          static_cast<uint32_t>(handle), {}, &got, nullptr, error);
    if (ok) {
        funds = got.funds;
        positions = std::move(got.positions);
    }
    return ok;
}

bool DVLink_Core::STraderRequireDRWT(int handle, std::vector<THSDRWT_t>& orders, std::wstring& error)
{
    // The empty braces stand for no body; the handle in the header value is the whole question. If
    // the reply carries an error, orders is still replaced by the list that came with it.
    return askTrade(m_thsDRWT, MES_EPIF_THS_GET_DRWT, MES_EPIF_THS_DRWT, static_cast<uint32_t>(handle), {}, &orders,
                    nullptr, error);
}

bool DVLink_Core::STraderRequireCJ(int handle, int fromDate, int toDate, std::vector<THSCJ_t>& deals,
                                   std::wstring& error)
{
    // The handle fills the header value, so the two dates go in the body; STraderRequireJGD writes
    // the same layout.
    return askTrade(
        m_thsCJ, MES_EPIF_THS_GET_CJ, MES_EPIF_THS_CJ, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) {
            out.I32(fromDate);
            out.I32(toDate);
        },
        &deals, nullptr, error);
}

bool DVLink_Core::STraderRequireJGD(int handle, int fromDate, int toDate, std::vector<THSJGD_t>& lines,
                                    std::wstring& error)
{
    return askTrade(
        m_thsJGD, MES_EPIF_THS_GET_JGD, MES_EPIF_THS_JGD, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) {
            out.I32(fromDate);
            out.I32(toDate);
        },
        &lines, nullptr, error);
}

bool DVLink_Core::STraderOrder(uint32_t code, int handle, const SecurityID_t& id, float price, int amount,
                               std::wstring& error)
{
    // T has to be named, because it cannot be deduced from a plain nullptr for out. The caller's
    // code picks the operation, and the answer holds nothing but an error text, empty on success.
    return askTrade<DVLinkSlots::Empty>(
        m_thsResult, code, MES_EPIF_THS_RESULT, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) {
            SaveObject(out, id);
            out.F32(price);
            out.I32(amount);
        },
        nullptr, nullptr, error);
}

bool DVLink_Core::STraderWithDraw(int handle, const SecurityID_t& id, const std::string& orderNo,
                                  std::wstring& error)
{
    // Answered on m_thsResult like STraderOrder, so a withdrawal waits until a pending order has
    // its result or has given up.
    return askTrade<DVLinkSlots::Empty>(
        m_thsResult, MES_EPIF_THS_WITHDRAW, MES_EPIF_THS_RESULT, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) {
            SaveObject(out, id);
            out.Text(orderNo);
        },
        nullptr, nullptr, error);
}

// ---- futures trading ----

bool DVLink_Core::FTraderLogin(std::string texts[5], int& handle, std::wstring& error)
{
    bool came = false;
    handle = 0;
    // Same course as STraderLogin, but texts must hold five strings. The slot is a separate one,
    // so a stock login and a futures login can be pending together.
    const bool ok = askTrade<int>(
        m_thostLogin, MES_EPIF_THOST_LOGIN, MES_EPIF_THOST_HANDLE, 0,
        [&](EPIFOArchive& out) {
            for (int i = 0; i < 5; ++i)
                out.Text(texts[i]);
        },
        &handle, &came, error);
    for (int i = 0; i < 5; ++i)
        DVLinkWipe(texts[i]);
    return ok;
}

bool DVLink_Core::FTraderLogout(int handle)
{
    // The futures side has its own result slot, so its logouts and orders do not queue behind
    // stock orders.
    return logoutOn(m_thostResult, MES_EPIF_THOST_LOGOUT, MES_EPIF_THOST_RESULT, handle);
}

bool DVLink_Core::FTraderOrderInsert(int handle, const std::string& instrument, char direction, char offset,
                                     char hedge, double price, int volume, std::wstring& error)
{
    return askTrade<DVLinkSlots::Empty>(
        m_thostResult, MES_EPIF_THOST_ORDERINSERT, MES_EPIF_THOST_RESULT, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) {
            // The three characters follow the instrument as one byte each. The price is 64 bits
            // wide here, whereas STraderOrder sends 32, so the two bodies cannot share a reader
            // layout.
            out.Text(instrument);
            out.U8(static_cast<uint8_t>(direction));
            out.U8(static_cast<uint8_t>(offset));
            out.U8(static_cast<uint8_t>(hedge));
            out.F64(price);
            out.I32(volume);
        },
        nullptr, nullptr, error);
}

bool DVLink_Core::FTraderOrderAction(int handle, int order, std::wstring& error)
{
    return askTrade<DVLinkSlots::Empty>(
        m_thostResult, MES_EPIF_THOST_ORDERACTION, MES_EPIF_THOST_RESULT, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& out) { out.I32(order); }, nullptr, nullptr, error);
}

bool DVLink_Core::FTraderQryMaxOrderVolume(int handle, const std::string& instrument, char direction, char offset,
                                           char hedge, CThostFtdcQueryMaxOrderVolumeField& out, bool& came,
                                           std::wstring& error)
{
    // came separates two kinds of false: when it is true, out holds what the reply carried beside
    // its error; when it is false, out is unchanged.
    return askTrade(
        m_thostMaxVolume, MES_EPIF_THOST_QRY_MAXORDERVOLUME, MES_EPIF_THOST_MAXORDERVOLUME,
        static_cast<uint32_t>(handle),
        [&](EPIFOArchive& a) {
            a.Text(instrument);
            a.U8(static_cast<uint8_t>(direction));
            a.U8(static_cast<uint8_t>(offset));
            a.U8(static_cast<uint8_t>(hedge));
        },
        &out, &came, error);
}

bool DVLink_Core::FTraderQryOrder(int handle, std::vector<CThostFtdcOrderField>& out, std::wstring& error)
{
    // An empty list with an empty error is a success with nothing to show. The other list queries
    // below behave alike.
    return askTrade(m_thostOrders, MES_EPIF_THOST_QRY_ORDER, MES_EPIF_THOST_ORDER, static_cast<uint32_t>(handle),
                    {}, &out, nullptr, error);
}

bool DVLink_Core::FTraderQryTrade(int handle, std::vector<CThostFtdcTradeField>& out, std::wstring& error)
{
    return askTrade(m_thostTrades, MES_EPIF_THOST_QRY_TRADE, MES_EPIF_THOST_TRADE, static_cast<uint32_t>(handle),
                    {}, &out, nullptr, error);
}

bool DVLink_Core::FTraderQryInvestorPosition(int handle, std::vector<CThostFtdcInvestorPositionField>& out,
                                             std::wstring& error)
{
    return askTrade(m_thostPositions, MES_EPIF_THOST_QRY_INVESTORPOSITION, MES_EPIF_THOST_INVESTORPOSITION,
                    static_cast<uint32_t>(handle), {}, &out, nullptr, error);
}

bool DVLink_Core::FTraderQryInvestorPositionDetail(int handle,
                                                   std::vector<CThostFtdcInvestorPositionDetailField>& out,
                                                   std::wstring& error)
{
    // Waits on m_thostDetails, apart from m_thostPositions, so this query and
    // FTraderQryInvestorPosition can be pending at once.
    return askTrade(m_thostDetails, MES_EPIF_THOST_QRY_INVESTORPOSITIONDETAIL, MES_EPIF_THOST_INVESTORPOSITIONDETAIL,
                    static_cast<uint32_t>(handle), {}, &out, nullptr, error);
}

bool DVLink_Core::FTraderQryTradingAccount(int handle, CThostFtdcTradingAccountField& out, bool& came,
                                           std::wstring& error)
{
    return askTrade(m_thostAccount, MES_EPIF_THOST_QRY_TRADINGACCOUNT, MES_EPIF_THOST_TRADINGACCOUNT,
                    static_cast<uint32_t>(handle), {}, &out, &came, error);
}

bool DVLink_Core::FTraderQryInvestor(int handle, CThostFtdcInvestorField& out, bool& came, std::wstring& error)
{
    return askTrade(m_thostInvestor, MES_EPIF_THOST_QRY_INVESTOR, MES_EPIF_THOST_INVESTOR,
                    static_cast<uint32_t>(handle), {}, &out, &came, error);
}

bool DVLink_Core::FTraderQryInstrumentMarginRate(int handle, const std::string& instrument, char hedge,
                                                 CThostFtdcInstrumentMarginRateField& out, bool& came,
                                                 std::wstring& error)
{
    // The instrument goes first, then hedge as one byte; the commission rate query sends the
    // instrument alone.
    return askTrade(
        m_thostMargin, MES_EPIF_THOST_QRY_INSTRUMENTMARGINRATE, MES_EPIF_THOST_INSTRUMENTMARGINRATE,
        static_cast<uint32_t>(handle),
        [&](EPIFOArchive& a) {
            a.Text(instrument);
            a.U8(static_cast<uint8_t>(hedge));
        },
        &out, &came, error);
}

bool DVLink_Core::FTraderQryInstrumentCommissionRate(int handle, const std::string& instrument,
                                                     CThostFtdcInstrumentCommissionRateField& out, bool& came,
                                                     std::wstring& error)
{
    return askTrade(
        m_thostCommission, MES_EPIF_THOST_QRY_INSTRUMENTCOMMISSIONRATE, MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE,
        static_cast<uint32_t>(handle), [&](EPIFOArchive& a) { a.Text(instrument); }, &out, &came, error);
}

bool DVLink_Core::FTraderQryInstrument(int handle, const std::string& instrument, CThostFtdcInstrumentField& out,
                                       bool& came, std::wstring& error)
{
    return askTrade(
        m_thostInstrument, MES_EPIF_THOST_QRY_INSTRUMENT, MES_EPIF_THOST_INSTRUMENT, static_cast<uint32_t>(handle),
        [&](EPIFOArchive& a) { a.Text(instrument); }, &out, &came, error);
}

bool DVLink_Core::FTraderQrySettlementInfo(int handle, const std::string& tradingDay, std::wstring& text,
                                           std::wstring& error)
{
    // The data of this reply is itself a text, so T is std::wstring and the slot holds two
    // strings: the settlement text and the error.
    return askTrade(
        m_thostSettlement, MES_EPIF_THOST_QRY_SETTLEMENTINFO, MES_EPIF_THOST_SETTLEMENTINFO,
        static_cast<uint32_t>(handle), [&](EPIFOArchive& a) { a.Text(tradingDay); }, &text, nullptr, error);
}

bool DVLink_Core::FTraderQryNotice(int handle, std::wstring& text, std::wstring& error)
{
    return askTrade(m_thostNotice, MES_EPIF_THOST_QRY_NOTICE, MES_EPIF_THOST_NOTICE, static_cast<uint32_t>(handle),
                    {}, &text, nullptr, error);
}

// ---- the sink, on the receive thread ----

void DVLink_Core::OnName(const SecurityID_t& id, const std::wstring& name)
{
    // name belongs to the decoder's call, so it is copied into the slot for the caller to take
    // later on another thread.
    deliver(m_name, MES_EPIF_NAME, &id, [&](std::wstring& c) { c = name; });
}

void DVLink_Core::OnCodeList(const std::list<SecurityID_t>& ids)
{
    deliver(m_codeList, MES_EPIF_CODELIST, nullptr, [&](std::list<SecurityID_t>& c) { c = ids; });
}

void DVLink_Core::OnRtDataMulti(const std::vector<RTData_t>& data)
{
    // Writes many and leaves one alone. The reply code given to deliver keeps this from ending a
    // GetRtData wait on the same slot.
    deliver(m_rt, MES_EPIF_RTDATA_MULTI, nullptr, [&](DVLinkSlots::RtContent& c) { c.many = data; });
}

void DVLink_Core::OnRtData(const SecurityID_t& id, const RTData_t& data)
{
    deliver(m_rt, MES_EPIF_RTDATA, &id, [&](DVLinkSlots::RtContent& c) { c.one = data; });
}

void DVLink_Core::OnKData(const SecurityID_t& id, const std::vector<DayData_t>& data)
{
    // For another security, deliver returns before the bars are copied.
    deliver(m_k, MES_EPIF_KDATA, &id, [&](std::vector<DayData_t>& c) { c = data; });
}

void DVLink_Core::OnTSPData(const SecurityID_t& id, const std::vector<TSPData_t>& data)
{
    deliver(m_tsp, MES_EPIF_TSPDATA, &id, [&](std::vector<TSPData_t>& c) { c = data; });
}

void DVLink_Core::OnTDPData(const SecurityID_t& id, const std::vector<TDPData_t>& data)
{
    deliver(m_tdp, MES_EPIF_TDPDATA, &id, [&](std::vector<TDPData_t>& c) { c = data; });
}

void DVLink_Core::OnGBBQData(const SecurityID_t& id, const std::vector<GBBQ_t>& data)
{
    deliver(m_gbbq, MES_EPIF_GBBQDATA, &id, [&](std::vector<GBBQ_t>& c) { c = data; });
}

void DVLink_Core::OnDBF(const SecurityID_t& id, const DBFField_t& data)
{
    deliver(m_dbf, MES_EPIF_DBF, &id, [&](DBFField_t& c) { c = data; });
}

void DVLink_Core::OnBondInfo(const SecurityID_t& id, const BondInfo_t& data)
{
    deliver(m_bond, MES_EPIF_BONDINFO, &id, [&](BondInfo_t& c) { c = data; });
}

void DVLink_Core::OnGUIPage(const SecurityID_t& id, int page)
{
    // nullptr, because GetGUIPage named no security to compare with; id is stored as part of the
    // answer.
    deliver(m_page, MES_EPIF_GUIPAGE, nullptr, [&](DVLinkSlots::PageContent& c) {
        c.page = page;
        c.id = id;
    });
}

void DVLink_Core::OnIDKB(const SecurityID_t& id)
{
    deliver(m_idkb, MES_EPIF_IDKB, nullptr, [&](SecurityID_t& c) { c = id; });
}

void DVLink_Core::OnGConf(uint32_t address)
{
    deliver(m_gconf, MES_EPIF_GCONF, nullptr, [&](uint32_t& c) { c = address; });
}

void DVLink_Core::OnMasterQuit()
{
    // No slot is notified here; a waiting caller looks at IsLinked again at its next 50 ms slice.
    m_attendant.Unregister();
    m_attendant.Stop();  // on the receive thread: the loop ends after this message
}

void DVLink_Core::OnSelfDB(const RelaySharedBlock& block)
{
    // Runs under the slot's mutex and copies from shared memory straight into the caller's buffer.
    // GetSelfDB cannot return in the middle of it, as ask needs the same mutex.
    deliver(m_selfDB, MES_EPIF_SELFDB, nullptr, [&](DV_SelfDBBuffer*& buffer) {
        // The reply counts as arrived even then, since deliver sets the flag after store returns.
        if (!buffer)
            return;
        buffer->rowCount = block.Rows();
        buffer->columnCount = block.Columns();
        // The size is that of the destination, so block.cells has to be at least as large and laid
        // out the same.
        std::memcpy(buffer->cells, block.cells, sizeof(buffer->cells));
        const std::size_t capacity = buffer->textCapacity;
        // Without room for text the call still succeeds; the counts and cells are filled by now.
        if (!buffer->text || capacity == 0)
            return;
        std::memset(buffer->text, 0, capacity * sizeof(DV_WChar));
        // Capacity counts characters, the area counts bytes. With 2-byte characters, an area of
        // 1,000 bytes holds 500: a capacity of 300 copies 300 and drops the rest, a capacity of
        // 800 copies 500 and leaves 300 zero.
        const std::size_t units = std::min(capacity, block.AreaSize() / sizeof(DV_WChar));
        std::memcpy(buffer->text, block.Area(), units * sizeof(DV_WChar));
    });
}

void DVLink_Core::OnFurServerTime(int time)
{
    deliver(m_furTime, MES_EPIF_FURSTIME, nullptr, [&](int& c) { c = time; });
}

void DVLink_Core::OnTHSHandle(int handle, const std::wstring& error)
{
    deliverTrade(m_thsLogin, MES_EPIF_THS_HANDLE, handle, error);
}

void DVLink_Core::OnTHSResult(const std::wstring& error)
{
    // There is no data to pass, so Empty fills its place and the error text is the whole answer.
    deliverTrade(m_thsResult, MES_EPIF_THS_RESULT, DVLinkSlots::Empty{}, error);
}

void DVLink_Core::OnTHSZJGP(const THSZJ_t& funds, const std::vector<THSGP_t>& positions, const std::wstring& error)
{
    // A slot takes one data object, so the two parts are joined; this also keeps funds and
    // positions from the same reply together.
    deliverTrade(m_thsZJGP, MES_EPIF_THS_ZJGP, DVLinkSlots::ZJGPContent{funds, positions}, error);
}

void DVLink_Core::OnTHSDRWT(const std::vector<THSDRWT_t>& orders, const std::wstring& error)
{
    deliverTrade(m_thsDRWT, MES_EPIF_THS_DRWT, orders, error);
}

void DVLink_Core::OnTHSCJ(const std::vector<THSCJ_t>& deals, const std::wstring& error)
{
    deliverTrade(m_thsCJ, MES_EPIF_THS_CJ, deals, error);
}

void DVLink_Core::OnTHSJGD(const std::vector<THSJGD_t>& lines, const std::wstring& error)
{
    deliverTrade(m_thsJGD, MES_EPIF_THS_JGD, lines, error);
}

void DVLink_Core::OnRtNotify(int kind)
{
    // Loaded once, so the null test and the call use the same pointer even if it is replaced in
    // between. The callback runs on the receive thread: a Get call from inside it would wait for a
    // reply that this same thread has to deliver.
    const RtFreshCallback callback = m_callback.load();
    if (callback && (kind == 0 || kind == 1))
        callback(kind);
}

void DVLink_Core::OnThostHandle(int handle, const std::wstring& error)
{
    deliverTrade(m_thostLogin, MES_EPIF_THOST_HANDLE, handle, error);
}

void DVLink_Core::OnThostResult(const std::wstring& error)
{
    // The answer to a logout lands here too, on the slot where logoutOn waits for it.
    deliverTrade(m_thostResult, MES_EPIF_THOST_RESULT, DVLinkSlots::Empty{}, error);
}

void DVLink_Core::OnThostMaxOrderVolume(const CThostFtdcQueryMaxOrderVolumeField& r, const std::wstring& error)
{
    deliverTrade(m_thostMaxVolume, MES_EPIF_THOST_MAXORDERVOLUME, r, error);
}

void DVLink_Core::OnThostOrder(const std::vector<CThostFtdcOrderField>& r, const std::wstring& error)
{
    deliverTrade(m_thostOrders, MES_EPIF_THOST_ORDER, r, error);
}

void DVLink_Core::OnThostTrade(const std::vector<CThostFtdcTradeField>& r, const std::wstring& error)
{
    deliverTrade(m_thostTrades, MES_EPIF_THOST_TRADE, r, error);
}

void DVLink_Core::OnThostInvestorPosition(const std::vector<CThostFtdcInvestorPositionField>& r,
                                          const std::wstring& error)
{
    deliverTrade(m_thostPositions, MES_EPIF_THOST_INVESTORPOSITION, r, error);
}

void DVLink_Core::OnThostTradingAccount(const CThostFtdcTradingAccountField& r, const std::wstring& error)
{
    deliverTrade(m_thostAccount, MES_EPIF_THOST_TRADINGACCOUNT, r, error);
}

void DVLink_Core::OnThostInvestor(const CThostFtdcInvestorField& r, const std::wstring& error)
{
    deliverTrade(m_thostInvestor, MES_EPIF_THOST_INVESTOR, r, error);
}

void DVLink_Core::OnThostInstrumentMarginRate(const CThostFtdcInstrumentMarginRateField& r,
                                              const std::wstring& error)
{
    deliverTrade(m_thostMargin, MES_EPIF_THOST_INSTRUMENTMARGINRATE, r, error);
}

void DVLink_Core::OnThostInstrumentCommissionRate(const CThostFtdcInstrumentCommissionRateField& r,
                                                  const std::wstring& error)
{
    deliverTrade(m_thostCommission, MES_EPIF_THOST_INSTRUMENTCOMMISSIONRATE, r, error);
}

void DVLink_Core::OnThostInstrument(const CThostFtdcInstrumentField& r, const std::wstring& error)
{
    deliverTrade(m_thostInstrument, MES_EPIF_THOST_INSTRUMENT, r, error);
}

void DVLink_Core::OnThostSettlementInfo(const std::wstring& text, const std::wstring& error)
{
    // Success depends on error alone: an empty text with an empty error still gives the caller
    // true.
    deliverTrade(m_thostSettlement, MES_EPIF_THOST_SETTLEMENTINFO, text, error);
}

void DVLink_Core::OnThostInvestorPositionDetail(const std::vector<CThostFtdcInvestorPositionDetailField>& r,
                                                const std::wstring& error)
{
    deliverTrade(m_thostDetails, MES_EPIF_THOST_INVESTORPOSITIONDETAIL, r, error);
}

void DVLink_Core::OnThostNotice(const std::wstring& text, const std::wstring& error)
{
    deliverTrade(m_thostNotice, MES_EPIF_THOST_NOTICE, text, error);
}

void DVLink_Core::OnReplyRefused(uint32_t code)
{
    // A refusal spares the caller the rest of its timeout. Codes without a slot are ignored.
    DVLinkSlots::SlotBase* slot = slotOfReply(code);
    if (!slot)
        return;
    std::lock_guard<std::mutex> lock(slot->mutex);
    // The same test as in deliver: a refusal nobody waits for is ignored, and one that follows a
    // reply does not spoil it. On m_rt, a refused MES_EPIF_RTDATA_MULTI must not end a wait for
    // MES_EPIF_RTDATA.
    if (!slot->waiting || slot->arrived || slot->expect != code)
        return;
    // ask then returns false without calling take, so a trading caller sees the same as with no
    // reply: came false and error empty.
    slot->refused = true;
    slot->cond.notify_all();
}
