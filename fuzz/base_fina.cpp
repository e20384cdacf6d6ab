// The base financial data file "/data/base_fina" from fuzzed contents,
// loaded by the holder the program uses. A load either fails, leaving the
// holder not loaded, or succeeds; then the holder has a record for every
// security it writes, and the written file loads again and is written the
// same, byte for byte.

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "CodePage.h"
#include "DVBaseFinaHolder.h"
#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "ReferenceFileIO.h"

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

DV_FUZZ_TARGET(base_fina)
{
    DVFuzz::ScratchFolder& scratch = DVFuzz::ScratchFolder::Instance();
    scratch.Clear();
    const std::string path = scratch.Write("data/base_fina", DVFuzz::Bytes(data, size));
    const std::wstring appDir = CodePage::UTF8ToWide(scratch.Path());

    DVBaseFinaHolder holder(appDir);
    const bool ok = holder.Load();
    check(holder.IsLoaded() == ok);
    if (!ok || !holder.Save())
        return 0;
    const std::string written = readAll(path);
    // One line per security: its identifier first.
    std::size_t start = 0;
    while (start < written.size()) {
        const std::size_t end = written.find('\n', start);
        ReferenceFileIO::TextScanner line(std::string_view(written).substr(start, end - start));
        SecurityID_t id;
        DBFField_t record;
        check(ReferenceFileIO::ReadSecurityID(line, id) && holder.GetRecord(id, record));
        start = end == std::string::npos ? written.size() : end + 1;
    }
    DVBaseFinaHolder reread(appDir);
    check(reread.Load() && reread.Save());
    check(readAll(path) == written);
    return 0;
}
