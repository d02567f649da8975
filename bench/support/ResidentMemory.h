#pragma once

// The process's resident memory, for benchmarks that tell what instances and editors hold, and the
// pages a thread touched afresh.

#include <cstdlib>
#include <fstream>
#include <string>

#include <sys/resource.h>

namespace BenchSupport {

// Now, in MB (VmRSS); 0 when it cannot be read.
inline double ResidentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

// The pages the calling thread has touched for the first time so far (minor faults): memory
// taken from the system afresh.
inline long ThreadMinorFaults()
{
    rusage usage{};
    return getrusage(RUSAGE_THREAD, &usage) == 0 ? usage.ru_minflt : 0;
}

} // namespace BenchSupport
