/*
 * Stands in for a chat window with a status line above a login pane. StartLogin takes the pane
 * back and starts a login if its fields are filled; the pane's connected signal then changes the
 * status line. The pane may be moved to another parent in the meantime, so reclaimLoginPane must
 * run before it is used here again.
 */
#include "LocalChatWindow.h"

#include <cstdio>
#include <cstdlib>

#include <QLabel>
#include <QVBoxLayout>

#include "LocalLoginPane.h"

LocalChatWindow::LocalChatWindow(QWidget* parent)
    : QMainWindow(parent), m_pane(nullptr), m_state(nullptr), m_layout(nullptr)
{
    setWindowTitle(QStringLiteral("Kavo"));
    auto* central = new QWidget(this);
    m_layout = new QVBoxLayout(central);
    m_state = new QLabel(tr("No chat service: logging in checks the fields only."), central);
    m_state->setWordWrap(true);
    m_pane = new LocalLoginPane(central);
    m_layout->addWidget(m_state);
    m_layout->addWidget(m_pane);
    m_layout->addStretch();
    setCentralWidget(central);
    connect(m_pane, &DVLoginPaneIF::connected, this,
            [this] { m_state->setText(tr("Logged in as %1 (no chat service).").arg(m_pane->Id())); });
    resize(200, 400);
}

DVLoginPaneIF* LocalChatWindow::loginPane()
{
    return m_pane;
}

void LocalChatWindow::reclaimLoginPane()
{
    // Reinserted only when it was moved away. Index 1 puts it back between the status line at 0
    // and the stretch.
    if (m_pane->parentWidget() != centralWidget()) {
        m_pane->setParent(centralWidget());
        m_layout->insertWidget(1, m_pane);
    }
    m_pane->show();
}

bool LocalChatWindow::logout()
{
    m_state->setText(tr("Logged out."));
    // The whole-program tests read the logout beside the main loop's messages.
    if (const char* file = std::getenv("DV_TEST_MESSAGE_LOG"); file != nullptr && file[0] != '\0') {
        if (std::FILE* trace = std::fopen(file, "a")) {
            std::fputs("CHAT_LOGOUT\t0\tdone\n", trace);
            std::fclose(trace);
        }
    }
    return true;
}

void LocalChatWindow::publishAdvice(const QString& recipient, const QString& title, const QString& text)
{
    m_published.push_back(Advice{recipient, title, text});
}

void LocalChatWindow::StartLogin()
{
    reclaimLoginPane();
    // Asked first because slotLogin would open a warning box for missing fields.
    if (m_pane->FieldsAllowLogin())
        m_pane->slotLogin();
}
