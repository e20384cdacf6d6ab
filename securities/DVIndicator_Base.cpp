/*
 * Holds a named series of indicator values behind a reader-writer lock, with two derived classes
 * that add a picture and name group, or a style. Setters replace or empty the whole series under
 * the exclusive lock, and queries share it. LockValues returns with the shared lock still held, so
 * each call needs a matching UnlockValues on the same thread, which must not call a setter in
 * between.
 */
#include "DVIndicator_Base.h"

#include <mutex>

namespace {

constexpr const wchar_t* RESOURCE_FOLDER = L"/resource";
constexpr const wchar_t* RED_ARROW = L"/Arrow_Red.bmp";

} // namespace

DVIndicator_Base::DVIndicator_Base(std::string name) : m_name(std::move(name)) {}

DVIndicator_Base::DVIndicator_Base(std::string name, const std::vector<IndicatorValue>& values)
    : m_name(std::move(name))
{
    SetValues(values);
}

DVIndicator_Base::~DVIndicator_Base() = default;

std::size_t DVIndicator_Base::GetValueCount() const
{
    std::shared_lock lock(m_lock);
    return m_values.size();
}

void DVIndicator_Base::SetValues(const std::vector<IndicatorValue>& values)
{
    std::unique_lock lock(m_lock);
    m_values = values;
}

void DVIndicator_Base::SetValuesFromList(const std::list<IndicatorValue>& values)
{
    std::unique_lock lock(m_lock);
    m_values.assign(values.begin(), values.end());
}

void DVIndicator_Base::ClearValues()
{
    std::unique_lock lock(m_lock);
    m_values.clear();
}

const std::vector<IndicatorValue>& DVIndicator_Base::LockValues() const
{
    // Locked by hand because a guard would release on return, while the caller is still reading
    // the reference.
    m_lock.lock_shared();
    return m_values;
}

void DVIndicator_Base::UnlockValues() const { m_lock.unlock_shared(); }

bool DVIndicator_Base::IsLastMatched() const
{
    std::shared_lock lock(m_lock);
    // The empty test must come first, as back() on an empty vector is undefined.
    return !m_values.empty() && m_values.back().flag != 0;
}

void DVIndicator_Base::GetMatchedIndexes(int& count, std::list<int>& indexes) const
{
    indexes.clear();
    count = 0;
    std::shared_lock lock(m_lock);
    // Indexes are zero-based and ascending: flags 0, 1, 0, 1 give a count of 2 and the indexes 1
    // and 3.
    for (std::size_t i = 0; i < m_values.size(); ++i) {
        if (m_values[i].flag != 0) {
            indexes.push_back(static_cast<int>(i));
            ++count;
        }
    }
}

DVNotifier::DVNotifier(std::wstring directory, std::string name)
    : DVIndicator_Base(std::move(name)), m_directory(std::move(directory))
{
}

DVNotifier::DVNotifier(std::wstring directory, std::string name,
                       const std::vector<IndicatorValue>& values)
    : DVIndicator_Base(std::move(name), values), m_directory(std::move(directory))
{
}

std::string DVNotifier::GetClassName() const { return "DVNotifier"; }

int DVNotifier::ClassifyName() const
{
    // The exact names are tested before the substrings, and case matters. "DV_BUY" gives 0, but
    // "DV_BUY_RED" fails the exact test and gives 2; a name holding both RED and BLUE also gives
    // 2.
    const std::string name = GetName();
    if (name == "DV_BUY")
        return 0;
    if (name == "DV_SELL")
        return 1;
    if (name.find("RED") != std::string::npos)
        return 2;
    if (name.find("BLUE") != std::string::npos)
        return 3;
    return 4;
}

// Every group shows the red arrow; the white and blue pictures exist but no
// group has been given them.
std::wstring DVNotifier::GetPicturePath() const
{
    return m_directory + RESOURCE_FOLDER + RED_ARROW;
}

DVIndicator::DVIndicator(std::string name) : DVIndicator_Base(std::move(name)) {}

DVIndicator::DVIndicator(std::string name, const std::vector<IndicatorValue>& values)
    : DVIndicator_Base(std::move(name), values)
{
}

std::string DVIndicator::GetClassName() const { return "DVIndicator"; }

void DVIndicator::GetStyleTriple(IndicatorStyleTriple& out) const { out = m_style.triple; }
