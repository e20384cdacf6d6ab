#pragma once
// Stands in for the chat client's main window: an empty window whose login
// does nothing yet. GUI thread.

#include <QMainWindow>

#include "DVChatWindowIF.h"

class ParloMainWindow final : public QMainWindow, public DVChatWindowIF
{
public:
    explicit ParloMainWindow(QWidget* parent) : QMainWindow(parent)
    {
        setWindowTitle(QStringLiteral("Kavo"));
        resize(300, 500);
    }
    QWidget* Widget() override { return this; }
    void createTrayIcon() override {}
    void StartLogin() override {}
};
