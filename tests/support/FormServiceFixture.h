#pragma once
// The misbehaving form service of the client-database tests' reply tables:
// holds workbooks (one folder per workbook, one UTF-8 TSV file per sheet, or
// sheets added in code) and answers on 127.0.0.1 in the relay's format (one
// block read per connection, no reply when the word at byte 4 is not 0, the
// bare 20-byte header for an unknown workbook or sheet), but only as no
// honest service does: its options damage the way it sends, a canned reply
// answers everything, or it holds what no spreadsheet does (hostile names, a
// workbook without sheets). Plain good replies come from the relay program
// and its sheet hosts (tests/apps/dvrelay/RelayHostsRig.h): Start refuses to
// serve them. Speaks bytes only; links nothing of the product.
//
// Threads: configure before Start; Stop, Requests and LastRequest from any thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TestSupport {

class FormServiceFixture final
{
public:
    struct Options
    {
        std::size_t pieces = 0;     // send in pieces of this many bytes (0: as the service does)
        std::size_t piecesUpTo = SIZE_MAX;  // only the reply's first bytes go in pieces
        bool merge = false;         // one send even for a long content reply
        int64_t closeAfter = -1;    // close after this many reply bytes
        int stallSeconds = 0;       // wait this long before replying
        int64_t total = -1;         // header overrides of a content reply
        int64_t rows = -1;
        int64_t columns = -1;
    };
    using Cells = std::vector<std::vector<std::wstring>>;

    FormServiceFixture() = default;
    ~FormServiceFixture();
    FormServiceFixture(const FormServiceFixture&) = delete;
    FormServiceFixture& operator=(const FormServiceFixture&) = delete;

    // Every folder of dir is a workbook, every "<sheet>.tsv" in it a sheet:
    // rows ended by newlines, cells by tabs, every row as wide as the first.
    bool LoadBooks(const std::string& dir, std::string& error);
    void AddSheet(const std::wstring& book, const std::wstring& sheet, const Cells& cells);
    // A workbook without sheets, which no spreadsheet holds.
    void AddBook(const std::wstring& book);
    // What it holds is beyond any spreadsheet (HostileNames.h's books).
    void MarkBeyondSpreadsheets() { m_beyondSpreadsheets = true; }
    // bench/ only: good replies from a lean service in process, so a
    // benchmark's figure is the client's own cost, not the relay's.
    void AllowGoodRepliesForBenchmark() { m_benchmark = true; }
    // Answers every request with these bytes, whatever it asks.
    void SetCannedReply(const std::string& bytes);
    void SetOptions(const Options& options) { m_options = options; }

    // Port 0 takes a free one. False when it cannot listen, or when it would
    // only serve good replies (no option, no canned reply, nothing beyond a
    // spreadsheet).
    bool Start(int port);
    int Port() const { return m_port; }
    void Stop();

    // Called on the serving thread with each request block as it came.
    // Set before Start.
    void SetRequestObserver(std::function<void(const std::string& block)> observer) { m_observer = std::move(observer); }
    // The workbook and sheet a content request asks for; false for any other block.
    static bool ContentNames(const std::string& request, std::wstring* book, std::wstring* sheet);

    int Requests() const { return m_requests.load(); }
    std::string LastRequest() const;

    // The reply bytes for one request block, and how they are cut into sends.
    std::vector<std::string> ReplyTo(const std::string& request) const;

private:
    struct Sheet
    {
        int32_t rows = 0;
        int32_t columns = 0;
        std::string texts;  // UTF-16LE, each cell ended by a NUL
    };

    // False when a row differs in width from the first.
    bool addTsvSheet(const std::wstring& book, const std::wstring& sheet, std::wstring text);
    void serve();
    void answer(int fd);
    bool stall();

    std::map<std::wstring, std::map<std::wstring, Sheet>> m_books;
    bool m_canned = false;
    bool m_beyondSpreadsheets = false;
    bool m_benchmark = false;
    std::string m_cannedReply;
    Options m_options;

    int m_listenFd = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::string m_lastRequest;  // guarded by m_mutex
    std::function<void(const std::string&)> m_observer;
};

// Writes a sheet as the fixture reads it (and the probe dumps it).
std::string SheetTsv(const FormServiceFixture::Cells& cells);

} // namespace TestSupport
