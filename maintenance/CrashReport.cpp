/*
 * Mails a waiting crash dump once and deletes it only after the server's 250. Run checks and reads
 * the file into memory, builds the mail, unprotects the password, then gets a mailer from the
 * factory and sends; a failure at any of these steps leaves the dump on disk for a later Run.
 * Abort may come from another thread at any moment, so the report and its SMTP mailer each publish
 * a pointer to the running object under a mutex and clear it before that object dies.
 */
#include "CrashReport.h"

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "BuildStamp.h"
#include "CodePage.h"
#include "ProgramStatics.h"
#include "Protect.h"
#include "SmtpMailer.h"
#include "SmtpReply.h"

namespace {

constexpr std::string_view LogTag = "DVSystemMLoop";

constexpr const char* CRASH_SUBJECT_PREFIX = "Crash Report: ";

// Closes the descriptor on every way out.
struct DumpFd
{
    int fd = -1;
    ~DumpFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The crash report over SmtpMailer.
class SmtpCrashMailer final : public CrashMailer
{
public:
    explicit SmtpCrashMailer(int timeoutMs) : m_timeoutMs(timeoutMs) {}
    std::string Send(const Mail& mail, const std::string& password) override
    {
        SmtpMailer smtp(mail.recipient, mail.sender, mail.subject, mail.body, mail.host, mail.port, false);
        {
            // Testing the flag and publishing the pointer under one lock leaves no gap: an Abort
            // before it is seen here, and one after it finds `m_smtp` to cancel.
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_aborted)
                return "451 Requested action aborted: local error cancelled";
            m_smtp = &smtp;
        }
        smtp.SetUsername(mail.user);
        smtp.SetPassword(password);
        smtp.SetAuthType(SmtpMailer::LOGIN);
        // The report never goes in clear, with or without AUTH.
        smtp.SetRequireTls(true);
        smtp.SetTimeout(m_timeoutMs);
        // The bytes the report checked, not the file again: it may have
        // been replaced since.
        std::string reply;
        if (smtp.AttachData(mail.attachmentPath,
                            std::vector<unsigned char>(mail.attachment.begin(), mail.attachment.end()))) {
            smtp.Send();
            reply = smtp.Response();
        } else {
            reply = "451 Requested action aborted: local error the dump cannot be attached";
        }
        // Waits for an Abort that is just calling Cancel, then hides the local `smtp` from later
        // ones; without this, Cancel could reach a destroyed object.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_smtp = nullptr;
        return reply;
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_aborted = true;
        if (m_smtp != nullptr)
            m_smtp->Cancel();
    }

private:
    const int m_timeoutMs;
    std::mutex m_mutex;
    bool m_aborted = false;         // guarded by m_mutex
    SmtpMailer* m_smtp = nullptr;   // guarded by m_mutex: the running Send's
};

} // namespace

CrashReport::MailerFactory CrashReport::SmtpMailers(int timeoutMs)
{
    // Makes a new mailer at each call, since an aborted one stays aborted.
    return [timeoutMs] { return std::unique_ptr<CrashMailer>(new SmtpCrashMailer(timeoutMs)); };
}

std::string CrashReport::Subject(const std::wstring& user)
{
    std::string subject = CRASH_SUBJECT_PREFIX;
    // Character by character, so a cut never splits a GBK pair.
    for (wchar_t c : user) {
        const std::string bytes = CodePage::WideToGBK(std::wstring_view(&c, 1));
        // The prefix takes 14 bytes, which leaves 241 for the name. With two-byte characters 120
        // fit (254 bytes in all); the next would make 256, so the subject ends at 254.
        if (subject.size() + bytes.size() > MAX_SUBJECT_SIZE)
            break;
        subject += bytes;
    }
    return subject;
}

std::string CrashReport::Body(const std::string& version, const std::string& buildStamp)
{
    return "Crash report, see attached dump file.\nVersion: " + version + "\nBuild time: " + buildStamp + "\n";
}

// `contents` is filled only on success. All checks after the open work on the descriptor, so the
// file examined is the one read even if the path is replaced meanwhile.
bool CrashReport::ReadDump(const std::string& path, std::string& contents, std::string& error)
{
    contents.clear();
    DumpFd file;
    // O_NOFOLLOW: a link put in the dump's place would mail whatever it names.
    file.fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (file.fd < 0) {
        // O_NOFOLLOW concerns only the last part of the path; links among the directories before
        // it are still followed.
        error = errno == ELOOP ? "a symbolic link" : std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0) {
        error = std::string("cannot be examined: ") + std::strerror(errno);
        return false;
    }
    // A FIFO gets as far as this because O_NONBLOCK keeps the open from waiting for a writer; it
    // is turned away before any read.
    if (!S_ISREG(status.st_mode)) {
        error = "not a regular file";
        return false;
    }
    if (static_cast<uint64_t>(status.st_size) > MAX_DUMP_SIZE) {
        error = "larger than " + std::to_string(MAX_DUMP_SIZE) + " bytes";
        return false;
    }
    // One byte past the size tells a file that grew since fstat.
    const auto expected = static_cast<std::size_t>(status.st_size);
    // For a 500-byte file the buffer has 501 bytes: an unchanged file gives 500 and then end of
    // file, a grown one 501, a shortened one fewer than 500. Both changes fail the comparison with
    // `expected`.
    std::string bytes(expected + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(file.fd, &bytes[got], bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got != expected) {
        error = "changed while it was read";
        return false;
    }
    bytes.resize(got);
    // The first line must match exactly and end with a line feed, so an empty file, "crash report"
    // without a line end or with a carriage return before it is refused.
    const std::size_t lineEnd = bytes.find('\n');
    if (lineEnd == std::string::npos || bytes.compare(0, lineEnd, REPORT_FIRST_LINE) != 0) {
        error = "not a crash report";
        return false;
    }
    contents = std::move(bytes);
    return true;
}

// Other success codes, such as 251, don't count either, so the dump is kept for them.
bool CrashReport::Accepted(const std::string& reply)
{
    // "2500 ..." is no code 250.
    return SmtpReplyReader::Code(reply) == 250 &&
           (reply.size() == 3 || reply[3] == ' ' || reply[3] == '-' || reply[3] == '\r' || reply[3] == '\n');
}

CrashReport::CrashReport(std::string dumpPath, CrashReportSettings settings, std::wstring user, std::string version,
                         MailerFactory factory)
    : m_dumpPath(std::move(dumpPath)), m_settings(std::move(settings)), m_user(std::move(user)),
      m_version(std::move(version)), m_factory(std::move(factory))
{
}

CrashReport::~CrashReport() = default;

void CrashReport::Run()
{
    struct stat status {};
    // lstat doesn't follow links, so even a dangling link counts as present and gets its warning
    // from ReadDump.
    if (::lstat(m_dumpPath.c_str(), &status) != 0)
        return;  // nothing waits
    CrashMailer::Mail mail;
    std::string error;
    if (!ReadDump(m_dumpPath, mail.attachment, error)) {
        ELLOG_WARN("The crash dump " << m_dumpPath << " is kept and not sent: " << error);
        return;
    }
    mail.recipient = m_settings.recipient;
    mail.sender = m_settings.sender;
    mail.subject = Subject(m_user);
    mail.body = Body(m_version, BuildStamp::Text());
    mail.host = m_settings.host;
    mail.port = m_settings.port;
    mail.user = m_settings.user;
    mail.attachmentPath = m_dumpPath;

    std::string password;
    // An empty stored password is no error: the mail is tried with an empty one.
    if (!m_settings.protectedPassword.empty() && !Protect::Unprotect(m_settings.protectedPassword, password)) {
        ELLOG_ERROR("The crash report's password does not unprotect: the crash dump is kept");
        return;
    }
    std::unique_ptr<CrashMailer> mailer;
    {
        // An Abort before this lock means no mailer is made; one after it finds `m_mailer` set.
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_aborted && m_factory)
            mailer = m_factory();
        m_mailer = mailer.get();
    }
    if (!mailer) {
        Protect::Wipe(password);
        return;
    }
    // Runs without `m_mutex`, otherwise Abort would block until the whole exchange was over.
    const std::string reply = mailer->Send(mail, password);
    Protect::Wipe(password);
    {
        // Must come before the mailer is destroyed, as Abort calls through this pointer.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_mailer = nullptr;
    }
    mailer.reset();
    // If the removal fails, the same dump is mailed again at the next Run.
    if (Accepted(reply) && ::unlink(m_dumpPath.c_str()) != 0)
        ELLOG_ERROR("The crash dump " << m_dumpPath << " was sent but cannot be removed: " << std::strerror(errno));
    ELLOG_INFO("Send dump file result:" << reply);
}

void CrashReport::Abort()
{
    // Held while the mailer's own mutex is taken inside its Abort. Send takes that mutex without
    // holding this one, so the two can't deadlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    if (m_mailer != nullptr)
        m_mailer->Abort();
}
