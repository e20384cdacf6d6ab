// The base financial data file "/data/base_fina" from fuzzed contents,
// loaded by the holder the program uses. A load either fails, leaving the
// holder not loaded, or succeeds; then the holder has a record for every
// security it writes, and the written file loads again and is written the
// same, byte for byte.

#include <string>

#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ReferenceFileIO.h"

namespace {

using DVFuzz::Check;

} // namespace

DV_FUZZ_TARGET(base_fina)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::string path = scratch.Write("data/base_fina", DVFuzz::Bytes(data, size));
    const std::wstring appDir = CodePage::UTF8ToWide(scratch.Path());

    const std::string written = DVFuzz::CheckWritesBackTheSame<DVBaseFinaHolder>(appDir, path);
    if (written.empty())
        return 0;
    // One line per security, its identifier first.
    DVBaseFinaHolder holder(appDir);
    Check(holder.Load());
    std::size_t start = 0;
    while (start < written.size()) {
        const std::size_t end = written.find('\n', start);
        ReferenceFileIO::TextScanner line(std::string_view(written).substr(start, end - start));
        SecurityID_t id;
        DBFField_t record;
        Check(ReferenceFileIO::ReadSecurityID(line, id) && holder.GetRecord(id, record));
        start = end == std::string::npos ? written.size() : end + 1;
    }
    return 0;
}
