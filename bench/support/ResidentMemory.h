#pragma once

// The process's resident memory, for benchmarks that tell what instances and editors hold.

#include <cstdlib>
#include <fstream>
#include <string>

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

} // namespace BenchSupport
