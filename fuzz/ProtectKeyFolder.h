#pragma once
// A key of platform/protect/ for one fuzz process: made on first use in a
// fresh folder under /tmp, removed at exit, so what is protected with it
// stays the same for the whole run. Hold it in a function-local static.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "FuzzSupport.h"
#include "Protect.h"

namespace DVFuzz {

class ProtectKeyFolder final
{
public:
    ProtectKeyFolder()
    {
        char pattern[] = "/tmp/dv-fuzz-protect-XXXXXX";
        Check(::mkdtemp(pattern) != nullptr);
        m_folder = pattern;
        Protect::SetKeyFolder(m_folder + "/key-folder");
    }
    ~ProtectKeyFolder()
    {
        Protect::SetKeyFolder(std::string());
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    ProtectKeyFolder(const ProtectKeyFolder&) = delete;
    ProtectKeyFolder& operator=(const ProtectKeyFolder&) = delete;

private:
    std::string m_folder;
};

} // namespace DVFuzz
