#pragma once
// Writer of the user-defined block file "/sdef.xml" (the layout BlockInfoParser
// reads). One object per write; one thread.

#include <string>

#include "BlockInfoParser.h"
#include "MetaXMLParser.h"

class BlockInfoWriter final : public MetaXMLParser
{
public:
    // Longest block name, in characters.
    static constexpr std::size_t MAX_BLOCK_NAME_LENGTH = 64;

    BlockInfoWriter();

    // Whether a block of that name can be written: an XML name, not starting
    // with "xml" in any case, printable, at most MAX_BLOCK_NAME_LENGTH long.
    static bool IsValidBlockName(const std::wstring& name);

    // Writes both lists, each with a "自定义" block, to the file in place of
    // the old one, creating its folder when missing. False when the path has
    // no folder, the folder cannot be made, a name cannot be written or the
    // file cannot be replaced; the old file is then left as it was.
    bool Write(const std::wstring& filePath, const BlockMap& stocks, const BlockMap& futures);
};
