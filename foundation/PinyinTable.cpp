/*
 * Finds the initial letter of a character by range arithmetic for letters and digits and by a map
 * lookup for the rest. A builder thread fills the map, keyed by the character's two code page 936
 * bytes, then sets the filled flag and emits the signal. Lookups test the flag before they touch
 * the map, so no lock is needed.
 */
#include "PinyinTable.h"

#include "CodePage.h"
#include "CommonFunction.h"
#include "ELThread.h"
#include "PinyinTableData.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "PinyinTable";

// Full-width letters and digits of Unicode and of GB2312.
constexpr wchar_t FULLWIDTH_SMALL_A = 0xFF41;
constexpr wchar_t FULLWIDTH_SMALL_Z = 0xFF5A;
constexpr wchar_t FULLWIDTH_CAPITAL_A = 0xFF21;
constexpr wchar_t FULLWIDTH_CAPITAL_Z = 0xFF3A;
constexpr wchar_t FULLWIDTH_DIGIT_0 = 0xFF10;
constexpr wchar_t FULLWIDTH_DIGIT_9 = 0xFF19;
constexpr unsigned GB_CAPITAL_A = 0xA3C1;
constexpr unsigned GB_CAPITAL_Z = 0xA3DA;
constexpr unsigned GB_SMALL_A = 0xA3E1;
constexpr unsigned GB_SMALL_Z = 0xA3FA;

// High byte first, so 0xA3 and 0xC1 give 0xA3C1, the form of the GB constants above.
uint16_t gbKey(unsigned char b0, unsigned char b1)
{
    return static_cast<uint16_t>(b0 * 256u + b1);
}

} // namespace

PinyinTable::PinyinTable() = default;

PinyinTable::~PinyinTable()
{
    // Set before Join so that the fill ends early. Join is needed because the builder works on
    // this object's members.
    m_stop.store(true);
    if (m_builder) {
        m_builder->Join();
        m_builder.reset();
    }
}

boost::signals2::connection PinyinTable::ConnectReady(const std::function<void(bool)>& slot)
{
    return m_ready.connect(slot);
}

void PinyinTable::Start()
{
    if (m_builder) {
        ELLOG_WARN("Pinyin table builder already started");
        return;
    }
    m_builder = std::make_unique<ELThread>([this] { Fill(); });
    if (!m_builder->Start()) {
        // No thread: the table stays empty, and whoever waits is told so.
        m_builder.reset();
        // Set before the signal, so slots already see IsReady as true. Here they run on the
        // caller's thread, inside Start.
        m_filled.store(true, std::memory_order_release);
        m_ready(false);
    }
}

void PinyinTable::Fill()
{
    for (const PinyinPair* pair = PINYIN_TABLE; pair->character != nullptr && !m_stop.load(); ++pair) {
        const std::string gb = CodePage::WideToGBK(pair->character);
        if (gb.size() < 2)
            continue;
        const uint16_t key = gbKey(static_cast<unsigned char>(gb[0]), static_cast<unsigned char>(gb[1]));
        // emplace keeps an existing entry, so for a character listed twice the first pinyin
        // counts.
        m_characters.emplace(key, CommonFunction::WStrToStr(pair->pinyin));
        if (m_characters.size() == 1 && m_testFirstEntry)
            m_testFirstEntry();
    }
    const bool complete = !m_stop.load();
    // The release store publishes the finished map to getters that load the flag with acquire; the
    // map must not change afterwards.
    m_filled.store(true, std::memory_order_release);
    ELLOG_INFO("Pinyin table " << (complete ? "filled" : "stopped") << " with " << m_characters.size()
                               << " characters");
    m_ready(complete);
}

char PinyinTable::GetInitial(wchar_t c) const
{
    if ((c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))
        return static_cast<char>(c);
    if (c >= L'A' && c <= L'Z')
        return static_cast<char>(c + 32);
    if (c >= FULLWIDTH_SMALL_A && c <= FULLWIDTH_SMALL_Z)
        return static_cast<char>(c - 0xFEE0);
    // Also lowers the case: 0xFF21 - 0xFEC0 is 0x61, 'a'.
    if (c >= FULLWIDTH_CAPITAL_A && c <= FULLWIDTH_CAPITAL_Z)
        return static_cast<char>(c - 0xFEC0);
    if (c >= FULLWIDTH_DIGIT_0 && c <= FULLWIDTH_DIGIT_9)
        return static_cast<char>(c - 0xFEE0);
    const std::string gb = CodePage::WideToGBK(std::wstring(1, c));
    // One byte: ASCII, or a character that code page 936 does not hold.
    if (gb.size() < 2)
        return 0;
    return GetInitialGB(gb.data());
}

char PinyinTable::GetInitialGB(const char* bytes) const
{
    const uint16_t key = gbKey(static_cast<unsigned char>(bytes[0]), static_cast<unsigned char>(bytes[1]));
    // Letters are answered without the map, so they work before the fill has ended: 0xA3C1 -
    // 0xA360 is 0x61, 'a'.
    if (key >= GB_CAPITAL_A && key <= GB_CAPITAL_Z)
        return static_cast<char>(key - 0xA360);
    if (key >= GB_SMALL_A && key <= GB_SMALL_Z)
        return static_cast<char>(key - 0xA380);
    if (!m_filled.load(std::memory_order_acquire))
        return 0;
    const auto it = m_characters.find(key);
    if (it == m_characters.end() || it->second.empty())
        return 0;
    return it->second.front();
}

std::size_t PinyinTable::TEST_Size() const
{
    return m_filled.load(std::memory_order_acquire) ? m_characters.size() : 0;
}
