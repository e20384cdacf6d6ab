/*
 * Builds certificate fixtures once and hands them to tests as file paths or DER bytes. The first
 * call of Pki::instance() runs a chain of openssl commands in one temporary folder; later calls
 * return the same object, so a file that one test writes through run() is there for the next. The
 * constructor's steps feed each other through files such as index.txt and serial, so their order
 * matters. A failed command is recorded as a test failure but does not stop the steps after it.
 */
#pragma once
// A small PKI made by the openssl command line for the tests of the list,
// PEM and PKCS families: a CA (SHA-1) that issued two certificates and
// revoked the first, a second CA with one certificate, their keys, and the
// CA's list as DER. Made once per test program.

#include <dirent.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "SealTestSupport.h"
#include "sealkit.h"

namespace SealPki {

using SealTest::Bytes;

const char* const VECTORS = "/usr/lib/python3/dist-packages/cryptography_vectors";

struct CertDeleter
{
    void operator()(SKCert* c) const { certDestroy(c); }
};
using Cert = std::unique_ptr<SKCert, CertDeleter>;

// The checks do not end the function, so after a failed decode the caller still gets an owner for
// the object that certCreate made.
inline Cert DecodeCert(const Bytes& der)
{
    SKCert* c = nullptr;
    EXPECT_EQ(certCreate(&c), 0);
    EXPECT_EQ(certDecode(c, der.data(), static_cast<int>(der.size()), 0), 0);
    return Cert(c);
}

inline Bytes ReadBytes(const std::string& path) { return SealTest::AsBytes(TestSupport::ReadFile(path)); }

// A folder that cannot be opened gives an empty list, not a failure.
inline std::vector<std::string> Files(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            // The strict size test skips a file named exactly like the suffix and keeps the start
            // position from wrapping below zero: "a.pem" with ".pem" compares 4 characters from
            // position 1.
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                files.push_back(folder + "/" + name);
        }
        closedir(dir);
    }
    // readdir promises no order, so sorting keeps the sequence the same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

class Pki
{
public:
    static const Pki& instance()
    {
        static const Pki pki;
        return pki;
    }
    std::string file(const std::string& name) const { return m_dir.file(name); }
    Bytes der(const std::string& name) const { return ReadBytes(file(name)); }
    // openssl run in the PKI's folder.
    std::string run(const std::vector<std::string>& arguments) const
    {
        // The shell receives the folder as $0 and the openssl arguments as "$@", so spaces inside
        // an argument survive and relative file names resolve in the folder.
        std::vector<std::string> argv{"sh", "-c", "cd \"$0\" && exec openssl \"$@\"", m_dir.path()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const TestSupport::CommandResult result = TestSupport::RunCommand(argv);
        EXPECT_EQ(result.exitCode, 0) << arguments.at(0);
        return result.output;
    }

private:
    Pki()
    {
        TestSupport::WriteFile(file("ca.cnf"),
                               "[ca]\ndefault_ca = test_ca\n[test_ca]\ndir = .\ndatabase = index.txt\n"
                               "new_certs_dir = .\ncertificate = ca.crt\nprivate_key = ca.key\nserial = serial\n"
                               "crlnumber = crlnumber\ndefault_md = sha1\ndefault_days = 365\n"
                               "default_crl_days = 30\npolicy = anything\nunique_subject = no\n"
                               "[anything]\ncommonName = supplied\n");
        // The ca command expects its database file to exist, even when nothing has been issued
        // yet.
        TestSupport::WriteFile(file("index.txt"), "");
        TestSupport::WriteFile(file("serial"), "01\n");
        TestSupport::WriteFile(file("crlnumber"), "01\n");
        for (const char* ca : {"ca", "other"})
            run({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", std::string(ca) + ".key", "-out",
                 std::string(ca) + ".crt", "-days", "3650", "-sha1", "-subj",
                 std::string("/O=Drovane Tests/CN=") + (ca == std::string("ca") ? "Test CA" : "Other CA")});
        // The order sets the serials: the counter starts at 01, so "revoked" gets 01 and "good"
        // gets 02.
        for (const char* leaf : {"revoked", "good"}) {
            run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", std::string(leaf) + ".key", "-out",
                 std::string(leaf) + ".csr", "-subj", std::string("/CN=") + leaf + ".test"});
            run({"ca", "-batch", "-config", "ca.cnf", "-in", std::string(leaf) + ".csr", "-out",
                 std::string(leaf) + ".crt", "-notext"});
        }
        run({"ca", "-batch", "-config", "ca.cnf", "-revoke", "revoked.crt"});
        // The list is drawn from the entries in index.txt, so the revocation has to be recorded
        // there first.
        run({"ca", "-batch", "-config", "ca.cnf", "-gencrl", "-md", "sha1", "-out", "ca.crl.pem"});
        run({"crl", "-in", "ca.crl.pem", "-outform", "DER", "-out", "ca.crl"});
        // The other CA's certificate carries the revoked one's serial (01).
        run({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "stranger.key", "-out", "stranger.csr", "-subj",
             "/CN=stranger.test"});
        run({"x509", "-req", "-in", "stranger.csr", "-CA", "other.crt", "-CAkey", "other.key", "-set_serial", "1",
             "-days", "30", "-out", "stranger.crt"});
        for (const char* c : {"ca", "other", "revoked", "good", "stranger"})
            run({"x509", "-in", std::string(c) + ".crt", "-outform", "DER", "-out", std::string(c) + ".der"});
    }

    TestSupport::TempDir m_dir;
};

} // namespace SealPki
