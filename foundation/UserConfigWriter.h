#pragma once
// Writes a UserConfig as "/user.xml": root "UserConfig", one element per key
// in key order holding the value as text. One thread at a time.

#include <string>

#include "MetaXMLParser.h"

class UserConfig;

class UserConfigWriter final : public MetaXMLParser
{
public:
    UserConfigWriter();
    ~UserConfigWriter() override;

    // Replaces the file (mode 0600). A key that is not an XML name cannot be
    // stored: it is left out with a message and the rest is written. False
    // when the file was not written.
    bool Write(const UserConfig& config, const std::wstring& fileName);
};
