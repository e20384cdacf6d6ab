#pragma once
// aiosmtpd on loopback as the crash report's mail server
// (scripts/smtp_peer.py under /usr/bin/python3): STARTTLS with the chat
// peers' test certificate for localhost and 127.0.0.1, AUTH for one
// account, each accepted mail stored as a file. Started in the
// constructor, stopped in the destructor; and Python's own email package
// reading a stored mail. Main thread only.
//
//   TestSupport::SmtpPeer smtp({"crash", "pw", true});
//   ASSERT_TRUE(smtp.ready()) << smtp.log();
//   ... mail to 127.0.0.1:smtp.port() ...
//   const auto mails = smtp.waitMails(1);
//   const auto fields = TestSupport::SmtpPeer::ReadMail(mails[0]);

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ChatPeers.h"
#include "TestSupport.h"

namespace TestSupport {

class SmtpPeer final
{
public:
    struct Options
    {
        std::string user = "crash";
        std::string password;
        // --require-starttls --auth-require-tls --auth-required
        bool strict = true;
        // Answers the end of every mail with this instead of storing it.
        std::string dataReply;
    };
    explicit SmtpPeer(const Options& options);
    ~SmtpPeer();
    SmtpPeer(const SmtpPeer&) = delete;
    SmtpPeer& operator=(const SmtpPeer&) = delete;

    bool ready() const { return m_process && m_process->ready(); }
    int port() const { return m_port; }
    std::string log() const { return m_process ? m_process->log() : std::string(); }
    // The stored mails' paths once there are `count`, in order; fewer after timeoutMs.
    std::vector<std::string> waitMails(std::size_t count, int timeoutMs = 30000) const;
    std::vector<std::string> mails() const;

    // Fields of a stored mail as Python's email package reads it: "auth",
    // "from", "reply_to", "to", "mime_version", "date_ok" ("1" when
    // parsedate_to_datetime takes the Date), "subject" (decoded), "body" (the
    // text part), "parts" (the attachments' count), "name", "type" and
    // "content_hex" of the first attachment; "error" when it fails.
    static std::map<std::string, std::string> ReadMail(const std::string& path);
    // Bytes in the lower-case hex of "content_hex".
    static std::string Hex(const std::string& bytes);

private:
    TempDir m_dir;
    int m_port = 0;
    std::unique_ptr<PeerProcess> m_process;
};

} // namespace TestSupport
