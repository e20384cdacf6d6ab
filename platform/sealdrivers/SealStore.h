#pragma once
// The stand-in drivers' store: a text file of records, one a line, fields
// separated by single spaces, bytes as hex. Read whole and written whole.

#include <string>
#include <vector>

namespace SealStore {

using Record = std::vector<std::string>;

// The path named by the environment variable; empty when unset.
std::string Path();
// False when the file cannot be read.
bool Load(std::vector<Record>& records);
bool Save(const std::vector<Record>& records);

std::string ToHex(const unsigned char* data, std::size_t size);
// False for text that is not whole bytes of hex.
bool FromHex(const std::string& text, std::vector<unsigned char>& bytes);
// -1 when the text is not a decimal number of at most nine digits.
int Number(const std::string& text);

} // namespace SealStore
