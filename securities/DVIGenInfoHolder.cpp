/*
 * Answers look-ups by security, by position and by typed prefix, and searches codes or names by
 * regular expression, over data that a subclass publishes whole. PublishTables sorts the records
 * twice, by code and by spelling, and hands each order with its prefix index to its own table,
 * while PublishIdentityMap swaps in a new map behind a shared pointer. Readers of the map copy
 * that pointer under a short mutex and then work without a lock. A position belongs to the build
 * it came from, so after a rebuild the same index can name another record.
 */
#include "DVIGenInfoHolder.h"

#include <exception>

#include <boost/regex.hpp>

#include "CodePage.h"
#include "ProgramStatics.h"

namespace {

constexpr std::string_view LogTag = "DVIGenInfoHolder";

constexpr int MODE_CODE = 0;
constexpr int MODE_NAME = 1;

bool startsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// Gives each byte the wide character of the same value, with no code page involved. The step
// through unsigned char matters where plain char is signed: byte 0xB0 becomes 0x00B0 instead of a
// sign-extended value.
std::wstring widenBytes(const std::string& text)
{
    std::wstring wide;
    wide.reserve(text.size());
    for (const char c : text)
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return wide;
}

} // namespace

const std::vector<GeneralInfo>& DVIGenInfoHolder::LockTable1(const char*, int) const { return m_table1.Lock(); }
const std::vector<GeneralInfo>& DVIGenInfoHolder::LockTable2(const char*, int) const { return m_table2.Lock(); }
void DVIGenInfoHolder::UnlockTable1(const char*, int) const { m_table1.Unlock(); }
void DVIGenInfoHolder::UnlockTable2(const char*, int) const { m_table2.Unlock(); }

void DVIGenInfoHolder::FindIndex(const std::string& text, PositionRange& codeRange, PositionRange& spellRange) const
{
    codeRange = PositionRange{-1, -1, 0};
    spellRange = PositionRange{-1, -1, 1};
    if (text.empty())
        return;
    // The two look-ups are separate, so a rebuild between them can leave the ranges from different
    // builds.
    codeRange = m_table1.Find(text, 0);
    spellRange = m_table2.Find(text, 1);
}

bool DVIGenInfoHolder::GetInfoAt1(int index, GeneralInfo& out) const { return m_table1.At(index, out); }
bool DVIGenInfoHolder::GetInfoAt2(int index, GeneralInfo& out) const { return m_table2.At(index, out); }

bool DVIGenInfoHolder::Contains(const SecurityID_t& id) const
{
    // The local pointer keeps this map alive until the return, even if a rebuild publishes another
    // meanwhile.
    const auto map = IdentitySnapshot();
    return map->find(id) != map->end();
}

std::string DVIGenInfoHolder::FindCodeByPrefix1(const std::string& text) const
{
    // Text such as "60" is looked up here and gives an empty string in FindCodeByPrefix2; "PF"
    // does the reverse. Empty text gives an empty string in both.
    return startsWithDigit(text) ? m_table1.FirstKey(text, &GeneralInfo::code) : std::string();
}

std::string DVIGenInfoHolder::FindCodeByPrefix2(const std::string& text) const
{
    return !text.empty() && !startsWithDigit(text) ? m_table2.FirstKey(text, &GeneralInfo::spell) : std::string();
}

std::string DVIGenInfoHolder::GetCodeAt1(int index) const { return m_table1.FieldAt(index, &GeneralInfo::code); }
std::string DVIGenInfoHolder::GetShortTextAt1(int index) const { return m_table1.FieldAt(index, &GeneralInfo::spell); }
std::string DVIGenInfoHolder::GetCodeAt2(int index) const { return m_table2.FieldAt(index, &GeneralInfo::code); }
std::string DVIGenInfoHolder::GetShortTextAt2(int index) const { return m_table2.FieldAt(index, &GeneralInfo::spell); }

bool DVIGenInfoHolder::GetGeneralInfo(const SecurityID_t& id, GeneralInfo& out) const
{
    const auto map = IdentitySnapshot();
    const auto it = map->find(id);
    if (it == map->end())
        return false;
    out = it->second;
    return true;
}

int DVIGenInfoHolder::GetKind(const SecurityID_t& id) const
{
    GeneralInfo info;
    // The result can be ignored: an unknown security leaves info untouched, so its default kind is
    // returned.
    GetGeneralInfo(id, info);
    return static_cast<int>(info.kind);
}

bool DVIGenInfoHolder::FindByRegex(int market, int mode, const std::wstring& pattern,
                                   std::list<SecurityID_t>& out) const
{
    out.clear();
    if (mode != MODE_CODE && mode != MODE_NAME) {
        ELLOG_WARN("Regex search with unknown mode " << mode);
        return false;
    }
    if (pattern.size() > MAX_REGEX_PATTERN_LENGTH) {
        ELLOG_WARN("Regex pattern of " << pattern.size() << " characters refused, the limit is "
                                       << MAX_REGEX_PATTERN_LENGTH);
        return false;
    }
    boost::wregex expression;
    try {
        // Boost throws on a malformed pattern, which the handler turns into a plain false.
        expression.assign(pattern, boost::regex::perl);
    } catch (const std::exception& e) {
        ELLOG_WARN("Bad regex pattern " << CodePage::WideToGBK(pattern) << ": " << e.what());
        return false;
    }
    // Matching runs on a snapshot, so a slow pattern holds up no rebuild.
    const auto table = m_table1.Snapshot();
    try {
        for (const GeneralInfo& info : *table) {
            if (info.market != static_cast<uint32_t>(market))
                continue;
            // regex_match needs the whole text to match: "600" does not find code 600000, while
            // "600.*" does.
            const bool match = mode == MODE_CODE ? boost::regex_match(widenBytes(info.code), expression)
                                                 : boost::regex_match(info.name, expression);
            if (match)
                out.push_back(SecurityIDFromInfo(info));
        }
    } catch (const std::exception& e) {
        // Boost gives up on a pattern whose matching grows too complex or deep.
        ELLOG_WARN("Bad regex pattern " << CodePage::WideToGBK(pattern) << ": " << e.what());
        // Matches found before the failure are dropped, so a partial result is not taken for a
        // full one.
        out.clear();
        return false;
    }
    return true;
}

void DVIGenInfoHolder::PublishIdentityMap(IdentityMap map)
{
    std::shared_ptr<const IdentityMap> fresh = std::make_shared<const IdentityMap>(std::move(map));
    std::lock_guard<std::mutex> lock(m_identityMutex);
    // After the swap fresh holds the old map. It is declared before the lock and so destroyed
    // after it, which means that freeing a large old map does not keep readers waiting on the
    // mutex.
    m_identity.swap(fresh);
}

std::shared_ptr<const DVIGenInfoHolder::IdentityMap> DVIGenInfoHolder::IdentitySnapshot() const
{
    std::lock_guard<std::mutex> lock(m_identityMutex);
    return m_identity;
}

void DVIGenInfoHolder::PublishTables(std::vector<GeneralInfo> records, bool lowerCaseCodes)
{
    SortByKey(records, &GeneralInfo::code);
    std::vector<GeneralInfo> bySpell = records;
    SortByKey(bySpell, &GeneralInfo::spell);
    // Each index is built from its vector after sorting and before the move below, which hands the
    // records away.
    PrefixIndex codeIndex = BuildPrefixIndex(records, &GeneralInfo::code, lowerCaseCodes);
    PrefixIndex spellIndex = BuildPrefixIndex(bySpell, &GeneralInfo::spell);
    m_table1.Replace(std::move(records), std::move(codeIndex));
    m_table2.Replace(std::move(bySpell), std::move(spellIndex));
}
