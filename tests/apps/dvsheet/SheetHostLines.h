#pragma once
// The spreadsheet host's output as its tests read it: the lines of a run, and
// the lines after a command through the one that starts with a prefix.

#include <sstream>
#include <string>
#include <vector>

#include "EPIFProbeChild.h"

namespace SheetHostLines {

inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The last line is empty when the prefix did not come within waitMs of a line.
inline std::vector<std::string> Until(ChannelTest::Probe& host, const std::string& prefix, int waitMs)
{
    std::vector<std::string> lines;
    for (;;) {
        const std::string line = host.Read(waitMs);
        lines.push_back(line);
        if (line.empty() || line.rfind(prefix, 0) == 0)
            return lines;
    }
}

} // namespace SheetHostLines
