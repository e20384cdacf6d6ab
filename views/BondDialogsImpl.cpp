#include "BondDialogsImpl.h"

#include "DVBondEditDialog.h"
#include "DVBondFindDialog.h"
#include "DVCalIRDialog.h"
#include "GUIFunction.h"

bool BondDialogsImpl::AskCode(QWidget* parent, std::string& code)
{
    DVBondFindDialog dialog(parent);
    CenterWidget(parent, &dialog, true);
    dialog.exec();
    if (dialog.ExitCode() != 0)
        return false;
    code = dialog.Code();
    return true;
}

void BondDialogsImpl::ShowRecord(QWidget* parent, const BondInfo_t& record)
{
    DVBondEditDialog dialog(parent);
    dialog.SetReadOnly();
    dialog.SetBondInfo(record);
    CenterWidget(parent, &dialog, true);
    dialog.exec();
}

void BondDialogsImpl::RunCalculator(QWidget* parent, DVBond* bond)
{
    DVCalIRDialog dialog(parent);
    dialog.SetBond(bond);
    CenterWidget(parent, &dialog, true);
    dialog.exec();
}
