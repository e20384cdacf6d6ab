#include "SheetScriptPump.h"

#include <cerrno>

#include <poll.h>
#include <unistd.h>

#include <QApplication>

namespace sheethost {

SheetScriptPump::SheetScriptPump(int fd, LineRunner run, LineFilter insideModal, QObject* parent)
    : QObject(parent), m_fd(fd), m_run(std::move(run)), m_insideModal(std::move(insideModal))
{
    if (::pipe(m_stopPipe) != 0)
        m_stopPipe[0] = m_stopPipe[1] = -1;
}

SheetScriptPump::~SheetScriptPump()
{
    stop();
    for (int fd : m_stopPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void SheetScriptPump::start()
{
    if (!m_reader.joinable())
        m_reader = std::thread([this] { readLoop(); });
}

void SheetScriptPump::stop()
{
    if (m_reader.joinable()) {
        if (m_stopPipe[1] >= 0) {
            const char byte = 0;
            while (::write(m_stopPipe[1], &byte, 1) < 0 && errno == EINTR) {
            }
        }
        m_reader.join();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.clear();
}

void SheetScriptPump::readLoop()
{
    std::string partial;
    char buffer[4096];
    for (;;) {
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        const int ready = ::poll(fds, m_stopPipe[0] >= 0 ? 2 : 1, -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (fds[1].revents & POLLIN))
            return;
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        std::vector<std::string> lines;
        if (n > 0) {
            partial.append(buffer, static_cast<std::size_t>(n));
            std::size_t start = 0;
            for (std::size_t end; (end = partial.find('\n', start)) != std::string::npos; start = end + 1)
                lines.push_back(partial.substr(start, end - start));
            partial.erase(0, start);
        } else if (!partial.empty()) {
            // The input ended inside a line: it is a line all the same.
            lines.push_back(std::move(partial));
            partial.clear();
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto& line : lines)
                m_lines.push_back(std::move(line));
            if (n <= 0)
                m_ended = true;
        }
        QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
        if (n <= 0)
            return;   // the end, or a read error: no more lines either way
    }
}

bool SheetScriptPump::mayRunNow(const std::string& line) const
{
    if (m_running.empty())
        return true;
    // Inside a running line: only a line meant for a modal window it opened
    // since (the others wait until that line is done).
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != m_running.back().data() && m_insideModal && m_insideModal(line);
}

void SheetScriptPump::drain()
{
    // Each line runs here, in order; a nested drain (inside a line's modal
    // window) returns once that window is gone or the next line is not for
    // it, and the outer one goes on.
    while (!m_finished) {
        std::string line;
        bool ended = false;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_lines.empty()) {
                if (!mayRunNow(m_lines.front()))
                    return;
                line = std::move(m_lines.front());
                m_lines.pop_front();
            } else if (m_ended && m_running.empty()) {
                ended = true;
            } else {
                return;
            }
        }
        if (ended) {
            finish(true, false);
            return;
        }
        bool quit = false;
        m_running.emplace_back(QApplication::activeModalWidget());
        const bool ok = m_run(line, ++m_number, &quit);
        m_running.pop_back();
        if (!ok || quit) {
            finish(ok, quit);
            return;
        }
    }
}

void SheetScriptPump::finish(bool ok, bool quit)
{
    if (m_finished)
        return;
    m_finished = true;
    emit finished(ok, quit);
}

} // namespace sheethost
