/*
 * Decodes the relation file into groups of securities and finds the security that follows a given
 * one in its group. Load parses into a local list without the lock, then publishes groups and
 * index together under the write lock. The index holds plain pointers into the groups, so a group
 * must live as long as its index entries.
 */
#include "DVRelationHolder.h"

#include <iterator>
#include <mutex>
#include <vector>

#include "AppPathConstants.h"
#include "ByteReader.h"
#include "CodePage.h"
#include "ProgramStatics.h"
#include "ReferenceFileIO.h"
#include "ReferenceRecords.h"

namespace {

constexpr std::string_view LogTag = "DVRelationHolder";

namespace Layout = RelationFileLayout;

constexpr uint16_t MARKET_CODE_SZ = 0;
constexpr uint16_t MARKET_CODE_SH = 1;

SecurityID_t idOf(const RelationEntry& entry)
{
    // Every market but 0 becomes SH; this holds because decode keeps no entry of a market other
    // than 0 and 1.
    return SecurityID_t(entry.market == MARKET_CODE_SZ ? SZ : SH, entry.code);
}

bool readRelationEntry(ByteReader& in, RelationEntry& entry)
{
    std::string first;
    std::string second;
    if (!in.ReadU16(entry.market) || !in.ReadFixedText(Layout::CODE_SIZE, entry.code) ||
        !in.ReadFixedText(Layout::FIRST_TEXT_SIZE, first) || !in.ReadFixedText(Layout::SECOND_TEXT_SIZE, second))
        return false;
    entry.firstText = CodePage::GBKToWide(first);
    entry.secondText = CodePage::GBKToWide(second);
    return true;
}

// The groups of the file, or false with a message; nothing is kept of a bad file.
bool decode(const std::string& bytes, std::list<std::unique_ptr<RelationGroup>>& groups, std::string& error)
{
    ByteReader in(bytes.data(), bytes.size());
    uint16_t groupCount = 0;
    // Checks the room for all counts at once, two bytes each (3 groups need 6), so the reads in
    // the loop below go unchecked.
    if (!in.ReadU16(groupCount) || !in.Has(uint64_t{groupCount} * 2)) {
        error = "the group counts pass the end of the file";
        return false;
    }
    uint64_t entryCount = 0;
    for (uint16_t g = 0; g < groupCount; ++g) {
        auto group = std::make_unique<RelationGroup>();
        in.ReadU16(group->count);
        entryCount += group->count;
        groups.push_back(std::move(group));
    }
    // The byte total needs 64 bits: 65535 groups of 65535 entries are already 4294836225 entries
    // before the multiplication.
    if (!in.Has(entryCount * Layout::ENTRY_SIZE)) {
        error = std::to_string(entryCount) + " entries announced, " + std::to_string(in.Remaining()) +
                " bytes left for them";
        return false;
    }
    for (const auto& group : groups) {
        for (uint16_t i = 0; i < group->count; ++i) {
            RelationEntry entry;
            if (!readRelationEntry(in, entry)) {
                error = "cut-off entry";
                return false;
            }
            // The entry is already read, so dropping it keeps the position right; count may then
            // exceed entries.size().
            if (entry.market == MARKET_CODE_SZ || entry.market == MARKET_CODE_SH)
                group->entries.push_back(std::move(entry));
        }
    }
    if (in.Remaining() > 0)
        ELLOG_WARN(in.Remaining() << " bytes after the last relation entry ignored");
    return true;
}

} // namespace

DVRelationHolder::DVRelationHolder(std::wstring appDir) : m_appDir(std::move(appDir)) {}

DVRelationHolder::~DVRelationHolder() = default;

bool DVRelationHolder::Load()
{
    const std::wstring path = m_appDir + AppPathConstants::DataFolder + AppPathConstants::RelationFile;
    std::string bytes;
    std::string error;
    const ReferenceFileIO::ReadResult read = ReferenceFileIO::ReadWholeFile(path, bytes, error);
    // Returns without a message here; read failures and malformed content are logged below.
    if (read == ReferenceFileIO::ReadResult::Missing || (read == ReferenceFileIO::ReadResult::Ok && bytes.empty()))
        return false;
    std::list<std::unique_ptr<RelationGroup>> groups;
    if (read == ReferenceFileIO::ReadResult::Failed || !decode(bytes, groups, error)) {
        ELLOG_ERROR("Relation file " << CodePage::WideToGBK(path) << " not loaded: " << error);
        return false;
    }
    std::unique_lock<std::shared_mutex> lock(m_lock);
    // emplace keeps an existing key, so a security listed in several groups belongs to the first
    // one.
    for (const auto& group : groups)
        for (const RelationEntry& entry : group->entries)
            m_byID.emplace(idOf(entry), group.get());
    // Splicing moves the list nodes and leaves the RelationGroup objects where they are, so the
    // pointers just indexed stay valid.
    m_groups.splice(m_groups.end(), groups);
    return true;
}

bool DVRelationHolder::GetNextRelated(const SecurityID_t& id, SecurityID_t& out) const
{
    std::shared_lock<std::shared_mutex> lock(m_lock);
    const auto found = m_byID.find(id);
    if (found == m_byID.end() || found->second->entries.size() <= 1)
        return false;
    const std::list<RelationEntry>& entries = found->second->entries;
    // After the last occurrence of the identifier.
    auto last = entries.end();
    // The index led here from this identifier, so a match is certain and last is not end()
    // afterwards. In A, B, A, C the successor of A is C, and that of C is A.
    for (auto it = entries.begin(); it != entries.end(); ++it)
        if (idOf(*it) == id)
            last = it;
    const auto next = std::next(last);
    out = idOf(next == entries.end() ? entries.front() : *next);
    return true;
}
