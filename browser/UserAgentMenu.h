#pragma once
// The "User Agent" submenu of the tools menu: the engine's default agent,
// the named agents of the list ":/useragents/useragents.xml" in the
// resources, or one the user types. Built once, the first time it is about
// to show. The agent itself is kept and sent by the web page
// (WebPage::setUserAgent); the menu only shows the choice. GUI thread only.

#include <QMenu>

class UserAgentMenu final : public QMenu
{
    Q_OBJECT

public:
    explicit UserAgentMenu(QWidget* parent);

public slots:
    void populateMenu();
    // The agent of the list entry that sent the signal.
    void changeUserAgent();
    void switchToDefaultUserAgent();
    // Asks for an agent, the current one offered; an empty answer is the
    // default. One a page could not send as typed is refused with a message
    // and asked for again.
    void switchToOtherUserAgent();

private:
    // One check mark, on the choice in effect: "Default" without a stored
    // agent, else the first entry of the current agent, else "Other...".
    void checkCurrentChoice();
};
