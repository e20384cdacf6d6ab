// A stand-in for the updater: appends one line saying how it was started
// (argument count, each argument, the file it runs from, its folder) to the
// file named by DV_DUMMY_UPDATER_RECORD, and ends.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <limits.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const char* record = std::getenv("DV_DUMMY_UPDATER_RECORD");
    if (record == nullptr || record[0] == '\0')
        return 2;
    std::string line = "argc=" + std::to_string(argc);
    for (int i = 0; i < argc; ++i)
        line += "\targv" + std::to_string(i) + "=" + argv[i];
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    line += "\texe=" + std::string(exe, n > 0 ? static_cast<std::size_t>(n) : 0);
    char cwd[PATH_MAX] = {};
    line += "\tcwd=" + std::string(::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "");
    line += "\n";
    std::FILE* out = std::fopen(record, "a");
    if (out == nullptr)
        return 3;
    std::fputs(line.c_str(), out);
    std::fclose(out);
    return 0;
}
