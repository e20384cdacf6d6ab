// The crash report without a mail server: the texts it builds, which files
// it takes for the crash writer's, when it removes the dump, what it logs
// (never the password), and the settings the entry hands it.
#include "CrashReport.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "AppPathConstants.h"
#include "BuildStamp.h"
#include "CannedSmtpServer.h"
#include "ChatPeers.h"
#include "CodePage.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MaintenanceSettings.h"
#include "MetaXMLParser.h"
#include "Protect.h"
#include "SmtpPeer.h"
#include "TestSupport.h"
#include "UserConfig.h"

namespace CrashReport_test {

namespace {

// The shortest dump the tests count as well formed. The whole first line with its line feed is
// what makes it pass, so longer dumps are built by appending to this text, which leaves that line
// intact.
const std::string WRITER_REPORT = "crash report\nsignal: 11 (SIGSEGV)\ncode: 1\naddress: 0x10\n";

// Subject turns the wide user name into GBK, one byte for an ASCII letter and two for a Chinese
// character, and cuts by bytes. A cut in the middle of a pair would leave a lone lead byte that no
// reader can decode.
TEST(CrashReportTexts, SubjectIsGbkCutAtACharacterBoundary)
{
    // These 14 bytes count towards the limit: 14 + 241 letters = 255 bytes still fit, and the
    // 242nd letter is dropped.
    const std::string prefix = "Crash Report: ";
    const struct
    {
        const char* name;
        std::wstring user;
        // Expected bytes are written as GBK escapes, so they do not depend on the encoding of this
        // source file.
        std::string subject;
    } rows[] = {
        {"no user", L"", prefix},
        {"Chinese", L"张三", prefix + "\xD5\xC5\xC8\xFD"},
        {"ASCII to the limit", std::wstring(241, L'a'), prefix + std::string(241, 'a')},
        {"ASCII past it", std::wstring(242, L'a'), prefix + std::string(241, 'a')},
        // 14 + 2 * 120 = 254: the 121st character would need 256 bytes.
        {"pairs past it", std::wstring(130, L'张'), prefix + [] {
             std::string s;
             for (int i = 0; i < 120; ++i)
                 s += "\xD5\xC5";
             return s;
         }()},
        {"one byte left after pairs", std::wstring(L"a") + std::wstring(130, L'张'), prefix + "a" + [] {
             std::string s;
             // Here 14 + 1 + 2 * 120 = 255, so the pairs end exactly at the limit and the 121st is
             // left out whole. The extra letter shifts the pairs by one byte, which shows that the
             // cut follows characters and not even offsets.
             for (int i = 0; i < 120; ++i)
                 s += "\xD5\xC5";
             return s;
         }()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string subject = CrashReport::Subject(row.user);
        EXPECT_EQ(subject, row.subject);
        EXPECT_LE(subject.size(), CrashReport::MAX_SUBJECT_SIZE);
    }
}

TEST(CrashReportTexts, BodyHasThreeLinesWithVersionAndStamp)
{
    EXPECT_EQ(CrashReport::Body("V2.4.3", "Mon Jun 25 23:52:48 2012"),
              "Crash report, see attached dump file.\nVersion: V2.4.3\nBuild time: Mon Jun 25 23:52:48 2012\n");
}

// asctime's layout: "Www Mmm dd hh:mm:ss yyyy", the day padded with a blank,
// no line feed.
TEST(CrashReportTexts, BuildStampHasTheAsctimeLayout)
{
    const std::string stamp = BuildStamp::Text();
    // The layout adds up to 3 + 1 + 3 + 1 + 2 + 1 + 8 + 1 + 4 = 24 characters. A day below ten
    // must therefore still take two places.
    ASSERT_EQ(stamp.size(), 24u) << stamp;
    // Zeroed first, because strptime fills in just the fields its format names.
    std::tm parsed {};
    ASSERT_NE(::strptime(stamp.c_str(), "%a %b %e %H:%M:%S %Y", &parsed), nullptr) << stamp;
    char again[32];
    ASSERT_NE(std::strftime(again, sizeof(again), "%a %b %e %H:%M:%S %Y", &parsed), 0u);
    // Parsing alone is too lenient, since strptime also takes a day such as "05" or a single blank
    // before "5". Formatting the parsed time again and comparing the texts pins the exact padding.
    EXPECT_EQ(stamp, again);
    EXPECT_EQ(stamp.find('\n'), std::string::npos);
}

// The code counts only at the very start of the reply, and must be followed by a blank, a hyphen
// or the end of the text. A plain search for "250" would take "2500" or a refusal that mentions
// 250 for success, and the dump would then be removed without having been delivered.
TEST(CrashReportTexts, OnlyCode250IsAccepted)
{
    const struct
    {
        const char* reply;
        bool accepted;
    } rows[] = {
        {"250 2.0.0 OK: queued as 1234", true},
        {"250", true},
        {"250-first line", true},
        {"2500 not a code", false},
        {"554 5.0.0 rejected: 2500 bytes over 250 limit", false},
        {"451 Requested action aborted: local error who am I", false},
        {"25", false},
        {"", false},
        {" 250 OK", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(CrashReport::Accepted(row.reply), row.accepted) << row.reply;
}

// Gives each test a temporary folder of its own, in which the files of odd kinds can be laid out
// by name.
class CrashReportDumpFiles : public ::testing::Test
{
protected:
    std::string path(const std::string& name) const { return m_dir.file(name); }
    TestSupport::TempDir m_dir;
};

TEST_F(CrashReportDumpFiles, CrashReportReadsOnlyTheWritersForm)
{
    // Filler that brings WRITER_REPORT to exactly MAX_DUMP_SIZE bytes. The limit itself is still
    // accepted, and one more byte is refused.
    const std::string limit(CrashReport::MAX_DUMP_SIZE - WRITER_REPORT.size(), 'x');
    TestSupport::WriteFile(path("target"), WRITER_REPORT);
    // The link leads to a well-formed report, so its refusal can only come from its being a link,
    // not from the contents behind it.
    ASSERT_EQ(::symlink(path("target").c_str(), path("link").c_str()), 0);
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0700), 0);
    // Opening a FIFO for reading normally blocks until a writer comes. A ReadDump that simply
    // opened the path would hang here instead of failing.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // The minidump row gives its length, 8, because the bytes end in two zeros, and a string built
    // from the literal alone would stop at the first of them.
    const struct
    {
        const char* name;
        std::string contents;  // written unless empty and not "empty"
        bool ok;
        const char* error;
    } rows[] = {
        {"good", WRITER_REPORT, true, ""},
        {"at the limit", WRITER_REPORT + limit, true, ""},
        {"past the limit", WRITER_REPORT + limit + "x", false, "larger than"},
        {"empty", "", false, "not a crash report"},
        {"first line only, no line feed", "crash report", false, "not a crash report"},
        {"another first line", "crash reports\nsignal: 11\n", false, "not a crash report"},
        {"a minidump", std::string("MDMP\x93\xa7\0\0", 8), false, "not a crash report"},
        {"link", "", false, "a symbolic link"},
        {"folder", "", false, "not a regular file"},
        {"fifo", "", false, "not a regular file"},
        {"missing", "", false, "cannot be opened"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string name = path(row.name);
        // Rows with no contents name something laid out above or, for "missing", nothing at all.
        // Writing them would go through the link to its target, or create the file that must be
        // absent.
        if (!row.contents.empty() || std::string(row.name) == "empty")
            TestSupport::WriteFile(name, row.contents);
        // Starts out filled, so that the check for an empty string below proves that a failed
        // ReadDump clears its output and leaves no old bytes to be mailed.
        std::string contents = "stale";
        std::string error;
        EXPECT_EQ(CrashReport::ReadDump(name, contents, error), row.ok);
        if (row.ok) {
            EXPECT_EQ(contents, row.contents);
        } else {
            EXPECT_TRUE(contents.empty());
            EXPECT_NE(error.find(row.error), std::string::npos) << error;
        }
    }
}

// A mail client that answers as told and keeps what it was given.
struct ScriptedMailer final : CrashMailer
{
    // Lives outside the mailer because the report owns and destroys the mail client it gets from
    // the factory. The test reads these records after Run, when the mailer may be gone.
    struct Seen
    {
        std::mutex mutex;
        // Counted by the fixture's factory and not by the mailer, so it stays 0 when a report
        // gives up before it asks for a mail client.
        int made = 0;
        int aborts = 0;
        Mail mail;
        std::string password;
    };
    ScriptedMailer(Seen& seen, std::string reply) : m_seen(seen), m_reply(std::move(reply)) {}
    std::string Send(const Mail& mail, const std::string& password) override
    {
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        m_seen.mail = mail;
        m_seen.password = password;
        return m_reply;
    }
    void Abort() override
    {
        std::lock_guard<std::mutex> lock(m_seen.mutex);
        ++m_seen.aborts;
    }
    // A reference, so the Seen object must outlive the mailer. The fixture holds it as a member,
    // while the reports are locals or temporaries of the test body.
    Seen& m_seen;
    const std::string m_reply;
};

// Runs the whole report with a mailer that answers from a script. Host and port are only values to
// be found again in the recorded mail; ScriptedMailer opens no connection.
class CrashReportRuns : public ::testing::Test
{
protected:
    CrashReportRuns()
    {
        // Must come before Protect::Protect below, so that the password is protected with the key
        // folder that the report will later use to unprotect it.
        Protect::SetKeyFolder(m_dir.file("protect"));
        m_settings.host = "127.0.0.1";
        m_settings.port = 2525;
        m_settings.sender = "Drovane <crash@drovane.example>";
        m_settings.recipient = "support@drovane.example";
        m_settings.user = "crash";
        EXPECT_TRUE(Protect::Protect(PASSWORD, m_settings.protectedPassword));
    }
    // The key folder is a process-wide setting, so it is set back here, or later tests would keep
    // pointing into this fixture's temporary folder.
    ~CrashReportRuns() override { Protect::SetKeyFolder(std::string()); }

    std::string dump() const { return m_dir.file("crash.dmp"); }
    // Builds a report whose mail client will answer with the given reply. The factory keeps its
    // own copy of the reply, as it is called during Run, after this function has returned.
    CrashReport report(const std::string& reply)
    {
        return CrashReport(dump(), m_settings, L"张三", "V2.4.3", [this, reply]() -> std::unique_ptr<CrashMailer> {
            std::lock_guard<std::mutex> lock(m_seen.mutex);
            ++m_seen.made;
            return std::make_unique<ScriptedMailer>(m_seen, reply);
        });
    }
    static bool exists(const std::string& path)
    {
        // lstat looks at the link itself, so a symbolic link in the dump's place counts as present
        // whatever it points to.
        struct stat status {};
        return ::lstat(path.c_str(), &status) == 0;
    }
    // No log line holds the password.
    void expectNoPassword(const TestSupport::LogCapture& log) const
    {
        for (const TestSupport::LogLine& line : log.Lines())
            EXPECT_EQ(line.text.find(PASSWORD), std::string::npos) << line.text;
    }

    static constexpr const char* PASSWORD = "s3cret-Pa55";
    TestSupport::TempDir m_dir;
    CrashReportSettings m_settings;
    ScriptedMailer::Seen m_seen;
};

TEST_F(CrashReportRuns, CrashReportRemovesTheDumpOnlyAfter250)
{
    const struct
    {
        const char* reply;
        bool removed;
    } rows[] = {
        {"250 2.0.0 Ok: queued", true},
        {"554 5.7.1 message of 2500 bytes refused", false},
        {"535 5.7.8 Authentication credentials invalid", false},
        {"554 Transaction failed: server connect error.", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reply);
        // Laid anew for each row, because the accepted reply in the first row removes the file.
        TestSupport::WriteFile(dump(), WRITER_REPORT);
        TestSupport::LogCapture log;
        report(row.reply).Run();
        EXPECT_EQ(exists(dump()), !row.removed);
        // The server's reply is logged word for word and once, for success and refusal alike.
        EXPECT_EQ(log.Starting(std::string("Send dump file result:") + row.reply).size(), 1u);
        expectNoPassword(log);
    }
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    // One mail client for each of the four rows: a refusal does not make the report try again
    // within the same Run.
    EXPECT_EQ(m_seen.made, 4);
    // The settings carry the password in protected form only. The mailer gets it in clear, so the
    // report unprotects it just before sending.
    EXPECT_EQ(m_seen.password, PASSWORD);
    // Each Send overwrites the record, so this is the mail of the last row. Its fields do not
    // depend on the reply.
    const CrashMailer::Mail& mail = m_seen.mail;
    EXPECT_EQ(mail.recipient, m_settings.recipient);
    EXPECT_EQ(mail.sender, m_settings.sender);
    EXPECT_EQ(mail.host, "127.0.0.1");
    EXPECT_EQ(mail.port, 2525);
    EXPECT_EQ(mail.user, "crash");
    EXPECT_EQ(mail.subject, CrashReport::Subject(L"张三"));
    EXPECT_EQ(mail.body, CrashReport::Body("V2.4.3", BuildStamp::Text()));
    EXPECT_EQ(mail.attachmentPath, dump());
    EXPECT_EQ(mail.attachment, WRITER_REPORT);
}

// A dump the report does not take is kept with a log line, and no mail
// client is made; no dump at all logs nothing.
TEST_F(CrashReportRuns, CrashReportKeepsWhatItDoesNotSend)
{
    // Has the writer's form, so following the link would yield a dump that passes the check. The
    // end of the test also checks that this file was left unchanged.
    const std::string elsewhere = m_dir.file("secret.txt");
    TestSupport::WriteFile(elsewhere, WRITER_REPORT);
    const struct
    {
        const char* name;
        // An ASSERT inside one of these lambdas returns from the lambda, not from the test, so the
        // row still runs on to its own checks.
        std::function<void()> lay;
        const char* logged;  // nullptr: no line at all
    } rows[] = {
        {"no dump", [] {}, nullptr},
        {"a link", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), dump().c_str()), 0); }, "a symbolic link"},
        {"not the writer's", [&] { TestSupport::WriteFile(dump(), "MDMP"); }, "not a crash report"},
        {"too large", [&] { TestSupport::WriteFile(dump(), WRITER_REPORT + std::string(CrashReport::MAX_DUMP_SIZE, 'x')); },
         "larger than"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ::unlink(dump().c_str());
        // The path was unlinked just before. Otherwise the row after the link would write through
        // it into secret.txt, and the first row might find a dump left behind.
        row.lay();
        TestSupport::LogCapture log;
        report("250 OK").Run();
        if (row.logged == nullptr) {
            EXPECT_TRUE(log.Lines().empty());
        } else {
            // Exactly one line, the reason for the refusal, which also rules out a "Send dump file
            // result:" line.
            ASSERT_EQ(log.Lines().size(), 1u);
            EXPECT_NE(log.Lines()[0].text.find(row.logged), std::string::npos) << log.Lines()[0].text;
            EXPECT_TRUE(exists(dump()));
        }
    }
    EXPECT_EQ(TestSupport::ReadFile(elsewhere), WRITER_REPORT);
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    EXPECT_EQ(m_seen.made, 0);
}

// Settings that name no server, sender or recipient: the program's mail
// client refuses the mail with its own text, which is logged, and the dump
// stays for a start that has them.
TEST_F(CrashReportRuns, CrashReportWithoutAnAddressLogsTheMailClientsRefusal)
{
    const struct
    {
        const char* name;
        // A pointer to member lets each row name the one setting it clears, while the others stay
        // valid. The refusal can then be put down to that setting.
        std::string CrashReportSettings::*setting;
        const char* reply;
    } rows[] = {
        {"no server", &CrashReportSettings::host,
         "451 Requested action aborted: local error no SMTP/name server/smtp server"},
        {"no sender", &CrashReportSettings::sender, "451 Requested action aborted: local error who am I"},
        {"no recipient", &CrashReportSettings::recipient,
         "451 Requested action aborted: local error who am I mailing"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy, so that the setting cleared for one row is back for the next.
        CrashReportSettings settings = m_settings;
        (settings.*row.setting).clear();
        TestSupport::WriteFile(dump(), WRITER_REPORT);
        TestSupport::LogCapture log;
        // Uses the program's real mail clients instead of the scripted one, since the refusal text
        // under test is their own.
        CrashReport(dump(), settings, L"张三", "V2.4.3", CrashReport::SmtpMailers()).Run();
        EXPECT_TRUE(exists(dump()));
        const auto result = log.Starting("Send dump file result:");
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].text, std::string("Send dump file result:") + row.reply);
        EXPECT_EQ(log.Lines().size(), 1u);
        expectNoPassword(log);
    }
}

// Aborted before it ran: no mail client, the dump stays. A password that
// does not unprotect sends nothing either.
TEST_F(CrashReportRuns, CrashReportAbortedOrWithoutItsPasswordSendsNothing)
{
    TestSupport::WriteFile(dump(), WRITER_REPORT);
    {
        // The abort comes before Run and has to be remembered by the report; Run must not start
        // afresh. The scripted reply is "250 OK", so a mail sent by mistake would remove the dump
        // and show up below.
        CrashReport aborted = report("250 OK");
        aborted.Abort();
        aborted.Run();
    }
    // Carries the mark of a protected value but does not unprotect, so the report has no password
    // to give to a mail client and stops before making one.
    m_settings.protectedPassword = std::string(Protect::PREFIX) + "AAAA";
    TestSupport::LogCapture log;
    report("250 OK").Run();
    EXPECT_TRUE(exists(dump()));
    EXPECT_EQ(log.Starting("The crash report's password does not unprotect").size(), 1u);
    std::lock_guard<std::mutex> lock(m_seen.mutex);
    // Covers both halves, the aborted report and the one without a usable password.
    EXPECT_EQ(m_seen.made, 0);
}

// The entry's reading of the settings: the file's entries, the port's rows,
// and a password in clear stored protected from then on.
TEST(CrashReportSettingsRead, CrashReportSettingsFromTheFileAndTheUserSettings)
{
    const XMLLibraryScope xml;  // the user settings are XML
    TestSupport::TempDir dir;
    Protect::SetKeyFolder(dir.file("protect"));
    const std::wstring appDir = CodePage::UTF8ToWide(dir.path());
    const struct
    {
        const char* port;  // nullptr: no entry
        // Whatever is not a whole number from 1 to 65535 gives the default 25. Simply narrowing to
        // 16 bits would turn 65536 into 0 and -1 into 65535, and a lax parser would read "25x" as
        // a number.
        uint16_t expected;
    } rows[] = {{nullptr, 25}, {"2525", 2525}, {"65535", 65535}, {"0", 25}, {"65536", 25}, {"25x", 25}, {"-1", 25}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.port == nullptr ? "none" : row.port);
        std::string file = "time_servers = 127.0.0.1 localhost\n"
                           "crash_report_host = localhost\n"
                           "crash_report_sender = Drovane Crash <crash@drovane.example>\n"
                           "crash_report_recipient = support@drovane.example\n"
                           "crash_report_user = crash\n";
        if (row.port != nullptr)
            file += std::string("crash_report_port = ") + row.port + "\n";
        TestSupport::WriteFile(dir.file("drovane.cf"), file);
        GlobalConfigHolder config;
        ASSERT_TRUE(config.LoadConfigFile(CodePage::UTF8ToWide(dir.file("drovane.cf"))));
        UserConfig user;
        // Put in as clear text on a new UserConfig for each row, so that the change to a protected
        // value is exercised every time and not just in the first row.
        user.SetValue(AppPathConstants::CrashReportPasswordKey, L"clear-pw");
        const CrashReportSettings settings = MaintenanceSettings::ReadCrashReport(config, user, appDir);
        EXPECT_EQ(settings.port, row.expected);
        EXPECT_EQ(settings.host, "localhost");
        EXPECT_EQ(settings.sender, "Drovane Crash <crash@drovane.example>");
        EXPECT_EQ(settings.recipient, "support@drovane.example");
        EXPECT_EQ(settings.user, "crash");
        EXPECT_EQ(MaintenanceSettings::TimeServers(config), (std::vector<std::string>{"127.0.0.1", "localhost"}));
        // Protected now, in memory and in the saved file; the clear text is in neither.
        const std::string stored = CodePage::WideToUTF8(user.GetValue(AppPathConstants::CrashReportPasswordKey));
        // ReadCrashReport has a side effect: it replaces the clear password in the user settings
        // and saves them. The value it returns must be the very one it stored, not a second
        // protection of the same text.
        EXPECT_TRUE(Protect::IsProtected(stored));
        EXPECT_EQ(settings.protectedPassword, stored);
        std::string clear;
        ASSERT_TRUE(Protect::Unprotect(settings.protectedPassword, clear));
        EXPECT_EQ(clear, "clear-pw");
        // Reads the saved file itself, since a change made in memory alone would leave the clear
        // password on disk.
        const std::string saved = TestSupport::ReadFile(CodePage::WideToUTF8(UserConfig::FilePath(appDir)));
        EXPECT_EQ(saved.find("clear-pw"), std::string::npos);
        EXPECT_NE(saved.find(stored), std::string::npos);
        // A second read takes the protected value as it is.
        EXPECT_EQ(MaintenanceSettings::ReadCrashReport(config, user, appDir).protectedPassword, stored);
    }
    // This test has no fixture to set the process-wide key folder back, so it does so itself.
    Protect::SetKeyFolder(std::string());
}

// Four time servers at most, in the file's order; the built-in four, first an
// address and then three names, when the entry is missing or empty.
TEST(CrashReportSettingsRead, CrashReportSettingsTimeServersAtMostFour)
{
    TestSupport::TempDir dir;
    const struct
    {
        const char* entry;
        // Compared as whole vectors, so order and count both matter: of five names the first four
        // are kept and e.test is dropped.
        std::vector<std::string> servers;
    } rows[] = {
        {"", {"203.107.6.88", "ntp.ntsc.ac.cn", "ntp.tencent.com", "cn.ntp.org.cn"}},
        {"time_servers =\n", {"203.107.6.88", "ntp.ntsc.ac.cn", "ntp.tencent.com", "cn.ntp.org.cn"}},
        {"time_servers = 127.0.0.1\n", {"127.0.0.1"}},
        {"time_servers = a.test b.test c.test d.test\n", {"a.test", "b.test", "c.test", "d.test"}},
        {"time_servers = a.test b.test c.test d.test e.test\n", {"a.test", "b.test", "c.test", "d.test"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.entry);
        // The unrelated entry keeps the file from being empty, so the first row tests a missing
        // time_servers entry in a file that otherwise loads.
        TestSupport::WriteFile(dir.file("drovane.cf"), std::string("domains = example.test\n") + row.entry);
        GlobalConfigHolder config;
        ASSERT_TRUE(config.LoadConfigFile(CodePage::UTF8ToWide(dir.file("drovane.cf"))));
        EXPECT_EQ(MaintenanceSettings::TimeServers(config), row.servers);
    }
}

// The report through the program's mail client to real servers on loopback,
// verified against the chat peers' test CA: aiosmtpd that requires STARTTLS
// and AUTH for "crash", and a recording server of our own for what must
// never leave in clear.
class CrashReportSmtp : public ::testing::Test
{
protected:
    CrashReportSmtp() : m_peers(TestSupport::ChatPeers::Shared())
    {
        Protect::SetKeyFolder(m_dir.file("protect"));
        // The mail client verifies server certificates against this global setting. Without the
        // test CA here, even the good server would be refused.
        g_GlobalConfig.SetTlsCaFile(m_peers.pki("ca.crt"));
        m_settings.host = "127.0.0.1";
        m_settings.sender = "Drovane Crash <crash@drovane.example>";
        m_settings.recipient = "support@drovane.example";
        m_settings.user = "crash";
        EXPECT_TRUE(Protect::Protect(PASSWORD, m_settings.protectedPassword));
        // Longer than the bare report, so comparing the received bytes shows that the part after
        // the header lines arrives too.
        m_dump = WRITER_REPORT + "backtrace:\n./Drovane(Drovane_CrashTestOnLoop+0x10)[0x401000]\n";
    }
    ~CrashReportSmtp() override
    {
        // Both settings outlast the fixture, so both are put back for the tests that follow.
        g_GlobalConfig.SetTlsCaFile(std::string());
        Protect::SetKeyFolder(std::string());
    }
    std::string dump() const { return m_dir.file("crash.dmp"); }
    bool dumpThere() const { return ::access(dump().c_str(), F_OK) == 0; }
    // Lays the dump, points the settings at the test server's port and blocks until the report is
    // done. The time-out is a parameter because a server that stays silent would otherwise hold
    // the test for the default 30 seconds.
    void run(int port, int timeoutMs = 30000)
    {
        TestSupport::WriteFile(dump(), m_dump);
        m_settings.port = static_cast<uint16_t>(port);
        CrashReport(dump(), m_settings, L"张三", "V2.4.3", CrashReport::SmtpMailers(timeoutMs)).Run();
    }
    // Takes the password as an argument because the refusal test also looks for the one the server
    // expects.
    void expectNoPasswordLogged(const TestSupport::LogCapture& log, const std::string& password) const
    {
        for (const TestSupport::LogLine& line : log.Lines())
            EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
    }

    static constexpr const char* PASSWORD = "report-Pw-42";
    TestSupport::ChatPeers& m_peers;
    TestSupport::TempDir m_dir;
    CrashReportSettings m_settings;
    std::string m_dump;
};

TEST_F(CrashReportSmtp, CrashReportMailsTheDumpOverVerifiedStartTls)
{
    TestSupport::SmtpPeer smtp({"crash", PASSWORD, true, ""});
    ASSERT_TRUE(smtp.ready()) << smtp.log();
    TestSupport::LogCapture log;
    run(smtp.port());
    const std::vector<std::string> mails = smtp.waitMails(1);
    ASSERT_EQ(mails.size(), 1u) << smtp.log();
    const auto mail = TestSupport::SmtpPeer::ReadMail(mails[0]);
    // The streamed message is evaluated only when the check fails, so at("error") does not throw
    // in the good case, where that key is absent.
    EXPECT_EQ(mail.count("error"), 0u) << mail.at("error");
    EXPECT_EQ(mail.at("auth"), "crash");
    EXPECT_NE(mail.at("from").find("crash@drovane.example"), std::string::npos) << mail.at("from");
    EXPECT_EQ(mail.at("reply_to"), "crash@drovane.example");
    EXPECT_EQ(mail.at("to"), "support@drovane.example");
    EXPECT_EQ(mail.at("mime_version"), "1.0");
    EXPECT_EQ(mail.at("date_ok"), "1");
    // Subject hands over GBK bytes. Getting the same name back here shows that the mail states its
    // charset and encodes the header properly.
    EXPECT_EQ(mail.at("subject"), "Crash Report: 张三");
    const std::string body = mail.at("body");
    EXPECT_NE(body.find("Crash report, see attached dump file.\n"), std::string::npos) << body;
    EXPECT_NE(body.find("Version: V2.4.3\n"), std::string::npos) << body;
    EXPECT_NE(body.find(std::string("Build time: ") + BuildStamp::Text() + "\n"), std::string::npos) << body;
    EXPECT_EQ(mail.at("parts"), "1");
    EXPECT_EQ(mail.at("name"), "crash.dmp");
    EXPECT_EQ(mail.at("type"), "application/x-other-1");
    // Compared as hex, so a changed line ending or a lost byte in the attachment would show.
    EXPECT_EQ(mail.at("content_hex"), TestSupport::SmtpPeer::Hex(m_dump));
    EXPECT_FALSE(dumpThere());
    const auto result = log.Starting("Send dump file result:250");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].level, 1u);
    expectNoPasswordLogged(log, PASSWORD);
    // The raw mail holds the subject encoded, never the password.
    EXPECT_EQ(TestSupport::ReadFile(mails[0]).find(PASSWORD), std::string::npos);
}

// The file replaced between its check and the mail, by another text or by a
// link to a secret: the mail carries the bytes checked, never the new file.
TEST_F(CrashReportSmtp, CrashReportMailsTheBytesItChecked)
{
    TestSupport::SmtpPeer smtp({"crash", PASSWORD, true, ""});
    ASSERT_TRUE(smtp.ready()) << smtp.log();
    const std::string secret = m_dir.file("secret.txt");
    // Begins like a real report, so a second read of the path would accept it and mail the secret.
    // Only the bytes kept from the first read can pass this test.
    TestSupport::WriteFile(secret, WRITER_REPORT + "a secret beside the dump\n");
    const struct
    {
        const char* name;
        std::function<void()> replace;
    } rows[] = {
        {"rewritten", [&] { TestSupport::WriteFile(dump(), WRITER_REPORT + "planted after the check\n"); }},
        {"a link", [&] {
             ::unlink(dump().c_str());
             ASSERT_EQ(::symlink(secret.c_str(), dump().c_str()), 0);
         }},
    };
    std::size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::WriteFile(dump(), m_dump);
        m_settings.port = static_cast<uint16_t>(smtp.port());
        // The real factory is wrapped: the report asks for its mail client, the file is swapped at
        // that moment, and the real client then does the sending.
        const CrashReport::MailerFactory program = CrashReport::SmtpMailers();
        // The report has read and checked the dump before it makes its mail client.
        CrashReport(dump(), m_settings, L"张三", "V2.4.3", [&]() {
            row.replace();
            return program();
        }).Run();
        // One server takes both mails, so the count to wait for grows from 1 to 2 and the newest
        // mail is the last in the list.
        const std::vector<std::string> mails = smtp.waitMails(++sent);
        ASSERT_EQ(mails.size(), sent) << smtp.log();
        const auto mail = TestSupport::SmtpPeer::ReadMail(mails.back());
        EXPECT_EQ(mail.count("error"), 0u) << mail.at("error");
        EXPECT_EQ(mail.at("parts"), "1");
        EXPECT_EQ(mail.at("name"), "crash.dmp");
        EXPECT_EQ(mail.at("content_hex"), TestSupport::SmtpPeer::Hex(m_dump));
    }
    EXPECT_EQ(TestSupport::ReadFile(secret), WRITER_REPORT + "a secret beside the dump\n");
}

// Refusals by the real server: the dump stays, the reply is logged, and no
// log line holds a password.
TEST_F(CrashReportSmtp, CrashReportKeepsTheDumpWhenTheServerRefuses)
{
    const struct
    {
        const char* name;
        const char* serverPassword;
        // The refusal text contains "2500", so a loose search for 250 would take it for success
        // and remove the dump.
        const char* dataReply;
        // For the wrong password only the leading 5 is compared, as the rest of the text is the
        // server's own wording.
        const char* logged;
    } rows[] = {
        {"wrong password", "another-pw", "", "Send dump file result:5"},
        {"data refused", PASSWORD, "554 5.6.0 message of 2500 bytes refused", "Send dump file result:554 5.6.0 message of 2500"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::SmtpPeer smtp({"crash", row.serverPassword, true, row.dataReply});
        ASSERT_TRUE(smtp.ready()) << smtp.log();
        TestSupport::LogCapture log;
        run(smtp.port());
        EXPECT_TRUE(dumpThere());
        EXPECT_EQ(log.Starting(row.logged).size(), 1u) << smtp.log();
        EXPECT_TRUE(smtp.mails().empty());
        expectNoPasswordLogged(log, PASSWORD);
        expectNoPasswordLogged(log, row.serverPassword);
    }
}

// A server that offers no STARTTLS, or one whose certificate names another
// host or comes from another CA: no AUTH and no password byte leave, the
// dump stays. A silent server: the time-outs end the report. No dump: no
// connection at all.
TEST_F(CrashReportSmtp, CrashReportNeverAuthenticatesWithoutVerifiedTls)
{
    const struct
    {
        const char* name;
        const char* certificate;  // nullptr: STARTTLS not offered
        bool silent;
    } rows[] = {
        {"no STARTTLS", nullptr, false},
        {"another name", "other", false},
        {"another CA", "untrusted", false},
        {"silent", "server", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TestSupport::SmtpScript script;
        if (row.certificate == nullptr) {
            // Still offers AUTH LOGIN and PLAIN, so a client willing to log in over a clear
            // connection would do so here and be recorded.
            script.ehlo = {"250-canned.test\r\n250 AUTH LOGIN PLAIN\r\n"};
        } else {
            script.certificate = m_peers.pki(std::string(row.certificate) + ".crt");
            script.key = m_peers.pki(std::string(row.certificate) + ".key");
        }
        // The silent row has the proper "server" certificate, so nothing but the missing answers
        // can end it.
        script.silent = row.silent;
        TestSupport::CannedSmtpServer server(script);
        TestSupport::LogCapture log;
        run(server.port(), 2000);
        // Makes sure the client did connect. Without this the checks below would also pass for a
        // report that never reached the server.
        ASSERT_TRUE(server.waitSessions(1));
        const TestSupport::SmtpSession session = server.sessions().at(0);
        // LOGIN and PLAIN send the password in base64, which the text searches below would not
        // match, so the AUTH command itself must not have been seen.
        EXPECT_FALSE(session.sawAuth);
        EXPECT_EQ(session.clear.find(PASSWORD), std::string::npos);
        EXPECT_EQ(session.secure.find(PASSWORD), std::string::npos);
        EXPECT_TRUE(session.messages.empty());
        EXPECT_TRUE(dumpThere());
        // The cases fail at different stages, with a reply of the 4xx or the 5xx class. The sum
        // asks for exactly one result line of either kind.
        EXPECT_EQ(log.Starting("Send dump file result:5").size() + log.Starting("Send dump file result:4").size(), 1u);
        expectNoPasswordLogged(log, PASSWORD);
    }
    TestSupport::CannedSmtpServer untouched(TestSupport::SmtpScript{});
    ::unlink(dump().c_str());
    m_settings.port = static_cast<uint16_t>(untouched.port());
    TestSupport::LogCapture log;
    CrashReport(dump(), m_settings, L"", "V2.4.3", CrashReport::SmtpMailers()).Run();
    EXPECT_TRUE(untouched.sessions().empty());
    EXPECT_TRUE(log.Lines().empty());
}

// Aborted while a silent server holds the exchange (no time-out near): the
// connection closes at once and Run returns with the dump kept.
TEST_F(CrashReportSmtp, CrashReportAbortEndsARunningExchangeAtOnce)
{
    TestSupport::SmtpScript script;
    script.silent = true;
    TestSupport::CannedSmtpServer server(script);
    TestSupport::WriteFile(dump(), m_dump);
    m_settings.port = static_cast<uint16_t>(server.port());
    // Ten minutes, far beyond the test's own waits, so a prompt return from Run can only be the
    // work of Abort.
    CrashReport report(dump(), m_settings, L"", "V2.4.3", CrashReport::SmtpMailers(600000));
    TestSupport::LogCapture log;
    // Run blocks until the exchange ends, so it needs its own thread. The thread holds the report
    // by reference, and the join below comes before the report goes out of scope.
    std::thread running([&report] { report.Run(); });
    // Waits until the server has a session, so that Abort meets a running exchange. Aborting
    // earlier would repeat the case of a report aborted before it ran.
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !server.sessions().empty(); }, 30000));
    report.Abort();
    running.join();
    EXPECT_TRUE(dumpThere());
    const auto result = log.Starting("Send dump file result:");
    ASSERT_EQ(result.size(), 1u);
    // The prefix is cut off first because Accepted looks for the code at the start of the text;
    // with the prefix left on, it would refuse every line and the check would prove nothing.
    EXPECT_FALSE(CrashReport::Accepted(result[0].text.substr(std::string("Send dump file result:").size())));
}

} // namespace

} // namespace CrashReport_test
