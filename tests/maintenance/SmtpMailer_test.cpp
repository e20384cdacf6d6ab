/*
 * Checks a mail sender from its text rules up to whole SMTP dialogues. The static helpers are
 * compared with tables of strings, and MakeMessage is compared with complete messages under a
 * fixed clock and time zone. For the dialogues a test fills an SmtpScript, starts a
 * CannedSmtpServer with it, sends, and then compares Response() with the session that the server
 * recorded; waitSessions has to succeed before sessions() is read. The TLS authority file, the
 * locale and the time zone are process-wide, so they are put back after use. The last test runs
 * its lookup in a separate process.
 */
#include "SmtpMailer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <clocale>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/evp.h>

#include "CannedSmtpServer.h"
#include "ChatPeers.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "ScopedTimeZone.h"
#include "SmtpReply.h"
#include "TestSupport.h"

namespace SmtpMailer_test {

namespace {

using TestSupport::CannedSmtpServer;
using TestSupport::SmtpScript;
using TestSupport::SmtpSession;

std::string Text(const std::vector<char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

std::vector<char> Bytes(const std::string& text)
{
    return std::vector<char>(text.begin(), text.end());
}

std::string DecodeWord(const std::string& text)
{
    // EVP_DecodeBlock writes three bytes for each four characters, padding included, so the buffer
    // needs the full size plus a little room before it is cut.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                  reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    // Malformed Base64 gives an empty string, which the caller notices when the joined bytes do
    // not match.
    if (n < 0)
        return std::string();
    std::size_t length = static_cast<std::size_t>(n);
    // The decoder counts padding as decoded zero bytes, so one byte goes for each trailing '='.
    // "YQ==" reports 3 bytes and keeps 1, the letter a.
    for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i)
        --length;
    out.resize(length);
    return out;
}

// 2026-03-04 05:06:07 UTC, a Wednesday.
constexpr std::time_t FIXED_TIME = 1772600767;

TEST(SmtpMailerAddress, SplitsNameAndAddressByTheBrackets)
{
    struct Row
    {
        const char* text;
        const char* name;
        const char* address;
    };
    // Without brackets the whole text is the address. A name before the bracket keeps its trailing
    // blank, a name behind it loses one. Brackets that are missing, reversed or empty give an
    // empty pair, and the callers treat an empty address as a refusal.
    const Row rows[] = {
        {"", "", ""},
        {"ops@example.test", "", "ops@example.test"},
        {"Ops Desk <ops@example.test>", "Ops Desk ", "ops@example.test"},
        {"<ops@example.test> Ops Desk ", "Ops Desk", "ops@example.test"},
        {"<ops@example.test> Ops Desk", "Ops Desk", "ops@example.test"},
        {"<ops@example.test>Ops Desk", "ps Desk", "ops@example.test"},  // the name starts two after the bracket
        {"<ops@example.test>", "", "ops@example.test"},
        {"<ops@example.test> ", "", "ops@example.test"},
        {"Ops <ops@example.test", "", ""},
        {"ops@example.test>", "", ""},
        {"a> b <c", "", ""},
        {"<>", "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const SmtpMailer::AddressPair pair = SmtpMailer::ParseAddress(row.text);
        EXPECT_EQ(pair.first, row.name);
        EXPECT_EQ(pair.second, row.address);
    }
}

TEST(SmtpMailerAddress, RecipientsAreCountedAndNeedAnAddress)
{
    SmtpMailer mailer(false, 25);
    // Refused recipients must not take a place: the loop below still fits the full MAX_RECIPIENTS.
    EXPECT_FALSE(mailer.AddRecipient(""));
    EXPECT_FALSE(mailer.AddRecipient("Ops <ops@example.test"));
    // The kinds are mixed on purpose, because the limit counts the recipients of different kinds
    // together.
    for (std::size_t i = 0; i < SmtpMailer::MAX_RECIPIENTS; ++i)
        ASSERT_TRUE(mailer.AddRecipient("r" + std::to_string(i) + "@example.test", static_cast<int>(i % 5)));
    EXPECT_FALSE(mailer.AddRecipient("one-more@example.test"));
    // Removal goes by the address and works once. It frees the place that the last call then
    // takes.
    EXPECT_TRUE(mailer.RemoveRecipient("r7@example.test"));
    EXPECT_FALSE(mailer.RemoveRecipient("r7@example.test"));
    EXPECT_TRUE(mailer.AddRecipient("one-more@example.test"));
}

TEST(SmtpMailerBody, LineEndsAndDotsAreMadeSafeForTheDataPhase)
{
    struct Row
    {
        const char* name;
        const char* body;
        const char* sent;
    };
    // A server takes a line of one dot as the end of the mail and strips a leading dot from other
    // lines, so a dot at a line start is doubled. Bare line feeds become CR LF, while existing
    // pairs must not gain a second CR. The one and two byte bodies test the start of the buffer.
    const Row rows[] = {
        {"bare line feeds", "a\nb\n", "a\r\nb\r\n"},
        {"line ends kept", "a\r\nb", "a\r\nb"},
        {"a lone dot", ".", ".."},
        {"two bytes", ".x", "..x"},
        {"leading dot", ".abc", "..abc"},
        {"dot after a line feed", "a\n.b\r\n.c", "a\r\n..b\r\n..c"},
        {"a line of one dot", "x\r\n.\r\ny", "x\r\n..\r\ny"},
        {"dots elsewhere", "a.b\r\n c.", "a.b\r\n c."},
        {"leading line feed", "\n.", "\r\n.."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Text(SmtpMailer::NormaliseMessage(Bytes(row.body))), row.sent);
    }
}

TEST(SmtpMailerBody, LongLinesBreakBefore998CharactersPreferablyAfterABlank)
{
    struct Row
    {
        const char* name;
        std::string body;
    };
    std::string words;
    // The numbers vary from word to word, so a lost or swapped piece shows in the comparison of
    // the joined text. More than 5000 characters need at least five breaks.
    while (words.size() < 5000)
        words += "word" + std::to_string(words.size() % 97) + " ";
    // The first body offers no blank and has to be cut inside the run. The last has a line of
    // exactly 998 characters, which fits as it stands.
    const Row rows[] = {
        {"no blank", std::string(3000, 'x')},
        {"words", words},
        {"exactly the limit", std::string(998, 'y') + "\r\n" + std::string(10, 'z')},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string sent = Text(SmtpMailer::NormaliseMessage(Bytes(row.body)));
        std::string joined;
        std::size_t start = 0;
        for (;;) {
            const std::size_t end = sent.find("\r\n", start);
            const std::string line = sent.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // The limit counts the characters of a line without its CR LF.
            EXPECT_LE(line.size(), SmtpMailer::MAX_LINE_CHARS);
            joined += line;
            // The last line has no CR LF behind it, so the loop ends here after that line was
            // checked and joined.
            if (end == std::string::npos)
                break;
            start = end + 2;
        }
        // The split removed the line ends from the sent text. They have to go from the original
        // too, or its own breaks would count as a difference.
        std::string original = row.body;
        original.erase(std::remove(original.begin(), original.end(), '\r'), original.end());
        original.erase(std::remove(original.begin(), original.end(), '\n'), original.end());
        EXPECT_EQ(joined, original) << "nothing lost or added but line ends";
    }
    // Broken after the last blank: the words stay whole.
    const std::string sent = Text(SmtpMailer::NormaliseMessage(Bytes(words)));
    // The blank stays at the end of the broken line and is not swallowed by the break, which keeps
    // the joined text equal to the original.
    EXPECT_NE(sent.find(" \r\nword"), std::string::npos);
    // A short body is left as it is.
    EXPECT_EQ(Text(SmtpMailer::NormaliseMessage(Bytes(std::string(999, 'q')))), std::string(999, 'q'));
}

TEST(SmtpMailerHeaders, ANonAsciiSubjectGoesInGbkEncodedWordsCutBetweenCharacters)
{
    // Plain ASCII passes through unchanged, without the encoded-word markers.
    EXPECT_EQ(SmtpMailer::EncodeSubject("Crash Report: "), "Crash Report: ");
    // 40 CJK characters: 80 bytes of GBK, more than one word takes.
    std::wstring wide = L"Crash Report: ";
    for (int i = 0; i < 40; ++i)
        wide += static_cast<wchar_t>(0x5F20 + i);
    // 14 ASCII bytes and 40 characters of two bytes each: 94 bytes to spread over several words.
    const std::string gbk = CodePage::WideToGBK(wide);
    const std::string encoded = SmtpMailer::EncodeSubject(gbk);
    std::string decoded;
    std::size_t start = 0;
    int words = 0;
    while (start < encoded.size()) {
        // The words are separated by a folded header line, CR LF and one blank, which is why the
        // next start lies three characters further on.
        std::size_t end = encoded.find("\r\n ", start);
        const std::string word = encoded.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // These two checks stop the test, since the cut below relies on eight marker characters in
        // front and two behind.
        ASSERT_EQ(word.compare(0, 8, "=?GBK?B?"), 0) << word;
        ASSERT_EQ(word.compare(word.size() - 2, 2, "?="), 0) << word;
        // The markers take 10 of the 75 characters. Of the remaining 65, 64 can hold whole Base64
        // groups, so one word carries at most 48 bytes.
        EXPECT_LE(word.size(), 75u);
        const std::string bytes = DecodeWord(word.substr(8, word.size() - 10));
        // Each word is whole characters: it converts on its own.
        EXPECT_TRUE(CodePage::GBKToWideStrict(bytes).has_value()) << word;
        decoded += bytes;
        ++words;
        if (end == std::string::npos)
            break;
        start = end + 3;
    }
    EXPECT_GE(words, 3);
    // The ASCII start of the subject is inside the encoded words as well; joined, they give back
    // the complete GBK text.
    EXPECT_EQ(decoded, gbk);
}

TEST(SmtpMailerHeaders, TheDateIsInTheCLocaleWithANumericZone)
{
    struct Row
    {
        const char* zone;
        const char* date;
    };
    // One moment in three zones. The last one is behind UTC by a half-hour offset, so both the
    // sign and the minutes count: 05:06:07 less 3:30 is 01:36:07.
    const Row rows[] = {
        {"UTC", "Wed, 04 Mar 2026 05:06:07 +0000"},
        {"Asia/Shanghai", "Wed, 04 Mar 2026 13:06:07 +0800"},
        {"America/St_Johns", "Wed, 04 Mar 2026 01:36:07 -0330"},
    };
    // The program runs under the user's locale; the header must not follow it.
    const std::string before = std::setlocale(LC_TIME, nullptr);
    // The earlier name was copied into a string beforehand, because a later setlocale call may
    // overwrite the text it returned.
    std::setlocale(LC_TIME, "zh_CN.UTF-8");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.zone);
        TestSupport::ScopedTimeZone zone(row.zone);
        EXPECT_EQ(SmtpMailer::FormatDate(FIXED_TIME), row.date);
    }
    // The locale belongs to the whole process and would otherwise reach the tests that follow. The
    // checks in the loop do not stop the test, so this line is reached after a mismatch too.
    std::setlocale(LC_TIME, before.c_str());
}

TEST(SmtpMailerHeaders, AttachmentsTakeTheirContentTypeFromTheNamesEnd)
{
    TestSupport::TempDir dir;
    struct Row
    {
        const char* name;
        const char* line;
    };
    // The match is case-sensitive and needs the dot: "a.GIF" and a file called just "txt" fall
    // through to the general type, as does an unlisted ending.
    const Row rows[] = {
        {"a.gif", "Content-Type: image/gif;"},       {"a.jpg", "Content-Type: image/jpg;"},
        {"a.jpeg", "Content-Type: image/jpg;"},      {"a.txt", "Content-Type: plain/txt;"},
        {"a.bmp", "Content-Type: image/bmp;"},       {"a.htm", "Content-Type: plain/htm;"},
        {"a.html", "Content-Type: plain/htm;"},      {"a.png", "Content-Type: image/png;"},
        {"a.exe", "Content-Type: application/X-exectype-1;"},
        {"crash.dmp", "Content-Type: application/X-other-1;"},
        {"a.GIF", "Content-Type: application/X-other-1;"},
        {"txt", "Content-Type: application/X-other-1;"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The file has to exist, since Attach reads it and refuses a missing one.
        TestSupport::WriteFile(dir.file(row.name), "x");
        // A new mailer for each row, so that the message holds this one attachment.
        SmtpMailer mailer("to@example.test", "from@example.test", "s", "b", "127.0.0.1", 25, false);
        ASSERT_TRUE(mailer.Attach(dir.file(row.name)));
        const std::string message = mailer.MakeMessage();
        EXPECT_NE(message.find(std::string(row.line) + "\r\n\tname=\"" + row.name + "\"\r\n"), std::string::npos)
            << message;
    }
}

TEST(SmtpMailerHeaders, AttachRefusesWhatItCannotReadWhole)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("ok.dmp"), "dump");
    ::symlink(dir.file("ok.dmp").c_str(), dir.file("link.dmp").c_str());
    SmtpMailer mailer(false, 25);
    EXPECT_FALSE(mailer.Attach(""));
    EXPECT_FALSE(mailer.Attach(dir.file("missing.dmp")));
    EXPECT_FALSE(mailer.Attach(dir.path()));  // a folder
    EXPECT_FALSE(mailer.Attach(dir.file("quo\"te.dmp")));
    // The link is refused although its target is a good file: the same ok.dmp is accepted below.
    EXPECT_FALSE(mailer.Attach(dir.file("link.dmp")));
    EXPECT_FALSE(mailer.AttachData("", {1}));
    // The name is written into the header of its part, where a line break would begin a new header
    // line.
    EXPECT_FALSE(mailer.AttachData("a\r\nb.dmp", {1}));
    // One byte over the limit.
    EXPECT_FALSE(mailer.AttachData("big.dmp", std::vector<unsigned char>(SmtpMailer::MAX_ATTACHMENT_BYTES + 1)));
    EXPECT_TRUE(mailer.Attach(dir.file("ok.dmp")));
    // The last part of the path is compared, so a folder that does not exist still finds the
    // attachment. The second call fails because the first has taken it out.
    EXPECT_TRUE(mailer.RemoveAttachment("/elsewhere/ok.dmp"));  // by name, not by path
    EXPECT_FALSE(mailer.RemoveAttachment("ok.dmp"));
    // Bytes handed over make the same part as the file they came from.
    SmtpMailer fromFile("to@example.test", "from@example.test", "s", "b", "127.0.0.1", 25, false);
    SmtpMailer fromBytes("to@example.test", "from@example.test", "s", "b", "127.0.0.1", 25, false);
    // The message carries a Date header. With two running clocks the texts could differ by a
    // second although the parts agree.
    fromFile.TEST_SetClock([] { return FIXED_TIME; });
    fromBytes.TEST_SetClock([] { return FIXED_TIME; });
    ASSERT_TRUE(fromFile.Attach(dir.file("ok.dmp")));
    // The folder is cut off here as well; otherwise the part's name would differ from the one made
    // from the file.
    ASSERT_TRUE(fromBytes.AttachData("/any/folder/ok.dmp", {'d', 'u', 'm', 'p'}));
    EXPECT_EQ(fromFile.MakeMessage(), fromBytes.MakeMessage());
}

class SmtpMailerMessage : public ::testing::Test
{
protected:
    // The Date header shows local time, so the expected messages hold just in this zone. It is set
    // before the test body runs.
    SmtpMailerMessage() : m_zone("Asia/Shanghai") {}

    static std::string Golden(const std::string& name)
    {
        // The stored message is returned whole, so a test can compare headers, boundaries and line
        // ends in one step.
        return TestSupport::ReadFile(TestSupport::FixturePath("mail/" + name));
    }

    TestSupport::ScopedTimeZone m_zone;
    TestSupport::TempDir m_dir;
};

TEST_F(SmtpMailerMessage, WithoutHtmlOrAttachmentsThereAreNoMimeHeaders)
{
    SmtpMailer mailer("Desk <desk@example.test>", "Terminal <terminal@example.test>", "Plain", "one\ntwo",
                      "127.0.0.1", 25, false);
    mailer.TEST_SetClock([] { return FIXED_TIME; });
    // The blank that ParseAddress leaves on the name shows up inside the parentheses. The text
    // ends with the lone dot that closes the data phase, so MakeMessage returns what goes on the
    // wire and not just the mail.
    EXPECT_EQ(mailer.MakeMessage(), "From: terminal@example.test (Terminal ) \r\n"
                                    "Reply-To: terminal@example.test\r\n"
                                    "To: desk@example.test\r\n"
                                    "Date: Wed, 04 Mar 2026 13:06:07 +0800\r\n"
                                    "Subject: Plain\r\n"
                                    "\r\n"
                                    "one\r\ntwo\r\n.\r\n");
}

TEST_F(SmtpMailerMessage, TheMimeLayoutMatchesTheGoldenFile)
{
    SmtpMailer mailer("desk@example.test", "terminal@example.test", CodePage::WideToGBK(L"Crash Report: 张三"),
                      "Crash report, see attached dump file.\nVersion: V2.4.3\nBuild time: Mon Jun 25 23:52:48 2012\n",
                      "127.0.0.1", 25, false);
    mailer.TEST_SetClock([] { return FIXED_TIME; });
    ASSERT_TRUE(mailer.AddRecipient("copy@example.test", SmtpMailer::CC));
    ASSERT_TRUE(mailer.AddRecipient("second@example.test", SmtpMailer::TO));
    ASSERT_TRUE(mailer.AddRecipient("hidden@example.test", SmtpMailer::BCC));
    ASSERT_TRUE(mailer.SetMessageHtml("<p>Crash</p>"));
    std::string dump;
    // 37 is odd, so the 200 values are all different modulo 256. They include a zero byte at i = 0
    // and a line feed at i = 194, which text handling would damage.
    for (int i = 0; i < 200; ++i)
        dump += static_cast<char>(i * 37);
    TestSupport::WriteFile(m_dir.file("crash.dmp"), dump);
    TestSupport::WriteFile(m_dir.file("notes.txt"), "notes\n");
    // The order of the two calls matters, because the result is compared as a whole with one
    // stored text.
    ASSERT_TRUE(mailer.Attach(m_dir.file("crash.dmp")));
    ASSERT_TRUE(mailer.Attach(m_dir.file("notes.txt")));
    EXPECT_EQ(mailer.MakeMessage(), Golden("mime-message.eml"));
}

TEST(SmtpMailerSend, LocalFailuresNeedNoServer)
{
    struct Row
    {
        const char* name;
        const char* recipient;
        const char* sender;
        const char* subject;
        const char* server;
        const char* response;
    };
    // "Me <from" has an unclosed bracket, so its address comes out empty and counts as no sender.
    // The line break rows would otherwise add a header or an SMTP command of their own to the
    // dialogue.
    const Row rows[] = {
        {"no recipient", "", "from@example.test", "s", "127.0.0.1",
         "451 Requested action aborted: local error who am I mailing"},
        {"no sender", "to@example.test", "Me <from", "s", "127.0.0.1",
         "451 Requested action aborted: local error who am I"},
        {"no server", "to@example.test", "from@example.test", "s", "",
         "451 Requested action aborted: local error no SMTP/name server/smtp server"},
        {"line feed in the subject", "to@example.test", "from@example.test", "s\nBcc: x@example.test", "127.0.0.1",
         "451 Requested action aborted: local error CR or LF in a header value"},
        {"carriage return in the sender", "to@example.test", "Me\r <from@example.test>", "s", "127.0.0.1",
         "451 Requested action aborted: local error CR or LF in a header value"},
        {"line feed in a recipient", "to@example.test\r\nRCPT TO: <x@example.test>", "from@example.test", "s",
         "127.0.0.1", "451 Requested action aborted: local error CR or LF in a header value"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // No test server is started for these rows. The expected texts name the faulty value and
        // not a failed connection, so the values are checked before connecting.
        SmtpMailer mailer(row.recipient, row.sender, row.subject, "body", row.server, 1, false);
        mailer.Send();
        // Send's outcome is read from Response(), which holds local failures in the same form as a
        // server's reply: a three-digit code and a text.
        EXPECT_EQ(mailer.Response(), row.response);
    }
}

// Against the canned server: one row per server behaviour, with what must
// and must not have reached it.
class SmtpMailerExchange : public ::testing::Test
{
protected:
    static std::string Pki(const std::string& name) { return TestSupport::ChatPeers::Shared().pki(name); }

    void SetUp() override
    {
        // The earlier path is kept for TearDown, since the setting is global and other tests in
        // the process may depend on it.
        m_caBefore = g_GlobalConfig.GetTlsCaFile();
        g_GlobalConfig.SetTlsCaFile(Pki("ca.crt"));
    }
    // Runs after a failed assertion as well, so the test authority does not stay behind in the
    // configuration.
    void TearDown() override { g_GlobalConfig.SetTlsCaFile(m_caBefore); }

    // A working server for TLS, with the certificate that the client accepts for localhost. Tests
    // start from it and change single replies.
    static SmtpScript TlsScript()
    {
        SmtpScript script;
        script.certificate = Pki("server.crt");
        script.key = Pki("server.key");
        return script;
    }

    // The crash report's use: one server, LOGIN, one attachment.
    std::string SendReport(CannedSmtpServer& server, const std::string& host = "localhost", bool auth = true,
                           int timeoutMs = 10000)
    {
        // The file is written anew with the same bytes on each call, so one test may call this in
        // a loop.
        TestSupport::WriteFile(m_dir.file("crash.dmp"), "DUMP-BYTES");
        SmtpMailer mailer("ops@example.test", "terminal@example.test", "Crash Report: ", "body\n", host,
                          static_cast<uint16_t>(server.port()), false);
        // Without a user name and a password the mail goes out without AUTH, and the client then
        // also accepts a server that offers no TLS.
        if (auth) {
            mailer.SetUsername("crash");
            mailer.SetPassword(PASSWORD);
        }
        mailer.SetAuthType(m_authType);
        // Bounds the waiting on the server. Tests in which no usable reply comes pass a short
        // value to end quickly.
        mailer.SetTimeout(timeoutMs);
        EXPECT_TRUE(mailer.Attach(m_dir.file("crash.dmp")));
        mailer.Send();
        return mailer.Response();
    }

    // Looks at the traffic outside TLS, both for the plain password and for the form that LOGIN
    // sends.
    static bool PasswordSeen(const SmtpSession& session)
    {
        const std::string encoded = "c2VjcmV0LXB3"; // Base64 of the password
        return session.clear.find(PASSWORD) != std::string::npos
               || session.clear.find(encoded) != std::string::npos;
    }

    static constexpr const char* PASSWORD = "secret-pw";
    std::string m_caBefore;
    // SendReport reads this, so a test that wants another method sets it before the call.
    SmtpMailer::SmtpAuthType m_authType = SmtpMailer::LOGIN;
    TestSupport::TempDir m_dir;
};

TEST_F(SmtpMailerExchange, DeliversOverVerifiedStartTlsWithLogin)
{
    CannedSmtpServer server(TlsScript());
    const std::string response = SendReport(server);
    EXPECT_EQ(response, "250 2.0.0 OK queued");
    // Send and the canned server run side by side; the record is read after the server has
    // reported the session.
    ASSERT_TRUE(server.waitSessions(1));
    const SmtpSession session = server.sessions().at(0);
    EXPECT_TRUE(session.tls);
    EXPECT_EQ(session.user, "crash");
    EXPECT_EQ(session.password, PASSWORD);
    EXPECT_FALSE(PasswordSeen(session));
    // EHLO again inside TLS; nothing of the mail in clear.
    ASSERT_GE(session.commands.size(), 4u);
    // The size check above guards these indexes. EHLO comes twice because what the server
    // announced in clear no longer counts once TLS has begun.
    EXPECT_EQ(session.commands[0].compare(0, 5, "EHLO "), 0);
    EXPECT_EQ(session.commands[1], "STARTTLS");
    EXPECT_EQ(session.commands[2].compare(0, 5, "EHLO "), 0);
    // The client writes this command in lower case. The search for "auth" in the clear traffic of
    // the next test depends on that spelling.
    EXPECT_EQ(session.commands[3], "auth LOGIN");
    EXPECT_EQ(session.clear.find("MAIL FROM"), std::string::npos);
    ASSERT_EQ(session.messages.size(), 1u);
    EXPECT_NE(session.messages[0].find("RFVNUC1CWVRFUw=="), std::string::npos);  // the dump, in Base64
    EXPECT_EQ(session.commands.back(), "QUIT");
}

TEST_F(SmtpMailerExchange, ServerBehavioursAndTheirOutcome)
{
    struct Row
    {
        const char* name;
        std::function<void(SmtpScript&)> change;
        const char* host;
        bool auth;
        // Compared as a prefix, so a row may give the code alone or the full text where the text
        // matters.
        const char* responseStart;
        bool delivered;
        // Whether an AUTH command reached the server. It must be false wherever the session breaks
        // off before TLS is up or no fitting method is offered.
        bool authSent;
    };
    // Each row starts from the working TLS script and changes replies. With a login wanted, a
    // missing STARTTLS ends the session; without one, the same server gets the mail in clear. Text
    // behind the STARTTLS go-ahead is refused, because it arrived unprotected and would be read as
    // a reply from inside TLS.
    const Row rows[] = {
        {"other login challenges", [](SmtpScript& s) { s.loginReplies = {"334 User?\r\n", "334\r\n", "235 ok\r\n"}; },
         "localhost", true, "250 ", true, true},
        {"a multi-line EHLO in many segments",
         [](SmtpScript& s) {
             // The pieces split a word, a CR LF pair and the code 250 itself, so a reader has to
             // join them before it looks for lines or codes.
             s.ehloAfterTls = {"250-canned", ".test\r\n250-PIPELINING\r", "\n250-AUTH PLAIN", " LOGIN\r\n25", "0 8BITMIME\r\n"};
         },
         "localhost", true, "250 ", true, true},
        {"the data reply in two writes", [](SmtpScript& s) { s.dataEnd = {"25", "0 2.0.0 OK split\r\n"}; },
         "localhost", true, "250 2.0.0 OK split", true, true},
        {"a multi-line data reply", [](SmtpScript& s) { s.dataEnd = {"250-first\r\n250 2.0.0 second\r\n"}; },
         "localhost", true, "250-first\r\n250 2.0.0 second", true, true},
        {"wrong password", [](SmtpScript& s) { s.loginReplies[2] = "535 5.7.8 Authentication failed\r\n"; },
         "localhost", true, "535 5.7.8", false, true},
        {"login refused at once", [](SmtpScript& s) { s.loginReplies[0] = "504 5.5.4 Unrecognized\r\n"; },
         "localhost", true, "504 ", false, true},
        {"data refused", [](SmtpScript& s) { s.dataEnd = {"554 5.3.4 Message too big for system 2500 bytes\r\n"}; },
         "localhost", true, "554 5.3.4", false, true},
        {"DATA refused", [](SmtpScript& s) { s.data = {"451 4.3.0 try later\r\n"}; }, "localhost", true, "451 4.3.0",
         false, true},
        {"MAIL FROM refused", [](SmtpScript& s) { s.mailFrom = {"550 5.7.1 not you\r\n"}; }, "localhost", true,
         "550 5.7.1", false, true},
        {"no STARTTLS offered", [](SmtpScript& s) { s.ehlo = {"250-canned.test\r\n250 AUTH LOGIN PLAIN\r\n"}; },
         "localhost", true, "554 Transaction failed: the server offers no STARTTLS", false, false},
        {"STARTTLS refused", [](SmtpScript& s) { s.startTls = {"454 4.7.0 not now\r\n"}; }, "localhost", true,
         "554 Transaction failed: the server offers no STARTTLS", false, false},
        {"a certificate of another name",
         [](SmtpScript& s) {
             // The name in the certificate has to match the host too: the expected outcome is a
             // refusal for localhost, before AUTH is sent.
             s.certificate = TestSupport::ChatPeers::Shared().pki("other.crt");
             s.key = TestSupport::ChatPeers::Shared().pki("other.key");
         },
         "localhost", true, "554 Transaction failed: TLS handshake error: certificate of localhost refused", false,
         false},
        {"a certificate of another CA",
         [](SmtpScript& s) {
             s.certificate = TestSupport::ChatPeers::Shared().pki("untrusted.crt");
             s.key = TestSupport::ChatPeers::Shared().pki("untrusted.key");
         },
         "localhost", true, "554 Transaction failed: TLS handshake error: certificate of localhost refused", false,
         false},
        {"clear text behind the go-ahead",
         [](SmtpScript& s) { s.startTls = {"220 go\r\n250 injected\r\n"}; }, "localhost", true,
         "554 Transaction failed: TLS handshake error: clear text", false, false},
        {"only PLAIN while LOGIN is chosen", [](SmtpScript& s) { s.ehloAfterTls = {"250-canned\r\n250 AUTH PLAIN\r\n"}; },
         "localhost", true, "554 Only LOGIN or PLAIN", false, false},
        {"no AUTH after STARTTLS", [](SmtpScript& s) { s.ehloAfterTls = {"250 canned\r\n"}; }, "localhost", true,
         "554 Only LOGIN or PLAIN", false, false},
        {"EHLO refused with AUTH", [](SmtpScript& s) { s.ehlo = {"500 5.5.1 what\r\n"}; }, "localhost", true,
         "554 possibly trying to use AUTH without ESMTP server, ERROR!", false, false},
        {"EHLO refused without AUTH: HELO", [](SmtpScript& s) { s.ehlo = {"500 5.5.1 what\r\n"}; }, "localhost", false,
         "250 ", true, false},
        {"HELO refused too",
         [](SmtpScript& s) {
             // EHLO and HELO both have to fail here. With EHLO alone refused, the row above falls
             // back to HELO and still delivers.
             s.ehlo = {"500 5.5.1 what\r\n"};
             s.helo = {"501 5.5.2 no\r\n"};
         },
         "localhost", false, "501 5.5.2", false, false},
        {"without AUTH a plain server will do", [](SmtpScript& s) { s.ehlo = {"250 canned\r\n"}; }, "localhost", false,
         "250 ", true, false},
        {"a greeting in pieces", [](SmtpScript& s) { s.greeting = {"220-canned\r\n", "220 ready\r\n"}; }, "localhost",
         true, "250 ", true, true},
        {"a reply line without a code", [](SmtpScript& s) { s.greeting = {"hello there\r\n"}; }, "localhost", true,
         "554 Transaction failed: server connect response error.", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SmtpScript script = TlsScript();
        // The change has to come before the server is built, since the server is constructed from
        // the script.
        row.change(script);
        CannedSmtpServer server(script);
        // Created before the send, so that the log lines of the whole exchange are among those
        // searched below.
        TestSupport::LogCapture log;
        const std::string response = SendReport(server, row.host, row.auth);
        EXPECT_EQ(response.compare(0, std::string(row.responseStart).size(), row.responseStart), 0) << response;
        // A multi-line reply has to give 250 as well, as in the row whose data reply has two
        // lines.
        EXPECT_EQ(SmtpReplyReader::Code(response) == 250, row.delivered) << response;
        ASSERT_TRUE(server.waitSessions(1));
        const SmtpSession session = server.sessions().at(0);
        // A refused session carries no mail; a refused mail may have come whole.
        if (row.delivered || !row.authSent) {
            // Written as one mail or none: a refusal before login must leave the server with an
            // empty list, not with a partial message.
            EXPECT_EQ(session.messages.size(), row.delivered ? 1u : 0u);
        }
        EXPECT_EQ(session.sawAuth, row.authSent);
        // AUTH never in clear, and no byte of the password either.
        EXPECT_EQ(session.clear.find("auth"), std::string::npos);
        EXPECT_FALSE(PasswordSeen(session));
        EXPECT_EQ(response.find(PASSWORD), std::string::npos);
        // The log is searched for the password and for its Base64 form, since a log of the raw
        // commands would show the latter.
        for (const TestSupport::LogLine& line : log.Lines()) {
            EXPECT_EQ(line.text.find(PASSWORD), std::string::npos) << line.text;
            EXPECT_EQ(line.text.find("c2VjcmV0LXB3"), std::string::npos) << line.text;
        }
    }
}

TEST_F(SmtpMailerExchange, PlainAuthenticationSendsBothNamesAndThePassword)
{
    // Set before SendReport, which hands it to the mailer.
    m_authType = SmtpMailer::PLAIN;
    CannedSmtpServer server(TlsScript());
    EXPECT_EQ(SendReport(server), "250 2.0.0 OK queued");
    ASSERT_TRUE(server.waitSessions(1));
    const SmtpSession session = server.sessions().at(0);
    // The server has to find the user name and the password apart from each other, although PLAIN
    // sends them in one token.
    EXPECT_EQ(session.user, "crash");
    EXPECT_EQ(session.password, PASSWORD);
    EXPECT_FALSE(PasswordSeen(session));
}

TEST_F(SmtpMailerExchange, RequiredTlsRefusesAPlainServerWithoutAuth)
{
    SmtpScript script = TlsScript();
    script.ehlo = {"250 canned\r\n"};
    CannedSmtpServer server(script);
    SmtpMailer mailer("ops@example.test", "terminal@example.test", "s", "body", "localhost",
                      static_cast<uint16_t>(server.port()), false);
    // A table row above shows the same server taking mail without AUTH. This setting alone turns
    // that into a refusal.
    mailer.SetRequireTls(true);
    mailer.Send();
    // The text given here is exactly 40 characters long, so the comparison covers all of it and
    // leaves the rest of the reply open.
    EXPECT_EQ(mailer.Response().compare(0, 40, "554 Transaction failed: the server offer"), 0) << mailer.Response();
    ASSERT_TRUE(server.waitSessions(1));
    EXPECT_TRUE(server.sessions().at(0).messages.empty());
}

TEST_F(SmtpMailerExchange, ASilentServerEndsByTheTimeOut)
{
    SmtpScript script;
    // No certificate is needed, because the dialogue does not get as far as TLS.
    script.silent = true;
    CannedSmtpServer server(script);
    // A greeting that does not come within 300 ms ends with the same text as a greeting without a
    // code.
    EXPECT_EQ(SendReport(server, "localhost", true, 300), "554 Transaction failed: server connect response error.");
}

TEST_F(SmtpMailerExchange, NoServerListeningIsAConnectError)
{
    // A port that was free when asked for and that this test leaves unused, so the connection is
    // refused at once.
    const int port = TestSupport::FreeLoopbackPort();
    SmtpMailer mailer("ops@example.test", "terminal@example.test", "s", "body", "127.0.0.1",
                      static_cast<uint16_t>(port), false);
    mailer.Send();
    EXPECT_EQ(mailer.Response(), "554 Transaction failed: server connect error.");
}

TEST_F(SmtpMailerExchange, CancelEndsASendThatWaitsOnTheServer)
{
    SmtpScript script;
    script.silent = true;
    CannedSmtpServer server(script);
    SmtpMailer mailer("ops@example.test", "terminal@example.test", "s", "body", "localhost",
                      static_cast<uint16_t>(server.port()), false);
    // Two minutes, far more than the test should take, so that the end of the send is due to
    // Cancel and not to the time-out.
    mailer.SetTimeout(120000);
    // Written by the sending thread and read by this one, hence atomic.
    std::atomic<bool> sending {false};
    std::thread sender([&] {
        // Set before Send is entered, so Cancel may come before the connection exists as well as
        // during the wait.
        sending = true;
        mailer.Send();
    });
    ASSERT_TRUE(TestSupport::PollUntil([&] { return sending.load(); }, 10000));
    // Wherever the send is, it ends: before connecting, or in the wait.
    mailer.Cancel();
    // The other thread uses the mailer until here, so the response is read after the join.
    sender.join();
    EXPECT_EQ(SmtpReplyReader::Code(mailer.Response()) == 250, false);
    EXPECT_EQ(mailer.Response(), "451 Requested action aborted: local error cancelled");
    // And a later send does not start.
    mailer.Send();
    // The cancelled state outlasts the send that it ended and is not reset by a new one.
    EXPECT_EQ(mailer.Response(), "451 Requested action aborted: local error cancelled");
}

// The mail exchangers of the recipient's domain, from a DNS server on
// loopback (its port through the test seam).
class SmtpMailerMx : public SmtpMailerExchange
{
protected:
    // With the last constructor argument true, the address given is that of the name server. The
    // port still belongs to the canned server and is used for the exchangers that the lookup
    // returns.
    std::string SendByMx(CannedSmtpServer& server, uint16_t dnsPort, int timeoutMs = 10000)
    {
        SmtpMailer mailer("ops@mail.test", "terminal@example.test", "MX", "body", "127.0.0.1",
                          static_cast<uint16_t>(server.port()), true);
        // Lets the name server listen on a free port; the usual DNS port could not be bound
        // without privileges.
        mailer.TEST_SetDnsPort(dnsPort);
        mailer.SetTimeout(timeoutMs);
        mailer.SetRequireTls(true);
        mailer.Send();
        return mailer.Response();
    }
};

TEST_F(SmtpMailerMx, BothExchangersOfDnsmasqReachTheServer)
{
    auto& peers = TestSupport::ChatPeers::Shared();
    // Both records name localhost with preferences 10 and 20, so the two attempts arrive one after
    // the other at the same canned server.
    const int dnsPort =
        peers.dnsmasq({"--mx-host=mail.test,localhost,10", "--mx-host=mail.test,localhost,20"});
    ASSERT_GT(dnsPort, 0) << peers.failures();
    SmtpScript script = TlsScript();
    // The first exchanger defers the mail: the second one takes it.
    script.failSessions = 1;
    CannedSmtpServer server(script);
    // The response is that of the last attempt; the refusal of the first one does not remain.
    EXPECT_EQ(SendByMx(server, static_cast<uint16_t>(dnsPort)), "250 2.0.0 OK queued");
    ASSERT_TRUE(server.waitSessions(2));
    const std::vector<SmtpSession> sessions = server.sessions();
    // Stops the test before the indexes below are used, and shows that no third attempt was made.
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_TRUE(sessions[0].tls);
    EXPECT_TRUE(sessions[1].tls);
    EXPECT_EQ(sessions[1].messages.size(), 1u);
}

// A DNS server of the test's own, answering the one query it gets as the row says.
TEST_F(SmtpMailerMx, OnlyTheAnswerToTheQueryFromTheServerIsTaken)
{
    struct Row
    {
        const char* name;
        bool wrongIdFirst;     // a reply with another id comes first
        bool fromOtherPort;    // the answer comes from another port
        // 0 gives an answer with one record, a positive value an error reply with that code, and
        // -1 no proper answer at all.
        int responseCode;
        bool delivered;
    };
    const Row rows[] = {
        {"the answer", false, false, 0, true},
        {"another id, then the answer", true, false, 0, true},
        {"only another id", true, false, -1, false},
        {"from another port", false, true, 0, false},
        {"no such domain", false, false, 3, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        uint16_t dnsPort = 0;
        // Bound before the client starts, so a query that arrives before the thread listens waits
        // in the socket.
        const int dns = TestSupport::BindLoopbackUdp(&dnsPort);
        ASSERT_GE(dns, 0);
        uint16_t otherPort = 0;
        // A second socket supplies the wrong source port, while the bytes it sends are those of
        // the proper answer.
        const int other = TestSupport::BindLoopbackUdp(&otherPort);
        ASSERT_GE(other, 0);
        // The thread borrows the row and both sockets by reference, so it has to be joined within
        // the same turn of the loop.
        std::thread answerer([&] {
            // Without this limit the thread would wait forever, and the join with it, if no query
            // came.
            timeval timeout {10, 0};
            ::setsockopt(dns, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
            uint8_t query[512];
            sockaddr_in client {};
            socklen_t length = sizeof(client);
            const ssize_t n = ::recvfrom(dns, query, sizeof(query), 0, reinterpret_cast<sockaddr*>(&client), &length);
            // A DNS header has 12 bytes. The test also catches the -1 of a time-out.
            if (n < 12)
                return;
            // Starting from the query keeps its id and its question, which a client compares with
            // what it asked.
            std::vector<uint8_t> answer(query, query + n);
            answer[2] = 0x81;
            // The low four bits carry the response code: code 3, no such domain, gives 0x83.
            answer[3] = static_cast<uint8_t>(0x80 | (row.responseCode > 0 ? row.responseCode : 0));
            // The low byte of the answer count. It has to agree with the record that is appended
            // or left out next.
            answer[7] = row.responseCode == 0 ? 1 : 0;
            // The record's name points back to the question at byte 12. Its data length of 13 is
            // two bytes of preference and 11 for the name: a length byte, nine letters and the
            // closing zero.
            if (row.responseCode == 0)
                answer.insert(answer.end(), {0xC0, 0x0C, 0, 15, 0, 1, 0, 0, 1, 0, 0, 13, 0, 10, 9, 'l', 'o', 'c', 'a',
                                             'l', 'h', 'o', 's', 't', 0});
            auto sendFrom = [&](int fd, std::vector<uint8_t> bytes) {
                ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&client), length);
            };
            if (row.wrongIdFirst) {
                std::vector<uint8_t> forged = answer;
                // Flipping bits with a non-zero mask makes the id differ from the real one
                // whatever the client chose.
                forged[0] ^= 0x55;
                // Sent from the right port, so the id is the one thing that tells this reply from
                // the answer.
                sendFrom(dns, forged);
            }
            if (row.responseCode >= 0)
                sendFrom(row.fromOtherPort ? other : dns, answer);
        });
        CannedSmtpServer server(TlsScript());
        // In the failing rows the client may have to wait out its time-out, because the reply it
        // gets does not count. The short value keeps those rows quick.
        const std::string response = SendByMx(server, dnsPort, row.delivered ? 10000 : 300);
        // The thread sends through both descriptors, so they are closed after it has ended.
        answerer.join();
        ::close(dns);
        ::close(other);
        // A refused reply, a missing one and an error code give the same text; the caller learns
        // just that no exchanger was found.
        EXPECT_EQ(response, row.delivered ? "250 2.0.0 OK queued"
                                          : "451 Requested action aborted: No MX records ascertained");
    }
}

// A name server that never answers holds the send no longer than the
// mailer's time-out, nor past a Cancel (the program's end waits for the
// crash mail's send): in a private network namespace whose only name server
// takes every question and answers none, asked once with a 30 s wait.
TEST(SmtpMailerLookup, ASilentNameServerIsBoundedAndCancelled)
{
    if (TestSupport::RunCommand({"unshare", "--net", "--mount", "--propagation", "private", "true"}).exitCode != 0)
        GTEST_SKIP() << "unshare of a network and mount namespace is not permitted here (needs root)";
    TestSupport::TempDir dir;
    // A process of its own is needed, since the name server setting and the network are replaced
    // for the whole namespace.
    const TestSupport::CommandResult run = TestSupport::RunCommand(
        {"unshare", "--net", "--mount", "--propagation", "private", "bash", DV_SMTP_LOOKUP_NETNS_SCRIPT,
         DV_SMTP_LOOKUP_PROBE, dir.path()});
    // The log in the temporary folder is added to the message, because the folder is temporary and
    // its contents are otherwise lost.
    ASSERT_EQ(run.exitCode, 0) << run.output << TestSupport::ReadFile(dir.file("silent.log"));
    // Splits the output at line feeds. A last piece without one is not counted, so both result
    // lines have to be complete.
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> all;
        for (std::size_t from = 0, end; (end = run.output.find('\n', from)) != std::string::npos; from = end + 1)
            all.push_back(run.output.substr(from, end - from));
        return all;
    }();
    // One line for each scenario, in the order of the table below. The check protects the indexing
    // in the loop.
    ASSERT_EQ(lines.size(), 2u) << run.output;
    const struct
    {
        const char* label;
        const char* response;
    } rows[] = {
        {"the time-out, 500 ms", "451 Requested action aborted: local error in processing"},
        {"Cancel after 300 ms", "451 Requested action aborted: local error cancelled"},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(rows[i].label);
        // A line holds the response, a tab and the time taken in milliseconds.
        const std::string& line = lines[i];
        EXPECT_EQ(line.substr(0, line.find('\t')), rows[i].response);
        // Far below the 30 s the name server's silence would take.
        EXPECT_LT(std::stoll(line.substr(line.find('\t') + 1)), 15000) << line;
    }
}

} // namespace

} // namespace SmtpMailer_test
