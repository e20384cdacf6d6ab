// A stand-in for the updater: appends one line saying how it was started
// (argument count, each argument, the file it runs from, whether that file
// is sealed against writes, its folder) to the file named by
// DV_DUMMY_UPDATER_RECORD, and ends.

#include <cstdio>
#include <cstdlib>
#include <string>

#include <fcntl.h>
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
    const int self = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    const int seals = self >= 0 ? ::fcntl(self, F_GET_SEALS) : -1;
    if (self >= 0)
        ::close(self);
    line += std::string("\tsealed=") + (seals >= 0 && (seals & F_SEAL_WRITE) != 0 ? "1" : "0");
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
