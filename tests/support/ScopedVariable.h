#pragma once
// An environment variable set for a scope (the children started meanwhile
// inherit it), then put back as it was. Header-only.

#include <cstdlib>
#include <memory>
#include <string>

namespace TestSupport {

// Sets a variable for the children started meanwhile, then puts it back.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = std::make_unique<std::string>(old);
        setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::unique_ptr<std::string> m_old;
};

} // namespace TestSupport
