#pragma once
// Fetches one resource with a fixed HTTP/1.0 GET (no redirects, no chunked
// transfer, no proxy; the reply must carry "Content-Length:") into a file or
// into memory, on the caller's thread or on its own thread with Finished.
// The HTTPS form runs the same exchange in a TLS session (TlsClient: the
// server verified against the system store and the "tls_ca_file" CA file
// for the host asked); any TLS failure fails the download.
//
// Every wait of the transfer (connect, send, each receive) has the socket
// client's time-out of 10 s (SocketClient::DEFAULT_TIMEOUT_MS): a server
// silent for longer fails the download with "Connection error!".
//
// A failed download changes nothing the caller holds: a file target is
// written to a temporary file beside it and renamed over it only once the
// whole body arrived, and a memory target gets the body only on success. A
// length that is not a number fails the reply ("Invalid header"), after the
// conversion's trace, instead of passing for an empty body.
// Threads: the owner's thread; while a download runs, on the own thread or
// on another, only Stop.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include <boost/signals2/signal.hpp>

#include "ELThread.h"

class HttpDownloader final : public ELThread
{
public:
    static constexpr unsigned HTTP_PORT = 80;
    static constexpr unsigned HTTPS_PORT = 443;
    enum class Scheme { Http, Https };
    static constexpr std::size_t BLOCK_BYTES = 1024;
    static constexpr std::size_t MAX_HEADER_BYTES = 16 * 1024;

    HttpDownloader(const std::string& host, const std::string& path);
    // port 0: the scheme's own port.
    HttpDownloader(const std::string& host, const std::string& path, Scheme scheme, unsigned port);
    // REQUIRES: the owner stopped a started download first.
    ~HttpDownloader() override;

    bool DownloadToFile(const std::wstring& file);
    // Appends the body to the bodies of earlier downloads and copies all of it
    // out; a failure leaves `out` as it was.
    bool DownloadToString(std::string& out);
    // Starts the own thread; Finished reports the outcome there.
    bool StartDownloadToFile(const std::wstring& file);
    bool Succeeded() const { return m_result.load(); }
    boost::signals2::connection ConnectFinished(const std::function<void(bool)>& slot);

    // Ends the running transfer at once with the outcome false, and waits for
    // the own thread (a synchronous download on another thread returns false
    // by itself). Only that transfer: a later download runs normally.
    void Stop() override;

    // Reads a response header (its bytes up to and with the blank line): true
    // with the Content-Length of a status 200 reply; false, with the download's
    // log lines, for anything else. Any thread.
    static bool ReadResponseHeader(const std::string& header, int& contentLength);

    // Test seam: the product's plain form always uses port 80.
    void TEST_SetPort(unsigned port) { m_port = port; }
    // Test seam: a CA file in place of the "tls_ca_file" setting's.
    void TEST_SetCaFile(const std::string& caFile) { m_caFile = caFile; m_ownCaFile = true; }

private:
    // The thread body: one download, its outcome stored and sent to Finished.
    void Run() override;
    // One transfer into the file target, or into `body` for memory.
    bool Download(std::string& body);
    // Appends to `body`, or writes to `file` when the target is a file.
    bool storeBlock(const char* data, std::size_t size, class AtomicFile* file, std::string& body);

    std::string m_host;
    std::string m_path;
    std::string m_body;
    std::wstring m_file;
    std::atomic<bool> m_result{false};
    bool m_toFile = false;
    Scheme m_scheme = Scheme::Http;
    unsigned m_port = HTTP_PORT;
    std::string m_caFile;
    bool m_ownCaFile = false;
    std::mutex m_activeMutex;
    class SocketClient* m_active = nullptr;  // guarded by m_activeMutex; the running download's
    boost::signals2::signal<void(bool)> m_finished;
};
