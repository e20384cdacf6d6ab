#pragma once
// The synchronise button's dialogs, one set per click: the address entry,
// the notice shown while the tree is fetched, and the tree of the form
// service's workbooks and sheets. The click runs them through this interface
// so that tests can answer them.
//
// Threads: the application thread.

#include <functional>
#include <memory>
#include <string>

class ClientDBSheet;
class ClientDBTree;
class DVSheet_MMLoop;

class SynchroniseSteps
{
public:
    virtual ~SynchroniseSteps() = default;
    // The address dialog, modal; the address entered, empty when none was confirmed.
    virtual std::string AskAddress() = 0;
    // The notice, shown and drawn before the caller blocks; then hidden.
    virtual void ShowConnecting() = 0;
    virtual void HideConnecting() = 0;
    // The tree dialog, modal.
    virtual void ShowTree() = 0;
};

using SynchroniseStepsFactory = std::function<std::unique_ptr<SynchroniseSteps>()>;

// The add-in's dialogs (DVSheet_IPInputDiag, DVSheet_ConnectDBDiag drawn
// before the caller blocks, DVSheet_DBTreeDiag), without parent.
std::unique_ptr<SynchroniseSteps> MakeDialogSteps(DVSheet_MMLoop* loop, ClientDBTree* tree, ClientDBSheet* sheet);
