/*
 * Builds a constant table of code and name pairs from the message list at compile time and answers
 * name lookups by binary search in it. Two compile-time checks guard the table's size and its
 * order.
 */
#include "MessageCodes.h"

#include <algorithm>
#include <cstddef>

namespace {

struct CodeName
{
    unsigned code;
    const char* name;
};

constexpr CodeName CODE_NAMES[] = {
#define DV_MESSAGE_CODE_NAME(name, group, n) {static_cast<unsigned>(name), #name},
    DV_MESSAGE_CODES(DV_MESSAGE_CODE_NAME)
#undef DV_MESSAGE_CODE_NAME
};

constexpr bool ascending()
{
    // Equal neighbours fail as well as descending ones, so a duplicate code stops the build.
    for (std::size_t i = 1; i < std::size(CODE_NAMES); ++i)
        if (CODE_NAMES[i - 1].code >= CODE_NAMES[i].code)
            return false;
    return true;
}

// Adding or removing a code in the list means changing this number too.
static_assert(std::size(CODE_NAMES) == 243, "the terminal has 243 message codes");
static_assert(ascending(), "the lookup below needs the codes in ascending order");

} // namespace

std::string MessageName(unsigned code)
{
    const auto* end = std::end(CODE_NAMES);
    const auto* it = std::lower_bound(std::begin(CODE_NAMES), end, code,
                                      [](const CodeName& entry, unsigned c) { return entry.code < c; });
    // The search yields the first entry not below the code, which may be a different one: 0x0204
    // is not listed, so it lands on BLOCK_ASK_LIST, 0x0205, and the equality test rejects it.
    if (it == end || it->code != code)
        return "Message not defined";
    return it->name;
}
