/*
 * Fetches one resource with an HTTP/1.0 GET, plain or inside TLS, into a file or a string. The
 * synchronous calls and the thread body meet in Download, which connects, sends the request,
 * collects bytes until the header ends, lets ReadResponseHeader judge it, then stores body blocks
 * until the announced length is reached. Stop reaches a running transfer through two shared
 * things: the stop flag and m_active, the transfer's socket, which is touched only under
 * m_activeMutex.
 */
#include "HttpDownloader.h"

#include <climits>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>


#include "AtomicFile.h"
#include "CodePage.h"
#include "CommonFunction.h"
#include "ELException.h"
#include "ProgramStatics.h"
#include "SocketClient.h"
#include "TlsClient.h"

namespace {

constexpr std::string_view LogTag = "HttpDownloader";
constexpr char HEADER_END[] = "\r\n\r\n";

// A length is decimal digits that fit a signed 32-bit number.
bool validLength(const std::string& text)
{
    // At most ten characters means the sum below cannot overflow: "9999999999" still fits a long
    // long. "2147483647" passes, "2147483648" is refused by the last comparison, and a sign is
    // refused as a non-digit.
    if (text.empty() || text.size() > 10)
        return false;
    long long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value <= INT_MAX;
}

} // namespace

HttpDownloader::HttpDownloader(const std::string& host, const std::string& path) : m_host(host), m_path(path) {}

HttpDownloader::HttpDownloader(const std::string& host, const std::string& path, Scheme scheme, unsigned port)
    : m_host(host), m_path(path), m_scheme(scheme),
      m_port(port != 0 ? port : scheme == Scheme::Https ? HTTPS_PORT : HTTP_PORT)
{
}

HttpDownloader::~HttpDownloader()
{
    // The members that Run uses are destroyed after this body, so a thread still running has to be
    // ended here.
    if (IsRunning())
        Stop();
}

bool HttpDownloader::DownloadToFile(const std::wstring& file)
{
    m_toFile = true;
    m_file = file;
    // A stop ends the transfer it met; it must not fail every later one.
    RequestStop(false);
    std::string unused;
    return Download(unused);
}

bool HttpDownloader::DownloadToString(std::string& out)
{
    m_toFile = false;
    RequestStop(false);
    std::string body;
    if (!Download(body))
        return false;
    // Only a complete body reaches m_body. After "ab" and then "cd" the caller gets "abcd".
    m_body += body;
    out = m_body;
    return true;
}

bool HttpDownloader::StartDownloadToFile(const std::wstring& file)
{
    // Set before Start, because the new thread reads both in Download without a lock.
    m_toFile = true;
    m_file = file;
    return Start();
}

boost::signals2::connection HttpDownloader::ConnectFinished(const std::function<void(bool)>& slot)
{
    return m_finished.connect(slot);
}

void HttpDownloader::Run()
{
    // ELThread::Start cleared the stop flag of an earlier run.
    std::string unused;
    const bool ok = Download(unused);
    // Stored before the signal, so a slot that asks Succeeded sees this run's outcome.
    m_result.store(ok);
    m_finished(ok);
    ELThread::Run();
}

void HttpDownloader::Stop()
{
    RequestStop(true);
    {
        // The lock ends before the wait below: the transfer needs the same mutex to clear m_active
        // on its way out, and holding it here would leave both threads waiting for each other.
        std::lock_guard<std::mutex> lock(m_activeMutex);
        if (m_active)
            m_active->Close();
    }
    ELThread::Stop();
}

bool HttpDownloader::storeBlock(const char* data, std::size_t size, AtomicFile* file, std::string& body)
{
    if (file == nullptr) {
        body.append(data, size);
        return true;
    }
    std::error_code ec;
    if (!file->Write(data, size, ec)) {
        ELLOG_ERROR("Write error on download file: " << ec.message());
        return false;
    }
    return true;
}

bool HttpDownloader::ReadResponseHeader(const std::string& header, int& contentLength)
{
    std::istringstream tokens(header);
    std::string version;
    unsigned status = 0;
    std::string token;
    std::string lengthText;
    bool found = false;
    if (tokens >> version >> status) {
        while (tokens >> token) {
            if (token == "Content-Length:") {
                found = static_cast<bool>(tokens >> lengthText);
                break;
            }
        }
    }
    if (!found) {
        ELLOG_ERROR("Invalid header\n");
        return false;
    }
    if (!validLength(lengthText)) {
        // The reply is refused whether or not this throws; the conversion runs only for its log
        // output.
        try {
            CommonFunction::StrToINT(lengthText);
        } catch (ELException& e) {
            ELLOG_ERROR(e);
        }
        ELLOG_ERROR("Invalid header\n");
        return false;
    }
    // The length is judged before the status: a 404 without a length logs "Invalid header", and
    // one with a length sets contentLength yet returns false, so callers may use it only on true.
    contentLength = CommonFunction::StrToINT(lengthText);
    if (status != 200) {
        ELLOG_ERROR("Response returned with status code " << status << "\n");
        return false;
    }
    // The rest of the Content-Length line first, then the lines after it, up
    // to the blank line; a plain "Content-Length: n" line leaves only "\r".
    std::string line;
    while (std::getline(tokens, line) && line != "\r")
        ELLOG_DEBUG(line << "\n");
    return true;
}

bool HttpDownloader::Download(std::string& body)
{
    if (m_host.empty() || m_path.empty() || (m_toFile && m_file.empty()))
        return false;

    // Declared before active and so destroyed after it: m_active is null again before the socket
    // goes away, and Stop never sees a dead object.
    SocketClient client;
    struct Active
    {
        HttpDownloader* self;
        Active(HttpDownloader* d, SocketClient* c) : self(d)
        {
            std::lock_guard<std::mutex> lock(self->m_activeMutex);
            self->m_active = c;
        }
        ~Active()
        {
            std::lock_guard<std::mutex> lock(self->m_activeMutex);
            self->m_active = nullptr;
        }
    } active(this, &client);

    if (client.Connect(m_host, m_port) != 0)
        return false;
    std::optional<TlsClient> tls;
    if (m_scheme == Scheme::Https) {
        if (m_ownCaFile)
            tls.emplace(client, m_caFile);
        else
            tls.emplace(client);
        if (!tls->Handshake(m_host)) {
            ELLOG_ERROR("TLS with " << m_host << " failed: " << tls->Error());
            return false;
        }
    }
    // One receive of either form: the count, or 0 or less when the
    // connection failed or ended.
    const auto receiveSome = [&](char* buffer, int capacity) {
        if (tls)
            return tls->Read(buffer, capacity);
        // An exception becomes -1, so the loops can test both forms with n <= 0.
        try {
            return client.Receive(buffer, capacity, false);
        } catch (ELException&) {
            return -1;
        }
    };

    // The header: blocks until its end, up to a limit.
    std::string received;
    std::size_t headerEnd = std::string::npos;
    {
        const std::string request = "GET " + m_path + " HTTP/1.0\r\n" + "Host: " + m_host + "\r\n"
                                    + "Accept: */*\r\n" + "Connection: close\r\n\r\n";
        bool sent = false;
        if (tls) {
            sent = tls->Write(request.data(), request.size());
        } else {
            try {
                client.Send(request.data(), static_cast<int>(request.size()));
                sent = true;
            } catch (ELException&) {
            }
        }
        if (!sent) {
            ELLOG_ERROR("Connection error!");
            return false;
        }
        char block[BLOCK_BYTES];
        while (headerEnd == std::string::npos && received.size() <= MAX_HEADER_BYTES) {
            std::memset(block, 0, sizeof(block));
            const int n = receiveSome(block, static_cast<int>(sizeof(block)));
            if (n <= 0) {
                ELLOG_ERROR("Connection error!");
                return false;
            }
            received.append(block, static_cast<std::size_t>(n));
            // Searched in everything received so far, since the four bytes may be split between
            // two receives.
            headerEnd = received.find(HEADER_END);
        }
    }
    // The last block can carry received past the limit, so the end itself is tested too: one found
    // at 16380 makes a header of exactly 16384 bytes and passes, one at 16381 fails.
    if (headerEnd == std::string::npos || headerEnd + 4 > MAX_HEADER_BYTES) {
        ELLOG_ERROR("Invalid header\n");
        return false;
    }
    const std::size_t headerLength = headerEnd + 4;
    const std::string header = received.substr(0, headerLength);

    int contentLength = 0;
    if (!ReadResponseHeader(header, contentLength))
        return false;

    // A file target is written beside the target and renamed over it only
    // once the whole body arrived.
    std::optional<AtomicFile> file;
    // Opened only after the header was accepted, so a refused reply creates no file.
    if (m_toFile) {
        std::error_code ec;
        file.emplace(CodePage::WideToUTF8(m_file));
        if (!file->Open(ec)) {
            ELLOG_ERROR("Download file cannot be created: " << CodePage::WideToUTF8(m_file) << ": " << ec.message());
            return false;
        }
    }
    AtomicFile* const out = file ? &*file : nullptr;

    // Bytes after the header already belong to the body. With 300 received and the end found at
    // 196, the header is 200 long and count starts at 100.
    int count = static_cast<int>(received.size() - headerLength);
    if (!storeBlock(received.data() + headerLength, received.size() - headerLength, out, body))
        return false;
    char block[BLOCK_BYTES];
    while (count < contentLength && !StopRequested()) {
        std::memset(block, 0, sizeof(block));
        const int n = receiveSome(block, static_cast<int>(sizeof(block)));
        if (n <= 0) {
            ELLOG_ERROR("Connection error!");
            break;
        }
        count += n;
        if (!storeBlock(block, static_cast<std::size_t>(n), out, body))
            return false;
    }
    // A connection that broke off arrives here with count too small. A stop seen after the last
    // byte also fails the download, before Commit.
    if (count < contentLength || StopRequested())
        return false;
    std::error_code ec;
    if (out != nullptr && !out->Commit(ec)) {
        ELLOG_ERROR("Download file cannot be replaced: " << CodePage::WideToUTF8(m_file) << ": " << ec.message());
        return false;
    }
    return true;
}
