#pragma once
// Under scripts/bench-once.sh (DV_BENCH_ONCE set) a bench runs to check
// that it ends well, not for its figures: its fixed counts and waits are cut
// to a tenth. Usage: const int trips = BenchOnce::Count(10000);

#include <algorithm>
#include <cstdlib>

namespace BenchOnce {

inline bool Enabled()
{
    static const bool once = std::getenv("DV_BENCH_ONCE") != nullptr;
    return once;
}

// full, or a tenth of it (at least 1) under bench-once.
inline int Count(int full)
{
    return Enabled() ? std::max(1, full / 10) : full;
}

} // namespace BenchOnce
