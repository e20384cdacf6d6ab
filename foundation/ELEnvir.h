#pragma once
// Environment variables, the settings store that stands for the machine's
// registry, and the application directory. Static functions without state of
// their own; any thread.
//
// The system environment of the registry is the process environment here, and
// registry values live in an INI file under the user's config folder
// (RegistryFile), one group per key path: the value "Install_Dir" under
// "Software\Drovane" is
//
//   [Software/Drovane]
//   Install_Dir=/opt/drovane
//
// Names and values cross to the system as UTF-8.

#include <string>
#include <vector>

class ELEnvir final
{
public:
    ELEnvir() = delete;

    // The folder of the running executable, taken at the first call and kept
    // for the life of the process; always true.
    static bool GetAppDir(std::wstring& dir);

    // True with a non-empty value of the process environment, else the result
    // of GetEnvirFromRegistry. Throws ELException when memory runs out.
    static bool GetEnvirString(const std::wstring& name, std::wstring& value);
    // The value split at ";", appended to `items`: every separator ends an
    // item, empty ones included; a trailing separator adds none.
    // False when the variable is not found.
    static bool GetEnvirList(const std::wstring& name, std::vector<std::wstring>& items);
    // The first item of GetEnvirList, when there is one; its result.
    static bool GetFirstEnvirItem(const std::wstring& name, std::wstring& item);
    // The variable as it stands in the environment, an empty value included.
    // A missing one is logged at level 3 and gives false.
    static bool GetEnvirFromRegistry(const std::wstring& name, std::wstring& value);

    // The value of `valueName` in the group of `keyPath` ("\" separates key
    // levels) of the registry file; values of more than 1,023 characters are
    // refused. Failures are logged at level 3 and give false. Reads only.
    static bool GetRegistryString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& value);

    // Sets the variable in the environment of this process and of the children
    // it starts afterwards. False (logged at level 3) for a name that is empty
    // or holds "=". The narrow form takes code page 936 texts.
    static bool SetEnvirString(const std::wstring& name, const std::wstring& value);
    static bool SetEnvirString(const std::string& name, const std::string& value);

    // "<user config folder>/Drovane/registry.ini" ($XDG_CONFIG_HOME, else ~/.config).
    static std::wstring RegistryFile();
};
