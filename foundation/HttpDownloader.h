#pragma once
// Fetches one resource with a fixed HTTP/1.0 GET (no redirects, no chunked
// transfer, no proxy; the reply must carry "Content-Length:") into a file or
// into memory, on the caller's thread or on its own thread with Finished.
//
// A file target is written to a temporary file beside it and renamed over it
// only once the whole body arrived, so a failed download keeps the old copy.
// Threads: the owner's thread; while the own thread runs, only Stop.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"

class HttpDownloader : public ELThread
{
public:
    static constexpr unsigned HTTP_PORT = 80;
    static constexpr std::size_t BLOCK_BYTES = 1024;
    static constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;

    HttpDownloader(const std::string& host, const std::string& path);
    // REQUIRES: the owner stopped a started download first.
    ~HttpDownloader() override;

    bool DownloadToFile(const std::wstring& file);
    // Appends the body to the bodies of earlier downloads and copies all of it out.
    bool DownloadToString(std::string& out);
    // Starts the own thread; Finished reports the outcome there.
    bool StartDownloadToFile(const std::wstring& file);
    bool Succeeded() const { return m_result.load(); }
    boost::signals2::connection ConnectFinished(const std::function<void(bool)>& slot);

    // Also ends a running transfer at once, with the outcome false.
    void Stop() override;
    void Run() override;
    bool Download();

    // Test seam: the product always uses port 80.
    void TEST_SetPort(unsigned port) { m_port = port; }

private:
    // Appends to the body, or writes to `file` when the target is a file.
    bool storeBlock(const char* data, std::size_t size, class AtomicFile* file);

    std::string m_host;
    std::string m_path;
    std::string m_body;
    std::wstring m_file;
    std::atomic<bool> m_result{false};
    bool m_toFile = false;
    unsigned m_port = HTTP_PORT;
    std::mutex m_activeMutex;
    class SocketClient* m_active = nullptr;  // guarded by m_activeMutex; the running download's
    boost::signals2::signal<void(bool)> m_finished;
};
