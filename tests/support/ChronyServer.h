#pragma once
// chronyd in the foreground as a time server on 127.0.0.1 for the tests that
// ask one: a private configuration in a temp folder, the local clock served
// at stratum 8, no command port, the system clock never touched (-x), run as
// the user running the test. One per test program; started in the
// constructor, stopped (SIGTERM, waited for) in the destructor. Owner's thread.
//
//   TestSupport::ChronyServer chronyd;
//   ASSERT_TRUE(chronyd.WaitAnswering(std::chrono::seconds(5))) << chronyd.log();
//   NtpQuery query(chronyd.port());

#include <chrono>
#include <cstdint>
#include <string>

#include <sys/types.h>

#include "TestSupport.h"

namespace TestSupport {

class ChronyServer final
{
public:
    static constexpr const char* PROGRAM = "/usr/sbin/chronyd";
    // Whether the program is installed (scripts/install.sh brings it).
    static bool Installed();

    ChronyServer();
    ~ChronyServer();
    ChronyServer(const ChronyServer&) = delete;
    ChronyServer& operator=(const ChronyServer&) = delete;

    // True once a client request gets any reply, within the patience.
    bool WaitAnswering(std::chrono::milliseconds patience) const;

    uint16_t port() const { return m_port; }
    std::string log() const;

private:
    TempDir m_dir;
    uint16_t m_port;
    pid_t m_pid = -1;
};

} // namespace TestSupport
