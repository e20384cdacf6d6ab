#pragma once
// The one nginx of a browser test program, started on first use and stopped
// when the program ends; tests put their pages into its www() folder and
// address it as 127.0.0.1 (the tests' proxy lets nothing else through).
// GUI thread only.

#include <string>

#include "NginxServer.h"

namespace BrowserTestSupport {

inline TestSupport::Nginx& TestNginx()
{
    static TestSupport::Nginx nginx;
    return nginx;
}

// http://127.0.0.1:<port>/<path> of that nginx.
inline std::string TestNginxAddress(const std::string& path)
{
    return "http://127.0.0.1:" + std::to_string(TestNginx().port) + "/" + path;
}

} // namespace BrowserTestSupport
