#pragma once
// Stands in for the application frame's start-up dialog: a progress bar,
// Connect and Cancel. Its settings ("KavoOnly", "AutoFillK", "LocalHost")
// come from the user configuration. Connect (at once when shown with
// auto-connect) posts INIT_RUN; Cancel posts INIT_CANCEL and closes; while
// starting it refuses to close otherwise. The Emit operations queue to the
// GUI thread; the visibility is an atomic set there.

#include <atomic>
#include <string>

#include <QDialog>

#include "StartupDialogAccess.h"

class DVChatWindowIF;
class QProgressBar;
class QPushButton;

class DVInitialProcessDialog final : public QDialog, public StartupDialogAccess
{
public:
    DVInitialProcessDialog(const std::wstring& appDir, DVChatWindowIF* chatWindow, QWidget* parent);

    void SetMMLoop(ELThread* mainLoop) override { m_mainLoop = mainLoop; }
    void SetAutoConnect(bool on) override { m_autoConnect = on; }
    void EmitSetTotalStep(unsigned total) override;
    void EmitStepIncrease() override;
    void EmitDiaHide() override;
    void DisconnectChat() override {}
    bool IsKavoOnly() const override { return m_kavoOnly; }
    bool IsDialogVisible() const override { return m_visible.load(); }

    // Cancels a start-up (as the Cancel button), for SIGTERM and SIGINT.
    void Cancel();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void reject() override;

private:
    void connectNow();

    QProgressBar* m_progress;
    QPushButton* m_connect;
    ELThread* m_mainLoop = nullptr;
    bool m_autoConnect = false;
    bool m_kavoOnly = false;
    bool m_autoFillK = false;
    bool m_localHost = false;
    bool m_starting = false;
    std::atomic<bool> m_visible{false};
};
