// Instances under an address-space limit, in a child process: as many as fit run their scripts,
// every other one says why it does not, and the process lives on to its end.

#include "ScriptFilterHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace ScriptFilterTesting;

namespace {

constexpr int kInstances = 33;

std::size_t HeldAddressSpace()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0;
    statm >> pages;
    return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Why an instance that does not run its script says it does not.
bool SaysWhyNotRunning(const std::string& log)
{
    return log.find("Error: the system refused the ") != std::string::npos ||
           log.find("Error: not enough memory left to compile the script") != std::string::npos ||
           log.find("Error: no thread could be started for the script's commands") != std::string::npos;
}

// The child's work: 0 when every instance either runs its script or says why not, and at least
// one does each; what went wrong on stderr.
int RunInstances()
{
    std::vector<std::unique_ptr<CFilterHarness>> instances;
    int running = 0;
    int refused = 0;
    for (int i = 0; i < kInstances; ++i) {
        std::unique_ptr<CFilterHarness> harness;
        try {
            harness = std::make_unique<CFilterHarness>(MakeSetup("gain.cxx"), 64);
        } catch (const std::bad_alloc&) {
            // Made by the host's call, whose entry reports it to the host: an instance refused.
            ++refused;
            continue;
        }
        harness->Apply();
        harness->FillSine(64);
        harness->Process(64);
        if (harness->filter->IsRunning()) {
            ++running;
        } else if (SaysWhyNotRunning(harness->LogText())) {
            // The file as the author reads it, flushed by the instance itself.
            ++refused;
        } else {
            std::fprintf(stderr, "instance %d neither runs nor says why:\n%s\n", i, harness->FlushedLog().c_str());
            return 1;
        }
        instances.push_back(std::move(harness));
    }
    std::fprintf(stderr, "%d instances run their scripts, %d refused\n", running, refused);
    if (running == 0)
        return 2;
    return refused == 0 ? 3 : 0;
}

// RunInstances in a child allowed headroom bytes of address space more than this process holds:
// its exit code, or 128 and the signal that ended it.
int RunInstancesUnderLimit(std::size_t headroom)
{
    std::fflush(nullptr);
    const std::size_t limit = HeldAddressSpace() + headroom;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit bound{limit, limit};
        _exit(setrlimit(RLIMIT_AS, &bound) == 0 ? RunInstances() : 99);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

TEST(ScriptFilterAddressSpace, InstancesPastTheLimitRefuseTheirScriptsAndTheProcessLives)
{
    constexpr std::size_t kGigabyte = std::size_t{1} << 30;
    // Each instance's pool takes 280 MB of address space: a gigabyte more holds a few, four hold
    // a dozen or so, and the rest refuse. Where the room runs out differs with every limit (in the
    // pool, the engine's set-up, the compiler, the host's own call), so the limits are many.
    for (const std::size_t headroom : {kGigabyte, kGigabyte * 5 / 4, kGigabyte * 3 / 2, kGigabyte * 7 / 4, kGigabyte * 2,
                                       kGigabyte * 5 / 2, kGigabyte * 3, kGigabyte * 7 / 2, kGigabyte * 4})
        EXPECT_EQ(RunInstancesUnderLimit(headroom), 0) << (headroom >> 20) << " MB more allowed";
}
