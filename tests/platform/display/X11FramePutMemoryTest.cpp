// A frame putter set up, used and let go while the system refuses one allocation, at each
// allocation that makes in turn, XCB's and Xlib's among them: the program shows the frame, leaves it
// to cairo, or ends on its broken connection after a line that says why; it never waits for good.
// XCB's own wait for an answer goes on for good after a reply it read could not be kept for want of
// memory, so the putter waits for every answer itself.

#include <gtest/gtest.h>

#include "support/ChildProcess.h"
#include "support/HangLimit.h"
#include "support/XvfbServer.h"

#include <signal.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Far past the program's allocations: the refusing library starts as it does when it refuses, and
// only counts.
constexpr long kNoRefusal = 1'000'000'000'000;

struct SRun {
    bool hung = false;
    int exitCode = -1; // -1: ended by a signal
    std::string output;
};

// corvel-frame-put on display with allocation first of the refusing library's count refused, alone,
// waited for until it ends or the hang limit passes.
SRun RunFramePut(const std::string& library, const std::string& display, long first)
{
    CorvelTest::CChildProcess child(
        {CORVEL_FRAME_PUT_EXE}, {},
        {"DISPLAY=" + display, "LD_PRELOAD=" + library, "CORVEL_REFUSE_FROM=" + std::to_string(first),
         "CORVEL_REFUSE_COUNT=1", "CORVEL_REFUSE_TRACE=1",
         // The refusing library comes before the sanitizer's run-time, and hands it nulls.
         "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0:allocator_may_return_null=1:intercept_tls_get_addr=0"});
    SRun run;
    run.exitCode = child.WaitForExit(TestSupport::kHangLimitMs);
    run.hung = child.IsRunning();
    if (run.hung)
        child.Stop(SIGQUIT, TestSupport::kHangLimitMs); // the library writes where it stood
    run.output = child.Output();
    return run;
}

std::map<std::string, long> MarksOf(const std::string& output)
{
    std::map<std::string, long> marks;
    const std::regex mark("mark: (\\w+) (\\d+)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), mark); it != std::sregex_iterator(); ++it)
        marks[(*it)[1]] = std::stol((*it)[2]);
    return marks;
}

bool Has(const std::string& output, const std::string& text) { return output.find(text) != std::string::npos; }

TEST(X11FramePutOutOfMemory, EachRefusedAllocationEndsWithTheFrameOrALine)
{
    const std::string library = CorvelTest::TestPath("CORVEL_REFUSE_ALLOCATIONS_LIB");
    if (library.empty())
        GTEST_SKIP() << "built without the refusing library of the out-of-memory sweeps (no bundle)";
    CorvelTest::CXvfbServer server("320x240x24");
    if (!server.IsRunning())
        GTEST_SKIP() << "X11 tests skipped: " << server.GetProblem();

    const SRun counting = RunFramePut(library, server.GetDisplayName(), kNoRefusal);
    ASSERT_EQ(counting.exitCode, 0) << counting.output;
    ASSERT_TRUE(Has(counting.output, "frame: shown")) << counting.output;
    const std::map<std::string, long> marks = MarksOf(counting.output);
    ASSERT_TRUE(marks.count("put") && marks.count("done")) << counting.output;
    const long first = marks.at("put");
    const long end = marks.at("done");
    ASSERT_LT(first, end);

    int broken = 0;
    for (long k = first; k < end; ++k) {
        SCOPED_TRACE("allocation " + std::to_string(k) + " refused");
        const SRun run = RunFramePut(library, server.GetDisplayName(), k);
        ASSERT_FALSE(run.hung) << "the program waits for good:\n" << run.output;
        // The same program allocates the same way up to the refusal.
        EXPECT_TRUE(Has(run.output, "refuse: first refused allocation " + std::to_string(k) + " ")) << run.output;
        const bool told = Has(run.output, "Corvel: the X connection broke (out of memory) while ");
        broken += told ? 1 : 0;
        if (run.exitCode == 0)
            EXPECT_TRUE(Has(run.output, "frame: shown") || Has(run.output, "frame: left to cairo")) << run.output;
        else
            // Xlib's end of a broken connection, after our line.
            EXPECT_TRUE(run.exitCode == 1 && told) << "exit code " << run.exitCode << ":\n" << run.output;
    }
    // The refusals reached XCB's reading of the answers the putter waits for.
    EXPECT_GT(broken, 0);
}

} // namespace
