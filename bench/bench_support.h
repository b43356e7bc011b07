// Shared by the benchmarks: a console reporter that keeps each run's time for ratios, and COM with
// the build's manifest for benchmarks that reach the components by class identifier.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/com/objbase.h"

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            m_times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    // The run's time; with repetitions their median. 0 when it did not run.
    double Time(const std::string& name) const {
        for (const std::string& key :
             {name + "/process_time_median", name + "_median", name + "/process_time", name}) {
            auto found = m_times.find(key);
            if (found != m_times.end())
                return found->second;
        }
        return 0;
    }

private:
    std::map<std::string, double> m_times;
};

// False, with a message, when COM or the manifest cannot be had.
inline bool StartComWithManifest() {
    if (SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) &&
        SUCCEEDED(VireolaLoadActivationManifest(nullptr)))
        return true;
    std::fprintf(stderr, "no COM or no manifest\n");
    return false;
}
