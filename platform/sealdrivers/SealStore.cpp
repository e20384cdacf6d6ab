/*
 * Keeps a small text database of whitespace-separated records and converts the hex and decimal
 * fields stored in it. Load and Save look the path up again on each call and cache nothing, so a
 * change means loading the records, editing them and saving the whole list. Save writes a second
 * file and renames it over the first.
 */
#include "SealStore.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "SealDrivers.h"

namespace SealStore {

std::string Path()
{
    const char* path = std::getenv(SEALDRIVERS_STORE_ENV);
    return path ? path : "";
}

bool Load(std::vector<Record>& records)
{
    records.clear();
    const std::string path = Path();
    if (path.empty())
        return false;
    std::ifstream in(path);
    if (!in)
        return false;
    for (std::string line; std::getline(in, line);) {
        Record fields;
        std::istringstream split(line);
        for (std::string field; split >> field;)
            fields.push_back(field);
        if (!fields.empty())
            records.push_back(fields);
    }
    return true;
}

bool Save(const std::vector<Record>& records)
{
    const std::string path = Path();
    if (path.empty())
        return false;
    // The temporary name is in the same directory, so the rename stays within one file system.
    const std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const Record& r : records) {
            for (std::size_t i = 0; i < r.size(); ++i)
                out << (i ? " " : "") << r[i];
            out << '\n';
        }
        // Write errors can surface as late as the flush; checking here keeps a partial file from
        // replacing the good one.
        if (!out.flush())
            return false;
    }
    return std::rename(temporary.c_str(), path.c_str()) == 0;
}

std::string ToHex(const unsigned char* data, std::size_t size)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text.push_back(DIGITS[data[i] >> 4]);
        text.push_back(DIGITS[data[i] & 15]);
    }
    // An empty field would vanish when Load splits on whitespace and shift the later fields, so
    // "-" stands for no bytes.
    return text.empty() ? "-" : text;
}

bool FromHex(const std::string& text, std::vector<unsigned char>& bytes)
{
    bytes.clear();
    if (text == "-")
        return true;
    if (text.size() % 2)
        return false;
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        // "3f" gives 3 << 4 | 15, which is 63.
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

int Number(const std::string& text)
{
    // Nine digits reach at most 999999999, which fits a 32-bit int.
    if (text.empty() || text.size() > 9)
        return -1;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

} // namespace SealStore
