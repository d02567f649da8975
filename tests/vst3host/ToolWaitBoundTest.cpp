// Every wait of a tool has a bound (support/WaitBound.h). A script that holds up its load, spinning
// in its own code, sleeping in a command it runs or running a command that waits for a lock, ends
// every command that loads it (the host's, the renderer's with a plug-in or a skin, the packager's
// check of its global variables) with exit 1 and one line saying what the command waited for, and
// nothing the script started runs on. Each load of an instance's script has the whole bound, so
// that honest loads that take longer than the bound together answer, while one held up after
// another still ends at it. The bound itself: headway starts it again, a wait without any ends the
// process and what it started.

#include "ToolRun.h"
#include "support/ChildProcess.h"
#include "support/CommandLine.h"
#include "support/ForkedHost.h"
#include "support/HangLimit.h"
#include "support/RunningPrograms.h"
#include "support/WaitBound.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace ToolWaitBound {

namespace fs = std::filesystem;

// The bound the tools get here: whole seconds, below the 3 s of processor time a script's load
// may take, so that a spinning load is still spinning when the bound ends the tool, whatever the
// machine's speed.
constexpr const char* kLimit = "2";

// The pids written to the files named "started.*" in folder: the shells the scripts ran write the
// processes they started there before those wait.
std::vector<pid_t> StartedProcesses(const fs::path& folder)
{
    std::vector<pid_t> pids;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("started.", 0) != 0)
            continue;
        std::ifstream file(entry.path());
        for (long pid = 0; file >> pid;)
            pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

enum class EWay { kSpin, kSleep, kLock };

struct SWay {
    EWay way;
    const char* name;
};

const SWay kWays[] = {
    {EWay::kSpin, "spins in its own code"},
    {EWay::kSleep, "sleeps in a command it runs, whose shell waits for it"},
    {EWay::kLock, "runs a command that waits for a lock the test holds"},
};

// A shell command that never ends while the test holds folder/lock: what it starts is written to
// folder/started.<shell's pid> first.
std::string HoldingCommand(EWay way, const fs::path& folder)
{
    const std::string started = "'" + (folder / "started.").string() + "'$$";
    if (way == EWay::kSleep)
        return "sleep 150 & echo $$ $! > " + started + "; wait";
    return "echo $$ > " + started + "; exec flock '" + (folder / "lock").string() + "' true";
}

// The plug-in's script, whose load never ends.
std::string HoldingScript(EWay way, const fs::path& folder)
{
    const std::string hold = way == EWay::kSpin ? "    while (true) {}\n"
                                                : "    system(\"" + HoldingCommand(way, folder) + "\");\n";
    return "array<double> inputParameters(1);\n"
           "array<string> inputParametersNames = {\"Gain\"};\n"
           "void initialize()\n{\n" +
           hold + "}\nvoid processSample(array<double>& ioSample) {}\n";
}

// A script whose global variables, made as the packager checks it, are not made.
std::string HoldingGlobals(EWay way, const fs::path& folder)
{
    if (way == EWay::kSpin)
        return "bool Spin()\n{\n    while (true) {}\n    return true;\n}\nbool held = Spin();\n";
    return "int held = system(\"" + HoldingCommand(way, folder) + "\");\n";
}

// A skin whose script, run as the skin loads, does not end (a skin's script is stopped at its
// budget, so it holds the load up only in a command).
std::string HoldingSkin(EWay way, const fs::path& folder)
{
    std::string script = "int held = system(\"" + HoldingCommand(way, folder) + "\");";
    std::string attribute;
    for (const char c : script)
        attribute += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : c == '"' ? "&quot;" : std::string(1, c);
    return "<SKIN width=\"40\" height=\"20\">\n  <SCRIPT script=\"" + attribute + "\"/>\n</SKIN>\n";
}

std::string Replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

std::string LastLine(std::string output)
{
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    const std::size_t start = output.rfind('\n');
    return start == std::string::npos ? output : output.substr(start + 1);
}

// Holds an exclusive lock on a file while it lives.
class CHeldLock {
public:
    explicit CHeldLock(const fs::path& path) : m_fd(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX) == 0;
    }
    ~CHeldLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CHeldLock(const CHeldLock&) = delete;
    CHeldLock& operator=(const CHeldLock&) = delete;
    bool IsHeld() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

} // namespace ToolWaitBound

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_VST3HOST_EXE) && defined(CORVEL_SKINRENDER_EXE) && \
    defined(CORVEL_PACKAGER_EXE) && defined(CORVEL_EXAMPLE_PACKAGE_DIR)

namespace ToolWaitBound {

struct SCommand {
    const char* name;
    const char* program;
    // "<bundle>", "<skin>", "<script>", "<description>", "<png>" and "<out>" stand for the case's
    std::vector<std::string> arguments;
    const char* prefix; // of the tool's lines
    const char* waited; // the line, after "waited 2 s for "
    bool spinStops; // a spinning script stops at its budget before the bound (a skin's)
};

const char* const kHostLoad = "the plug-in to load its module and initialize an instance (where its script loads)";

const SCommand kCommands[] = {
    {"corvel-vst3host info", CORVEL_VST3HOST_EXE, {"info", "<bundle>"}, "error: ", kHostLoad, false},
    {"corvel-vst3host render", CORVEL_VST3HOST_EXE, {"render", "<bundle>", "--duration", "0.01"}, "error: ", kHostLoad, false},
    {"corvel-vst3host editor --snapshot", CORVEL_VST3HOST_EXE, {"editor", "<bundle>", "--snapshot", "<png>"}, "error: ",
     kHostLoad, false},
    {"corvel-vst3host editor --watch", CORVEL_VST3HOST_EXE, {"editor", "<bundle>", "--snapshot", "<png>", "--watch"},
     "error: ", kHostLoad, false},
    {"corvel-skinrender --bundle", CORVEL_SKINRENDER_EXE, {"--bundle", "<bundle>", "--out", "<png>"}, "corvel-skinrender: ",
     "the plug-in's instance to load its package and its script; failed, exit 1", false},
    {"corvel-skinrender", CORVEL_SKINRENDER_EXE, {"<skin>", "--out", "<png>"}, "corvel-skinrender: ",
     "the skin <skin> to load; failed, exit 1", true},
    {"corvel-packager", CORVEL_PACKAGER_EXE, {"--description", "<description>", "--script", "<script>", "--output", "<out>"},
     "corvel-packager: ", "the script <script> to compile and its global variables to initialise", false},
};

} // namespace ToolWaitBound

TEST(ToolWaitBound, ALoadHeldUpEndsEveryCommandAtTheBoundWithItsLine)
{
    using namespace ToolWaitBound;
    using namespace VST3HostTests;
    for (const SWay& way : kWays) {
        SCOPED_TRACE(std::string("a script that ") + way.name);
        CTempFolder temporary;
        const fs::path folder = temporary / "case";
        fs::create_directories(folder);
        const std::string bundle = CopyPlayerWithDefaultPreset(temporary);
        const fs::path data = fs::path(bundle) / "Contents" / "x86_64-linux" / (fs::path(bundle).stem().string() + " data");
        std::ofstream(data / "Resources" / "dsp-scripts" / "default.cxx", std::ios::trunc) << HoldingScript(way.way, folder);
        const fs::path skin = folder / "skin.xml";
        std::ofstream(skin) << HoldingSkin(way.way, folder);
        const fs::path script = folder / "globals.cxx";
        std::ofstream(script) << HoldingGlobals(way.way, folder);
        const std::pair<std::string, std::string> given[] = {
            {"<bundle>", bundle},
            {"<skin>", skin.string()},
            {"<script>", script.string()},
            {"<description>", (fs::path(CORVEL_EXAMPLE_PACKAGE_DIR) / "description.xml").string()},
            {"<out>", (folder / "package").string()},
        };
        const auto replaced = [&given](std::string text) {
            for (const auto& [mark, by] : given)
                text = Replaced(text, mark, by);
            return text;
        };
        const CHeldLock lock(folder / "lock");
        ASSERT_TRUE(lock.IsHeld());

        // The commands of one way side by side: each waits for the bound alone.
        struct SRun {
            const SCommand* command;
            fs::path png;
            std::unique_ptr<CorvelTest::CChildProcess> process;
        };
        std::vector<SRun> runs;
        for (const SCommand& command : kCommands) {
            if (command.spinStops && way.way == EWay::kSpin)
                continue;
            SRun run{&command, folder / (std::to_string(runs.size()) + ".png"), nullptr};
            std::vector<std::string> arguments{"/usr/bin/env", std::string("CORVEL_TOOL_WAIT_LIMIT=") + kLimit, command.program};
            for (const std::string& argument : command.arguments)
                arguments.push_back(Replaced(replaced(argument), "<png>", run.png.string()));
            run.process = std::make_unique<CorvelTest::CChildProcess>(arguments);
            ASSERT_TRUE(run.process->IsRunning()) << command.name;
            runs.push_back(std::move(run));
        }
        for (SRun& run : runs) {
            SCOPED_TRACE(run.command->name);
            // The output ends when the tool and everything that writes to it ended: a program the
            // script started and left running would hold it open.
            EXPECT_EQ(run.process->WaitForExit(TestSupport::kHangLimitMs), 1) << run.process->Output();
            EXPECT_EQ(LastLine(run.process->Output()), run.command->prefix + std::string("waited ") + kLimit + " s for " +
                                                           replaced(run.command->waited))
                << run.process->Output();
            EXPECT_FALSE(fs::exists(run.png));
            EXPECT_FALSE(fs::exists(folder / "package" / "Resources" / "plugin.dat"));
            EXPECT_EQ(run.process->Output().find("AddressSanitizer"), std::string::npos) << run.process->Output();
        }
        // What the scripts started before the bound (all of it, unless the machine was too slow
        // to get that far) ended with the tools.
        for (const pid_t pid : StartedProcesses(folder))
            EXPECT_TRUE(TestSupport::WaitFor([pid] { return TestSupport::ProcessHasEnded(pid); })) << "process " << pid << " runs on";
    }
}

namespace ToolWaitBound {

// The commands that make an instance of the plug-in, which loads its script more than once before
// the command's first answer: as it is made, again for its first properties, again at a set-up
// that changes what the script was loaded with.
const SCommand* const kInstanceCommands[] = {&kCommands[0], &kCommands[1], &kCommands[2], &kCommands[4]};

struct SInstanceRun {
    const SCommand* command;
    std::unique_ptr<VST3HostTests::CTempFolder> temporary;
    fs::path folder; // holds "loads", a line for each load of the script
    fs::path png;
    std::unique_ptr<CorvelTest::CChildProcess> process;
};

// Starts every command that makes an instance, side by side, each on a copy of the player whose
// script is the example's with an initialize() that runs command (a shell's, in which <folder>
// stands for the run's folder), under the bound limit.
std::vector<SInstanceRun> StartInstanceCommands(const std::string& command, const char* limit)
{
    std::vector<SInstanceRun> runs;
    for (const SCommand* instanceCommand : kInstanceCommands) {
        SInstanceRun run{instanceCommand, std::make_unique<VST3HostTests::CTempFolder>(), {}, {}, nullptr};
        run.folder = *run.temporary / "case";
        fs::create_directories(run.folder);
        run.png = run.folder / "picture.png";
        const std::string bundle = VST3HostTests::CopyPlayerWithDefaultPreset(*run.temporary);
        const fs::path data = fs::path(bundle) / "Contents" / "x86_64-linux" / (fs::path(bundle).stem().string() + " data");
        const fs::path script = data / "Resources" / "dsp-scripts" / "default.cxx";
        const std::string example = VST3HostTests::ReadText(script);
        std::ofstream(script, std::ios::trunc) << example << "\nvoid initialize()\n{\n    system(\""
                                               << Replaced(command, "<folder>", run.folder.string()) << "\");\n}\n";
        std::vector<std::string> arguments{"/usr/bin/env", std::string("CORVEL_TOOL_WAIT_LIMIT=") + limit, instanceCommand->program};
        for (const std::string& argument : instanceCommand->arguments)
            arguments.push_back(Replaced(Replaced(argument, "<bundle>", bundle), "<png>", run.png.string()));
        run.process = std::make_unique<CorvelTest::CChildProcess>(arguments);
        runs.push_back(std::move(run));
    }
    return runs;
}

std::size_t CountLoads(const fs::path& folder)
{
    std::ifstream file(folder / "loads");
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);)
        ++count;
    return count;
}

} // namespace ToolWaitBound

// Each load of the script has the whole bound on its own: a script whose initialize() takes more
// than half the bound, so that the loads before a command's first answer take longer than the
// bound together, yet each less than it, answers in every command that makes an instance. The
// rest of a load (the module, the compile) has 14 s of the bound, far more than a busy machine
// takes for it under the sanitizers.
TEST(ToolWaitBound, EachLoadOfTheScriptHasTheWholeBound)
{
    using namespace ToolWaitBound;
    std::vector<SInstanceRun> runs = StartInstanceCommands("echo load >> '<folder>/loads'; sleep 16", "30");
    for (SInstanceRun& run : runs) {
        SCOPED_TRACE(run.command->name);
        ASSERT_TRUE(run.process->IsRunning());
        EXPECT_EQ(run.process->WaitForExit(TestSupport::kHangLimitMs), 0) << run.process->Output();
        EXPECT_EQ(run.process->Output().find("waited"), std::string::npos) << run.process->Output();
        const std::vector<std::string>& arguments = run.command->arguments;
        if (std::find(arguments.begin(), arguments.end(), "<png>") != arguments.end()) {
            EXPECT_TRUE(fs::exists(run.png));
        }
        EXPECT_GE(CountLoads(run.folder), 2u);
    }
}

// A load that never ends, after one that did, still ends the command at the bound with its line.
TEST(ToolWaitBound, ALoadHeldUpAfterAnotherStillEndsAtTheBound)
{
    using namespace ToolWaitBound;
    const std::string hold = "if [ -e '<folder>/loads' ]; then " + HoldingCommand(EWay::kSleep, "<folder>") +
                             "; else echo load >> '<folder>/loads'; fi";
    // A bound the first load, honest, takes well within on a busy machine.
    constexpr const char* kHeldLimit = "6";
    std::vector<SInstanceRun> runs = StartInstanceCommands(hold, kHeldLimit);
    for (SInstanceRun& run : runs) {
        SCOPED_TRACE(run.command->name);
        ASSERT_TRUE(run.process->IsRunning());
        EXPECT_EQ(run.process->WaitForExit(TestSupport::kHangLimitMs), 1) << run.process->Output();
        EXPECT_EQ(LastLine(run.process->Output()),
                  run.command->prefix + std::string("waited ") + kHeldLimit + " s for " + run.command->waited)
            << run.process->Output();
        // The held load comes after the honest one, unless the machine was too slow to end even
        // that within the bound: the line is the same then.
        EXPECT_LE(CountLoads(run.folder), 1u);
        EXPECT_FALSE(fs::exists(run.png));
        for (const pid_t pid : StartedProcesses(run.folder))
            EXPECT_TRUE(TestSupport::WaitFor([pid] { return TestSupport::ProcessHasEnded(pid); })) << "process " << pid << " runs on";
    }
}

#endif

TEST(ToolWaitBound, HeadwayStartsTheBoundAgainAndAWaitWithoutEndsTheProcessAndWhatItStarted)
{
    using namespace ToolWaitBound;
    VST3HostTests::CTempFolder temporary;
    const fs::path folder = temporary / "case";
    fs::create_directories(folder);
    const fs::path err = folder / "err";
    const TestSupport::CForkedHost::SEnd end = TestSupport::CForkedHost::Run([&](TestSupport::CForkedHost& host) {
        const int errFd = ::open(err.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(errFd, STDERR_FILENO);
        ::setenv("CORVEL_TOOL_WAIT_LIMIT", "1", 1);
        // A shell whose own child sleeps: both must go.
        const std::string command = "sleep 150 & echo $$ $! > '" + (folder / "started.shell").string() + ".tmp'; mv '" +
                                    (folder / "started.shell").string() + ".tmp' '" + (folder / "started.shell").string() + "'; wait";
        const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        pid_t shell = -1;
        host.Expect(::posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) == 0, "the shell started");
        host.Expect(TestSupport::WaitFor([&] { return fs::exists(folder / "started.shell"); }), "the shell started its child");

        CorvelTools::CWaitBound bound("test: ", "; ended");
        host.Expect(bound.Start("test") == CorvelTools::kToolDone, "the bound started");
        // A step every 50 ms for longer than the bound: no end.
        CorvelTools::CWaitBound::Waiting("steps");
        for (int step = 0; step < 30; ++step) {
            ::usleep(50000);
            CorvelTools::CWaitBound::Progressed();
        }
        // Waiting for the user is no wait of the tool's.
        CorvelTools::CWaitBound::WaitingForUser();
        ::usleep(1500000);
        host.Say("outlasted");
        CorvelTools::CWaitBound::Waiting("nothing that comes");
        for (;;)
            ::pause();
    });
    EXPECT_TRUE(end.exited);
    EXPECT_EQ(end.code, 1);
    EXPECT_EQ(end.said, "outlasted\n");
    EXPECT_EQ(VST3HostTests::ReadText(err), "test: waited 1 s for nothing that comes; ended\n");
    const std::vector<pid_t> started = StartedProcesses(folder);
    EXPECT_EQ(started.size(), 2u);
    for (const pid_t pid : started)
        EXPECT_TRUE(TestSupport::WaitFor([pid] { return TestSupport::ProcessHasEnded(pid); })) << "process " << pid << " runs on";
}
