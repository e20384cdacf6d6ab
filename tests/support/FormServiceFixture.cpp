/*
 * Serves form workbooks over loopback TCP from one thread that handles one connection at a time.
 * For each connection it reads a single block, has ReplyTo turn that into a list of byte strings,
 * and sends the strings one by one. ReplyTo needs no socket: its result follows from the request,
 * the books, the canned reply and the options. The serving thread reads those without a lock, so
 * they must be set before Start; the mutex covers the last request and the wake-up of a stalled
 * reply.
 */
#include "FormServiceFixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "CodePage.h"
#include "UnicodeForms.h"

namespace TestSupport {

namespace {

constexpr std::size_t SERVICE_BLOCK = 32768;
// The most bytes of names and cell texts that share one send with the 20-byte header: 20 + 32747 =
// 32767, one byte less than the block.
constexpr std::size_t ONE_SEND_LIMIT = 32747;

// Keeps the low 32 bits, lowest byte first: 258 becomes 02 01 00 00, and a negative override such
// as -2 would become FE FF FF FF.
void appendLe32(std::string& out, int64_t value)
{
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void appendFixtureText(std::string& out, const std::wstring& text)
{
    AppendUtf16Le(out, text);
    out.append(2, '\0');
}

// The NUL-ended UTF-16LE text at `at`; `at` moves past it.
std::wstring takeFixtureText(const std::string& block, std::size_t& at)
{
    std::size_t end = at;
    // Steps by whole code units, so two zero bytes that belong to neighbouring characters do not
    // end the text: in 41 00 00 01 the middle pair is skipped.
    while (end + 1 < block.size() && (block[end] != '\0' || block[end + 1] != '\0'))
        end += 2;
    std::wstring text = CodePage::UTF16LEToWide(std::string_view(block).substr(at, end - at));
    at = end + 2;
    return text;
}

bool sendAllBytes(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection
        // closed by the client into an error return; without it SIGPIPE would end the test
        // program.
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

} // namespace

// Writes cells without escaping, so a cell must hold no tab or newline if the text is to be read
// back as the same table.
std::string SheetTsv(const FormServiceFixture::Cells& cells)
{
    std::string out;
    std::size_t units = 0;
    for (const auto& row : cells)
        for (const std::wstring& cell : row)
            units += cell.size() + 1;
    // Only a first guess at the size: a character that takes four bytes in UTF-8 just makes the
    // string grow.
    out.reserve(units * 3);
    for (const auto& row : cells) {
        for (std::size_t c = 0; c < row.size(); ++c) {
            if (c > 0)
                out.push_back('\t');
            AppendUtf8(out, row[c]);
        }
        out.push_back('\n');
    }
    return out;
}

FormServiceFixture::~FormServiceFixture() { Stop(); }

bool FormServiceFixture::LoadBooks(const std::string& dir, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code failed;
    // A folder that cannot be opened gives an end iterator, so the loop is skipped and the error
    // is reported after it.
    for (const fs::directory_entry& book : fs::directory_iterator(dir, failed)) {
        if (!book.is_directory())
            continue;
        const std::wstring bookName = CodePage::UTF8ToWide(book.path().filename().string());
        // Done before the files are looked at, so a folder without any .tsv file still becomes a
        // workbook.
        AddBook(bookName);
        for (const fs::directory_entry& file : fs::directory_iterator(book.path())) {
            if (file.path().extension() != ".tsv")
                continue;
            std::ifstream in(file.path(), std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            if (!addTsvSheet(bookName, CodePage::UTF8ToWide(file.path().stem().string()),
                             CodePage::UTF8ToWide(bytes.str()))) {
                error = file.path().string() + ": rows of different widths";
                return false;
            }
        }
    }
    if (failed) {
        error = dir + ": " + failed.message();
        return false;
    }
    return true;
}

// Turns the text into the stored form in one pass. "a, tab, b, newline, c, tab, d" gets a closing
// newline, counts as 2 rows of 2 columns and is kept as a, b, c, d with a NUL after each. An empty
// text gives 0 rows and 0 columns.
bool FormServiceFixture::addTsvSheet(const std::wstring& book, const std::wstring& sheet, std::wstring text)
{
    // Row-major cells, each ended by a tab or a newline: with those made NULs
    // the text is the reply's cell texts as they are.
    if (!text.empty() && text.back() != L'\n')
        text.push_back(L'\n');
    int32_t rows = 0;
    int32_t columns = 0;
    int32_t inRow = 0;
    for (wchar_t& c : text) {
        if (c != L'\t' && c != L'\n')
            continue;
        // Each separator ends one cell, so at a newline this is the width of the row; the first
        // row's width is the one the others must match.
        ++inRow;
        if (c == L'\n') {
            if (rows == 0)
                columns = inRow;
            else if (inRow != columns)
                return false;
            ++rows;
            inRow = 0;
        }
        c = L'\0';
    }
    // Reached only when all rows fit, so a rejected text neither creates a sheet nor changes one
    // already held.
    Sheet& s = m_books[book][sheet];
    s.rows = rows;
    s.columns = columns;
    s.texts.clear();
    s.texts.reserve(text.size() * 2);
    AppendUtf16Le(s.texts, text);
    return true;
}

void FormServiceFixture::AddBook(const std::wstring& book)
{
    // The lookup itself creates the entry; a workbook already held keeps its sheets.
    m_books[book];
    m_beyondSpreadsheets = true;
}

void FormServiceFixture::AddSheet(const std::wstring& book, const std::wstring& sheet, const Cells& cells)
{
    Sheet& s = m_books[book][sheet];
    s.rows = static_cast<int32_t>(cells.size());
    // The width is taken from the first row alone, so the rows passed in must be equally wide for
    // the header to match the texts.
    s.columns = cells.empty() ? 0 : static_cast<int32_t>(cells.front().size());
    // Adding a sheet under a name already in use replaces its texts instead of appending to them.
    s.texts.clear();
    std::size_t units = 0;
    for (const auto& row : cells)
        for (const std::wstring& cell : row)
            units += cell.size() + 1;
    s.texts.reserve(units * 2);
    for (const auto& row : cells)
        for (const std::wstring& cell : row)
            appendFixtureText(s.texts, cell);
}

void FormServiceFixture::SetCannedReply(const std::string& bytes)
{
    // A flag of its own lets an empty canned reply count as one: the connection then closes
    // without a byte sent.
    m_canned = true;
    m_cannedReply = bytes;
}

bool FormServiceFixture::ContentNames(const std::string& request, std::wstring* book, std::wstring* sheet)
{
    // A zero word at byte 8 asks for the list of workbooks and has no names to take; in a content
    // request the names start at byte 16.
    if (request.size() < 16 || (request[8] == 0 && request[9] == 0 && request[10] == 0 && request[11] == 0))
        return false;
    std::size_t at = 16;
    *book = takeFixtureText(request, at);
    *sheet = takeFixtureText(request, at);
    return true;
}

// Works in stages: build the reply as whole sends, split them into pieces, then cut the total at
// closeAfter. A canned reply goes through the last two stages as well.
std::vector<std::string> FormServiceFixture::ReplyTo(const std::string& request) const
{
    std::vector<std::string> sends;
    if (m_canned) {
        sends.push_back(m_cannedReply);
    } else if (request.size() < 12) {
        return sends;
    } else if (request[8] == 0 && request[9] == 0 && request[10] == 0 && request[11] == 0) {
        std::string body;
        // The list gives each workbook's name, then its sheets' names, then "====" to close that
        // workbook. The total in the 12-byte header counts the header too.
        for (const auto& [book, sheets] : m_books) {
            appendFixtureText(body, book);
            for (const auto& entry : sheets)
                appendFixtureText(body, entry.first);
            appendFixtureText(body, L"====");
        }
        std::string reply;
        appendLe32(reply, static_cast<int64_t>(12 + body.size()));
        appendLe32(reply, 1);
        appendLe32(reply, 0);
        sends.push_back(reply + body);
    } else {
        std::size_t at = 16;
        const std::wstring book = takeFixtureText(request, at);
        const std::wstring sheetName = takeFixtureText(request, at);
        const auto b = m_books.find(book);
        const Sheet* sheet = nullptr;
        if (b != m_books.end()) {
            const auto s = b->second.find(sheetName);
            if (s != b->second.end())
                sheet = &s->second;
        }
        std::string names;
        appendFixtureText(names, book);
        appendFixtureText(names, sheetName);
        const std::string* texts = sheet != nullptr ? &sheet->texts : nullptr;
        const std::size_t after = sheet != nullptr ? names.size() + texts->size() : 0;
        std::string header;
        // The overrides change only what the header claims; the names and texts after it stay as
        // they are. Without them an unknown sheet gives a total of 20 with 0 rows and 0 columns.
        appendLe32(header, m_options.total >= 0 ? m_options.total : static_cast<int64_t>(20 + after));
        appendLe32(header, 2);
        appendLe32(header, m_options.rows >= 0 ? m_options.rows : (sheet ? sheet->rows : 0));
        appendLe32(header, m_options.columns >= 0 ? m_options.columns : (sheet ? sheet->columns : 0));
        appendLe32(header, 0);
        if (sheet == nullptr)
            sends.push_back(header);
        else if (after <= ONE_SEND_LIMIT || m_options.merge)
            sends.push_back(header + names + *texts);
        else
            sends = {header + names, *texts};
    }
    if (m_options.pieces > 0) {
        std::vector<std::string> pieces;
        std::size_t sent = 0;
        for (const std::string& send : sends) {
            std::size_t at = 0;
            // The limit counts from the start of the whole reply, not of each send. A piece that
            // starts below it is sent in full: with pieces of 10 up to 25, a send of 45 bytes goes
            // as 10, 10, 10 and 15.
            while (at < send.size() && sent + at < m_options.piecesUpTo) {
                pieces.push_back(send.substr(at, m_options.pieces));
                at += pieces.back().size();
            }
            if (at < send.size())
                pieces.push_back(send.substr(at));
            sent += send.size();
        }
        sends = std::move(pieces);
    }
    if (m_options.closeAfter >= 0) {
        // Counts across sends: 30 with sends of 20 and 50 bytes leaves 20 and 10, and 0 leaves
        // nothing to send.
        auto left = static_cast<std::size_t>(m_options.closeAfter);
        std::vector<std::string> cut;
        for (const std::string& send : sends) {
            if (left == 0)
                break;
            cut.push_back(send.substr(0, left));
            left -= cut.back().size();
        }
        sends = std::move(cut);
    }
    return sends;
}

bool FormServiceFixture::Start(int port)
{
    const Options plain;
    // An option counts as damage when it differs from its default, so a new option must be added
    // here, or Start refuses a fixture that sets nothing else.
    const bool damaged = m_options.pieces != plain.pieces || m_options.piecesUpTo != plain.piecesUpTo
        || m_options.merge || m_options.closeAfter != plain.closeAfter || m_options.stallSeconds != plain.stallSeconds
        || m_options.total != plain.total || m_options.rows != plain.rows || m_options.columns != plain.columns;
    if (!damaged && !m_canned && !m_beyondSpreadsheets && !m_benchmark)
        return false;
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0)
        return false;
    const int on = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // getsockname comes after bind because with port 0 the system picks the number there; Port
    // reports what it reads back.
    if (::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0
        || ::listen(m_listenFd, 16) != 0
        || ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_port = ntohs(address.sin_port);
    m_stop = false;
    // The previous thread must have been joined by Stop: assigning to a std::thread that is still
    // joinable ends the program.
    m_thread = std::thread([this] { serve(); });
    return true;
}

void FormServiceFixture::Stop()
{
    {
        // Set under the mutex so that stall cannot check the flag, miss the notification and then
        // sleep its full time.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    // The thread is joined before the socket is closed, since serve still polls it. A second call
    // finds nothing to join or close.
    if (m_thread.joinable())
        m_thread.join();
    if (m_listenFd >= 0)
        ::close(m_listenFd);
    m_listenFd = -1;
}

std::string FormServiceFixture::LastRequest() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastRequest;
}

// True when the whole wait has passed, false when Stop cut it short, in which case the reply is
// dropped.
bool FormServiceFixture::stall()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_wake.wait_for(lock, std::chrono::seconds(m_options.stallSeconds), [this] { return m_stop.load(); });
}

void FormServiceFixture::serve()
{
    while (!m_stop) {
        pollfd waiting{m_listenFd, POLLIN, 0};
        // The 20 ms timeout is how the loop comes to see m_stop; a blocking accept would keep Stop
        // waiting for another client.
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        answer(fd);
        ::close(fd);
    }
}

void FormServiceFixture::answer(int fd)
{
    // Without this the system could hold back small sends and join them, undoing the cuts ReplyTo
    // made.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
    // One block per connection, as the service reads it.
    std::string block(SERVICE_BLOCK, '\0');
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 10000) <= 0)
        return;
    const ssize_t got = ::recv(fd, block.data(), block.size(), 0);
    if (got <= 0)
        return;
    block.resize(static_cast<std::size_t>(got));
    // Counted and stored before the block is checked, so requests that get no reply show up too.
    ++m_requests;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastRequest = block;
    }
    // Called with the mutex released, so an observer may call LastRequest.
    if (m_observer)
        m_observer(block);
    if (block.size() < 8 || std::any_of(block.begin() + 4, block.begin() + 8, [](char c) { return c != 0; }))
        return;
    if (m_options.stallSeconds > 0 && !stall())
        return;
    for (const std::string& send : ReplyTo(block))
        if (!sendAllBytes(fd, send.data(), send.size()))
            return;
}

} // namespace TestSupport
