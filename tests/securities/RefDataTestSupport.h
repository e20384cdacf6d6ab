#pragma once
// Builders shared by the reference-data tests: records, a copy of the
// fixture application folder in a temporary folder, and path helpers.

#include <filesystem>
#include <list>
#include <string>

#include "CodePage.h"
#include "GeneralInfo.h"
#include "TestSupport.h"

namespace RefDataTest {

inline GeneralInfo Record(int market, int kind, const std::string& code, const std::string& spell = "",
                          const std::wstring& name = L"", uint32_t volumeBase = 0)
{
    GeneralInfo info;
    info.market = static_cast<uint32_t>(market);
    info.kind = static_cast<uint32_t>(kind);
    info.code = code;
    info.spell = spell;
    info.name = name;
    info.volumeBase = volumeBase;
    return info;
}

// A temporary application folder, optionally filled with a copy of the
// fixture folder tests/fixtures/refdata/app.
class AppFolder
{
public:
    explicit AppFolder(bool withFixtures = true)
    {
        if (withFixtures)
            std::filesystem::copy(TestSupport::FixturePath("refdata/app"), m_dir.path(),
                                  std::filesystem::copy_options::recursive);
    }

    std::wstring Dir() const { return CodePage::UTF8ToWide(m_dir.path()); }
    std::string Path(const std::string& relative) const { return m_dir.path() + relative; }
    void Write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        TestSupport::WriteFile(Path(relative), bytes);
    }
    std::string Read(const std::string& relative) const { return TestSupport::ReadFile(Path(relative)); }

private:
    TestSupport::TempDir m_dir;
};

inline std::string Fixture(const std::string& relative)
{
    return TestSupport::ReadFile(TestSupport::FixturePath("refdata/" + relative));
}

} // namespace RefDataTest
