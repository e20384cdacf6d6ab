#pragma once
// Base of the terminal's small modal dialogs: it remembers how the user left
// it. ExitCode() is 0 after Sure and 1 after Cancel, Esc or the close button;
// it is 1 at construction and again at every show, so a dialog shown again
// never reports the last run's confirmation.
//
//   DVKJumpDateDiag dialog(this);
//   dialog.exec();
//   if (dialog.ExitCode() == 0) JumpTo(dialog.Date());
//
// Threads: GUI thread only.

#include <QDialog>
#include <QPushButton>

class QGridLayout;

class DVECDiag : public QDialog
{
    Q_OBJECT

public:
    explicit DVECDiag(QWidget* parent);
    ~DVECDiag() override;

    virtual int ExitCode() const;

protected:
    void showEvent(QShowEvent* event) override;

    // Exit code 0 or 1, then hide, which ends exec.
    void Confirm();
    void Dismiss();

    struct SureCancel
    {
        QPushButton* sure = nullptr;
        QPushButton* cancel = nullptr;
    };
    // The two buttons of the family, children of the dialog, connected to
    // the dialog's own slots.
    template <typename Dialog>
    SureCancel AddSureCancel(void (Dialog::*sureSlot)(), void (Dialog::*cancelSlot)())
    {
        SureCancel buttons{new QPushButton(tr("Sure"), this), new QPushButton(tr("Cancel"), this)};
        connect(buttons.sure, &QPushButton::clicked, static_cast<Dialog*>(this), sureSlot);
        connect(buttons.cancel, &QPushButton::clicked, static_cast<Dialog*>(this), cancelSlot);
        return buttons;
    }
    // The layout most of the family shares: row 0 a label with the field as
    // buddy, row 1 Sure and Cancel, no margin.
    QGridLayout* LayOutFieldRow(const QString& labelText, QWidget* field, const SureCancel& buttons);

    int m_exitCode = 1;
};
