#pragma once
// Feeds a script's lines to the application thread while its event loop runs.
// A reader thread takes lines from a descriptor (the standard input, or a
// script file) as they come; the application thread runs them one at a time,
// in order, from its event loop. A line that opens a modal dialog or a box
// waits in that dialog's own loop, and the next lines run there (they may be
// the ones that answer it); a line that only waits for time ("wait MS") holds
// the next one back.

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

    // The descriptor stays the caller's; it is read until its end or stop().
    SheetScriptPump(int fd, LineRunner run, QObject* parent = nullptr);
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
    bool mayRunNow() const;
    void finish(bool ok, bool quit);

    const int m_fd;
    LineRunner m_run;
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
