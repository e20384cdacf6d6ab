#pragma once
// One mail over SMTP: a MIME message with an optional HTML alternative and
// attachments, sent to one server or to the mail exchangers that a DNS
// server names for the first recipient's domain. STARTTLS is used whenever
// the server offers it and is required (verified, see TlsClient) before any
// AUTH and whenever SetRequireTls is on. Every outcome is one reply text,
// Response(): a server's reply or the client's own failure starting with
// "451", "550" or "554"; callers look for the code they need. Connect, send
// and receive time out (30 s).
//
//   SmtpMailer mail("ops@example.test", "terminal@example.test", subject, body, "mail.example.test", 25, false);
//   mail.SetUsername(user);
//   mail.SetPassword(password);
//   mail.Send();
//   if (SmtpReplyReader::Code(mail.Response()) == 250) ...
//
// One thread at a time, except Cancel, which any thread may call.

#include <atomic>
#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class SocketClient;

class SmtpMailer final
{
public:
    enum SmtpAuthType { LOGIN = 1, PLAIN = 2 };
    enum SmtpRecipientKind : short { TO = 0, CC = 1, BCC = 2 };
    // (name, address)
    using AddressPair = std::pair<std::string, std::string>;

    static constexpr std::size_t MAX_RECIPIENTS = 100;
    static constexpr int DEFAULT_TIMEOUT_MS = 30000;
    static constexpr uint16_t DNS_PORT = 53;
    // An attachment larger than this is refused by Attach.
    static constexpr std::size_t MAX_ATTACHMENT_BYTES = 16 * 1024 * 1024;
    // Lines of a body of this size or more are broken before 998 characters.
    static constexpr std::size_t LONG_BODY_BYTES = 1000;
    static constexpr std::size_t MAX_LINE_CHARS = 998;
    // Bytes of subject text in one encoded word: its Base64 and the
    // "=?GBK?B?...?=" frame stay within the 75 characters of RFC 2047.
    static constexpr std::size_t ENCODED_WORD_BYTES = 45;

    static constexpr const char* OUTER_BOUNDARY = "bounds=_NextP_0056wi_0_8_ty789432_tp";
    static constexpr const char* INNER_BOUNDARY = "inner_jfd_0078hj_0_8_part_tp";
    // EHLO's name when the host name cannot be read.
    static constexpr const char* FALLBACK_HOST_NAME = "bfxlieihvyc";

    SmtpMailer(const std::string& recipient, const std::string& sender, const std::string& subject,
               const std::string& body, const std::string& server, uint16_t port, bool mxLookup);
    SmtpMailer(const std::string& recipient, const std::string& sender, const std::string& subject,
               const std::vector<char>& body, const std::string& server, uint16_t port, bool mxLookup);
    // An empty mailer.
    SmtpMailer(bool mxLookup, uint16_t port);
    // Wipes the password.
    ~SmtpMailer();
    SmtpMailer(const SmtpMailer&) = delete;
    SmtpMailer& operator=(const SmtpMailer&) = delete;

    bool SetMessage(const std::string& body);
    bool SetMessage(const std::vector<char>& body);
    bool SetMessageHtml(const std::string& html);
    bool SetMessageHtml(const std::vector<char>& html);
    bool SetMessageHtmlFile(const std::string& fileName);
    bool SetSubject(const std::string& subject);
    bool SetServer(const std::string& server);
    bool SetSender(const std::string& sender);
    // False when MAX_RECIPIENTS are held, for an empty text and for one that
    // names no address. A kind outside 0..2 is taken as Bcc.
    bool AddRecipient(const std::string& recipient, int kind = TO);
    bool RemoveRecipient(const std::string& address);
    void ClearRecipients();
    void ClearAttachments();
    // Reads the whole regular file (at most MAX_ATTACHMENT_BYTES); false for
    // an empty name or a file that cannot be read. Named after its last path
    // separator.
    bool Attach(const std::string& fileName);
    bool RemoveAttachment(const std::string& fileName);
    // Recipients, attachments, bodies, MX domain and response go; sender,
    // subject, server, port and the authentication settings stay.
    void Reset();

    void SetAuthType(SmtpAuthType type) { m_authType = type; }
    // A non-empty name switches authentication on.
    void SetUsername(const std::string& user);
    // Kept only until the mailer is destroyed, then wiped; never logged.
    void SetPassword(const std::string& password);
    // Refuse a server that does not offer STARTTLS even without AUTH.
    void SetRequireTls(bool required) { m_requireTls = required; }
    // Connect, send and receive time-out, and the DNS reply's.
    void SetTimeout(int milliseconds) { m_timeoutMs = milliseconds; }

    // One complete attempt; the outcome is Response(). Blocks the caller.
    void Send();
    void operator()() { Send(); }
    // Ends a running Send at once (its connection is closed) and every later
    // one before it connects. Any thread.
    void Cancel();
    bool Cancelled();
    const std::string& Response() const { return m_response; }

    // The message as it goes after DATA, ending with CRLF "." CRLF.
    std::string MakeMessage() const;

    static AddressPair ParseAddress(const std::string& text);
    // Line ends to CRLF, dot-stuffing, and long lines broken (see the note).
    static std::vector<char> NormaliseMessage(const std::vector<char>& body);
    // The subject as it stands in the header: ASCII unchanged; else GBK in
    // RFC 2047 encoded words, each cut at a character boundary.
    static std::string EncodeSubject(const std::string& subject);
    // "%a, %d %b %Y %H:%M:%S %z" in the C locale, whatever the program's locale.
    static std::string FormatDate(std::time_t when);

    // Test seams: the clock of the Date header, and the DNS server's port.
    void TEST_SetClock(std::function<std::time_t()> clock) { m_clock = std::move(clock); }
    void TEST_SetDnsPort(uint16_t port) { m_dnsPort = port; }

private:
    struct Recipient
    {
        AddressPair address;
        short kind = TO;
    };
    struct Attachment
    {
        std::vector<char> content;  // Base64 with line breaks
        std::string name;
    };
    // Where to deliver: an address to connect to and the name its
    // certificate must carry.
    struct Target
    {
        std::string address;
        std::string tlsName;
    };
    class Connection;

    bool findTargets(std::vector<Target>& targets);
    bool LookupMxHosts(std::vector<Target>& targets);
    bool deliverTo(const Target& target, const std::string& message);
    bool startTls(Connection& connection, const Target& target, std::string& ehloReply);
    bool Authenticate(Connection& connection, const std::string& ehloReply);
    // Sends one command and reads its reply into the response; false with
    // the failure text when either fails.
    bool command(Connection& connection, const std::string& line, const char* sendFailure,
                 const char* receiveFailure, std::string& reply);
    // command, and a reply of the expected code; else QUIT and false.
    bool step(Connection& connection, const std::string& line, const char* sendFailure, const char* receiveFailure,
              int expected, std::string& reply);
    // QUIT, its reply read apart, and the connection closed.
    void quit(Connection& connection);
    bool headerValuesClean() const;
    // Registers the connection Cancel closes; false once cancelled.
    bool watch(SocketClient* socket);

    int m_authType = LOGIN;
    std::vector<Recipient> m_recipients;
    AddressPair m_sender;
    std::string m_subject;
    std::vector<char> m_message;
    std::vector<char> m_html;
    std::vector<Attachment> m_attachments;
    std::string m_mxDomain;
    std::string m_server;
    uint16_t m_port = 25;
    bool m_mxLookup = false;
    bool m_authenticate = false;
    std::string m_user;
    std::string m_password;
    std::string m_response;
    bool m_requireTls = false;
    int m_timeoutMs = DEFAULT_TIMEOUT_MS;
    uint16_t m_dnsPort = DNS_PORT;
    std::function<std::time_t()> m_clock;

    std::mutex m_cancelMutex;
    bool m_cancelled = false;          // guarded by m_cancelMutex
    SocketClient* m_active = nullptr;  // guarded by m_cancelMutex; the connection in use
    int m_wakeFd = -1;                 // eventfd: readable once cancelled (ends the DNS wait)
};
