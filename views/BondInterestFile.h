#pragma once
// The bond interest file: a tab-separated table of a bond block in code page
// 936 with CR LF line ends, sorted by the yield at the sell price (highest
// first), then market and code, both descending. Written whole through
// AtomicFile: a failed write leaves the old file as it was.
//
//   std::vector<BondInterestLine> lines = ...;   // one per bond
//   std::string error;
//   if (!WriteBondInterestFile(path, BondInterestText(lines, irType), error)) report(error);
//
// Threads: any; no shared state.

#include <filesystem>
#include <string>
#include <vector>

struct BondInterestLine
{
    int market = 0;             // 2 "SH", 1 "SZ", else "NA"
    std::wstring name;
    std::string code;           // code page 936, as the security keeps it
    std::wstring maturityDate;  // eight digits as stored
    int daysToMaturity = 0;
    double buyPrice = 0;
    double sellPrice = 0;
    double buyIR = 0;
    double sellIR = 0;
};

// The file's bytes: the method line (simple 0, compound 1; none for 2), the
// title line, then the bonds in file order. A tab, CR or LF inside a text
// becomes a space, and a figure that is not finite is written "--", so no
// value can break the table.
std::string BondInterestText(std::vector<BondInterestLine> lines, int irType);

// False, with the reason, when the file cannot be written; the old one stays.
bool WriteBondInterestFile(const std::filesystem::path& path, const std::string& bytes, std::string& error);
