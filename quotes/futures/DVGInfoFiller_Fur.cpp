/*
 * Loads the futures contract list and the information text over the request connection in a strict
 * send-and-receive sequence. Fill sends one request at a time, lets ParseContracts sort the
 * records of each reply into local lists by market, and has AppendInfoText collect the text of the
 * last reply. The holder is touched only after the last exchange, so an exception on the way
 * leaves it unchanged. A step message follows each list reply, and a final one follows the
 * replacement.
 */
#include "DVGInfoFiller_Fur.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "ByteReader.h"
#include "CodePage.h"
#include "DVFutuGenInfoHolder.h"
#include "DVZoruTransport.h"
#include "ELException.h"
#include "ELThread.h"
#include "FillerResult.h"
#include "FuturesProtocol.h"
#include "MessageCodes.h"
#include "PinyinTable.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVGInfoFiller_Fur";

using namespace FuturesProtocol;

// 17 group requests and the fixed one. Steps 0-3 ask for groups 0-3, step 4 sends the fixed
// request, and steps 5-17 ask for groups 4-16.
constexpr int LIST_STEPS = 18;
constexpr int FIFTH_REQUEST_STEP = 4;
// The group number is the byte right behind the header; Fill counts it up in its own copy of the
// template.
constexpr std::size_t GROUP_OFFSET = HEADER_SIZE;
constexpr uint8_t LIST_TEMPLATE[HEADER_SIZE + 1] = {0x40, 0x06, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t FIFTH_REQUEST[HEADER_SIZE + 1] = {0x40, 0x22, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03};
constexpr uint8_t INFO_REQUEST[HEADER_SIZE + 4] = {0x40, 0xCB, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00};
constexpr std::size_t INFO_TEXT_OFFSET = 4;
// Skipped records of one chunk logged one by one; the rest as a count.
constexpr int SKIPS_LOGGED = 3;

// Market and kind of a server market code; market 0 for an unknown code.
int marketKind(uint16_t serverCode, int& kind)
{
    const int market = FromFuturesMarketCode(serverCode);
    // For market 0 kind is left as the caller set it.
    switch (market) {
    case 0: return 0;
    case SZ_FUR:
    case SH_FUR:
    case GLOBAL_INDEX_ASIA:
    case GLOBAL_INDEX_USA:
    case GLOBAL_INDEX_FUTURES: kind = 24; break;
    case MONEY_EXCHANGE: kind = MEXCHANGE; break;
    default: kind = FUTURES; break;
    }
    return market;
}

bool printableCode(const std::string& code)
{
    // Spaces, control characters and bytes from 0x7F up are refused. This holds whether char is
    // signed or not: a high byte is either negative or too large.
    return !code.empty() && std::all_of(code.begin(), code.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

} // namespace

DVGInfoFiller_Fur::DVGInfoFiller_Fur(DVZoruTransport* connection, ELThread* mainLoop, const PinyinTable* pinyin,
                                     DVFutuGenInfoHolder* holder)
    : DVAbstractFiller_Fur(connection), m_mainLoop(mainLoop), m_pinyin(pinyin), m_holder(holder)
{
}

void DVGInfoFiller_Fur::postStep(int step)
{
    // Without a main loop the fill runs the same, only unreported.
    if (m_mainLoop)
        m_mainLoop->PostMessage(INIT_FUTURE_CODELIST_STEP, step, nullptr);
}

int DVGInfoFiller_Fur::Fill()
{
    static const PinyinTable noPinyin;
    const PinyinTable& pinyin = m_pinyin ? *m_pinyin : noPinyin;
    ContractLists markets;
    std::wstring text;
    std::vector<FuturesChunk> chunks;
    uint8_t request[sizeof(LIST_TEMPLATE)];
    std::memcpy(request, LIST_TEMPLATE, sizeof(request));
    try {
        for (int step = 0; step < LIST_STEPS; ++step) {
            std::fill(m_reply.begin(), m_reply.end(), 0);
            if (step == FIFTH_REQUEST_STEP) {
                m_connection->Send(FIFTH_REQUEST, sizeof(FIFTH_REQUEST));
            } else {
                m_connection->Send(request, sizeof(request));
                // Counted up only when the template was sent, so the fixed request does not use up
                // a group number.
                ++request[GROUP_OFFSET];
            }
            uint8_t type = 0;
            const int length = m_connection->ReceivePackage(m_reply.data(), m_reply.size(), chunks, type);
            // An empty reply or one of another type adds no contracts but still counts as a step;
            // only an exception ends the fill.
            if (length > 0 && type == TYPE_CONTRACT_LIST)
                for (const FuturesChunk& chunk : chunks)
                    ParseContracts(chunk.data, chunk.length, pinyin, markets);
            postStep(step + 1);
        }
        std::fill(m_reply.begin(), m_reply.end(), 0);
        m_connection->Send(INFO_REQUEST, sizeof(INFO_REQUEST));
        uint8_t type = 0;
        const int length = m_connection->ReceivePackage(m_reply.data(), m_reply.size(), chunks, type);
        if (length > 0 && type == TYPE_INFO_TEXT)
            for (const FuturesChunk& chunk : chunks)
                AppendInfoText(chunk.data, chunk.length, text);
    } catch (ELException& e) {
        ELLOG_ERROR("Futures contract list fill failed, the previous list stays: " << e);
        return FILLER_CONNECTION_FAILED;
    }
    m_holder->ReplaceContracts(std::move(markets), text);
    // Posted after the replacement, so whoever receives step 19 finds the new list in the holder.
    postStep(GetInitStepCount());
    return FILLER_DONE;
}

std::size_t DVGInfoFiller_Fur::ParseContracts(const uint8_t* chunk, std::size_t length, const PinyinTable& pinyin,
                                              ContractLists& markets)
{
    ByteReader in(chunk, length);
    std::size_t taken = 0;
    int skipped = 0;
    // Has stops the loop before an incomplete record at the end. The reader moves on by itself;
    // `at` only gives the position for the log.
    for (std::size_t at = 0; in.Has(sizeof(FuturesContractRecord)); at += sizeof(FuturesContractRecord)) {
        uint16_t serverCode = 0;
        std::string code;
        std::string name;
        int16_t number = 0;
        // The reads and skips must add up to exactly one FuturesContractRecord, or each record
        // after the first would be read from the wrong place.
        if (!in.Skip(1) || !in.ReadU16(serverCode) || !in.ReadFixedText(sizeof(FuturesContractRecord::code), code)
            || !in.ReadFixedText(sizeof(FuturesContractRecord::name), name) || !in.ReadI16(number) || !in.Skip(1))
            break;  // cannot happen: the record was there whole
        int kind = 0;
        const int market = marketKind(serverCode, kind);
        if (market == 0)
            continue;
        if (!printableCode(code)) {
            if (++skipped <= SKIPS_LOGGED)
                ELLOG_WARN("Contract record at " << at << " has an empty or non-printable code, left out");
            continue;
        }
        GeneralInfo info;
        info.market = static_cast<uint32_t>(market);
        // A New York energy contract with HO anywhere in its code gets kind 22; the others keep
        // the kind from marketKind.
        info.kind = static_cast<uint32_t>(market == NEWYORK_ENERGY && code.find("HO") != std::string::npos ? 22 : kind);
        info.code = code;
        info.name = CodePage::GBKToWide(name);
        // Characters for which the table gives no initial add nothing, so spell can be shorter
        // than the name.
        for (const wchar_t c : info.name)
            if (const char initial = pinyin.GetInitial(c))
                info.spell.push_back(initial);
        // Only the low byte is kept: 0x1234 would be stored as 0x34.
        info.serverMarket = static_cast<uint8_t>(serverCode & 0xFF);
        info.contractNo = number;
        markets[market].push_back(std::move(info));
        ++taken;
    }
    // The count includes those already logged: with 5 skipped records, three lines are followed by
    // a total of 5.
    if (skipped > SKIPS_LOGGED)
        ELLOG_WARN(skipped << " contract records of one reply chunk had an empty or non-printable code");
    return taken;
}

void DVGInfoFiller_Fur::AppendInfoText(const uint8_t* chunk, std::size_t length, std::wstring& text)
{
    // Also guards the subtractions below: length exceeds the offset and text is under the limit,
    // so neither can wrap around.
    if (length <= INFO_TEXT_OFFSET || text.size() >= MAX_INFO_TEXT)
        return;
    const char* start = reinterpret_cast<const char*>(chunk) + INFO_TEXT_OFFSET;
    const std::size_t size = length - INFO_TEXT_OFFSET;
    const void* zero = std::memchr(start, 0, size);
    const std::size_t textSize = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - start) : size;
    std::wstring part = CodePage::GBKToWide(std::string_view(start, textSize));
    // Cuts the part to the room left: with 32760 characters present, a part of 20 is cut to 7.
    if (part.size() > MAX_INFO_TEXT - text.size())
        part.resize(MAX_INFO_TEXT - text.size());
    text += part;
}
