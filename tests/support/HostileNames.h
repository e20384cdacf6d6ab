#pragma once
// Remote workbook and sheet names that try to leave the private folder of
// the local copies or to break a file name, for the synchronisation tests:
// a parent step, a slash, the copies' own "@", control characters, a name
// longer than a file name, an empty one, an absolute path.

#include <string>
#include <vector>

#include "FormServiceFixture.h"

namespace TestSupport {

inline const std::vector<std::wstring>& HostileNames()
{
    static const std::vector<std::wstring> names = {
        L"../x", L"a/b", L"a@b.xls", L"c\x01\x1f\x7f", std::wstring(300, L'长'), L"", L"..", L"/etc/passwd",
    };
    return names;
}

// Each hostile name as a workbook with the sheet "表" (holding the name), and
// as a sheet of the workbook "book.xls".
inline void AddHostileBooks(FormServiceFixture& service)
{
    service.MarkBeyondSpreadsheets();
    for (const std::wstring& name : HostileNames()) {
        service.AddSheet(name, L"表", {{name.empty() ? std::wstring(L"(empty)") : name}});
        service.AddSheet(L"book.xls", name, {{L"v"}});
    }
}

} // namespace TestSupport
