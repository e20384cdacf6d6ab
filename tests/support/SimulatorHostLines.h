#pragma once
// What `epif_host --simulator` prints, read back: the fills it was asked
// for, each notice with the quotes the simulator served for it, and where the
// steps fell (EPIFSimulatorHost.h). Also the check that every client got one
// push per notice, by CLOCK_MONOTONIC times, which both processes read alike.
// Header-only; one thread.
//
//   SimulatorHostLog log;
//   while (log.Take(host.NextLine(1000)) && log.steps < 4) ...

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "SecurityID_t.h"

namespace QuoteTest {

inline long long MonotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct ServedQuote
{
    double last = 0, open = 0, high = 0, low = 0, volume = 0;
    unsigned counter = 0;
};

struct HostNotice
{
    long long ms = 0;
    std::vector<SecurityID_t> ids;
    std::map<SecurityID_t, ServedQuote> served;  // those the simulator had loaded
    int stepsBefore = 0;                          // steps printed before it
    bool Lists(const SecurityID_t& id) const { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
};

struct SimulatorHostLog
{
    std::vector<std::string> fills;  // "<market> <code>" of each FILLER_RT
    std::vector<HostNotice> notices;
    std::vector<long long> stepMs;   // when each "step" line was read
    std::vector<std::string> other;
    int steps = 0;

    // False for an empty line (none came in time).
    bool Take(const std::string& line)
    {
        if (line.empty())
            return false;
        char code[16] = {};
        int market = 0;
        ServedQuote q;
        long long ms = 0;
        int used = 0;
        if (line == "step") {
            ++steps;
            stepMs.push_back(MonotonicMs());
        } else if (std::sscanf(line.c_str(), "FILLER_RT %d %15s", &market, code) == 2) {
            fills.push_back(std::to_string(market) + " " + code);
        } else if (std::sscanf(line.c_str(), "served %d %15s %lf %lf %lf %lf %lf %u", &market, code, &q.last, &q.open,
                               &q.high, &q.low, &q.volume, &q.counter) == 8) {
            m_served[SecurityID_t(market, code)] = q;
        } else if (std::sscanf(line.c_str(), "notify %lld%n", &ms, &used) == 1) {
            HostNotice notice;
            notice.ms = ms;
            notice.stepsBefore = steps;
            std::istringstream rest(line.substr(static_cast<std::size_t>(used)));
            std::string id;
            while (rest >> id) {
                const std::size_t colon = id.find(':');
                if (colon != std::string::npos)
                    notice.ids.emplace_back(std::stoi(id.substr(0, colon)), id.substr(colon + 1));
            }
            notice.served.swap(m_served);
            notices.push_back(std::move(notice));
        } else {
            other.push_back(line);
        }
        return true;
    }

    // The last notice listing the security, or null.
    const HostNotice* LastListing(const SecurityID_t& id) const
    {
        for (auto it = notices.rbegin(); it != notices.rend(); ++it)
            if (it->Lists(id))
                return &*it;
        return nullptr;
    }

private:
    std::map<SecurityID_t, ServedQuote> m_served;  // for the notice that follows
};

// Each client's pushes come one per notice, in their order, each at most
// latencyMs after its notice. Checked from the first notice at or after
// `fromMs` with no other in the latencyMs before it, to the last one before
// `toMs - latencyMs` with none in the latencyMs after it, so a push of a
// notice outside the span cannot be counted in it. `checked` gets how many
// notices the span held.
inline ::testing::AssertionResult OnePushPerNotice(const std::vector<long long>& pushes,
                                                   const std::vector<HostNotice>& notices, long long fromMs,
                                                   long long toMs, long long latencyMs, std::size_t& checked)
{
    checked = 0;
    std::size_t first = 0;
    while (first < notices.size()
           && (notices[first].ms < fromMs || (first > 0 && notices[first].ms - notices[first - 1].ms < latencyMs)))
        ++first;
    std::size_t last = notices.size();
    for (std::size_t i = first; i < notices.size(); ++i) {
        if (notices[i].ms > toMs - latencyMs)
            break;
        if (i + 1 == notices.size() || notices[i + 1].ms - notices[i].ms >= latencyMs)
            last = i;
    }
    if (first >= notices.size() || last == notices.size() || last < first)
        return ::testing::AssertionFailure() << "no span of notices with quiet ends between " << fromMs << " and "
                                             << toMs;
    const long long begin = notices[first].ms;
    const long long end = notices[last].ms + latencyMs;
    std::vector<long long> in;
    for (long long p : pushes)
        if (p >= begin && p < end)
            in.push_back(p);
    std::sort(in.begin(), in.end());
    checked = last - first + 1;
    if (in.size() != checked)
        return ::testing::AssertionFailure() << in.size() << " pushes for " << checked << " notices from " << begin
                                             << " to " << end;
    for (std::size_t i = 0; i < checked; ++i)
        if (in[i] < notices[first + i].ms || in[i] - notices[first + i].ms >= latencyMs)
            return ::testing::AssertionFailure() << "push " << i << " at " << in[i] << " for the notice at "
                                                 << notices[first + i].ms;
    return ::testing::AssertionSuccess();
}

} // namespace QuoteTest
