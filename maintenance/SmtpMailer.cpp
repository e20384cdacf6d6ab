/*
 * Composes a mail and hands it to an SMTP server. Setters collect addresses, text and attachments;
 * Send checks them, lets findTargets turn m_server into a list of Target addresses, builds the
 * message once and runs deliverTo for one target after another until one accepts. With m_mxLookup
 * set, m_server is the name server asked for the MX records of m_mxDomain; otherwise it is the
 * mail host itself. Each delivery runs greeting, EHLO, STARTTLS, login, envelope and data in that
 * order over a Connection. The outcome is left in m_response, and Cancel may end a running Send
 * from another thread.
 */
#include "SmtpMailer.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "Base64.h"
#include "DnsMx.h"
#include "ELException.h"
#include "ProgramStatics.h"
#include "SmtpReply.h"
#include "SocketClient.h"
#include "TlsClient.h"

namespace {

constexpr std::string_view LogTag = "SmtpMailer";

// Local failures are worded like server replies, a three-digit code and then text, so a reader of
// m_response handles both kinds the same way.
const char SMTP_NO_RECIPIENT[] = "451 Requested action aborted: local error who am I mailing";
const char SMTP_NO_SENDER[] = "451 Requested action aborted: local error who am I";
const char SMTP_NO_SERVER[] = "451 Requested action aborted: local error no SMTP/name server/smtp server";
const char SMTP_UNRESOLVED[] = "451 Requested action aborted: local error in processing";
const char SMTP_NO_MX[] = "451 Requested action aborted: No MX records ascertained";
const char SMTP_BAD_HEADER[] = "451 Requested action aborted: local error CR or LF in a header value";
const char SMTP_CANCELLED[] = "451 Requested action aborted: local error cancelled";
const char SMTP_MAILBOX_UNAVAILABLE[] = "550 Requested action not taken: mailbox unavailable";
const char SMTP_CONNECT_ERROR[] = "554 Transaction failed: server connect error.";
const char SMTP_GREETING_ERROR[] = "554 Transaction failed: server connect response error.";
const char SMTP_EHLO_SEND[] = "554 Transaction failed: EHLO send";
const char SMTP_EHLO_RECEIPT[] = "554 Transaction failed: EHLO receipt";
const char SMTP_HELO_SEND[] = "554 Transaction failed: HELO send";
const char SMTP_HELO_RECEIPT[] = "554 Transaction failed: HELO receipt";
const char SMTP_NO_ESMTP[] = "554 possibly trying to use AUTH without ESMTP server, ERROR!";
const char SMTP_NO_STARTTLS[] = "554 Transaction failed: the server offers no STARTTLS, and nothing goes in clear";
const char SMTP_STARTTLS_SEND[] = "554 Transaction failed: STARTTLS send";
const char SMTP_STARTTLS_RECEIPT[] = "554 Transaction failed: STARTTLS receipt";
// Ends in a colon and a blank because startTls appends the detail of the failure.
const char SMTP_TLS_FAILED[] = "554 Transaction failed: TLS handshake error: ";
const char SMTP_MECHANISM[] =
    "554 Only LOGIN or PLAIN authentication is handled, and the server does not offer the one chosen";
const char SMTP_MAIL_FROM_SEND[] = "554 MAIL FROM sending error";
const char SMTP_MAIL_FROM_RECEIPT[] = "554 MAIL FROM receipt error";
const char SMTP_RCPT_SEND[] = "554 Transaction failed";
const char SMTP_DATA_SEND[] = "554 DATA send error";
const char SMTP_DATA_RECEIPT[] = "554 DATA, server response error";
// Serves both for a failed send of the message and for a missing reply to it.
const char SMTP_DATA_ACTUAL[] = "554 DATA, server response error (actual send)";

// Indexed by tm_wday and tm_mon, Sunday and January being 0. Mail dates need these English names
// whatever the locale is.
const char* const DATE_DAY_NAMES[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const DATE_MONTH_NAMES[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// OPENSSL_cleanse is used because an optimiser may drop a plain memset on memory that is about to
// be released. It must run before clear(), which sets the size to 0.
void WipeSmtpSecret(std::string& secret)
{
    if (!secret.empty())
        OPENSSL_cleanse(&secret[0], secret.size());
    secret.clear();
}

// Looks for either character alone, since a lone CR or LF can also be read as the end of a line.
bool HasHeaderLineBreak(const std::string& text)
{
    return text.find_first_of("\r\n") != std::string::npos;
}

// Changes a to z only and leaves other bytes alone, so the result does not depend on the locale as
// toupper would.
std::string SmtpUpperAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// The words of each reply line after its code, upper-cased.
std::vector<std::vector<std::string>> EhloLineWords(const std::string& reply)
{
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < reply.size()) {
        std::size_t end = reply.find('\n', start);
        if (end == std::string::npos)
            end = reply.size();
        const std::string line = reply.substr(start, end - start);
        std::vector<std::string> words;
        // Skips the three digits and the blank or hyphen behind them. A line of four characters or
        // fewer gives an empty word list, so callers test empty() before front().
        std::size_t at = 4;
        while (at < line.size()) {
            // The equals sign separates words too, for servers that write the older form:
            // "250-AUTH=LOGIN PLAIN" gives AUTH, LOGIN and PLAIN. Stopping at CR keeps the line
            // ending out of the last word.
            const std::size_t stop = line.find_first_of(" =\r", at);
            const std::size_t wordEnd = stop == std::string::npos ? line.size() : stop;
            if (wordEnd > at)
                words.push_back(SmtpUpperAscii(line.substr(at, wordEnd - at)));
            at = wordEnd + 1;
        }
        lines.push_back(std::move(words));
        start = end + 1;
    }
    return lines;
}

// Compares only the first word of a line, the keyword, so STARTTLS as a parameter of another
// extension does not count.
bool EhloOffersStartTls(const std::string& ehloReply)
{
    for (const auto& words : EhloLineWords(ehloReply))
        if (!words.empty() && words.front() == "STARTTLS")
            return true;
    return false;
}

// The words were upper-cased, so `mechanism` must be passed in upper case. The search starts
// behind the keyword AUTH itself.
bool EhloOffersMechanism(const std::string& ehloReply, const std::string& mechanism)
{
    for (const auto& words : EhloLineWords(ehloReply))
        if (!words.empty() && words.front() == "AUTH"
            && std::find(words.begin() + 1, words.end(), mechanism) != words.end())
            return true;
    return false;
}

// The first IPv4 addresses of a name or dotted address, as dotted text. The
// lookup runs on a thread of its own and is given up after timeoutMs or once
// `cancelled` says so: a name server that never answers holds neither the
// send nor the program's end. Not glibc's getaddrinfo_a: its helper threads
// are made inside glibc, where a sanitizer cannot see them start.
std::vector<std::string> ResolveSmtpHost(const std::string& host, bool firstOnly, int timeoutMs,
                                         const std::function<bool()>& cancelled)
{
    std::vector<std::string> found;
    if (host.empty())
        return found;
    // Shared with the thread: a lookup given up is freed when it ends.
    struct Lookup
    {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;    // guarded by mutex
        int status = 0;       // guarded by mutex
        addrinfo* result = nullptr;  // guarded by mutex
        // Runs when the last holder lets go, which is the caller after a normal lookup or the
        // thread after one given up. Either way the address list is freed once.
        ~Lookup()
        {
            if (result != nullptr)
                ::freeaddrinfo(result);
        }
    };
    const auto lookup = std::make_shared<Lookup>();
    try {
        // The lambda copies both the shared pointer and the host name, because the detached thread
        // can outlive this call and its arguments.
        std::thread([lookup, host] {
            addrinfo hints {};
            hints.ai_family = AF_INET;
            hints.ai_socktype = SOCK_STREAM;
            addrinfo* result = nullptr;
            const int status = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
            std::lock_guard<std::mutex> lock(lookup->mutex);
            lookup->status = status;
            // After a failed getaddrinfo the result pointer has no defined value, so null is
            // stored and the destructor frees nothing.
            lookup->result = status == 0 ? result : nullptr;
            lookup->done = true;
            lookup->ended.notify_all();
        }).detach();
    } catch (const std::system_error& e) {
        ELLOG_WARN("The lookup of " << host << " could not start: " << e.what());
        return found;
    }
    // A negative timeout counts as 0. The steady clock keeps the deadline fixed when the system
    // time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock<std::mutex> lock(lookup->mutex);
    while (!lookup->done) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        // Waits in slices of at most 50 ms so that `cancelled` is asked regularly, and never past
        // the deadline. The loop re-tests done, so an early wake-up does no harm.
        lookup->ended.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(50)));
        if (lookup->done)
            break;
        // Asked without the lock: the thread must never wait on the caller's check.
        lock.unlock();
        const bool stop = cancelled && cancelled();
        lock.lock();
        if (stop)
            break;
    }
    // Tests done and not the reason the loop ended: an answer that arrived during the last check
    // is still used. The lock is held again here, as reading status and result requires.
    if (!lookup->done) {
        ELLOG_WARN("The lookup of " << host << " is given up");
        return found;
    }
    if (lookup->status == 0) {
        for (addrinfo* at = lookup->result; at; at = at->ai_next) {
            char text[INET_ADDRSTRLEN] = {};
            const auto* address = reinterpret_cast<const sockaddr_in*>(at->ai_addr);
            // getaddrinfo may list one address several times; a repeated one is dropped so that
            // the same server is not tried twice.
            if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))
                && std::find(found.begin(), found.end(), text) == found.end())
                found.emplace_back(text);
            if (firstOnly && !found.empty())
                break;
        }
    }
    return found;
}

// The name this machine gives in EHLO and HELO. The fallback is used when the system has no name
// or one that would break the command line.
std::string EhloHostName()
{
    char name[256] = {};
    // One byte less than the zeroed buffer is offered, so the text is terminated even if a long
    // name is cut.
    if (::gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0')
        return SmtpMailer::FALLBACK_HOST_NAME;
    const std::string text(name);
    // A name the EHLO line cannot carry as it is.
    if (text.find_first_of(" \r\n") != std::string::npos)
        return SmtpMailer::FALLBACK_HOST_NAME;
    return text;
}

// Backslashes count only when there is no slash: "C:\tmp\a.txt" gives "a.txt". A path that ends in
// a slash gives an empty name, which AttachData refuses.
std::string AttachmentFileName(const std::string& path)
{
    std::size_t cut = path.rfind('/');
    if (cut == std::string::npos)
        cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Returns a header line left open with a semicolon, because MakeMessage continues it with the name
// parameter.
const char* AttachmentContentTypeLine(const std::string& name)
{
    struct Entry
    {
        const char* tail;
        const char* line;
    };
    static const Entry TABLE[] = {
        {".gif", "Content-Type: image/gif;"},   {".jpg", "Content-Type: image/jpg;"},
        {"jpeg", "Content-Type: image/jpg;"},   {".txt", "Content-Type: plain/txt;"},
        {".bmp", "Content-Type: image/bmp;"},   {".htm", "Content-Type: plain/htm;"},
        {"html", "Content-Type: plain/htm;"},   {".png", "Content-Type: image/png;"},
        {".exe", "Content-Type: application/X-exectype-1;"},
    };
    if (name.size() >= 4) {
        // Exactly four characters are compared, which is why "jpeg" and "html" stand in the table
        // without their dot. Case matters: "a.gif" is matched, "a.GIF" gets the general type.
        const std::string tail = name.substr(name.size() - 4);
        for (const Entry& entry : TABLE)
            if (tail == entry.tail)
                return entry.line;
    }
    return "Content-Type: application/X-other-1;";
}

// Lines of the body end before 998 characters: after the last blank of the
// line so far, or at that point when there is none.
std::vector<char> BreakLongBodyLines(const std::vector<char>& text)
{
    std::vector<char> out;
    out.reserve(text.size() + text.size() / 400 + 2);
    std::size_t lineStart = 0;
    for (char c : text) {
        out.push_back(c);
        if (c == '\n') {
            lineStart = out.size();
            continue;
        }
        // A break is not put behind a CR, as that would tear a CRLF pair apart.
        if (c == '\r')
            continue;
        if (out.size() - lineStart < SmtpMailer::MAX_LINE_CHARS)
            continue;
        std::size_t breakAt = out.size();
        // Searches backwards for the last blank but leaves out the first character of the line, so
        // a break always leaves more than one character behind.
        for (std::size_t i = out.size(); i > lineStart + 1; --i)
            if (out[i - 1] == ' ') {
                breakAt = i;
                break;
            }
        const char crlf[] = {'\r', '\n'};
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(breakAt), crlf, crlf + 2);
        // What followed the break already belongs to the new line and counts towards its length.
        // With a limit of 5, "ab cd" breaks at 3 and becomes "ab ", CRLF, "cd"; lineStart is 5 and
        // the new line starts with two characters.
        lineStart = breakAt + 2;
    }
    return out;
}

void AppendMessageBytes(std::string& out, const std::vector<char>& bytes)
{
    out.append(bytes.data(), bytes.size());
}

// A part's content is followed by an empty line before the next boundary.
void EndMimePartContent(std::string& out)
{
    // Both "abc" and "abc" with CRLF end up as "abc" and two CRLFs. The boundary that follows has
    // to begin a line to be recognised.
    if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
        out += "\r\n";
    out += "\r\n";
}

} // namespace

// One connection to one address: plain first, TLS after STARTTLS.
class SmtpMailer::Connection
{
public:
    explicit Connection(int timeoutMs) { socket.SetTimeout(timeoutMs); }

    // Uses TLS as soon as `tls` is set and the bare socket before. Socket exceptions become false
    // here, so callers handle one kind of failure.
    bool send(const std::string& bytes)
    {
        if (tls)
            return tls->Write(bytes.data(), bytes.size());
        try {
            socket.Send(bytes.data(), static_cast<int>(bytes.size()));
            return true;
        } catch (ELException&) {
            return false;
        }
    }

    // One reply, read to its final line.
    bool read(std::string& reply)
    {
        char chunk[4096];
        for (;;) {
            // Asks the reader before receiving: a reply that came in the same chunk as the
            // previous one is handed out at once, where another receive could wait for bytes that
            // never come.
            const SmtpReplyReader::State state = reader.Next(reply);
            if (state == SmtpReplyReader::Complete)
                return true;
            if (state == SmtpReplyReader::Bad) {
                ELLOG_WARN("Refused a server reply: " << reader.Error());
                return false;
            }
            int n = -1;
            if (tls) {
                n = tls->Read(chunk, sizeof(chunk));
            } else {
                try {
                    n = socket.Receive(chunk, sizeof(chunk), true);
                } catch (ELException&) {
                    n = -1;
                }
            }
            // A closed connection, a timeout and an error all end the reply here; an incomplete
            // one is not handed out.
            if (n <= 0)
                return false;
            reader.Feed(chunk, static_cast<std::size_t>(n));
        }
    }

    // Declared before `tls`, so it is destroyed after it: the TLS client was built on this socket.
    SocketClient socket;
    std::unique_ptr<TlsClient> tls;
    SmtpReplyReader reader;
};

SmtpMailer::SmtpMailer(const std::string& recipient, const std::string& sender, const std::string& subject,
                       const std::string& body, const std::string& server, uint16_t port, bool mxLookup)
    : SmtpMailer(recipient, sender, subject, std::vector<char>(body.begin(), body.end()), server, port, mxLookup)
{
}

SmtpMailer::SmtpMailer(const std::string& recipient, const std::string& sender, const std::string& subject,
                       const std::vector<char>& body, const std::string& server, uint16_t port, bool mxLookup)
    : SmtpMailer(mxLookup, port)
{
    // Assigned directly, without SetServer's check; an empty name is reported later by Send. The
    // other setters' results are ignored too, and a missing sender or recipient also shows up in
    // Send.
    m_server = server;
    SetSender(sender);
    AddRecipient(recipient, TO);
    m_subject = subject;
    SetMessage(body);
}

SmtpMailer::SmtpMailer(bool mxLookup, uint16_t port) : m_port(port), m_mxLookup(mxLookup)
{
    // Non-blocking, so Cancel cannot hang on its write. If creation fails the descriptor is -1;
    // Cancel then skips the write and the MX wait polls the DNS socket alone.
    m_wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

SmtpMailer::~SmtpMailer()
{
    WipeSmtpSecret(m_password);
    if (m_wakeFd >= 0)
        ::close(m_wakeFd);
}

bool SmtpMailer::SetMessage(const std::string& body)
{
    return SetMessage(std::vector<char>(body.begin(), body.end()));
}

// Stores the text in the form it is sent, with line ends and leading dots already treated. An
// empty body is refused and the earlier text stays.
bool SmtpMailer::SetMessage(const std::vector<char>& body)
{
    if (body.empty())
        return false;
    m_message = NormaliseMessage(body);
    if (m_message.size() >= LONG_BODY_BYTES)
        m_html = BreakLongBodyLines(m_html);
    return true;
}

bool SmtpMailer::SetMessageHtml(const std::string& html)
{
    return SetMessageHtml(std::vector<char>(html.begin(), html.end()));
}

bool SmtpMailer::SetMessageHtml(const std::vector<char>& html)
{
    if (html.empty())
        return false;
    // Base64 text contains no dots, so unlike the plain body it needs no dot-stuffing.
    m_html = Base64Encode(std::vector<unsigned char>(html.begin(), html.end()), true);
    return true;
}

namespace {

// The whole regular file, at most `limit` bytes; false otherwise.
bool ReadAttachmentFile(const std::string& path, std::size_t limit, std::vector<unsigned char>& bytes)
{
    // A link planted in the file's place would mail what it points to.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info {};
    // Checked on the open descriptor, not the path, so the file that is examined is the file that
    // is read. Directories and devices fail the S_ISREG test.
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) <= limit;
    bytes.clear();
    char chunk[65536];
    while (ok) {
        const ssize_t n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A read of 0 is the end of the file and success; a negative one fails the whole call,
            // and `bytes` may then hold part of the content.
            ok = n == 0;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
        ok = bytes.size() <= limit;  // a file that grew while it was read
    }
    ::close(fd);
    return ok;
}

} // namespace

// An empty file is refused here, as SetMessageHtml refuses empty text, while Attach accepts one.
// The former HTML part survives a failure.
bool SmtpMailer::SetMessageHtmlFile(const std::string& fileName)
{
    std::vector<unsigned char> bytes;
    if (fileName.empty() || !ReadAttachmentFile(fileName, MAX_ATTACHMENT_BYTES, bytes) || bytes.empty())
        return false;
    m_html = Base64Encode(bytes, true);
    return true;
}

bool SmtpMailer::SetSubject(const std::string& subject)
{
    if (subject.empty())
        return false;
    m_subject = subject;
    return true;
}

bool SmtpMailer::SetServer(const std::string& server)
{
    if (server.empty())
        return false;
    m_server = server;
    return true;
}

// True means only that the text was not empty. One with unmatched brackets parses to an empty
// address, and Send then reports the missing sender.
bool SmtpMailer::SetSender(const std::string& sender)
{
    if (sender.empty())
        return false;
    m_sender = ParseAddress(sender);
    return true;
}

bool SmtpMailer::AddRecipient(const std::string& recipient, int kind)
{
    if (m_recipients.size() >= MAX_RECIPIENTS || recipient.empty())
        return false;
    Recipient entry;
    entry.address = ParseAddress(recipient);
    if (entry.address.second.empty())
        return false;
    // An unknown kind becomes BCC, the one that is not shown in the headers, so a wrong value does
    // not reveal an address to the other recipients.
    entry.kind = static_cast<short>(kind >= TO && kind <= BCC ? kind : BCC);
    if (m_recipients.empty()) {
        const std::size_t at = entry.address.second.find('@');
        m_mxDomain = at == std::string::npos ? std::string() : entry.address.second.substr(at + 1);
    }
    m_recipients.push_back(std::move(entry));
    return true;
}

// Compares with the bare address as ParseAddress left it, exactly and with case, and removes the
// first match only.
bool SmtpMailer::RemoveRecipient(const std::string& address)
{
    const auto found = std::find_if(m_recipients.begin(), m_recipients.end(),
                                    [&](const Recipient& r) { return r.address.second == address; });
    if (found == m_recipients.end())
        return false;
    m_recipients.erase(found);
    return true;
}

void SmtpMailer::ClearRecipients()
{
    m_recipients.clear();
}

void SmtpMailer::ClearAttachments()
{
    m_attachments.clear();
}

// The size limit is applied while reading, so an oversized file is not loaded in full before
// AttachData sees it.
bool SmtpMailer::Attach(const std::string& fileName)
{
    std::vector<unsigned char> bytes;
    return !fileName.empty() && ReadAttachmentFile(fileName, MAX_ATTACHMENT_BYTES, bytes)
           && AttachData(fileName, bytes);
}

bool SmtpMailer::AttachData(const std::string& fileName, const std::vector<unsigned char>& bytes)
{
    Attachment attachment;
    // Only the last path component is kept, so local directories are not sent along. The check
    // below it works on this shortened name.
    attachment.name = AttachmentFileName(fileName);
    // The name goes into two quoted header values.
    if (attachment.name.empty() || attachment.name.find_first_of("\"\r\n") != std::string::npos
        || bytes.size() > MAX_ATTACHMENT_BYTES)
        return false;
    attachment.content = Base64Encode(bytes, true);
    m_attachments.push_back(std::move(attachment));
    return true;
}

bool SmtpMailer::RemoveAttachment(const std::string& fileName)
{
    // Shortened as in AttachData, so the full path given to Attach finds its entry. Of two
    // attachments with the same name the earlier one goes.
    const std::string name = AttachmentFileName(fileName);
    const auto found = std::find_if(m_attachments.begin(), m_attachments.end(),
                                    [&](const Attachment& a) { return a.name == name; });
    if (found == m_attachments.end())
        return false;
    m_attachments.erase(found);
    return true;
}

// Clears what belongs to one mail. Sender, subject, server, login data and a cancellation remain.
void SmtpMailer::Reset()
{
    m_recipients.clear();
    m_attachments.clear();
    m_mxDomain.clear();
    m_message.clear();
    m_html.clear();
    m_response.clear();
}

// A non-empty name switches authentication on, and with it the demand for TLS in startTls; an
// empty one switches it off.
void SmtpMailer::SetUsername(const std::string& user)
{
    m_user = user;
    m_authenticate = !user.empty();
}

void SmtpMailer::SetPassword(const std::string& password)
{
    // Wiped before the assignment, which may move to a new buffer and release the old one with its
    // content.
    WipeSmtpSecret(m_password);
    m_password = password;
}

// Acts on the three places where Send can wait: the flag is polled by the name lookups, closing
// the socket hits a delivery, and the eventfd ends the wait for an MX reply. Neither Send nor
// Reset takes the flag back, so a cancelled object stays cancelled.
void SmtpMailer::Cancel()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_cancelled = true;
    // Closed under the mutex that watch takes, so deliverTo cannot destroy the socket during the
    // call.
    if (m_active)
        m_active->Close();
    if (m_wakeFd >= 0) {
        const uint64_t one = 1;
        // The result may be ignored: the write fails on a full counter, and then the descriptor is
        // readable already.
        [[maybe_unused]] ssize_t n = ::write(m_wakeFd, &one, sizeof(one));
    }
}

bool SmtpMailer::Cancelled()
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    return m_cancelled;
}

// Testing the flag and registering the socket happen under one lock. A Cancel therefore either
// finds the socket to close or is seen here, and none falls in between.
bool SmtpMailer::watch(SocketClient* socket)
{
    std::lock_guard<std::mutex> lock(m_cancelMutex);
    m_active = m_cancelled ? nullptr : socket;
    return !m_cancelled;
}

// Returns the display name first and the address second. Text without angle brackets is taken
// whole as the address; a single bracket or a reversed pair gives two empty strings, which callers
// treat as no address.
SmtpMailer::AddressPair SmtpMailer::ParseAddress(const std::string& text)
{
    AddressPair pair;
    if (text.empty())
        return pair;
    const std::size_t open = text.find('<');
    const std::size_t close = text.find('>');
    if (open == std::string::npos && close == std::string::npos) {
        pair.second = text;
        return pair;
    }
    if (open == std::string::npos || close == std::string::npos || close < open)
        return pair;
    pair.second = text.substr(open + 1, close - open - 1);
    if (open > 0) {
        pair.first = text.substr(0, open);
    } else if (close + 2 <= text.size()) {
        pair.first = text.substr(close + 2);
        if (!pair.first.empty() && pair.first.back() == ' ')
            pair.first.pop_back();
    }
    return pair;
}

std::vector<char> SmtpMailer::NormaliseMessage(const std::vector<char>& body)
{
    std::vector<char> out;
    out.reserve(body.size() + body.size() / 32 + 4);
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        // Adds the CR only where it is missing, so text that already has CRLF passes unchanged.
        // For example "a", LF, ".b" becomes "a", CRLF, "..b".
        if (c == '\n' && (i == 0 || body[i - 1] != '\r'))
            out.push_back('\r');
        // Dot-stuffing: a line that begins with a dot keeps it after the
        // server takes one away.
        if (c == '.' && (out.empty() || out.back() == '\n'))
            out.push_back('.');
        out.push_back(c);
    }
    // Line lengths are examined only from this size on; a shorter body skips the second pass.
    if (out.size() >= LONG_BODY_BYTES)
        out = BreakLongBodyLines(out);
    return out;
}

// The bytes are labelled GBK, not converted, so a subject that is not plain ASCII has to be passed
// in GBK. A plain one is returned as it is.
std::string SmtpMailer::EncodeSubject(const std::string& subject)
{
    const bool ascii = std::all_of(subject.begin(), subject.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return subject;
    std::string out;
    std::size_t at = 0;
    while (at < subject.size()) {
        std::size_t end = at;
        while (end < subject.size()) {
            // A GBK character is a lead byte of 0x81..0xFE and one more byte.
            const std::size_t width =
                static_cast<unsigned char>(subject[end]) >= 0x81 && end + 1 < subject.size() ? 2 : 1;
            // A two-byte character that does not fit goes to the next word as a whole: with a
            // limit of 40 and 39 bytes taken, 39 + 2 is 41 and the word ends. The limit must be at
            // least 2, or nothing would be taken and the outer loop would not end.
            if (end + width - at > ENCODED_WORD_BYTES)
                break;
            end += width;
        }
        // Folds the header: the blank at the start of the new line marks it as a continuation.
        // Readers drop this gap between two encoded words, so the subject is joined again.
        if (!out.empty())
            out += "\r\n ";
        out += "=?GBK?B?" + Base64EncodeString(subject.substr(at, end - at), false) + "?=";
        at = end;
    }
    return out;
}

// Gives local time with its distance from UTC, or an empty string if the time cannot be broken
// down; MakeMessage then leaves the Date header out.
std::string SmtpMailer::FormatDate(std::time_t when)
{
    std::tm local {};
    if (::localtime_r(&when, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0
        || local.tm_mon > 11)
        return std::string();
    const long offset = local.tm_gmtoff / 60;
    // The sign is printed separately because a distance below an hour would lose it: -30 minutes
    // has 0 hours and must read "-0030". For -12600 seconds, -210 minutes print as "-0330".
    const long magnitude = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", DATE_DAY_NAMES[local.tm_wday],
                  local.tm_mday, DATE_MONTH_NAMES[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min,
                  local.tm_sec, offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
    return text;
}

// Builds everything sent after the DATA command, from the headers to the lone dot that ends it.
// The text was prepared by NormaliseMessage and is copied as it is.
std::string SmtpMailer::MakeMessage() const
{
    std::string out;
    out += "From: " + m_sender.second;
    if (!m_sender.first.empty())
        out += " (" + m_sender.first + ") ";
    out += "\r\nReply-To: " + m_sender.second + "\r\n";
    // BCC recipients are left out on purpose: they get the mail through deliverTo's RCPT commands
    // without being visible in it.
    for (short kind : {short(TO), short(CC)}) {
        std::string line;
        for (const Recipient& recipient : m_recipients) {
            if (recipient.kind != kind)
                continue;
            line += line.empty() ? (kind == TO ? "To: " : "Cc: ") : ",\r\n ";
            line += recipient.address.second;
        }
        if (!line.empty())
            out += line + "\r\n";
    }
    // Without HTML and attachments the mail is sent as one plain text with no MIME headers.
    const bool mime = !m_html.empty() || !m_attachments.empty();
    if (mime)
        out += std::string("MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n\tboundary=\"") + OUTER_BOUNDARY
               + "\"\r\n";
    // A clock set in m_clock takes precedence over the system time.
    const std::string date = FormatDate(m_clock ? m_clock() : std::time(nullptr));
    if (!date.empty())
        out += "Date: " + date + "\r\n";
    out += "Subject: " + EncodeSubject(m_subject) + "\r\n\r\n";
    if (!mime) {
        AppendMessageBytes(out, m_message);
        out += "\r\n.\r\n";
        return out;
    }
    const std::string outer = std::string("--") + OUTER_BOUNDARY;
    const char* const TEXT_PART_HEADERS =
        "Content-type: text/plain; charset=iso-8859-1\r\nContent-transfer-encoding: 7BIT\r\n\r\n";
    out += "This is a MIME encapsulated message\r\n\r\n" + outer + "\r\n";
    // With HTML, the first outer part is itself a multipart with the text and the HTML as
    // alternatives. The plain text comes first because readers show the last alternative they
    // understand.
    if (!m_html.empty()) {
        const std::string inner = std::string("--") + INNER_BOUNDARY;
        out += std::string("Content-Type: multipart/alternative;\r\n\tboundary=\"") + INNER_BOUNDARY + "\"\r\n\r\n";
        out += inner + "\r\n" + TEXT_PART_HEADERS;
        AppendMessageBytes(out, m_message);
        EndMimePartContent(out);
        out += inner + "\r\nContent-type: text/html; charset=iso-8859-1\r\nContent-Transfer-Encoding: base64\r\n\r\n";
        AppendMessageBytes(out, m_html);
        EndMimePartContent(out);
        // The closing form with two trailing hyphens ends the inner multipart. The outer boundary
        // is closed as well when no attachment follows and otherwise opens the first one.
        out += inner + "--\r\n" + outer + (m_attachments.empty() ? "--\r\n" : "\r\n");
    } else {
        // Reached only with attachments, since `mime` is true and there is no HTML; the boundary
        // after the text can therefore always announce another part.
        out += TEXT_PART_HEADERS;
        AppendMessageBytes(out, m_message);
        EndMimePartContent(out);
        out += outer + "\r\n";
    }
    for (std::size_t i = 0; i < m_attachments.size(); ++i) {
        const Attachment& attachment = m_attachments[i];
        out += std::string(AttachmentContentTypeLine(attachment.name)) + "\r\n\tname=\"" + attachment.name + "\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + attachment.name
               + "\"\r\n\r\n";
        AppendMessageBytes(out, attachment.content);
        EndMimePartContent(out);
        // The last attachment closes the outer multipart; each earlier one opens the next part.
        out += outer + (i + 1 == m_attachments.size() ? "--\r\n" : "\r\n");
    }
    out += "\r\n.\r\n";
    return out;
}

// These values go into headers, and the addresses also into SMTP commands, where a line break
// would start a line of its own. Attachment names were checked in AttachData.
bool SmtpMailer::headerValuesClean() const
{
    if (HasHeaderLineBreak(m_subject) || HasHeaderLineBreak(m_sender.first) || HasHeaderLineBreak(m_sender.second))
        return false;
    for (const Recipient& recipient : m_recipients)
        if (HasHeaderLineBreak(recipient.address.first) || HasHeaderLineBreak(recipient.address.second))
            return false;
    return true;
}

// Returns nothing: after success m_response holds the server's reply to the message data,
// otherwise the reply or local text of the last failure. The checks run before any network access.
void SmtpMailer::Send()
{
    m_response.clear();
    if (m_recipients.empty()) {
        m_response = SMTP_NO_RECIPIENT;
        return;
    }
    if (m_sender.second.empty()) {
        m_response = SMTP_NO_SENDER;
        return;
    }
    if (m_server.empty()) {
        m_response = SMTP_NO_SERVER;
        return;
    }
    if (!headerValuesClean()) {
        m_response = SMTP_BAD_HEADER;
        return;
    }
    std::vector<Target> targets;
    if (!findTargets(targets)) {
        // A lookup ended by Cancel says so, not that the name is unknown.
        if (Cancelled())
            m_response = SMTP_CANCELLED;
        return;
    }
    // Happens with MX lookup only, when the reply was valid but gave no host that resolves to an
    // address.
    if (targets.empty()) {
        m_response = SMTP_NO_MX;
        return;
    }
    // Built once before connecting, so each server tried gets the same bytes, including the date.
    const std::string message = MakeMessage();
    for (const Target& target : targets) {
        if (Cancelled())
            break;
        // A failure of any sort moves on to the next target, and m_response is overwritten by that
        // attempt.
        if (deliverTo(target, message))
            return;
    }
    // Overrides the connection error that closing the socket caused, so the caller learns the real
    // reason.
    if (Cancelled())
        m_response = SMTP_CANCELLED;
}

bool SmtpMailer::findTargets(std::vector<Target>& targets)
{
    if (m_mxLookup)
        return LookupMxHosts(targets);
    const std::vector<std::string> addresses =
        ResolveSmtpHost(m_server, true, m_timeoutMs, [this] { return Cancelled(); });
    if (addresses.empty()) {
        m_response = SMTP_UNRESOLVED;
        return false;
    }
    // The numeric address is used to connect, while the name is kept for the TLS handshake.
    targets.push_back(Target{addresses.front(), m_server});
    return true;
}

bool SmtpMailer::LookupMxHosts(std::vector<Target>& targets)
{
    const auto stop = [this] { return Cancelled(); };
    // m_server is the name server in this mode, and m_timeoutMs limits each lookup and wait
    // separately, not their sum.
    const std::vector<std::string> dns = ResolveSmtpHost(m_server, true, m_timeoutMs, stop);
    if (dns.empty()) {
        // No name server to ask: the domain itself may take the mail.
        const std::vector<std::string> direct = ResolveSmtpHost(m_mxDomain, true, m_timeoutMs, stop);
        if (direct.empty()) {
            m_response = SMTP_MAILBOX_UNAVAILABLE;
            return false;
        }
        targets.push_back(Target{direct.front(), m_mxDomain});
        return true;
    }
    // A random id: with the question, the server's address and its port (the
    // socket is connected, so the system drops datagrams from elsewhere), it
    // is what an answer forged from outside would have to guess.
    uint16_t id = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&id), sizeof(id)) != 1) {
        m_response = SMTP_NO_MX;
        return false;
    }
    const std::vector<uint8_t> query = DnsMx::BuildQuery(id, m_mxDomain);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(m_dnsPort);
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The tests depend on their order: fd is checked before connect and send use it. A query that
    // could not be built is empty and ends in the same branch, which closes the socket if there is
    // one.
    if (query.empty() || fd < 0 || ::inet_pton(AF_INET, dns.front().c_str(), &server.sin_addr) != 1
        || ::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0
        || ::send(fd, query.data(), query.size(), 0) != static_cast<ssize_t>(query.size())) {
        if (fd >= 0)
            ::close(fd);
        ELLOG_WARN("MX query for " << m_mxDomain << " not sent");
        m_response = SMTP_NO_MX;
        return false;
    }
    DnsMx::Reply reply;
    uint8_t datagram[DnsMx::UDP_REPLY_MAX];
    for (;;) {
        pollfd waits[2] = {{fd, POLLIN, 0}, {m_wakeFd, POLLIN, 0}};
        const int ready = ::poll(waits, m_wakeFd >= 0 ? 2 : 1, m_timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        // The eventfd entry starts with revents 0 and keeps it when only one entry is polled, so
        // it can be tested either way. Cancellation is considered before a datagram that arrived
        // at the same moment.
        if (ready <= 0 || waits[1].revents != 0) {
            reply.error = ready == 0 ? "no reply in time" : "ended";
            break;
        }
        sockaddr_in from {};
        socklen_t fromLength = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd, datagram, sizeof(datagram), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // On a connected UDP socket this also reports an ICMP refusal, for instance when nothing
        // listens on the port, so such a server is given up without waiting for the timeout.
        if (n < 0) {
            reply.error = "no reply";
            break;
        }
        if (from.sin_addr.s_addr != server.sin_addr.s_addr || from.sin_port != server.sin_port) {
            ELLOG_WARN("MX reply from another address or port dropped");
            continue;
        }
        reply = DnsMx::ParseReply(datagram, static_cast<std::size_t>(n), id, m_mxDomain);
        if (reply.ok)
            break;
        // Not the answer to this query: the real one may still come.
        ELLOG_WARN("MX reply refused: " << reply.error);
    }
    ::close(fd);
    if (!reply.ok) {
        ELLOG_WARN("No MX reply for " << m_mxDomain << ": " << reply.error);
        m_response = SMTP_NO_MX;
        return false;
    }
    // Targets keep the order of the records, and Send tries them in that order. A host with
    // several addresses gives one target for each, all under its name; one that does not resolve
    // adds none. After a Cancel the remaining lookups stop at their first check.
    for (const DnsMx::Record& record : reply.records)
        for (const std::string& address : ResolveSmtpHost(record.exchange, false, m_timeoutMs, stop))
            targets.push_back(Target{address, record.exchange});
    return true;
}

// True means that a reply came, whatever its code; callers that care look at it themselves or use
// step. On failure m_response gets the text for the half that went wrong.
bool SmtpMailer::command(Connection& connection, const std::string& line, const char* sendFailure,
                         const char* receiveFailure, std::string& reply)
{
    if (!connection.send(line)) {
        m_response = sendFailure;
        return false;
    }
    if (!connection.read(reply)) {
        m_response = receiveFailure;
        return false;
    }
    m_response = reply;
    return true;
}

// Adds the check of the code to command. A refusal ends the session politely and leaves the
// server's own words in m_response; after a transport failure no QUIT is tried.
bool SmtpMailer::step(Connection& connection, const std::string& line, const char* sendFailure,
                      const char* receiveFailure, int expected, std::string& reply)
{
    if (!command(connection, line, sendFailure, receiveFailure, reply))
        return false;
    if (SmtpReplyReader::Code(reply) != expected) {
        quit(connection);
        return false;
    }
    return true;
}

// Leaves m_response alone, so the outcome set before the call survives. The reply to QUIT is read
// but has no influence.
void SmtpMailer::quit(Connection& connection)
{
    std::string ignored;
    if (connection.send("QUIT\r\n"))
        connection.read(ignored);
    // TLS says goodbye over the socket, so this has to come before the close.
    if (connection.tls)
        connection.tls->Shutdown();
    connection.socket.Close();
}

// True means the session may go on, perhaps in clear if TLS was neither required nor available.
// False means that it is over and m_response says why.
bool SmtpMailer::startTls(Connection& connection, const Target& target, std::string& ehloReply)
{
    // A login demands TLS even if the caller did not, so that the password is not sent in clear.
    const bool required = m_authenticate || m_requireTls;
    std::string reply;
    if (!EhloOffersStartTls(ehloReply)) {
        if (!required)
            return true;
        m_response = SMTP_NO_STARTTLS;
        quit(connection);
        return false;
    }
    if (!command(connection, "STARTTLS\r\n", SMTP_STARTTLS_SEND, SMTP_STARTTLS_RECEIPT, reply))
        return false;
    if (SmtpReplyReader::Code(reply) != 220) {
        // After a refused STARTTLS the session is still in its former state and can go on in clear
        // with the first EHLO reply.
        if (!required)
            return true;
        m_response = SMTP_NO_STARTTLS;
        quit(connection);
        return false;
    }
    // Bytes sent in clear behind the go-ahead would pass for replies inside
    // the session.
    if (connection.reader.Pending() > 0) {
        m_response = std::string(SMTP_TLS_FAILED) + "clear text after the STARTTLS reply";
        connection.socket.Close();
        return false;
    }
    connection.tls = std::make_unique<TlsClient>(connection.socket);
    // Once the handshake has begun there is no way back to clear text on this connection. A
    // failure closes the socket without QUIT, even where TLS was optional.
    if (!connection.tls->Handshake(target.tlsName)) {
        m_response = SMTP_TLS_FAILED + connection.tls->Error();
        connection.socket.Close();
        return false;
    }
    if (!step(connection, "EHLO " + EhloHostName() + "\r\n", SMTP_EHLO_SEND, SMTP_EHLO_RECEIPT, 250, reply))
        return false;
    // The list from before TLS is void: servers often offer AUTH only inside it, and Authenticate
    // must judge by the new one.
    ehloReply = reply;
    return true;
}

bool SmtpMailer::Authenticate(Connection& connection, const std::string& ehloReply)
{
    if (m_user.empty()) {
        quit(connection);
        return false;
    }
    const std::string mechanism = m_authType == LOGIN ? "LOGIN" : m_authType == PLAIN ? "PLAIN" : "";
    // An unknown m_authType leaves the name empty and is refused like a mechanism that the server
    // does not list.
    if (mechanism.empty() || !EhloOffersMechanism(ehloReply, mechanism)) {
        m_response = SMTP_MECHANISM;
        quit(connection);
        return false;
    }
    // Never in clear: startTls refused the server before this point otherwise.
    if (!connection.tls || !connection.tls->Established()) {
        m_response = SMTP_NO_STARTTLS;
        quit(connection);
        return false;
    }
    std::string reply;
    if (m_authType == LOGIN) {
        struct Step
        {
            const std::string* secret;
            const char* sendFailure;
            const char* receiveFailure;
            int expected;
        };
        // The dialogue as a table: the command, then user name and password, each answered with
        // 334 until 235 reports success. The null secret marks the first entry, which sends the
        // command itself.
        const Step steps[] = {
            {nullptr, "554 send failure: \"auth LOGIN\"", "554 receive failure: waiting on username question!", 334},
            {&m_user, "554 send failure: sending username", "554 receive failure: waiting on password question!",
             334},
            {&m_password, "554 send failure: sending password",
             "554 receive failure: waiting on auth login response!", 235},
        };
        // Any challenge text: servers word the two questions their own way.
        for (const Step& login : steps) {
            std::string line = login.secret ? Base64EncodeString(*login.secret, false) + "\r\n" : "auth LOGIN\r\n";
            const bool ok = step(connection, line, login.sendFailure, login.receiveFailure, login.expected, reply);
            // Wiped before the result is looked at, so the encoded password is cleared on failure
            // too.
            WipeSmtpSecret(line);
            if (!ok)
                return false;
        }
        return true;
    }
    // PLAIN expects three fields separated by NUL: the identity to act as, the login name and the
    // password. For user "ann" and password "pw" that is "ann", NUL, "ann", NUL, "pw", 10 bytes.
    // The NULs are added as characters, since a C string would end at them.
    std::string credentials = m_user + '\0' + m_user + '\0' + m_password;
    std::string line = "auth plain " + Base64EncodeString(credentials, false) + "\r\n";
    WipeSmtpSecret(credentials);
    const bool ok = step(connection, line, "554 send failure: sending login:plain authenication info",
                         "554 receive failure: waiting on auth plain autheticated response!", 235, reply);
    WipeSmtpSecret(line);
    return ok;
}

// Runs one complete SMTP session. True only if the server answered the message data with 250;
// false makes Send try the next target.
bool SmtpMailer::deliverTo(const Target& target, const std::string& message)
{
    Connection connection(m_timeoutMs);
    if (!watch(&connection.socket))
        return false;
    // Declared after `connection` and so destroyed before it: m_active is cleared on each way out
    // while the socket still exists.
    struct Unwatch
    {
        SmtpMailer* self;
        ~Unwatch() { self->watch(nullptr); }
    } unwatch {this};

    if (connection.socket.Connect(target.address, m_port) != 0) {
        m_response = SMTP_CONNECT_ERROR;
        return false;
    }
    // A Cancel before the socket existed had nothing to close.
    if (Cancelled())
        return false;
    std::string reply;
    if (!connection.read(reply)) {
        m_response = SMTP_GREETING_ERROR;
        return false;
    }
    const std::string ehlo = "EHLO " + EhloHostName() + "\r\n";
    if (!command(connection, ehlo, SMTP_EHLO_SEND, SMTP_EHLO_RECEIPT, reply))
        return false;
    std::string ehloReply = reply;
    // A server that does not know EHLO cannot announce STARTTLS or AUTH, so a mail that needs
    // either stops here. Others fall back to the older HELO.
    if (SmtpReplyReader::Code(reply) != 250) {
        if (m_authenticate) {
            m_response = SMTP_NO_ESMTP;
            quit(connection);
            return false;
        }
        if (m_requireTls) {
            m_response = SMTP_NO_STARTTLS;
            quit(connection);
            return false;
        }
        // Takes over the blank, host name and line end behind the first four letters of the EHLO
        // line.
        if (!step(connection, "HELO" + ehlo.substr(4), SMTP_HELO_SEND, SMTP_HELO_RECEIPT, 250, reply))
            return false;
    } else if (!startTls(connection, target, ehloReply)) {
        return false;
    }
    if (m_authenticate && !Authenticate(connection, ehloReply))
        return false;

    if (!step(connection, "MAIL FROM:<" + m_sender.second + ">\r\n", SMTP_MAIL_FROM_SEND, SMTP_MAIL_FROM_RECEIPT, 250, reply))
        return false;
    // Each reply is read before the next command goes out; one left unread would be taken for the
    // answer to DATA.
    for (const Recipient& recipient : m_recipients) {
        if (!connection.send("RCPT TO: <" + recipient.address.second + ">\r\n")) {
            m_response = SMTP_RCPT_SEND;
            continue;
        }
        // The codes are not examined: the server refuses the data of a mail
        // without a recipient it took.
        if (connection.read(reply))
            m_response = reply;
    }
    // The message goes out only after 354. It already ends with the lone dot, so it can be sent
    // like a command whose reply is the final verdict.
    if (!step(connection, "DATA\r\n", SMTP_DATA_SEND, SMTP_DATA_RECEIPT, 354, reply)
        || !command(connection, message, SMTP_DATA_ACTUAL, SMTP_DATA_ACTUAL, reply))
        return false;
    // Ends the session whatever the verdict was; `reply` still holds it, because quit reads into a
    // string of its own.
    quit(connection);
    return SmtpReplyReader::Code(reply) == 250;
}
