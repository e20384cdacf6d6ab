/*
 * Carries out the steps of one click with real dialogs, which are members and so live exactly as
 * long as the object handed out.
 */
#include "SynchroniseSteps.h"

#include "DVSheet_ConnectDBDiag.h"
#include "DVSheet_DBTreeDiag.h"
#include "DVSheet_IPInputDiag.h"
#include "DVSheet_MMLoop.h"

namespace {

// The three dialogs of one click, made together, without parent.
class DialogSteps final : public SynchroniseSteps
{
public:
    DialogSteps(DVSheet_MMLoop* loop, ClientDBTree* tree, ClientDBSheet* sheet)
        : m_address(nullptr), m_tree(loop, tree, sheet, nullptr), m_connecting(nullptr)
    {
    }

    std::string AskAddress() override
    {
        // The result of exec() is not used; whether an address was confirmed shows only in
        // Address(), read after the modal loop has ended.
        m_address.exec();
        return m_address.Address();
    }
    void ShowConnecting() override { m_connecting.ShowPainted(); }
    void HideConnecting() override { m_connecting.hide(); }
    void ShowTree() override { m_tree.exec(); }

private:
    DVSheet_IPInputDiag m_address;
    DVSheet_DBTreeDiag m_tree;
    DVSheet_ConnectDBDiag m_connecting;
};

} // namespace

std::unique_ptr<SynchroniseSteps> MakeDialogSteps(DVSheet_MMLoop* loop, ClientDBTree* tree, ClientDBSheet* sheet)
{
    // The caller owns the set; the three pointers go to the tree dialog alone.
    return std::make_unique<DialogSteps>(loop, tree, sheet);
}
