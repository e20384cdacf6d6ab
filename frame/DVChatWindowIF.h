#pragma once
// What the entry, the start-up dialog and the main window reach of the chat
// client's main window; ParloMainWindow (chat/) implements it. GUI thread
// only.

#include <QString>

class DVLoginPaneIF;
class QWidget;

class DVChatWindowIF
{
public:
    virtual ~DVChatWindowIF();
    // The window itself, to show, re-parent or register as the main widget.
    virtual QWidget* Widget() = 0;
    // The window's login pane; owned by the window (or by whoever it was lent
    // to, until reclaimLoginPane).
    virtual DVLoginPaneIF* loginPane() = 0;
    // Puts the login pane back into the window.
    virtual void reclaimLoginPane() = 0;
    // Leaves the chat service; false when the user refuses.
    virtual bool logout() = 0;
    // Commits an advice and sends it to the recipient.
    virtual void publishAdvice(const QString& recipient, const QString& title, const QString& text) = 0;
    virtual void createTrayIcon() = 0;
    // Starts the login with the fields the pane holds (chat-only start).
    virtual void StartLogin() = 0;
};
