// Instances under an address-space limit, in a child process: as many as fit run their scripts,
// every other one says why it does not, and the process lives on to its end.

#include "ScriptFilterHarness.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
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
           log.find("Error: the system ran out of memory while ") != std::string::npos ||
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

// The sanitizer's run-time ends a child that it cannot map its own records in (a thread's, say)
// with this line, whatever the product does: such a run says nothing of the product.
constexpr const char* kSanitizerOutOfRoom = "Sanitizer failed to allocate";
constexpr int kNoVerdict = 200;

// RunInstances in a child allowed headroom bytes of address space more than this process holds:
// its exit code, 128 and the signal that ended it, or kNoVerdict when the sanitizer's run-time
// itself ran out of room. The child's messages are passed on.
int RunInstancesUnderLimit(std::size_t headroom)
{
    std::fflush(nullptr);
    char messages[] = "/tmp/corvel-address-space-XXXXXX";
    const int messagesFd = mkstemp(messages);
    if (messagesFd < 0)
        return -1;
    const std::size_t limit = HeldAddressSpace() + headroom;
    const pid_t child = fork();
    if (child == 0) {
        dup2(messagesFd, 2);
        const rlimit bound{limit, limit};
        _exit(setrlimit(RLIMIT_AS, &bound) == 0 ? RunInstances() : 99);
    }
    close(messagesFd);
    int status = 0;
    const bool waited = child > 0 && waitpid(child, &status, 0) == child;
    std::ifstream file(messages);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::remove(messages);
    std::fputs(text.c_str(), stderr);
    if (!waited)
        return -1;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return code != 0 && text.find(kSanitizerOutOfRoom) != std::string::npos ? kNoVerdict : code;
}

// RunInstancesUnderLimit at headroom, or a little above it when the sanitizer's run-time ran out of
// room first, a few times at most.
int RunInstancesNearLimit(std::size_t headroom)
{
    constexpr std::size_t kStep = std::size_t{24} << 20;
    int code = kNoVerdict;
    for (int attempt = 0; attempt < 4 && code == kNoVerdict; ++attempt)
        code = RunInstancesUnderLimit(headroom + attempt * kStep);
    return code;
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
        EXPECT_EQ(RunInstancesNearLimit(headroom), 0) << (headroom >> 20) << " MB more allowed";
}
