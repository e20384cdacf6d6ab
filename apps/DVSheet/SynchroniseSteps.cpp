#include "SynchroniseSteps.h"

#if __has_include("DVSheet_IPInputDiag.h") && __has_include("DVSheet_ConnectDBDiag.h") \
    && __has_include("DVSheet_DBTreeDiag.h")
#define DVSHEET_DIALOGS 1
#include "DVSheet_ConnectDBDiag.h"
#include "DVSheet_DBTreeDiag.h"
#include "DVSheet_IPInputDiag.h"
#else
#include "ProgramStatics.h"
#endif

namespace {

#ifdef DVSHEET_DIALOGS
class DialogSteps final : public SynchroniseSteps
{
public:
    DialogSteps(DVSheet_MMLoop* loop, ClientDBTree* tree, ClientDBSheet* sheet) : m_tree(loop, tree, sheet, nullptr)
    {
    }

    std::string AskAddress() override
    {
        m_address.exec();
        return m_address.Address();
    }
    void ShowConnecting() override { m_connecting.ShowPainted(); }
    void HideConnecting() override { m_connecting.hide(); }
    void ShowTree() override { m_tree.exec(); }

private:
    DVSheet_IPInputDiag m_address{nullptr};
    DVSheet_DBTreeDiag m_tree;
    DVSheet_ConnectDBDiag m_connecting{nullptr};
};
#else
constexpr std::string_view LogTag = "SynButtonEventHandler";

// Until the dialogs are built in: no address, so the click does nothing.
class NoDialogs final : public SynchroniseSteps
{
public:
    std::string AskAddress() override
    {
        ELLOG_ERROR("The address dialog is not built in!");
        return {};
    }
    void ShowConnecting() override {}
    void HideConnecting() override {}
    void ShowTree() override {}
};
#endif

} // namespace

std::unique_ptr<SynchroniseSteps> MakeDialogSteps(DVSheet_MMLoop* loop, ClientDBTree* tree, ClientDBSheet* sheet)
{
#ifdef DVSHEET_DIALOGS
    return std::make_unique<DialogSteps>(loop, tree, sheet);
#else
    (void)loop;
    (void)tree;
    (void)sheet;
    return std::make_unique<NoDialogs>();
#endif
}
