#pragma once
// What the entry, the start-up dialog and the main window reach of the chat
// client's main window. GUI thread only.

class QWidget;

class DVChatWindowIF
{
public:
    virtual ~DVChatWindowIF();
    // The window itself, to show, re-parent or register as the main widget.
    virtual QWidget* Widget() = 0;
    virtual void createTrayIcon() = 0;
    // Starts the login with the stored account (chat-only start).
    virtual void StartLogin() = 0;
};
