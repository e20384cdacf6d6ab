// The update checker in an application folder whose path holds a blank and
// a ";": which addresses it downloads from, which updater it accepts
// (digest and signature, by a key made for the test), the version compare
// at start-up, and the start of the updater (a dummy that records how it was
// started) with its checks of owner, permissions and signature.

#include "DVUpdateChecker.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ChatPeers.h"
#include "DVSystemMLoop.h"
#include "ELThread.h"
#include "GlobalConfigHolder.h"
#include "LogCapture.h"
#include "MessageCodes.h"
#include "NginxServer.h"
#include "TestSupport.h"
#include "TlsTestServer.h"
#include "UpdaterSigning.h"

namespace DVUpdateChecker_test {

namespace {

namespace fs = std::filesystem;

constexpr int START_WAIT_MS = 20000;
// A download's end is an event; this only bounds a broken one.
constexpr auto DOWNLOAD_WAIT = std::chrono::seconds(120);
// Below the program's own version, so only an accepted download offers an update.
const std::string EARLIER_VERSION = "V2.4.1 the earlier one";

const TestSupport::UpdaterKey& testKey()
{
    return TestSupport::UpdaterKey::Test();
}

const TestSupport::UpdaterKey& otherKey()
{
    return TestSupport::UpdaterKey::Other();
}

std::string md5(const std::string& bytes)
{
    return TestSupport::UpdaterKey::Md5(bytes);
}

std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The dummy updater's bytes: a program that can really be started.
// /proc/self/exe of a program started from the checker's sealed memory copy.
const std::string SEALED_COPY = "/memfd:Updrift (deleted)";

const std::string& dummyBytes()
{
    static const std::string bytes = TestSupport::ReadFile(DV_DUMMY_UPDATER);
    return bytes;
}

// An application folder with its updater folder, the test key's checker,
// and helpers that put files in place.
class UpdaterFolder
{
    TestSupport::TempDir m_temp;  // first: the paths below are in it

public:
    UpdaterFolder()
        : app(m_temp.path() + "/app dir;x"), folder(app + "/Updrift"), updater(folder + "/Updrift"),
          signature(updater + ".sig"), versionFile(folder + "/Updrift.txt"), record(m_temp.file("started.txt"))
    {
        fs::create_directories(folder);
        ::chmod(app.c_str(), 0755);
        ::chmod(folder.c_str(), 0755);
        checker = std::make_unique<DVUpdateChecker>(fs::path(app).wstring(), testKey().publicPem());
        ::setenv("DV_DUMMY_UPDATER_RECORD", record.c_str(), 1);
    }
    ~UpdaterFolder() { ::unsetenv("DV_DUMMY_UPDATER_RECORD"); }

    // The dummy as the updater, signed by `key`, and a version file.
    void place(const TestSupport::UpdaterKey& key, const std::string& version)
    {
        TestSupport::WriteFile(updater, dummyBytes());
        ::chmod(updater.c_str(), 0755);
        TestSupport::WriteFile(signature, key.sign(dummyBytes()));
        TestSupport::WriteFile(versionFile, version);
    }
    // Other bytes as the updater, signed by the test key.
    void placeSigned(const std::string& bytes)
    {
        TestSupport::WriteFile(updater, bytes);
        ::chmod(updater.c_str(), 0755);
        TestSupport::WriteFile(signature, testKey().sign(bytes));
    }
    std::vector<std::string> starts() const
    {
        return fs::exists(record) ? TestSupport::ReadLines(record) : std::vector<std::string>();
    }

    std::unique_ptr<DVUpdateChecker> checker;
    const std::string app;
    const std::string folder;
    const std::string updater;
    const std::string signature;
    const std::string versionFile;
    const std::string record;
};

TEST(DVUpdateCheckerAddress, OnlyHttpsAddressesWithAHostAndAPathAreFetched)
{
    const struct Row
    {
        const char* address;
        bool usable;
        const char* host;
        unsigned port;
        const char* path;
    } rows[] = {
        {"https://localhost:8443/u/Updrift", true, "localhost", 8443, "/u/Updrift"},
        {"https://updates.example.test/dv/a/Updrift", true, "updates.example.test", 443, "/dv/a/Updrift"},
        {"https://127.0.0.1:1/x", true, "127.0.0.1", 1, "/x"},
        {"https://h:65535/", true, "h", 65535, "/"},
        {"http://updates.example.test/Updrift", false, "", 0, ""},
        {"https:///x", false, "", 0, ""},
        {"https://host", false, "", 0, ""},
        {"https://:443/x", false, "", 0, ""},
        {"https://h:/x", false, "", 0, ""},
        {"https://h:0/x", false, "", 0, ""},
        {"https://h:65536/x", false, "", 0, ""},
        {"https://h:44a/x", false, "", 0, ""},
        {"https://user@h/x", false, "", 0, ""},
        {"https://h/a b", false, "", 0, ""},
        {"https://h/a\r\nHost: evil", false, "", 0, ""},
        {"HTTPS://h/x", false, "", 0, ""},
        {"ftp://h/x", false, "", 0, ""},
        {"", false, "", 0, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.address);
        std::string host = "stale";
        unsigned port = 7;
        std::string path = "stale";
        ASSERT_EQ(DVUpdateChecker::SplitUpdateAddress(row.address, host, port, path), row.usable);
        if (row.usable) {
            EXPECT_EQ(host, row.host);
            EXPECT_EQ(port, row.port);
            EXPECT_EQ(path, row.path);
        } else {
            EXPECT_EQ(host, "stale");
        }
    }
}

// A notice with an address that is not fetched leaves no host behind, so an
// earlier notice's address is never fetched with this one's digest.
TEST(DVUpdateCheckerAddress, AnUnusableNoticeForgetsTheEarlierHost)
{
    DVUpdateChecker checker(L"/opt/dv", testKey().publicPem());
    checker.SetUpdateInfo("https://updates.example.test:8443/dv/Updrift", "V2.5.0", "cafe");
    std::string address;
    std::string host;
    std::string digest;
    checker.GetUpdateInfo(address, host, digest);
    EXPECT_EQ(host, "updates.example.test:8443");
    checker.SetUpdateInfo("http://updates.example.test/dv/Updrift", "V2.5.1", "beef");
    checker.GetUpdateInfo(address, host, digest);
    EXPECT_EQ(address, "http://updates.example.test/dv/Updrift");
    EXPECT_EQ(host, "");
    EXPECT_EQ(digest, "beef");
}

// Files put in place by the interactive download, then DownloadFinished:
// only the announced digest, exactly, and a signature by the key make them
// the updater and write the version file; anything else leaves it.
TEST(DVUpdateCheckerVerify, OnlyTheAnnouncedDigestAndAValidSignatureAreAccepted)
{
    const std::string& bytes = dummyBytes();
    std::string damaged = testKey().sign(bytes);
    damaged[10] = static_cast<char>(damaged[10] ^ 0x01);
    const struct Row
    {
        const char* name;
        bool ok;
        std::string version;
        std::string digest;
        bool updater;
        bool signatureFile;
        std::string signature;
        bool accepted;
    } rows[] = {
        {"good", true, "V2.5.0", md5(bytes), true, true, testKey().sign(bytes), true},
        {"download failed", false, "V2.5.0", md5(bytes), true, true, testKey().sign(bytes), false},
        {"digest wrong", true, "V2.5.0", md5(bytes + "x"), true, true, testKey().sign(bytes), false},
        {"digest in upper case", true, "V2.5.0", upper(md5(bytes)), true, true, testKey().sign(bytes), false},
        {"no digest", true, "V2.5.0", "", true, true, testKey().sign(bytes), false},
        {"no version", true, "", md5(bytes), true, true, testKey().sign(bytes), false},
        {"version with a blank", true, "V2.5 .0", md5(bytes), true, true, testKey().sign(bytes), false},
        {"no updater", true, "V2.5.0", md5(""), false, true, testKey().sign(""), false},
        {"signature missing", true, "V2.5.0", md5(bytes), true, false, "", false},
        {"signature damaged", true, "V2.5.0", md5(bytes), true, true, damaged, false},
        {"signature by another key", true, "V2.5.0", md5(bytes), true, true, otherKey().sign(bytes), false},
        {"signature one byte short", true, "V2.5.0", md5(bytes), true, true, testKey().sign(bytes).substr(0, 63),
         false},
        {"signature one byte long", true, "V2.5.0", md5(bytes), true, true, testKey().sign(bytes) + "x", false},
        {"signature of nothing", true, "V2.5.0", md5(bytes), true, true, "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdaterFolder f;
        TestSupport::WriteFile(f.versionFile, EARLIER_VERSION);
        if (row.updater)
            TestSupport::WriteFile(f.updater, bytes);
        if (row.signatureFile)
            TestSupport::WriteFile(f.signature, row.signature);
        f.checker->SetUpdateInfo("https://localhost/u/Updrift", row.version, row.digest);
        TestSupport::LogCapture log;
        EXPECT_EQ(f.checker->DownloadFinished(row.ok), row.accepted);
        EXPECT_EQ(TestSupport::ReadFile(f.versionFile), row.accepted ? row.version : EARLIER_VERSION);
        EXPECT_EQ(f.checker->HasNewerUpdater(), row.accepted);
        if (!row.accepted) {
            EXPECT_FALSE(log.Lines().empty());
        }
    }
}

TEST(DVUpdateCheckerVerify, AnUnreadableFileHasNoDigest)
{
    TestSupport::TempDir dir;
    TestSupport::WriteFile(dir.file("abc"), "abc");
    EXPECT_EQ(DVUpdateChecker::FileDigest(fs::path(dir.file("abc")).wstring()), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(DVUpdateChecker::FileDigest(fs::path(dir.file("missing")).wstring()), "");
    EXPECT_EQ(DVUpdateChecker::FileDigest(fs::path(dir.path()).wstring()), "");
}

// The start-up's question: a newer version in the version file (byte order)
// beside a signed updater.
TEST(DVUpdateCheckerNewer, OnlyAGreaterVersionBesideASignedUpdaterIsOffered)
{
    const struct Row
    {
        const char* name;
        const char* version;  // nullptr: no version file
        bool updater;
        bool signedByTestKey;
        bool newer;
    } rows[] = {
        {"newer", "V2.5.0", true, true, true},
        {"leading blanks and more words", "  \tV2.5.0 build 7\n", true, true, true},
        {"the same", "V2.4.3", true, true, false},
        {"V2.4.10 is below V2.4.3 byte by byte", "V2.4.10", true, true, false},
        {"older", "V2.4.2", true, true, false},
        {"empty", "", true, true, false},
        {"blanks only", "   \n", true, true, false},
        {"no version file", nullptr, true, true, false},
        {"version file without its program", "V2.5.0", false, true, false},
        {"signed by another key", "V2.5.0", true, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdaterFolder f;
        f.place(row.signedByTestKey ? testKey() : otherKey(), row.version ? row.version : "");
        if (!row.version)
            fs::remove(f.versionFile);
        if (!row.updater)
            fs::remove(f.updater);
        EXPECT_EQ(f.checker->HasNewerUpdater(), row.newer);
    }
}

TEST(DVUpdateCheckerRun, StartsTheSignedUpdaterOnceWithoutAShellOrArguments)
{
    UpdaterFolder f;
    f.place(testKey(), "V2.5.0");
    ASSERT_TRUE(f.checker->HasNewerUpdater());
    TestSupport::LogCapture log;
    f.checker->RunUpdater();
    EXPECT_EQ(log.Starting("The updater " + f.updater + " started").size(), 1u);
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !f.starts().empty(); }, START_WAIT_MS));
    const std::vector<std::string> starts = f.starts();
    ASSERT_EQ(starts.size(), 1u);
    // The path with its blank and ";" reached the program whole: no shell
    // split it. What runs is the bytes checked, from a sealed copy in
    // memory, not the file: a file swapped after the check changes nothing.
    EXPECT_EQ(starts[0], "argc=1\targv0=" + f.updater + "\texe=" + SEALED_COPY + "\tsealed=1\tcwd=" +
                             fs::current_path().string());
}

// The updater is swapped after its check, before its start, for a program
// that records "swapped" when run: what starts is the checked dummy, from
// its sealed copy, and the swapped file never runs.
TEST(DVUpdateCheckerRun, AnUpdaterSwappedAfterItsCheckStartsTheCheckedBytes)
{
    const std::string swapped = "#!/bin/sh\necho swapped >> \"$DV_DUMMY_UPDATER_RECORD\"\n";
    const struct Row
    {
        const char* name;
        std::function<void(UpdaterFolder&)> swap;
    } rows[] = {
        {"rewritten in place", [&](UpdaterFolder& f) { TestSupport::WriteFile(f.updater, swapped); }},
        {"another file renamed over it",
         [&](UpdaterFolder& f) {
             const std::string other = f.folder + "/other";
             TestSupport::WriteFile(other, swapped);
             ::chmod(other.c_str(), 0755);
             fs::rename(other, f.updater);
         }},
        {"another signed pair put in place", [&](UpdaterFolder& f) { f.placeSigned(swapped); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdaterFolder f;
        f.place(testKey(), "V2.5.0");
        int swaps = 0;
        f.checker->TEST_SetAfterCheck([&] {
            ++swaps;
            row.swap(f);
        });
        TestSupport::LogCapture log;
        f.checker->RunUpdater();
        EXPECT_EQ(swaps, 1);
        ASSERT_EQ(TestSupport::ReadFile(f.updater), swapped);
        EXPECT_EQ(log.Starting("The updater " + f.updater + " started").size(), 1u);
        ASSERT_TRUE(TestSupport::PollUntil([&] { return !f.starts().empty(); }, START_WAIT_MS));
        const std::vector<std::string> starts = f.starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].substr(0, starts[0].find("\tcwd=")),
                  "argc=1\targv0=" + f.updater + "\texe=" + SEALED_COPY + "\tsealed=1");
    }
}

// What an update stopped half-way left aside is put back or removed at the
// next start: the pair that verifies ends in place, nothing aside stays.
TEST(DVUpdateCheckerRun, AnUnfinishedUpdatesFilesAsideAreRestoredOrRemoved)
{
    const struct Row
    {
        const char* name;
        std::function<void(UpdaterFolder&)> leave;
    } rows[] = {
        {"the updater aside, none in place",
         [](UpdaterFolder& f) { fs::rename(f.updater, f.updater + ".old.Ab12Cd"); }},
        {"the signature aside, another beside the updater",
         [](UpdaterFolder& f) {
             fs::rename(f.signature, f.signature + ".old");
             TestSupport::WriteFile(f.signature, otherKey().sign(dummyBytes()));
         }},
        {"the pair in place, an empty reservation and a stale signature aside",
         [](UpdaterFolder& f) {
             TestSupport::WriteFile(f.updater + ".old.Zz99Yy", "");
             TestSupport::WriteFile(f.signature + ".old.Qq11Ww", otherKey().sign(dummyBytes()));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdaterFolder f;
        f.place(testKey(), "V2.5.0");
        const std::string signature = TestSupport::ReadFile(f.signature);
        row.leave(f);
        f.checker->RecoverSetAsideFiles();
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(f.folder))
            names.insert(entry.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"Updrift", "Updrift.sig", "Updrift.txt"}));
        EXPECT_EQ(TestSupport::ReadFile(f.updater), dummyBytes());
        EXPECT_EQ(TestSupport::ReadFile(f.signature), signature);
        EXPECT_TRUE(f.checker->HasNewerUpdater());
    }
}

// Each refusal leaves the updater unstarted, with a log line that says why.
TEST(DVUpdateCheckerRun, RefusesWhatIsNotTheUsersOrNotSigned)
{
    const struct Row
    {
        const char* name;
        std::function<void(UpdaterFolder&)> spoil;
        const char* logged;
    } rows[] = {
        {"changed after its check",
         [](UpdaterFolder& f) { TestSupport::WriteFile(f.updater, dummyBytes() + std::string(1, '\0')); },
         "signature does not verify"},
        {"signature removed", [](UpdaterFolder& f) { fs::remove(f.signature); }, "signature does not verify"},
        {"signed by another key",
         [](UpdaterFolder& f) { TestSupport::WriteFile(f.signature, otherKey().sign(dummyBytes())); },
         "signature does not verify"},
        {"file writable by the group", [](UpdaterFolder& f) { ::chmod(f.updater.c_str(), 0775); },
         "writable by others"},
        {"file writable by others", [](UpdaterFolder& f) { ::chmod(f.updater.c_str(), 0757); },
         "writable by others"},
        {"folder writable by the group", [](UpdaterFolder& f) { ::chmod(f.folder.c_str(), 0775); },
         "writable by others"},
        {"folder writable by others", [](UpdaterFolder& f) { ::chmod(f.folder.c_str(), 0777); },
         "writable by others"},
        {"file not the user's", [](UpdaterFolder& f) { ASSERT_EQ(::chown(f.updater.c_str(), 12345, -1), 0); },
         "not the user's"},
        {"updater a link to a signed copy",
         [](UpdaterFolder& f) {
             fs::rename(f.updater, f.folder + "/copy");
             fs::create_symlink(f.folder + "/copy", f.updater);
         },
         "missing or not a file"},
        {"folder a link",
         [](UpdaterFolder& f) {
             fs::rename(f.folder, f.app + "/real");
             fs::create_symlink(f.app + "/real", f.folder);
         },
         "its folder"},
        {"no updater", [](UpdaterFolder& f) { fs::remove(f.updater); }, "missing or not a file"},
        // Signed, but no program the kernel runs from its descriptor: the
        // exec fails in the detached child, and the terminal hears of it.
        {"a signed script", [](UpdaterFolder& f) { f.placeSigned("#!/bin/sh\necho script >> \"$DV_DUMMY_UPDATER_RECORD\"\n"); },
         "cannot be executed"},
        {"signed bytes that are no program", [](UpdaterFolder& f) { f.placeSigned("no program at all\n"); },
         "cannot be executed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdaterFolder f;
        if (::geteuid() != 0 && std::string(row.name) == "file not the user's")
            continue;  // only root can give a file away
        f.place(testKey(), "V2.5.0");
        row.spoil(f);
        TestSupport::LogCapture log;
        f.checker->RunUpdater();
        EXPECT_TRUE(log.Contains(3, row.logged)) << (log.Lines().empty() ? "" : log.Lines().back().text);
        EXPECT_FALSE(log.Contains(1, " started"));
        EXPECT_TRUE(f.starts().empty());
    }
}

// A release is signed with scripts/sign-updater.sh; the built-in key loads,
// and it is not the test's.
TEST(DVUpdateCheckerKey, TheSigningScriptSignsWhatTheCheckerAccepts)
{
    TestSupport::TempDir keys;
    const std::string key = keys.file("release.key");
    const std::string publicKey = keys.file("release.pub");
    ASSERT_EQ(TestSupport::RunCommand({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}).exitCode, 0);
    ASSERT_EQ(TestSupport::RunCommand({"openssl", "pkey", "-in", key, "-pubout", "-out", publicKey}).exitCode, 0);

    UpdaterFolder f;
    TestSupport::WriteFile(f.updater, dummyBytes());
    ::chmod(f.updater.c_str(), 0755);
    const TestSupport::CommandResult signing =
        TestSupport::RunCommand({"bash", std::string(DV_SOURCE_DIR) + "/scripts/sign-updater.sh", key, f.updater});
    ASSERT_EQ(signing.exitCode, 0);
    EXPECT_EQ(signing.output, f.signature + "\n");
    EXPECT_EQ(fs::file_size(f.signature), DVUpdateChecker::SIGNATURE_BYTES);

    DVUpdateChecker released(fs::path(f.app).wstring(), TestSupport::ReadFile(publicKey));
    released.SetUpdateInfo("https://localhost/u/Updrift", "V2.5.0", md5(dummyBytes()));
    EXPECT_TRUE(released.DownloadFinished(true));

    DVUpdateChecker builtIn(fs::path(f.app).wstring());
    EXPECT_TRUE(builtIn.HasSigningKey());
    builtIn.SetUpdateInfo("https://localhost/u/Updrift", "V2.5.0", md5(dummyBytes()));
    EXPECT_FALSE(builtIn.DownloadFinished(true));

    // A key that does not load verifies nothing.
    DVUpdateChecker noKey(fs::path(f.app).wstring(), "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    EXPECT_FALSE(noKey.HasSigningKey());
    noKey.SetUpdateInfo("https://localhost/u/Updrift", "V2.5.0", md5(dummyBytes()));
    EXPECT_FALSE(noKey.DownloadFinished(true));
}

// The updater as the service would publish it: bytes, digest, signature.
struct Published
{
    std::string bytes;
    std::string digest;
    std::string signature;
};

// The new updater: the dummy with a few bytes more, so it differs from the
// earlier one and still runs.
const Published& newUpdater()
{
    static const Published published = [] {
        Published p;
        p.bytes = dummyBytes() + std::string("\0new", 4);
        p.digest = md5(p.bytes);
        p.signature = testKey().sign(p.bytes);
        return p;
    }();
    return published;
}

// Three nginx servers over HTTPS, each started once: the test CA's server
// certificate (localhost, 127.0.0.1), one for another name, one from
// another CA. Every one serves the same files.
struct Sites
{
    Sites()
        : peers(TestSupport::ChatPeers::Shared()), good(peers.pki("server.crt"), peers.pki("server.key")),
          otherName(peers.pki("other.crt"), peers.pki("other.key")),
          otherCa(peers.pki("untrusted.crt"), peers.pki("untrusted.key"))
    {
        std::string damaged = newUpdater().signature;
        damaged[0] = static_cast<char>(damaged[0] ^ 0x80);
        for (TestSupport::Nginx* site : {&good, &otherName, &otherCa}) {
            fs::create_directories(site->www("u"));
            const auto publish = [&](const std::string& name, const std::string& signature) {
                TestSupport::WriteFile(site->www("u/" + name), newUpdater().bytes);
                if (!signature.empty())
                    TestSupport::WriteFile(site->www("u/" + name + ".sig"), signature);
            };
            publish("Updrift", newUpdater().signature);
            publish("unsigned", "");
            publish("damaged", damaged);
            publish("foreign", otherKey().sign(newUpdater().bytes));
            // Far more than the slow location sends before the test ends it.
            TestSupport::WriteFile(site->www("u/big"), std::string(8 * 1024 * 1024, 'b'));
        }
        g_GlobalConfig.SetTlsCaFile(peers.pki("ca.crt"));
    }
    std::string address(const TestSupport::Nginx& site, const std::string& path) const
    {
        return "https://localhost:" + std::to_string(site.httpsPort) + path;
    }

    TestSupport::ChatPeers& peers;
    TestSupport::Nginx good;
    TestSupport::Nginx otherName;
    TestSupport::Nginx otherCa;
};

Sites& sites()
{
    static Sites shared;
    return shared;
}

// A folder holding an earlier verified updater; a download's end is waited
// for as an event.
class DownloadFolder : public UpdaterFolder
{
public:
    DownloadFolder()
    {
        m_earlier = dummyBytes() + std::string("\0earlier", 8);
        TestSupport::WriteFile(updater, m_earlier);
        ::chmod(updater.c_str(), 0755);
        m_earlierSignature = testKey().sign(m_earlier);
        TestSupport::WriteFile(signature, m_earlierSignature);
        TestSupport::WriteFile(versionFile, EARLIER_VERSION);
        checker->ConnectDownloadEnded([this](bool accepted) { m_ended.set_value(accepted); });
    }
    // Before the promise goes: a download still running must not reach it.
    ~DownloadFolder() { checker->StopDownload(); }
    // The download's outcome; false also when it never ended.
    bool ended()
    {
        std::future<bool> outcome = m_ended.get_future();
        return outcome.wait_for(DOWNLOAD_WAIT) == std::future_status::ready && outcome.get();
    }
    // The earlier updater, its signature and the version file, as they were,
    // and nothing else in the folder.
    void expectUntouched() const
    {
        EXPECT_EQ(TestSupport::ReadFile(updater), m_earlier);
        EXPECT_EQ(TestSupport::ReadFile(signature), m_earlierSignature);
        EXPECT_EQ(TestSupport::ReadFile(versionFile), EARLIER_VERSION);
        EXPECT_EQ(names(), (std::set<std::string>{"Updrift", "Updrift.sig", "Updrift.txt"}));
    }
    std::set<std::string> names() const
    {
        std::set<std::string> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder))
            found.insert(entry.path().filename().string());
        return found;
    }

private:
    std::string m_earlier;
    std::string m_earlierSignature;
    std::promise<bool> m_ended;
};

// The notice, then SYSTEM_UPDATE to the system loop as the chat's admin
// handler posts it: the loop's thread starts the download.
TEST(DVUpdateCheckerDownload, AVerifiedUpdaterReplacesTheEarlierOneAndStarts)
{
    Sites& s = sites();
    ASSERT_TRUE(s.good.ready) << s.good.log();
    DownloadFolder f;
    f.checker->SetUpdateInfo(s.address(s.good, "/u/Updrift"), "V2.5.0", newUpdater().digest);
    ELThread mainLoop;
    DVSystemMLoop loop(nullptr, f.checker.get(), &mainLoop);
    ASSERT_TRUE(loop.Start());
    loop.PostMessage(SYSTEM_UPDATE, 0, nullptr);
    ASSERT_TRUE(f.ended());
    loop.Stop();
    EXPECT_EQ(TestSupport::ReadFile(f.updater), newUpdater().bytes);
    EXPECT_EQ(TestSupport::ReadFile(f.signature), newUpdater().signature);
    EXPECT_EQ(TestSupport::ReadFile(f.versionFile), "V2.5.0");
    EXPECT_EQ(f.names(), (std::set<std::string>{"Updrift", "Updrift.sig", "Updrift.txt"}));
    EXPECT_TRUE(f.checker->HasNewerUpdater());
    f.checker->RunUpdater();
    ASSERT_TRUE(TestSupport::PollUntil([&] { return !f.starts().empty(); }, START_WAIT_MS));
    ASSERT_EQ(f.starts().size(), 1u);
    EXPECT_EQ(f.starts()[0].substr(0, f.starts()[0].find("\tcwd=")),
              "argc=1\targv0=" + f.updater + "\texe=" + SEALED_COPY + "\tsealed=1");
}

// Each fault of the notice, the files or the server ends the download with
// the earlier updater and version file as they were.
TEST(DVUpdateCheckerDownload, AnyFaultKeepsTheEarlierUpdater)
{
    Sites& s = sites();
    ASSERT_TRUE(s.good.ready && s.otherName.ready && s.otherCa.ready) << s.good.log() << s.otherName.log()
                                                                       << s.otherCa.log();
    const std::string digest = newUpdater().digest;
    const struct Row
    {
        const char* name;
        std::string address;
        std::string digest;
        const char* logged;
    } rows[] = {
        {"digest wrong", s.address(s.good, "/u/Updrift"), md5("other"), "is not the announced"},
        {"digest in upper case", s.address(s.good, "/u/Updrift"), upper(digest), "is not the announced"},
        {"signature missing", s.address(s.good, "/u/unsigned"), digest, "status code 404"},
        {"signature damaged", s.address(s.good, "/u/damaged"), digest, "signature does not verify"},
        {"signature by another key", s.address(s.good, "/u/foreign"), digest, "signature does not verify"},
        {"updater missing", s.address(s.good, "/u/none"), digest, "status code 404"},
        {"certificate of another name", s.address(s.otherName, "/u/Updrift"), digest, "TLS with localhost failed"},
        {"certificate of another CA", s.address(s.otherCa, "/u/Updrift"), digest, "TLS with localhost failed"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        DownloadFolder f;
        TestSupport::LogCapture log;
        f.checker->SetUpdateInfo(row.address, "V2.5.0", row.digest);
        f.checker->StartDownload();
        EXPECT_FALSE(f.ended());
        EXPECT_TRUE(log.Contains(3, row.logged));
        f.expectUntouched();
        EXPECT_FALSE(f.checker->HasNewerUpdater());
    }
}

// The updater's rename fails after the signature's went through (its name
// is taken by a folder, which a file cannot replace): the earlier
// signature comes back, so the folder holds the earlier pair whole, never
// the new signature beside the old updater.
TEST(DVUpdateCheckerDownload, AFailedSecondRenameKeepsTheEarlierPair)
{
    Sites& s = sites();
    ASSERT_TRUE(s.good.ready) << s.good.log();
    DownloadFolder f;
    const std::string earlierSignature = TestSupport::ReadFile(f.signature);
    fs::remove(f.updater);
    fs::create_directory(f.updater);
    TestSupport::WriteFile(f.updater + "/inside", "kept");
    TestSupport::LogCapture log;
    f.checker->SetUpdateInfo(s.address(s.good, "/u/Updrift"), "V2.5.0", newUpdater().digest);
    f.checker->StartDownload();
    EXPECT_FALSE(f.ended());
    EXPECT_TRUE(log.Contains(3, "Cannot rename")) << (log.Lines().empty() ? "" : log.Lines().back().text);
    EXPECT_EQ(TestSupport::ReadFile(f.signature), earlierSignature);
    EXPECT_NE(earlierSignature, newUpdater().signature);
    EXPECT_EQ(TestSupport::ReadFile(f.updater + "/inside"), "kept");
    EXPECT_EQ(TestSupport::ReadFile(f.versionFile), EARLIER_VERSION);
    EXPECT_EQ(f.names(), (std::set<std::string>{"Updrift", "Updrift.sig", "Updrift.txt"}));
}

// A body shorter than its length, from a TLS server of our own.
TEST(DVUpdateCheckerDownload, AShortBodyKeepsTheEarlierUpdater)
{
    Sites& s = sites();
    TestSupport::TlsTestServer server(s.peers.pki("server.crt"), s.peers.pki("server.key"), [](SSL* ssl, int) {
        char request[4096];
        SSL_read(ssl, request, sizeof request);
        const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 100000\r\n\r\n" + newUpdater().bytes.substr(0, 500);
        SSL_write(ssl, reply.data(), static_cast<int>(reply.size()));
        SSL_shutdown(ssl);
    });
    DownloadFolder f;
    f.checker->SetUpdateInfo("https://localhost:" + std::to_string(server.port()) + "/u/Updrift", "V2.5.0",
                             newUpdater().digest);
    f.checker->StartDownload();
    EXPECT_FALSE(f.ended());
    EXPECT_TRUE(server.handshakeDone());
    f.expectUntouched();
}

// An address that is not fetched: nothing starts, nothing ends.
TEST(DVUpdateCheckerDownload, AnAddressNotHttpsFetchesNothing)
{
    Sites& s = sites();
    for (const std::string& address :
         {"http://localhost:" + std::to_string(s.good.port) + "/u/Updrift", std::string("https:///u/Updrift"),
          "https://localhost:" + std::to_string(s.good.httpsPort)}) {
        SCOPED_TRACE(address);
        DownloadFolder f;
        TestSupport::LogCapture log;
        f.checker->SetUpdateInfo(address, "V2.5.0", newUpdater().digest);
        f.checker->StartDownload();
        EXPECT_TRUE(log.Contains(2, "No updater download"));
        f.checker->StopDownload();
        f.expectUntouched();
    }
}

// Two SYSTEM_UPDATEs to the running system loop, back to back: the first
// starts the download, the second finds it running (its state is set before
// its thread exists) and is ignored, so no second writer starts. Stopping
// ends the first at once and keeps the earlier updater.
TEST(DVUpdateCheckerDownload, ASecondSystemUpdateMidDownloadIsIgnored)
{
    Sites& s = sites();
    ASSERT_TRUE(s.good.ready) << s.good.log();
    DownloadFolder f;
    std::promise<void> ignored;
    bool told = false;  // under the logger's mutex
    TestSupport::LogCapture log;
    log.OnLine([&](const TestSupport::LogLine& line) {
        if (!told && line.text.find("runs already") != std::string::npos) {
            told = true;
            ignored.set_value();
        }
    });
    f.checker->SetUpdateInfo(s.address(s.good, "/slow/u/big"), "V2.5.0", md5("x"));
    ELThread mainLoop;
    DVSystemMLoop loop(nullptr, f.checker.get(), &mainLoop);
    ASSERT_TRUE(loop.Start());
    loop.PostMessage(SYSTEM_UPDATE, 0, nullptr);
    loop.PostMessage(SYSTEM_UPDATE, 0, nullptr);
    ASSERT_EQ(ignored.get_future().wait_for(DOWNLOAD_WAIT), std::future_status::ready);
    loop.Stop();
    EXPECT_EQ(log.Starting("Updater V2.5.0 download from").size(), 1u);
    EXPECT_TRUE(log.Contains(2, "runs already"));
    f.checker->StopDownload();
    EXPECT_FALSE(f.ended());
    f.expectUntouched();
}

} // namespace

} // namespace DVUpdateChecker_test
