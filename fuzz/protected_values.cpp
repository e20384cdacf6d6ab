// Protect::Unprotect on damaged stored forms. The first byte chooses what the
// rest of the input is: the stored text itself, the data after the prefix, or
// edits of a form made here once (pairs of position and byte, a cut, a tail).
// Only the form exactly as made unprotects, and to the text it was made of;
// every other one fails with nothing handed out, and nothing crashes.

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "Protect.h"
#include "ProtectKeyFolder.h"

namespace {

using DVFuzz::Check;

constexpr char CLEAR[] = "quote-Password1";

// A key of this process's own, so the stored form made with it stays the
// same for the whole run.
struct FuzzKey
{
    FuzzKey() { Check(Protect::Protect(CLEAR, made)); }

    DVFuzz::ProtectKeyFolder folder;
    std::string made;
};

std::string Edited(const std::string& made, const std::string& script)
{
    std::string edited = made;
    std::size_t i = 0;
    if (!script.empty()) {
        // Bit 0: cut at the next byte's position; bit 1: append the rest after the edits.
        const unsigned mode = static_cast<unsigned char>(script[0]);
        i = 1;
        if ((mode & 1) != 0 && i < script.size())
            edited.resize(static_cast<unsigned char>(script[i++]) % (edited.size() + 1));
        while (i + 1 < script.size() && !edited.empty() && (mode & 2) == 0) {
            edited[static_cast<unsigned char>(script[i]) % edited.size()] = script[i + 1];
            i += 2;
        }
        if ((mode & 2) != 0)
            edited += script.substr(i);
    }
    return edited;
}

} // namespace

DV_FUZZ_TARGET(protected_values)
{
    static const FuzzKey key;
    if (size == 0)
        return 0;
    const std::string rest = DVFuzz::Bytes(data + 1, size - 1);
    std::string stored;
    switch (data[0] % 3) {
    case 0: stored = rest; break;
    case 1: stored = Protect::PREFIX + rest; break;
    default: stored = Edited(key.made, rest); break;
    }
    std::string clear = "left over";
    const bool unprotected = Protect::Unprotect(stored, clear);
    Check(unprotected == (stored == key.made));
    Check(unprotected ? clear == CLEAR : clear.empty());
    return 0;
}
