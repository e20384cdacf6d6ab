#pragma once
// For the tests that build and run the C example: a shell command's output
// and status, and whether this is a sanitizer build (AddressSanitizer or
// ThreadSanitizer), whose library calls into the sanitizer runtime that a
// plain C program does not bring. Header-only; any thread.

#include <cstdio>
#include <string>

namespace LinkExample {

constexpr bool SanitizedBuild()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// Standard output and error together; status as pclose gives it (-1 when
// the command could not start).
inline std::string RunCommand(const std::string& command, int& status)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) {
        status = -1;
        return output;
    }
    char chunk[4096];
    std::size_t n = 0;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0)
        output.append(chunk, n);
    status = pclose(pipe);
    return output;
}

#if defined(DVLINK_INCLUDE) && defined(DVLINK_LIBRARY_DIR)
// Builds a C example as its header says a user does: strict C11 against the
// header and the library alone; the compiler's output, status as above.
inline std::string BuildStrictC11(const std::string& source, const std::string& program, int& status)
{
    return RunCommand("gcc -std=c11 -Wall -Wextra -pedantic -Werror " + source + " -I" DVLINK_INCLUDE
                          " -L" DVLINK_LIBRARY_DIR " -lDVLink -o " + program,
                      status);
}
#endif

} // namespace LinkExample
