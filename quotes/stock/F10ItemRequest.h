#pragma once
// The payload of FILLER_F10_ITEM: a security and one item of its F10 list,
// as the list gave it.

#include "QuoteRecords.h"
#include "SecurityID_t.h"

struct F10ItemRequest
{
    SecurityID_t id;
    F10Item item;
};
