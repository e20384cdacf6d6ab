#pragma once
// The window's state for the program's tests on an X server, asked on the
// standard input one line at a time and answered on the standard output;
// only made when DV_TEST_RELAY_PROBE is set. The tests click and type
// through the server (xdotool); these verbs tell them where things are and
// what the window shows. Fields of an answer are split by tabs.
//
//   window                  -> "window <title>\t<w>x<h>\t<tab>,<tab>...\t<current>\t<edit 0|1>\t<menu>,<menu>..."
//                              (the minimum size; Edit(&E) enabled or not; the menu bar's titles)
//   tab-at <i>              -> "at <x> <y>" (screen position of the tab) | "none"
//   item-at <book>\t<sheet> -> the same for the sheet's row of the tree (expanded)
//   menu-at                 -> the same for the Edit menu's title
//   action-at <text>        -> the same for an item of the open Edit menu
//   show-sheet <id>\t<book>\t<sheet> -> "posted" (what a double-click on the row
//                              posts: on an off-screen platform, no pointer)
//   sheet                   -> "sheet <book>\t<sheet>\t<rows>x<columns>" (the fetched one)
//   view                    -> "view <rows>x<columns>\t<cell>,<cell>..." (what ExcelViewer
//                              shows: its size and its last row's texts)
//   log <ailog|adlog>       -> "log <lines>\t<first line>\t<last line>" | "log 0" (the page's text)
//   dialog                  -> "dialog <title>" of the open modal window | "dialog"
//
// Threads: GUI thread; the standard input is read when it has a line.

#include <string>

#include <QObject>

class DVRelay_MainFrame;
class QSocketNotifier;

class DVRelay_TestVerbs final : public QObject
{
    Q_OBJECT

public:
    // The window outlives this object.
    explicit DVRelay_TestVerbs(DVRelay_MainFrame* window);

private:
    void readInput();
    std::string answer(const std::string& line) const;

    DVRelay_MainFrame* const m_window;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_buffer;
};
