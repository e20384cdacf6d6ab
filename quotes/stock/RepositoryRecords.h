#pragma once
// The K download's parameters (REPOSITORY_SET_KPAR) and the progress record of
// each of its steps (REPOSITORY_K_CURSTEP), both pooled message payloads.

#include <cstdint>
#include <list>

#include "SecurityID_t.h"

struct RepositoryKPar_t
{
    std::list<SecurityID_t> ids;
    unsigned beginDate = 0;  // yyyymmdd; 0: from the first trading date
    unsigned endDate = 0;    // yyyymmdd; 0: up to the trading date
};

struct RepositoryDownloadStep_t
{
    uint32_t step = 0;       // steps done, this one included
    uint32_t firstDate = 0;  // the current date interval
    uint32_t lastDate = 0;
};
