// A library that only says it was loaded: its constructor writes the file
// "<its own path>.loaded". Planted where the engine might look for web
// plug-ins, it shows which folders were read. It exports no plug-in entry
// point, so the engine drops it after loading.

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

__attribute__((constructor)) void MarkLoaded()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MarkLoaded), &info) == 0 || info.dli_fname == nullptr)
        return;
    const std::string marker = std::string(info.dli_fname) + ".loaded";
    const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace
