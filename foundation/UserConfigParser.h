#pragma once
// Reads "/user.xml" into a UserConfig: every element below the root whose
// first child is text is a key and its value. One thread at a time.

#include <string>

#include "MetaXMLParser.h"

class UserConfig;

class UserConfigParser final : public MetaXMLParser
{
public:
    explicit UserConfigParser(const std::wstring& fileName);
    ~UserConfigParser() override;

    // Fills the map of a config no other thread sees yet from the parsed
    // file; a key seen twice keeps its first value. Without a parsed document
    // the map keeps what it held and the result is false.
    bool Read(UserConfig& config) const;
};
