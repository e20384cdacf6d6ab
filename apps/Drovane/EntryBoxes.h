#pragma once
// The entry's message boxes and the crash box. With DV_TEST_BOX_LOG set to
// a file, a box is not shown: its title and text are appended to that file
// as one UTF-8 line "title<TAB>text" and the box counts as answered OK, so
// the end states can be tested without a person. GUI thread.

#include <optional>

#include <QString>

class DVUpdateChecker;

struct BoxText
{
    QString title;
    QString text;
};

// Another terminal of this user: its process and its folder.
struct TerminalProcess
{
    int pid = 0;
    QString folder;
};

// The box that ends a start-up in this state of the main loop; false for
// the states that show none (ready, not finished). The interface channel's
// box names the terminal that holds the channel when it is known.
bool StartupStateBox(int state, BoxText& box, const std::optional<TerminalProcess>& channelHolder = std::nullopt);

// The terminal that serves the interface channel of this user (and channel
// tag): another process of a terminal program with the channel's memory
// mapped. None when no such process is found.
std::optional<TerminalProcess> FindChannelHolder();

// The text of the box of a second terminal on a folder another one runs
// from; the process named when its id is known (not 0).
QString FolderTakenText(int holderPid, const QString& folder);

// The start-up's offer of a verified newer updater: when one waits, the box
// "升级" asks, Yes starts it, and the result is the code the entry ends
// with, 0 whatever the answer; none when no updater waits (the start-up
// goes on). With DV_TEST_BOX_LOG the box is logged and taken as its
// default, Yes.
std::optional<int> OfferNewerUpdater(DVUpdateChecker& checker);

// A critical box with OK and no parent.
void ShowCriticalBox(const QString& title, const QString& text);
// The crash box ("--crash-box"): the alarm sound looping under the box.
int RunCrashBox(int argc, char** argv);
