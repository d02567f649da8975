#pragma once

// A bound on every wait of a tool (README, "Command-line tools"): one wait (a plug-in's load, a
// step, a block, an instance's end) that lasts longer ends the tool with exit 1 and one line that
// says what it waited for. A thread of its own keeps the bound, since what the tool waits for may
// never return (its own thread inside the plug-in's code, a script's load held up by a command
// that does not end).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace CorvelTools {

// The bound: 120 s, or the whole number of seconds the environment's CORVEL_TOOL_WAIT_LIMIT gives
// (1 to a day), so that a test of a wait that never ends takes a second, not two minutes.
inline constexpr const char* kWaitLimitVariable = "CORVEL_TOOL_WAIT_LIMIT";
inline constexpr int kDefaultWaitLimitSeconds = 120;
inline constexpr int kMaxWaitLimitSeconds = 24 * 3600;

// Past the bound, the process ends at once with exit code 1: what the tool wrote to stdout first,
// then "<prefix>waited <seconds> s for <what><suffix>" on stderr. No exit work runs (static
// destructors, the unloading of a plug-in's module), since another thread may still be inside the
// plug-in's code; the programs this process started, and those they started, end with it.
class CWaitBound {
public:
    // The tool's one bound, which main makes first: the lines start with prefix ("error: ", or
    // "<tool>: ") and end with suffix (what the end means for the tool's output, or nothing).
    // Nothing is bounded until it started and the first Waiting came. The functions below do
    // nothing without a bound, so that code shared with tests runs unbounded there.
    CWaitBound(std::string prefix, std::string suffix = {});
    ~CWaitBound();
    CWaitBound(const CWaitBound&) = delete;
    CWaitBound& operator=(const CWaitBound&) = delete;

    // Reads the bound and starts its thread: kToolDone, or the exit code main ends the tool with,
    // once the reason is on stderr: kToolCommandLine for a CORVEL_TOOL_WAIT_LIMIT that is no whole
    // number of seconds from 1 to 86400 (told as a wrong command line of tool), kToolFailed when
    // the system refused the thread (an unbounded tool could wait for ever).
    int Start(const char* tool);

    // From now on the tool waits for what (the line's "waited 120 s for <what>"); the bound starts
    // again. A wait that gives up by itself after ownLimit (and says so) is given that time first,
    // so that its own line, not the bound's, tells what it found.
    static void Waiting(std::string what, std::chrono::milliseconds ownLimit = std::chrono::milliseconds(0));
    // The same wait went a step further (a block was processed): the bound starts again. Cheap
    // enough for every block (a read of the clock).
    static void Progressed();
    // The tool waits for its user (a window to be closed, a file to be saved, Ctrl+C): no bound.
    static void WaitingForUser();
    // Headway the waiting thread cannot tell, being inside one call that runs several steps (a
    // plug-in that loads its script twice as it makes an instance): while the current wait lasts,
    // the bound's thread asks stepped() every kStepLookMs, and the first true starts the bound
    // again. stepped runs on that thread only, and goes with the next Waiting.
    static void ProgressedWhen(std::function<bool()> stepped);
    static constexpr int kStepLookMs = 50;

    // Sets what the tool waits for when it goes: for the end of what a scope made (declared after
    // it, so that it goes first).
    class CAtEnd {
    public:
        explicit CAtEnd(std::string what) : m_what(std::move(what)) {}
        ~CAtEnd() { Waiting(std::move(m_what)); }
        CAtEnd(const CAtEnd&) = delete;
        CAtEnd& operator=(const CAtEnd&) = delete;

    private:
        std::string m_what;
    };

private:
    using Clock = std::chrono::steady_clock;
    void Watch();

    const std::string m_prefix;
    const std::string m_suffix;
    Clock::duration m_limit{};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_what; // empty: waiting for the user
    Clock::duration m_ownLimit{};
    std::shared_ptr<const std::function<bool()>> m_stepped; // the current wait's, until it said true
    unsigned long long m_waits = 0; // one more with each Waiting
    Clock::time_point m_since;
    bool m_stopping = false;
    std::atomic<Clock::rep> m_lastStep{0}; // when Progressed was last called, since the clock's epoch
    std::thread m_thread;
};

} // namespace CorvelTools
