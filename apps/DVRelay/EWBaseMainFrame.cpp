#include "EWBaseMainFrame.h"

#include <QMessageBox>

#include "ELEnvir.h"
#include "ProgramEntry.h"

namespace {

// Where a user reports a crash; the maker's name when no address is set.
const wchar_t* const SETTINGS_GROUP = L"Software\\Drovane\\DVRelay";
const wchar_t* const SUPPORT_ADDRESS_KEY = L"SupportAddress";
const wchar_t* const DEFAULT_SUPPORT = L"Drovane";

} // namespace

EWBaseMainFrame::EWBaseMainFrame(const std::wstring& appDir, QWidget* parent) : QMainWindow(parent), m_appDir(appDir)
{
    connect(this, &EWBaseMainFrame::ErrorSignal_SIGNAL, this, &EWBaseMainFrame::ErrorSignal_SLOT);
}

EWBaseMainFrame::~EWBaseMainFrame() = default;

QString EWBaseMainFrame::ProgramErrorText()
{
    std::wstring address;
    if (!ELEnvir::GetRegistryString(SETTINGS_GROUP, SUPPORT_ADDRESS_KEY, address) || address.empty())
        address = DEFAULT_SUPPORT;
    return tr("Program error, please report this situation to ") + QString::fromStdWString(address) + tr(", thanks!");
}

void EWBaseMainFrame::ShowProgramErrorBox()
{
    const QString title = tr("Program error!");
    const QString text = ProgramErrorText();
    if (ProgramEntry::LogTestBox(title, text))
        return;
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box.exec();
}

void EWBaseMainFrame::ErrorSignal_SLOT(int)
{
    // The code is not shown: the report file has the details.
    if (isHidden())
        show();
    ShowProgramErrorBox();
}
