// The harnesses linked into the seed-corpus program; the build generates the table, one entry per
// fuzz/*.cpp, each harness's LLVMFuzzerTestOneInput renamed to an entry of its own.
#pragma once

#include <cstddef>
#include <cstdint>

struct CorvelFuzzHarness {
    const char* name;
    int (*run)(const std::uint8_t* data, std::size_t size);
};

extern const CorvelFuzzHarness kCorvelFuzzHarnesses[];
extern const std::size_t kCorvelFuzzHarnessCount;
