#pragma once
// Base64 text of bytes (RFC 4648 alphabet, "=" padding), optionally with a CR
// LF after every 76 characters for MIME bodies. Stateless; any thread.
//
//   Base64EncodeString("Man", false)    // "TWFu"

#include <string>
#include <vector>

// The alphabet character of 0-63, '=' for 64, NUL for anything else.
char Base64Char(int value);
std::vector<char> Base64Encode(const std::vector<unsigned char>& bytes, bool lineBreaks);
std::string Base64EncodeString(const std::string& bytes, bool lineBreaks);
