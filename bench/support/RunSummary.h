#pragma once

// The runs of a benchmark program by name ("BM_x/64", without "/real_time"), for the summaries
// the programs print after the runs: with repetitions each entry holds the median, which the other
// aggregates (mean, standard deviation) must not overwrite, and the worst single run of each
// counter named as a count.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace BenchSupport {

class CRunSummary {
public:
    using Run = benchmark::BenchmarkReporter::Run;

    struct SEntry {
        std::map<std::string, double> values; // the median's, or the single run's
        std::map<std::string, double> worst;  // of the counters named in countNames, over single runs
        bool fromMedian = false;
        double iterations = 0;                // of the last single run
    };

    explicit CRunSummary(std::set<std::string> countNames = {}) : m_countNames(std::move(countNames)) {}

    void Add(const std::vector<Run>& runs)
    {
        for (const Run& run : runs) {
            if (run.error_occurred)
                continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median)
                continue;
            std::string name = run.run_name.str();
            const std::size_t suffix = name.find("/real_time");
            if (suffix != std::string::npos)
                name.erase(suffix);
            SEntry& entry = m_entries[name];
            if (!median) {
                entry.iterations = static_cast<double>(run.iterations);
                for (const auto& [key, counter] : run.counters)
                    if (m_countNames.count(key))
                        entry.worst[key] = std::max(entry.worst[key], static_cast<double>(counter.value));
            }
            if (entry.fromMedian && !median)
                continue;
            entry.fromMedian = median;
            for (const auto& [key, counter] : run.counters)
                entry.values[key] = static_cast<double>(counter.value);
        }
    }

    const SEntry* Find(const std::string& name) const
    {
        const auto found = m_entries.find(name);
        return found != m_entries.end() ? &found->second : nullptr;
    }
    bool AnyMedian() const
    {
        return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e.second.fromMedian; });
    }
    static double Value(const std::map<std::string, double>& values, const char* key)
    {
        const auto found = values.find(key);
        return found != values.end() ? found->second : 0.0;
    }

private:
    std::set<std::string> m_countNames;
    std::map<std::string, SEntry> m_entries;
};

// The console's report, keeping the runs for a summary printed after them.
class CSummarizingReporter : public benchmark::ConsoleReporter {
public:
    explicit CSummarizingReporter(std::set<std::string> countNames = {}) : m_runs(std::move(countNames)) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        m_runs.Add(runs);
    }

protected:
    CRunSummary m_runs;
};

} // namespace BenchSupport
