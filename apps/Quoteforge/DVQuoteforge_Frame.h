#pragma once
// The simulator's only window: one security on the time-share page (its
// K-line and time-share charts), chosen with the keyboard quick search; the
// start time, the server's start and stop, day-bar edits and time-share
// curves drawn with the mouse. While the server runs the log page replaces
// the time-share page. Every data change goes to the master loop.
//
// Threads: GUI thread, but for EmitAllNotify and SetServerTime, which the GUI
// loop calls from its thread (they only emit or store).

#include <string>

#include <QMainWindow>

#include "DVTSPPage.h"
#include "QuoteListRow.h"
#include "QuoteforgeWindow.h"

class DVGeneralInfoHolder;
class DVKBGhost;
class DVKEditDialog;
class DVKJumpDateDiag;
class DVLogPage;
class DVSecurity;
class DVSecurityPool;
class ELThread;
class QAction;
class QHBoxLayout;
class QMenu;
class VSStartTimeInputDiag;

class DVQuoteforge_Frame final : public QMainWindow, public QuoteforgeWindow
{
    Q_OBJECT

public:
    DVQuoteforge_Frame(const std::wstring& appDir, DVSecurityPool* pool, DVGeneralInfoHolder* holder);
    ~DVQuoteforge_Frame() override;

    void SetMMLoop(ELThread* loop) { m_loop = loop; }
    void LoadFirstSecurity();
    QSize sizeHint() const override { return QSize(650, 450); }

    void EmitInitial() override { emit Initial_SIGNAL(); }
    void EmitAllNotify() override { emit AllNotify_SIGNAL(); }
    void SetServerTime(int minute) override;

    void SetKEditDisabled(bool disabled);
    void SetTEditDisabled(bool disabled);
    void BeginFollowActions();
    void EndFollowActions();
    void ShowPage(int page);
    // The start time of the next start, as "Set STime" takes it: false, and
    // nothing changed, outside 9:30-11:30 and 13:00-15:00.
    bool SetStartTime(int minute);
    // Shows the bar of the date in the K edit dialog and applies a confirmed edit.
    void EditDayBar(unsigned long date);

    // For tests and the entry.
    DVTSPPage* TSPPage() const { return m_tspPage; }
    DVLogPage* LogPage() const { return m_logPage; }
    DVKBGhost* KBGhost() const { return m_kbGhost; }
    DVKEditDialog* KEditDialog() const { return m_kEditDialog; }
    DVSecurity* CurrentSecurity() const { return m_security; }
    int StartTime() const { return m_startTime; }
    int ShownPage() const { return m_shownPage; }
    bool IsServerRunning() const { return m_running; }
    // The action of the menu text ("Edit K"), or null.
    QAction* Action(const QString& text) const;

signals:
    void Initial_SIGNAL();
    void AllNotify_SIGNAL();

public slots:
    void Initial_SLOT();
    void SetStartTime_SLOT();
    void StartServer_SLOT();
    void StopServer_SLOT();
    void Quit_SLOT();
    void JumpToDate_SLOT();
    void EditK_SLOT();
    void RecoverK_SLOT();
    void RecoverAllK_SLOT();
    void MouseFollowPrice_SLOT();
    void MouseFollowQua_SLOT();
    void ApplyEDTSP_SLOT();
    void StopMouseFollow_SLOT();
    void RecoverT_SLOT();
    void RecoverAllT_SLOT();
    void SecurityChange_SLOT(DVTSPPage::SecurityShowChange change);
    void SecuritySelected_SLOT(SecurityID_s id);
    void SelectDay_SLOT(unsigned long date);
    void TSPModeChanged_SLOT(DVTSPPage::TSPMode mode);
    void AllNotify_SLOT();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateLogPage();
    void CreateCentralWidget();
    void CreateTSPPage();
    void CreateActions();
    void CreateMenus();
    void CreateKBGhost();
    void SendRecoverK();
    void SendRecoverTSP();
    bool sendId(int code, const SecurityID_t& id);
    void send(int code, int value, void* data);
    void post(int code, int value, void* data);
    QAction* addAction(QMenu* menu, const QString& text, void (DVQuoteforge_Frame::*slot)());

    const std::wstring m_appDir;
    ELThread* m_loop = nullptr;
    DVGeneralInfoHolder* const m_holder;
    DVSecurityPool* const m_pool;

    QMenu* m_systemMenu = nullptr;
    QMenu* m_kEditMenu = nullptr;
    QMenu* m_tEditMenu = nullptr;
    QAction* m_setSTime = nullptr;
    QAction* m_startServer = nullptr;
    QAction* m_stopServer = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_jpDate = nullptr;
    QAction* m_editK = nullptr;
    QAction* m_recoverK = nullptr;
    QAction* m_recoverAK = nullptr;
    QAction* m_mfPrice = nullptr;
    QAction* m_mfQua = nullptr;
    QAction* m_applyEd = nullptr;
    QAction* m_abandonMF = nullptr;
    QAction* m_recoverT = nullptr;
    QAction* m_recoverAT = nullptr;

    DVKBGhost* m_kbGhost = nullptr;
    int m_shownPage = 0;
    QHBoxLayout* m_layout = nullptr;
    DVTSPPage* m_tspPage = nullptr;
    DVLogPage* m_logPage = nullptr;
    DVSecurity* m_security = nullptr;
    DVKEditDialog* m_kEditDialog = nullptr;
    DVKJumpDateDiag* m_jumpDateDialog = nullptr;
    VSStartTimeInputDiag* m_startTimeDialog = nullptr;
    bool m_running = false;
    int m_startTime = 570;
};
