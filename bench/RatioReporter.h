#pragma once
// The console's report of a benchmark program, then one line per pair of a
// measured benchmark and its reference from the same run. A pair names its
// runs by function name or by full name with arguments ("BM_X/K/4096"); the
// median stands for a run that is repeated. Times: measured over reference; speeds:
// reference over measured (above 1 the measured one is faster).

#include <benchmark/benchmark.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    enum class Show { Times, Speeds };
    using Pairs = std::vector<std::pair<std::string, std::string>>;

    RatioReporter(Pairs pairs, Show show) : ConsoleReporter(OO_Tabular), m_pairs(std::move(pairs)), m_show(show) {}

    void ReportRuns(const std::vector<Run>& reports) override
    {
        ConsoleReporter::ReportRuns(reports);
        for (const Run& run : reports) {
            if (run.error_occurred)
                continue;
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            if (single || median) {
                m_seconds[run.run_name.function_name] = seconds;
                m_seconds[run.run_name.str()] = seconds;
            }
        }
    }
    void Finalize() override
    {
        for (const auto& [measured, reference] : m_pairs) {
            const auto m = m_seconds.find(measured);
            const auto r = m_seconds.find(reference);
            if (m == m_seconds.end() || r == m_seconds.end() || r->second <= 0 || m->second <= 0)
                continue;
            if (m_show == Show::Times)
                GetOutputStream() << "ratio " << measured << " / " << reference << " = " << m->second / r->second;
            else
                GetOutputStream() << "speed " << measured << " / " << reference << " = " << r->second / m->second
                                  << "x";
            GetOutputStream() << " (" << m->second * 1e6 << " us / " << r->second * 1e6 << " us)\n";
        }
        ConsoleReporter::Finalize();
    }

private:
    const Pairs m_pairs;
    const Show m_show;
    std::map<std::string, double> m_seconds;
};
