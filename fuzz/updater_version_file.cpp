// The update checker's reading of the updater's version file: one word of
// the text, no blank or line end in it, nothing taken from outside it.

#include <cstdlib>
#include <string>

#include "DVUpdateChecker.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(updater_version_file)
{
    const std::string text = DVFuzz::Bytes(data, size);
    const std::string word = DVUpdateChecker::VersionFileWord(text);
    if (word.find_first_of(" \t\r\n") != std::string::npos || (!word.empty() && text.find(word) == std::string::npos))
        std::abort();
    return 0;
}
