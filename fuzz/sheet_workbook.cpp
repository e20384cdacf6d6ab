// Workbook files from outside: the first byte chooses what the rest is, a
// ".dvbook" file, one TSV text, or a TSV folder (files as name, NUL, content,
// NUL). A book that reads back writes the same bytes again; a TSV that reads
// writes a dump that reads to the same dump; damage fails with a reason.
// Nothing crashes or runs past a limit.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "FuzzTarget.h"
#include "SheetBookFile.h"

namespace {

using DVFuzz::Check;
using namespace sheetapp;

// One folder for the run, emptied before each input.
struct FuzzFolder
{
    FuzzFolder()
    {
        char pattern[] = "/tmp/dv-fuzz-sheetbook-XXXXXX";
        Check(::mkdtemp(pattern) != nullptr);
        path = pattern;
    }
    ~FuzzFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

void book(const std::string& bytes)
{
    BookData out;
    std::string error;
    if (Failed(DecodeBook(bytes, &out, &error))) {
        Check(!error.empty() && out.sheets.empty());
        return;
    }
    Check(EncodeBook(out) == bytes);
}

void tsv(const std::string& bytes)
{
    CellStore cells;
    std::string error;
    if (Failed(TsvToSheet(bytes, &cells, &error))) {
        Check(!error.empty() && cells.Size() == 0);
        return;
    }
    const std::string dump = SheetToTsv(cells);
    CellStore again;
    Check(Succeeded(TsvToSheet(dump, &again, &error)));
    Check(SheetToTsv(again) == dump);
}

void folder(const std::string& bytes)
{
    static FuzzFolder dir;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path, ec))
        std::filesystem::remove_all(entry.path(), ec);
    std::size_t at = 0;
    for (int files = 0; files < 8 && at < bytes.size(); ++files) {
        const std::size_t nameEnd = bytes.find('\0', at);
        if (nameEnd == std::string::npos)
            break;
        const std::size_t dataEnd = std::min(bytes.find('\0', nameEnd + 1), bytes.size());
        std::string name = bytes.substr(at, nameEnd - at);
        at = dataEnd + 1;
        // Only plain names inside the folder.
        if (name.empty() || name.size() > 64 || name.find('/') != std::string::npos || name == "." || name == "..")
            continue;
        std::FILE* f = std::fopen((dir.path + "/" + name).c_str(), "wb");
        if (!f)
            continue;
        std::fwrite(bytes.data() + nameEnd + 1, 1, dataEnd - nameEnd - 1, f);
        std::fclose(f);
    }
    BookData out;
    std::string error;
    if (Failed(ReadTsvFolder(dir.path, &out, &error)))
        Check(!error.empty());
    else
        Check(!out.sheets.empty() && out.sheets.size() <= BOOK_MAX_SHEETS);
}

} // namespace

DV_FUZZ_TARGET(sheet_workbook)
{
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
    case 0: book(rest); break;
    case 1: tsv(rest); break;
    default: folder(rest); break;
    }
    return 0;
}
