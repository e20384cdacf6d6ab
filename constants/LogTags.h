#pragma once
// Every unit that logs defines its own LogTag, the name of the class it
// implements, in an anonymous namespace before its first log statement:
//
//   namespace { constexpr std::string_view LogTag = "MMLoop"; }
//
// The tag travels with each statement and is written to no file.

#include <string_view>
