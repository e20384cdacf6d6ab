#pragma once
// The relay tests' stand-in for the main window: records what the GUI loop
// asks of it and lets a test wait for it, with two log streams of its own.
// Every operation from the GUI loop's thread; Wait and the counts from any.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "DVRelay_WindowOps.h"

namespace RelayTest {

struct ContentNotice
{
    uint32_t id;
    std::wstring workbook;
    std::wstring worksheet;
};

class RecordingWindow final : public DVRelay_WindowOps
{
public:
    // `deleted` is set when the GUI loop deletes the window.
    explicit RecordingWindow(bool* deleted = nullptr) : m_deleted(deleted) {}
    ~RecordingWindow() override
    {
        if (m_deleted != nullptr)
            *m_deleted = true;
    }

    std::wostream* AILogStream() override { return note(m_aiAsked), &m_aiLog; }
    std::wostream* ADLogStream() override { return note(m_adAsked), &m_adLog; }
    void RefreshView(int which) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refreshes[which];
        m_changed.notify_all();
    }
    void ContentChanged(uint32_t id, const std::wstring& workbook, const std::wstring& worksheet) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.push_back({id, workbook, worksheet});
        m_changed.notify_all();
    }

    int Refreshes(int which)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_refreshes[which];
    }
    std::vector<ContentNotice> Notices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_notices;
    }
    int StreamsAsked()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_aiAsked + m_adAsked;
    }
    // Waits, re-checking on every call of the GUI loop, until the condition
    // holds; false after the guard time (a broken test, not a slow one).
    bool WaitFor(const std::function<bool()>& condition, int guardMs = 20000)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(guardMs);
        for (;;) {
            lock.unlock();
            if (condition())
                return true;
            lock.lock();
            if (m_changed.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now()
                                                                  + std::chrono::milliseconds(50)))
                    == std::cv_status::timeout
                && std::chrono::steady_clock::now() >= deadline)
                return false;
        }
    }

private:
    void note(int& count)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++count;
        m_changed.notify_all();
    }

    bool* m_deleted;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::map<int, int> m_refreshes;
    std::vector<ContentNotice> m_notices;
    int m_aiAsked = 0;
    int m_adAsked = 0;
    std::wostringstream m_aiLog;
    std::wostringstream m_adLog;
};

} // namespace RelayTest
