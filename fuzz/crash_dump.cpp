// The crash report's check of the file it is to mail, on arbitrary bytes: it
// takes exactly the crash writer's form and hands back the file unchanged.

#include <string>

#include "CrashReport.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"

DV_FUZZ_TARGET(crash_dump)
{
    const std::string bytes = DVFuzz::Bytes(data, size);
    const std::string path = DVFuzz::ScratchFolder::Instance().Write("crash.dmp", bytes);
    std::string contents = "stale";
    std::string error;
    const bool ok = CrashReport::ReadDump(path, contents, error);
    const std::string first = std::string(CrashReport::REPORT_FIRST_LINE) + "\n";
    const bool writersForm = bytes.size() <= CrashReport::MAX_DUMP_SIZE && bytes.compare(0, first.size(), first) == 0;
    DVFuzz::Check(ok == writersForm);
    DVFuzz::Check(ok ? contents == bytes && error.empty() : contents.empty() && !error.empty());
    return 0;
}
