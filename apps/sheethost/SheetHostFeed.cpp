/*
 * Passes numbered script lines to the application thread through one queue under a mutex. A stream
 * is read whole by its constructor; a descriptor has a reader thread that cuts its bytes into
 * lines and pushes them. Each push, and End, also queues an empty call on m_waker, which brings
 * WaitForLine out of Qt's event loop to look at the queue again.
 */
#include "SheetHostFeed.h"

#include <istream>

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "QueuedCall.h"

namespace sheethost {

SheetHostFeed::SheetHostFeed(std::istream& script)
{
    std::string text;
    while (std::getline(script, text))
        m_lines.push_back({++m_read, text});
    m_ended = true;
}

SheetHostFeed::SheetHostFeed(int fd)
{
    if (::pipe(m_stopPipe) != 0) {
        m_ended = true;
        return;
    }
    m_reader = std::thread([this, fd] { read(fd); });
}

SheetHostFeed::~SheetHostFeed()
{
    if (m_reader.joinable()) {
        const char stop = 1;
        (void)!::write(m_stopPipe[1], &stop, 1);
        m_reader.join();
    }
    for (int fd : m_stopPipe)
        if (fd >= 0)
            ::close(fd);
}

void SheetHostFeed::read(int fd)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        // The poll has no timeout, so the stop pipe is what lets the destructor end a reader whose
        // descriptor stays silent.
        pollfd waiting[2] = {{fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (waiting[1].revents != 0)
            return;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(got));
        // One read may bring several lines or part of one: "ab\ncd" pushes "ab" and keeps "cd" for
        // the next read.
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            push(pending.substr(0, end), false);
            pending.erase(0, end + 1);
        }
    }
    // A last line without its newline still counts.
    if (!pending.empty())
        push(pending, false);
    push({}, true);
}

void SheetHostFeed::push(std::string text, bool end)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (end)
            m_ended = true;
        else if (!m_cut)
            m_lines.push_back({++m_read, std::move(text)});
    }
    QueueCall(&m_waker, [] {});
}

void SheetHostFeed::End()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cut = m_ended = true;
        m_lines.clear();
    }
    QueueCall(&m_waker, [] {});
}

SheetHostFeed::Got SheetHostFeed::Next(Line* line)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_lines.empty()) {
        *line = std::move(m_lines.front());
        m_lines.pop_front();
        return Got::LINE;
    }
    // The end is reported only once the queue is empty, so lines read before it are still handed
    // out.
    return m_ended ? Got::END : Got::NOTHING_YET;
}

void SheetHostFeed::WaitForLine()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_lines.empty() || m_ended)
                return;
        }
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace sheethost
