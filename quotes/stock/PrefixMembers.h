#pragma once
// The listed securities of a block's code prefixes, read from the exchange's
// code table (A Shanghai, B Shenzhen) of the general-information holder. Any
// thread: the table is read under its read lock, one table at a time.
//
//   std::vector<SecurityID_t> ids;
//   CollectPrefixMembers(holder, block.prefixes, true, ids);   // Shanghai

#include <list>
#include <string>
#include <vector>

#include "SecurityID_t.h"

class DVGeneralInfoHolder;

// Appends, prefix by prefix, the table's entries whose code begins with the
// prefix, in table order; a prefix the table lacks adds nothing.
void CollectPrefixMembers(const DVGeneralInfoHolder& holder, const std::list<std::string>& prefixes, bool shanghai,
                          std::vector<SecurityID_t>& out);
