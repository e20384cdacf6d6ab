#pragma once
// Fills the futures information holder from the futures quote server: the
// contract lists of the market groups 0-16 (and the fixed fifth request),
// then the information text, all read from the request connection itself.
// The list is built aside and handed to the holder in one step only when
// every exchange went through, so a fill that fails keeps the previous
// list. Runs on the futures quote loop's thread, before the receive loop is
// started (it is the connection's only reader meanwhile).

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>

#include "DVAbstractFiller_Fur.h"
#include "GeneralInfo.h"

class DVFutuGenInfoHolder;
class ELThread;
class PinyinTable;

class DVGInfoFiller_Fur final : public DVAbstractFiller_Fur
{
public:
    // Contract lists by market, each in server order.
    using ContractLists = std::map<int, std::list<GeneralInfo>>;

    static constexpr std::size_t MAX_INFO_TEXT = 32767;  // wide characters

    // None is owned; all outlive the filler. The main loop receives the
    // INIT_FUTURE_CODELIST_STEP messages.
    DVGInfoFiller_Fur(DVZoruTransport* connection, ELThread* mainLoop, const PinyinTable* pinyin,
                      DVFutuGenInfoHolder* holder);

    // FILLER_DONE with the holder refilled and 19 steps posted, or
    // FILLER_CONNECTION_FAILED after the steps reached, the holder as it was.
    int Fill();
    static int GetInitStepCount() { return 19; }

    // The whole records (FuturesContractRecord) of a contract-list chunk,
    // appended to their markets' lists; records of an unknown server market
    // are left out, and those with an empty or non-printable code are left
    // out and logged. Returns the records taken.
    static std::size_t ParseContracts(const uint8_t* chunk, std::size_t length, const PinyinTable& pinyin,
                                      ContractLists& markets);
    // The chunk's text from its fifth byte (code page 936, up to a zero
    // byte) appended to `text`, which never grows past MAX_INFO_TEXT.
    static void AppendInfoText(const uint8_t* chunk, std::size_t length, std::wstring& text);

private:
    void postStep(int step);

    ELThread* const m_mainLoop;
    const PinyinTable* const m_pinyin;
    DVFutuGenInfoHolder* const m_holder;
};
