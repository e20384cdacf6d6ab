#pragma once
// The script's lines as they come: all of a file at once, or the standard
// input read on a thread of its own, so the application's events (windows,
// dialogs, queued sink calls) keep running while the script waits for its
// next line. Take lines on the application thread only.

#include <deque>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <QObject>

namespace sheethost {

class SheetHostFeed final
{
public:
    struct Line
    {
        int number = 0;
        std::string text;
    };
    enum class Got { LINE, NOTHING_YET, END };

    // Every line of the stream, read now.
    explicit SheetHostFeed(std::istream& script);
    // Lines of the descriptor, read on a thread until its end or the feed's.
    explicit SheetHostFeed(int fd);
    // Stops the reader thread; the descriptor stays open.
    ~SheetHostFeed();
    SheetHostFeed(const SheetHostFeed&) = delete;
    SheetHostFeed& operator=(const SheetHostFeed&) = delete;

    // No more lines: those not taken yet and any still to come are dropped
    // (the host's window was closed). Application thread.
    void End();
    // The next line without waiting.
    Got Next(Line* line);
    // Runs the application's events until a line or the end has come.
    void WaitForLine();

private:
    void read(int fd);
    void push(std::string text, bool end);

    std::mutex m_mutex;
    std::deque<Line> m_lines;   // guarded by m_mutex
    bool m_ended = false;       // guarded by m_mutex
    bool m_cut = false;         // guarded by m_mutex: End() was called
    int m_read = 0;             // lines read so far; the reader's, or the constructor's
    int m_stopPipe[2] = {-1, -1};
    QObject m_waker;            // lives on the application thread; a queued call wakes its loop
    std::thread m_reader;
};

} // namespace sheethost
