/*
 * Walks the stock and fund list twice, packing the securities into batches, sending each batch as
 * one request and storing its parsed reply in the holder of that pass. runPass fills the entries
 * and reports progress to the main loop; transaction adds the header, exchanges and parses. Both
 * passes share the send buffer, the header and the running request counter, so only one fill may
 * run at a time. The first failure ends the fill.
 */
#include "DVBaseDBFFiller.h"

#include <algorithm>
#include <cstring>
#include <list>

#include "DVBaseFinaHolder.h"
#include "DVGBBQHolder.h"
#include "DVGeneralInfoHolder.h"
#include "ELThread.h"
#include "FillerRequest.h"
#include "FillerResult.h"
#include "MessageCodes.h"
#include "ProgramStatics.h"
#include "StockReplies.h"

namespace {

constexpr std::string_view LogTag = "DVBaseDBFFiller";

constexpr int PASS_STEPS = 5;
constexpr std::size_t ENTRY_SIZE = StockProtocol::Request::LIST_ENTRY_SIZE;
// runPass writes entries without a bounds check, so this equality is what keeps a full batch of 50
// inside m_send; the capital batch of 20 is smaller.
static_assert(StockProtocol::StartupRequestHeader::SIZE + DVBaseDBFFiller::FINANCE_BATCH * ENTRY_SIZE
                  == DVBaseDBFFiller::SEND_BUFFER_SIZE,
              "the send buffer holds one full batch");

} // namespace

DVBaseDBFFiller::DVBaseDBFFiller(ELThread* mainLoop, DVTDXTransport* transport, DVGeneralInfoHolder* infoHolder,
                                 DVBaseFinaHolder* finaHolder, DVGBBQHolder* gbbqHolder)
    : DVFillerAtStart(mainLoop, transport), m_infoHolder(infoHolder), m_finaHolder(finaHolder),
      m_gbbqHolder(gbbqHolder)
{
}

DVBaseDBFFiller::~DVBaseDBFFiller() = default;

// Posts the step messages of two complete passes, 1 to 10, without fetching anything.
void DVBaseDBFFiller::PostAllSteps()
{
    for (int step = 1; step <= STEP_COUNT; ++step)
        m_mainLoop->PostMessage(INIT_BASEDBF_STEP, step, nullptr);
}

int DVBaseDBFFiller::Fill(uint16_t counter)
{
    ELLOG_DEBUG("Fill base financial data");
    m_startupCounter = counter;
    // A failed first pass ends the fill here, so steps 6 to 10 are not posted.
    if (const int result = runPass(Pass::Finance); result != FILLER_DONE)
        return result;
    return runPass(Pass::CapitalChanges);
}

int DVBaseDBFFiller::runPass(Pass pass)
{
    const bool finance = pass == Pass::Finance;
    const int batch = finance ? FINANCE_BATCH : CAPITAL_BATCH;
    // The financial pass counts from 1, the capital pass from 1 + 5 = 6.
    const int firstStep = finance ? 1 : 1 + PASS_STEPS;
    m_header.bytes3[0] = finance ? 0x75 : 0x76;
    m_header.bytes3[1] = 0x00;
    m_header.bytes3[2] = 0x01;
    const uint16_t command = finance ? StockProtocol::CMD_BASE_FINANCE : StockProtocol::CMD_CAPITAL_CHANGES;
    // The command goes out low byte first.
    m_header.command[0] = static_cast<uint8_t>(command & 0xFF);
    m_header.command[1] = static_cast<uint8_t>(command >> 8);

    std::list<SecurityID_t> ids;
    m_infoHolder->GetStockAndFundIDs(ids);
    // Under five securities the unit would be none.
    const std::size_t unit = std::max<std::size_t>(1, ids.size() * 2 / 10);
    std::size_t handled = 0;
    int posted = 0;
    int pending = 0;
    std::memset(m_send, 0, sizeof(m_send));
    for (const SecurityID_t& id : ids) {
        // Entries start behind the space of the header, which transaction fills in once the count
        // is known.
        uint8_t* entry = m_send + StockProtocol::StartupRequestHeader::SIZE + ENTRY_SIZE * pending;
        entry[0] = StockProtocol::WireMarket(id.market);
        FillerRequest::PutCode(entry + 1, id.code);
        if (++pending == batch) {
            if (const int result = transaction(pass, pending); result != FILLER_DONE)
                return result;
            pending = 0;
            std::memset(m_send, 0, sizeof(m_send));
        }
        // Counts securities packed, not answered: with 100 of them the unit is 20 and step 1 goes
        // out after the 20th, before the first batch of 50 is sent. The limit on `posted` matters
        // for 7 securities, where the unit of 1 would give seven steps.
        if (++handled / unit > static_cast<std::size_t>(posted) && posted < PASS_STEPS)
            m_mainLoop->PostMessage(INIT_BASEDBF_STEP, firstStep + posted++, nullptr);
    }
    // Sends the rest: 120 securities make financial requests of 50, 50 and 20.
    if (pending > 0) {
        if (const int result = transaction(pass, pending); result != FILLER_DONE)
            return result;
    }
    // Has work only under five securities: three post steps 1 to 3 above and the last two here,
    // and an empty list posts all five with no request sent.
    for (; posted < PASS_STEPS; ++posted)
        m_mainLoop->PostMessage(INIT_BASEDBF_STEP, firstStep + posted, nullptr);
    return FILLER_DONE;
}

int DVBaseDBFFiller::transaction(Pass pass, int entries)
{
    // The length fields count the entries plus 4, whereas the size given to the transport counts
    // the whole header.
    const uint16_t length = static_cast<uint16_t>(4 + ENTRY_SIZE * entries);
    // The number is used up even when the exchange then fails.
    m_header.counter = m_startupCounter++;
    m_header.length1 = length;
    m_header.length2 = length;
    m_header.count = static_cast<uint16_t>(entries);
    m_header.Serialize(m_send, sizeof(m_send));
    const int size = static_cast<int>(StockProtocol::StartupRequestHeader::SIZE + ENTRY_SIZE * entries);
    if (const int result = ExchangeLocked(m_send, size, "DVBaseDBFFiller::Fill()"); result != FILLER_DONE)
        return result;
    // The reply is parsed into a local container first, so one that fails to parse stores nothing
    // of its batch.
    if (pass == Pass::Finance) {
        StockReplies::BaseFinanceRecords records;
        if (!StockReplies::ParseBaseFinanceReply(m_reply.data(), m_replyLength, records))
            return FILLER_BAD_REPLY;
        m_finaHolder->SetRecords(records.begin(), records.end());
    } else {
        StockReplies::CapitalChangeRecords records;
        if (!StockReplies::ParseCapitalChangeReply(m_reply.data(), m_replyLength, records))
            return FILLER_BAD_REPLY;
        for (const auto& [id, list] : records)
            m_gbbqHolder->SetRecords(id, list);
    }
    return FILLER_DONE;
}
