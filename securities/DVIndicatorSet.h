#pragma once
// A named set of indicator outputs and text matrices that a security carries.
// The set owns what it holds. It has no lock of its own: the security's
// indicator mutex guards the set's maps, each output and matrix its own data.

#include <map>
#include <memory>
#include <string>

#include "DVIndicator_Base.h"
#include "DVMatrixOut.h"
#include "SecurityID_t.h"

class DVIndicatorSet final
{
public:
    using OutputMap = std::map<std::string, std::unique_ptr<DVIndicator_Base>>;
    using MatrixMap = std::map<std::string, std::unique_ptr<DVMatrixOut>>;

    explicit DVIndicatorSet(std::wstring name);
    ~DVIndicatorSet();
    DVIndicatorSet(const DVIndicatorSet&) = delete;
    DVIndicatorSet& operator=(const DVIndicatorSet&) = delete;

    const std::wstring& GetName() const { return m_name; }
    const std::wstring& GetText() const { return m_text; }
    void SetText(const std::wstring& text) { m_text = text; }

    // Takes the output under its own name (leaving the pointer null) and
    // returns true; a null output or a name already held leaves it with the
    // caller and returns false.
    bool AddOutput(std::unique_ptr<DVIndicator_Base>& output);
    bool HasOutput(const std::string& name) const;
    DVIndicator_Base* GetOutput(const std::string& name) const;
    const OutputMap& GetOutputs() const { return m_outputs; }
    // Forgets every output without deleting it: whoever kept pointers owns them.
    void ClearOutputs();
    bool HasNotifier() const;

    bool AddMatrix(std::unique_ptr<DVMatrixOut>& matrix);
    bool HasMatrix(const std::string& name) const;
    DVMatrixOut* GetMatrix(const std::string& name) const;
    void ClearMatrices();

private:
    const std::wstring m_name;
    std::wstring m_text;
    OutputMap m_outputs;
    MatrixMap m_matrices;
};

// Alert state key: set name and notifier name.
struct NotifierKey
{
    std::wstring setName;
    std::string notifierName;
};

bool operator<(const NotifierKey& a, const NotifierKey& b);

// One alert notice: raised true when the condition started to hold, false
// when it stopped.
struct NotifierNotice_t
{
    SecurityID_t security;
    std::wstring setName;
    std::string notifierName;
    bool raised = false;
};
