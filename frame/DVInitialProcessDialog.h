#pragma once
// The dialog the terminal starts with: the chat account, the three start
// options ("Auto Fill K", "Connect local server", "Kavo only") and "Keep
// account info", stored in the user settings (the password only in protected
// form). Connect logs in through the chat window's login pane, then posts
// INIT_RUN to the main loop and shows the progress the main loop drives;
// the main loop's hide ends the modal run. Cancel posts INIT_CANCEL.
//
// Threads: the Emit operations and IsDialogVisible from any thread (the
// signals reach the dialog's slots queued on the GUI thread); the rest on the
// GUI thread only.

#include <atomic>
#include <string>

#include <QDialog>
#include <QDomElement>

#include "StartupDialogAccess.h"

class DVChatWindowIF;
class DVLoginPaneIF;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

class DVInitialProcessDialog final : public QDialog, public StartupDialogAccess
{
    Q_OBJECT

public:
    // chatWindow and mainLoop are not owned; the chat window becomes a
    // separate window owned by the dialog until it is taken out (the entry
    // takes it out before the dialog dies).
    DVInitialProcessDialog(const std::wstring& appDir, DVChatWindowIF* chatWindow, ELThread* mainLoop);
    ~DVInitialProcessDialog() override;

    void SetMMLoop(ELThread* mainLoop) override { m_mainLoop = mainLoop; }
    void SetAutoConnect(bool on) override { m_autoConnect = on; }
    void EmitSetTotalStep(unsigned total) override;
    void EmitStepIncrease() override;
    void EmitDiaHide() override;
    void DisconnectChat() override;
    bool IsKavoOnly() const override;
    bool IsDialogVisible() const override { return m_visible.load(); }

    // The widgets, for tests and the entry.
    QLineEdit* UserField() const { return m_user; }
    QLineEdit* PasswordField() const { return m_password; }
    QCheckBox* KeepAccountBox() const { return m_keepAccount; }
    QCheckBox* KavoOnlyBox() const { return m_kavoOnly; }
    QCheckBox* AutoFillKBox() const { return m_autoFillK; }
    QCheckBox* LocalServerBox() const { return m_localServer; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QPushButton* RegisterButton() const { return m_register; }
    QPushButton* ConnectButton() const { return m_connect; }
    QPushButton* CancelButton() const { return m_cancel; }
    // What the user lost at this start (a damaged user.xml, a password that
    // no longer unprotects), in red below the buttons; hidden when nothing.
    QLabel* DamageNotice() const { return m_notice; }
    // True from the start of the start-up sequence until the dialog hides.
    bool IsStarting() const { return m_starting; }

signals:
    void DiaShow_SIGNAL();
    void DiaHide_SIGNAL();
    void SetTotalStep_SIGNAL(uint uiStep);
    void StepIncrease_SIGNAL();

public slots:
    void OnRegister_SLOT();
    void OnConnect_SLOT();
    void OnCancel_SLOT();
    void SetTotalStep_SLOT(uint total);
    void StepIncrease_SLOT();
    void LSCK_SLOT(int state);
    void KavoOnlySel_SLOT(int state);
    void UserNameChanged(const QString& qText);
    void ParloClosed_SLOT();
    void ParloCancel_SLOT();
    void ParloConnected_SLOT(const QDomElement& e);
    void ParloRegistered_SLOT(const QString& qstrUser, const QString& qstrPassword);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void storeSettings();
    void placeChatWindow();
    void setInputsEnabled(bool on);
    void startSequence();
    void setClosable(bool on);
    QWidget* chatWidget() const;

    const std::wstring m_appDir;
    ELThread* m_mainLoop;
    DVChatWindowIF* m_chatWindow;
    DVLoginPaneIF* m_loginPane = nullptr;
    bool m_autoConnect = false;
    bool m_registering = false;
    bool m_starting = false;
    bool m_systemDomain = false;  // Register stays disabled
    unsigned m_step = 0;
    std::atomic<bool> m_visible{false};
    QMetaObject::Connection m_chatConnections[4];

    QLineEdit* m_user;
    QLineEdit* m_password;
    QCheckBox* m_keepAccount;
    QCheckBox* m_kavoOnly;
    QCheckBox* m_autoFillK;
    QCheckBox* m_localServer;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_register = nullptr;
    QPushButton* m_connect = nullptr;
    QPushButton* m_cancel = nullptr;
    QLabel* m_notice = nullptr;
};
