#pragma once
// Feeds a script's lines to the application thread while its event loop runs.
// A reader thread takes lines from a descriptor (the standard input, or a
// script file) as they come; the application thread runs them one at a time,
// in order, from its event loop. A line that opens a modal dialog or a box
// waits in that dialog's own loop; the next lines run there only when they
// are meant for a modal window (the filter says which: the dialog verbs),
// any other line waits until the line before it is done.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace sheethost {

class SheetScriptPump final : public QObject
{
    Q_OBJECT
public:
    // Runs one line (1-based number); false stops the script.
    using LineRunner = std::function<bool(const std::string& line, int number, bool* quit)>;
    // True for a line that may run inside a modal window a running line opened.
    using LineFilter = std::function<bool(const std::string& line)>;

    // The descriptor stays the caller's; it is read until its end or stop().
    SheetScriptPump(int fd, LineRunner run, LineFilter insideModal, QObject* parent = nullptr);
    ~SheetScriptPump() override;
    SheetScriptPump(const SheetScriptPump&) = delete;
    SheetScriptPump& operator=(const SheetScriptPump&) = delete;

    // Starts the reader thread.
    void start();
    // Stops reading; lines not run yet are dropped. Joins the reader.
    void stop();

signals:
    // Once: the input ended (ok), a line failed (!ok) or said quit.
    void finished(bool ok, bool quit);

private:
    Q_INVOKABLE void drain();
    void readLoop();
    bool mayRunNow(const std::string& line) const;
    void finish(bool ok, bool quit);

    const int m_fd;
    LineRunner m_run;
    LineFilter m_insideModal;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_reader;

    std::mutex m_mutex;
    std::deque<std::string> m_lines;   // under m_mutex
    bool m_ended = false;              // under m_mutex: the input's end was read

    // Application thread only.
    int m_number = 0;
    bool m_finished = false;
    // The modal window that was on top when each running line started, the
    // innermost last: a nested drain runs only inside a newer one.
    std::vector<QPointer<QWidget>> m_running;
};

} // namespace sheethost
