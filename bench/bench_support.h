// Shared by the benchmarks: a console reporter that keeps each run's time for ratios, COM with the
// build's manifest for benchmarks that reach the components by class identifier, and curl as the
// reference for downloads.
#pragma once

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Fetches the address with the curl program into /dev/null; false when curl fails or is missing.
inline bool CurlToNull(const std::string& url) {
    const char* argv[] = {"curl", "-s", "-f", "-o", "/dev/null", url.c_str(), nullptr};
    pid_t child = 0;
    int status = -1;
    if (posix_spawnp(&child, "curl", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0)
        waitpid(child, &status, 0);
    return status == 0;
}
