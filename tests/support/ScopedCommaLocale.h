#pragma once
// Sets LC_ALL to the first installed locale that writes numbers with a
// decimal comma, for a scope, and "C" again after it; none may be installed
// (Active() false). Not thread-safe: the locale is the process's.
//
//   TestSupport::ScopedCommaLocale comma;
//   if (!comma.Active())
//       GTEST_SKIP() << "no locale with a decimal comma installed";

#include <clocale>

namespace TestSupport {

class ScopedCommaLocale
{
public:
    ScopedCommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE.utf8", "ru_RU.UTF-8"}) {
            if (std::setlocale(LC_ALL, name)) {
                m_active = true;
                break;
            }
        }
    }
    ~ScopedCommaLocale() { std::setlocale(LC_ALL, "C"); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    bool Active() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace TestSupport
