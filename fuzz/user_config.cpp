// UserConfig::Load on a fuzzed "/user.xml". A file an external entity or DTD
// names is never opened; what is read are non-empty keys and values, which
// save and read back the same (whitespace-only values aside: the writer
// indents, so it drops them).

#include <cstdlib>
#include <iostream>

#include "CodePage.h"
#include "FileSystem.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "MetaXMLParser.h"
#include "UserConfig.h"
#include "XmlTraps.h"

namespace {

using DVFuzz::Check;

bool WhitespaceOnly(const std::wstring& text)
{
    return text.find_first_not_of(L" \t\r\n") == std::wstring::npos;
}

} // namespace

DV_FUZZ_TARGET(user_config)
{
    static const XMLLibraryScope xmlLibrary;
    const DVFuzz::QuietStream quiet(std::cerr);
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const DVFuzz::XmlTraps traps(scratch);
    scratch.Write("user.xml", DVFuzz::Bytes(data, size));
    const std::wstring folder = CodePage::UTF8ToWide(scratch.Path());

    UserConfig config;
    config.SetValue(L"Before", L"kept");
    config.Load(folder);
    Check(!traps.Opened());
    for (const auto& [key, value] : config.Values()) {
        Check(!key.empty() && !value.empty());
        Check(!DVFuzz::HasLeak(key) && !DVFuzz::HasLeak(value));
    }

    // Saved beside the input and read back. A value XML cannot hold (a control
    // character from a version 1.1 file) fails the save, which keeps no file.
    const std::wstring savedFolder = folder + L"/saved";
    scratch.Write("saved/.keep", std::string());
    if (!config.Save(savedFolder)) {
        Check(!FileSystem::IsFile(UserConfig::FilePath(savedFolder)));
        return 0;
    }
    UserConfig::Map expected;
    for (const auto& [key, value] : config.Values())
        if (!WhitespaceOnly(value))
            expected.emplace(key, value);
    UserConfig reloaded;
    reloaded.Load(savedFolder);
    Check(reloaded.Values() == expected);
    return 0;
}
