#pragma once
// Files for the XML targets to point external entities and DTDs at. A reader
// must never open them: an inotify watch sees every open, whether or not the
// text reaches a value, and each holds LEAK_MARKER for the values the target
// can check too. The seeds name them ("secret.txt", "secret.dtd") relative to
// the file under test, in the same folder.
//
//   DVFuzz::XmlTraps traps(scratch);   // after scratch.Clear()
//   ... parse ...
//   if (traps.Opened()) std::abort();

#include <cstdlib>
#include <string>

#include <sys/inotify.h>
#include <unistd.h>

#include "FuzzSupport.h"

namespace DVFuzz {

inline constexpr char LEAK_MARKER[] = "DVFUZZ-EXTERNAL-READ";

class XmlTraps final
{
public:
    explicit XmlTraps(ScratchFolder& scratch) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (m_fd < 0)
            std::abort();
        // A declared entity, and a default attribute for the file element "f"
        // of the hierarchy seeds.
        watch(scratch.Write("secret.txt", LEAK_MARKER));
        watch(scratch.Write("secret.dtd", std::string("<!ENTITY leak \"") + LEAK_MARKER + "\">\n" +
                                              "<!ATTLIST f NETPOS CDATA \"" + LEAK_MARKER + "\">\n"));
    }
    ~XmlTraps() { ::close(m_fd); }
    XmlTraps(const XmlTraps&) = delete;
    XmlTraps& operator=(const XmlTraps&) = delete;

    // Whether anything opened a trap since construction.
    bool Opened() const
    {
        char events[4096];
        return ::read(m_fd, events, sizeof(events)) > 0;
    }

private:
    void watch(const std::string& path)
    {
        if (inotify_add_watch(m_fd, path.c_str(), IN_OPEN) < 0)
            std::abort();
    }

    int m_fd;
};

inline bool HasLeak(const std::string& text)
{
    return text.find(LEAK_MARKER) != std::string::npos;
}

inline bool HasLeak(const std::wstring& text)
{
    const std::string marker = LEAK_MARKER;
    return text.find(std::wstring(marker.begin(), marker.end())) != std::wstring::npos;
}

} // namespace DVFuzz
