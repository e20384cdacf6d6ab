#pragma once
// The crash report: at the start after a crash, mails the crash writer's
// report file to the configured recipient with the program's version and
// build stamp, and removes the file once the server took the mail. The user
// sees nothing; the outcome goes to the log.
//
// Threads: Run on the report's own thread; Abort from any thread (it ends a
// running Run at once). The static helpers are pure and take any thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

// What the report sends with: read by the entry (GUI thread) from the
// configuration file and the user settings, handed on as a copy.
struct CrashReportSettings
{
    std::string host;                // the SMTP server; nothing is sent without one
    uint16_t port = 25;
    std::string sender;              // "name <address>" or "address"
    std::string recipient;
    std::string user;                // the account's name; empty: no authentication
    std::string protectedPassword;   // Protect's stored form, never the clear text
};

// The mail client as the report uses it: one mail per object.
class CrashMailer
{
public:
    struct Mail
    {
        std::string recipient;
        std::string sender;
        std::string subject;     // GBK
        std::string body;
        std::string host;
        uint16_t port = 25;
        std::string user;
        std::string attachmentPath;  // the checked report file; names the attachment
        std::string attachment;      // its bytes as checked: what is mailed
    };

    virtual ~CrashMailer() = default;
    // One attempt; the reply text the mail client ends with (the reply to the
    // end of the data when the server took the mail). `password` is the
    // clear text; the caller wipes it afterwards.
    virtual std::string Send(const Mail& mail, const std::string& password) = 0;
    // Any thread, during Send or before it: ends the exchange at once (the
    // socket is closed), and a later Send fails at once.
    virtual void Abort() = 0;
};

class CrashReport final
{
public:
    using MailerFactory = std::function<std::unique_ptr<CrashMailer>()>;

    // The crash writer's form: a text file beginning with this line.
    static constexpr const char* REPORT_FIRST_LINE = "crash report";
    // A larger file is not the writer's (its reports hold some kB).
    static constexpr std::size_t MAX_DUMP_SIZE = std::size_t(1) << 20;
    // The subject's buffer held 256 bytes, the last one a NUL.
    static constexpr std::size_t MAX_SUBJECT_SIZE = 255;

    // "Crash Report: " and the user's name in GBK, cut at a character
    // boundary to MAX_SUBJECT_SIZE bytes.
    static std::string Subject(const std::wstring& user);
    // The three body lines, each ending with a line feed.
    static std::string Body(const std::string& version, const std::string& buildStamp);
    // Reads the file when it is the crash writer's: a regular file, not a
    // link, at most MAX_DUMP_SIZE bytes, its first line REPORT_FIRST_LINE.
    // False with the reason in `error` otherwise.
    static bool ReadDump(const std::string& path, std::string& contents, std::string& error);
    // True when the reply's code is 250 (the server took the mail).
    static bool Accepted(const std::string& reply);
    // The program's mail client: SMTP over verified STARTTLS, AUTH LOGIN
    // when a user is set, the dump's checked bytes as the one attachment (a
    // refused attachment sends nothing). Connect, send and receive each time
    // out after `timeoutMs`.
    static MailerFactory SmtpMailers(int timeoutMs = 30000);

    // `dumpPath` in the file system's form; `version` the program's own.
    // The factory makes the mail client (the SMTP one in the program).
    CrashReport(std::string dumpPath, CrashReportSettings settings, std::wstring user, std::string version,
                MailerFactory factory);
    ~CrashReport();
    CrashReport(const CrashReport&) = delete;
    CrashReport& operator=(const CrashReport&) = delete;

    // Mails the dump once when it is waiting in the writer's form; removes
    // it when the reply is 250. Logs "Send dump file result:" and the reply
    // whenever a mail was tried; a missing file logs nothing.
    void Run();
    // Ends a running Run at once; a Run that has not begun sends nothing.
    void Abort();

private:
    const std::string m_dumpPath;
    const CrashReportSettings m_settings;
    const std::wstring m_user;
    const std::string m_version;
    const MailerFactory m_factory;

    std::mutex m_mutex;
    bool m_aborted = false;           // guarded by m_mutex
    CrashMailer* m_mailer = nullptr;  // guarded by m_mutex: the running Send's, not owned
};
