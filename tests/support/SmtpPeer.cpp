/*
 * Runs a Python mail server as a child process and reads back what it stored. The constructor
 * prepares the mail folder, the port and the command line, then starts the child, which writes
 * mails into a folder under m_dir. That folder is the only link between the two: mails and
 * waitMails look there for files and never ask the server. ReadMail starts a second, short-lived
 * Python that prints the fields as escaped lines, which are turned back into a map here.
 */
#include "SmtpPeer.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace TestSupport {

namespace {

constexpr const char* PYTHON = "/usr/bin/python3";

// Prints "key<TAB>value" lines, values with their line feeds as "\n".
constexpr const char* READ_MAIL = R"PY(
import email, email.policy, email.utils, sys
def out(key, value):
    print(key + "\t" + str(value).replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n"))
try:
    with open(sys.argv[1], "rb") as f:
        m = email.message_from_binary_file(f, policy=email.policy.default)
    out("auth", m["X-Test-Auth"]); out("from", m["From"]); out("reply_to", m["Reply-To"]); out("to", m["To"])
    out("mime_version", m["MIME-Version"])
    try:
        out("date_ok", "1" if email.utils.parsedate_to_datetime(m["Date"]) is not None else "0")
    except Exception:
        out("date_ok", "0")
    out("subject", m["Subject"])
    body = m.get_body(preferencelist=("plain",))
    out("body", body.get_content() if body is not None else "")
    parts = list(m.iter_attachments())
    out("parts", len(parts))
    if parts:
        out("name", parts[0].get_filename()); out("type", parts[0].get_content_type())
        out("content_hex", (parts[0].get_payload(decode=True) or b"").hex())
except Exception as e:
    out("error", repr(e))
)PY";

// Undoes the escaping of READ_MAIL in a single pass from left to right. Separate replacements
// would go wrong on an escaped backslash followed by the letter n, which must give a backslash and
// an n, not a line feed.
std::string unescapeMailValue(const std::string& text)
{
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            value += text[i];
            continue;
        }
        const char next = text[++i];
        value += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return value;
}

} // namespace

SmtpPeer::SmtpPeer(const Options& options)
{
    auto& peers = ChatPeers::Shared();
    const std::string out = m_dir.file("mail");
    std::filesystem::create_directory(out);
    m_port = FreeLoopbackPort();
    // The -u switch stops Python from buffering its output, so the "listening on" line is not held
    // back from the wait for it.
    std::vector<std::string> argv{PYTHON, "-u", DV_SOURCE_DIR "/scripts/smtp_peer.py", "serve",
                                  "--port", std::to_string(m_port), "--outdir", out, "--user", options.user,
                                  "--cert", peers.pki("server.crt"), "--key", peers.pki("server.key")};
    if (options.strict)
        argv.insert(argv.end(), {"--require-starttls", "--auth-require-tls", "--auth-required"});
    if (!options.dataReply.empty())
        argv.insert(argv.end(), {"--data-reply", options.dataReply});
    // The password reaches the peer through its environment only.
    ::setenv("SMTP_PEER_PASSWORD", options.password.c_str(), 1);
    // The child gets its copy of the environment when it is started, so the variable is needed
    // only around this construction. Removing it afterwards keeps it from later children, such as
    // the one ReadMail runs.
    m_process = std::make_unique<PeerProcess>("smtp_peer", argv, m_port, m_dir.file("smtp_peer.log"), 20000,
                                              "listening on");
    ::unsetenv("SMTP_PEER_PASSWORD");
}

// m_process is declared after m_dir and so is destroyed first, before the folder the peer writes
// to.
SmtpPeer::~SmtpPeer() = default;

std::vector<std::string> SmtpPeer::mails() const
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.file("mail")))
        if (entry.path().extension() == ".eml")
            found.push_back(entry.path().string());
    // Directory iteration has no defined order. The sort compares paths as text, so it follows
    // arrival only as far as the file names do.
    std::sort(found.begin(), found.end());
    return found;
}

std::vector<std::string> SmtpPeer::waitMails(std::size_t count, int timeoutMs) const
{
    // The result of the poll is dropped and the folder read again, so the list may be shorter or
    // longer than count. Check its size before indexing.
    PollUntil([&] { return mails().size() >= count; }, timeoutMs);
    return mails();
}

std::map<std::string, std::string> SmtpPeer::ReadMail(const std::string& path)
{
    std::map<std::string, std::string> fields;
    // With -c, the path after the script becomes sys.argv[1].
    const CommandResult result = RunCommand({PYTHON, "-c", READ_MAIL, path});
    std::size_t start = 0;
    const std::string& text = result.output;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        // Only the first tab separates key and value. Tabs are not escaped by the script, so later
        // ones belong to the value, and lines without a tab are skipped.
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos)
            fields[line.substr(0, tab)] = unescapeMailValue(line.substr(tab + 1));
        start = end + 1;
    }
    // The script catches its own exceptions and still exits with 0, so another code means that
    // Python itself failed. It is appended, which keeps an error already reported.
    if (result.exitCode != 0)
        fields["error"] += " exit " + std::to_string(result.exitCode);
    return fields;
}

std::string SmtpPeer::Hex(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    // The bytes must be unsigned: 0xE4 gives indexes 14 and 4, "e4", while a negative char would
    // index before the table.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text;
}

} // namespace TestSupport
