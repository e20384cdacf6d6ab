#pragma once
// The chat client's main window until the chat client exists: its login
// pane (a LocalLoginPane) and a line that says how it stands; logout always
// succeeds and a published advice is only kept (Published()). GUI thread only.

#include <vector>

#include <QMainWindow>

#include "DVChatWindowIF.h"

class LocalLoginPane;
class QLabel;
class QVBoxLayout;

class LocalChatWindow final : public QMainWindow, public DVChatWindowIF
{
    Q_OBJECT

public:
    struct Advice
    {
        QString recipient;
        QString title;
        QString text;
    };

    explicit LocalChatWindow(QWidget* parent);

    QWidget* Widget() override { return this; }
    DVLoginPaneIF* loginPane() override;
    void reclaimLoginPane() override;
    bool logout() override;
    void publishAdvice(const QString& recipient, const QString& title, const QString& text) override;
    void createTrayIcon() override {}
    // Logs in at once when the fields allow it; else the pane waits for the user.
    void StartLogin() override;

    const std::vector<Advice>& Published() const { return m_published; }

private:
    LocalLoginPane* m_pane;
    QLabel* m_state;
    QVBoxLayout* m_layout;
    std::vector<Advice> m_published;
};
