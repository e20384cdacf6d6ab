/*
 * Keeps outputs and matrices in two maps, keyed by the name each object reports, and owns them
 * through unique pointers. The Add methods take ownership only on success, the Get methods lend a
 * raw pointer or null, and the Clear methods give up ownership without deleting, unlike the
 * destructor.
 */
#include "DVIndicatorSet.h"

#include <tuple>

DVIndicatorSet::DVIndicatorSet(std::wstring name) : m_name(std::move(name)) {}

// Outputs before matrices, as the maps are declared the other way round.
DVIndicatorSet::~DVIndicatorSet()
{
    m_outputs.clear();
    m_matrices.clear();
}

bool DVIndicatorSet::AddOutput(std::unique_ptr<DVIndicator_Base>& output)
{
    if (!output)
        return false;
    // The name is claimed with a null pointer first, so a duplicate shows up before the caller's
    // pointer is moved from and the object stays with the caller.
    auto inserted = m_outputs.emplace(output->GetName(), nullptr);
    if (!inserted.second)
        return false;
    inserted.first->second = std::move(output);
    return true;
}

bool DVIndicatorSet::HasOutput(const std::string& name) const { return m_outputs.count(name) != 0; }

DVIndicator_Base* DVIndicatorSet::GetOutput(const std::string& name) const
{
    auto it = m_outputs.find(name);
    return it == m_outputs.end() ? nullptr : it->second.get();
}

void DVIndicatorSet::ClearOutputs()
{
    // Releasing each pointer first keeps clear from deleting the objects, so pointers lent by
    // GetOutput remain usable after the map is empty.
    for (auto& entry : m_outputs)
        static_cast<void>(entry.second.release());
    m_outputs.clear();
}

bool DVIndicatorSet::HasNotifier() const
{
    for (const auto& entry : m_outputs) {
        if (dynamic_cast<const DVNotifier*>(entry.second.get()))
            return true;
    }
    return false;
}

bool DVIndicatorSet::AddMatrix(std::unique_ptr<DVMatrixOut>& matrix)
{
    if (!matrix)
        return false;
    auto inserted = m_matrices.emplace(matrix->GetName(), nullptr);
    if (!inserted.second)
        return false;
    inserted.first->second = std::move(matrix);
    return true;
}

bool DVIndicatorSet::HasMatrix(const std::string& name) const { return m_matrices.count(name) != 0; }

DVMatrixOut* DVIndicatorSet::GetMatrix(const std::string& name) const
{
    auto it = m_matrices.find(name);
    return it == m_matrices.end() ? nullptr : it->second.get();
}

void DVIndicatorSet::ClearMatrices()
{
    for (auto& entry : m_matrices)
        static_cast<void>(entry.second.release());
    m_matrices.clear();
}

bool operator<(const NotifierKey& a, const NotifierKey& b)
{
    return std::tie(a.setName, a.notifierName) < std::tie(b.setName, b.notifierName);
}
