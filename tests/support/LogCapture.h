#pragma once
// Points the program logger at a fresh folder for one test and reads back
// what was written. For test programs that link foundation.

#include <string>
#include <vector>

#include "CodePage.h"
#include "ProgramStatics.h"
#include "TestSupport.h"

namespace TestSupport {

class LogCapture
{
public:
    LogCapture() : m_folder(m_dir.file("log"))
    {
        std::lock_guard<std::mutex> lock(g_Logger.Mutex());
        g_Logger.SetLogDir(CodePage::UTF8ToWide(m_folder));
    }

    // Lines of "detail.log" (levels 1-3), headers cut off at the first tab.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const std::string& line : ReadLines(m_folder + "/detail.log")) {
            const std::size_t tab = line.find('\t');
            out.push_back(tab == std::string::npos ? line : line.substr(tab + 1));
        }
        return out;
    }

    bool Contains(const std::string& text) const
    {
        for (const std::string& t : Texts())
            if (t.find(text) != std::string::npos)
                return true;
        return false;
    }

    const std::string& Folder() const { return m_folder; }

private:
    TempDir m_dir;
    std::string m_folder;
};

} // namespace TestSupport
