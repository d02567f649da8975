/*
 * Checks when triggers, timers and actions run and what the log says if their elements are wrong.
 * Most tests load a small model through CActionLoad, change parameters and read the counters of
 * the "Count" action straight afterwards, so they expect a synchronous trigger to have run by the
 * time Set returns. Asynchronous triggers and timers are driven directly instead, with a fake
 * queue and a fake timer provider that record what they are given. The OpenUrl test puts its own
 * "xdg-open" first on PATH and reads back the argument it received.
 */
#include "appengine/ModelActionsTest.h"
#include "appengine/SkinFactoryLoad.h"

#include "appengine/actions/ModelActions.h"
#include "core/threads/ThreadInvoker.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

using namespace Corvel;
using ActionTest::CCountActionFactory;
using ActionTest::CCounts;
using SkinTest::CLoad;

// A model with a "Count" custom action type registered.
struct CActionLoad : CLoad {
    explicit CActionLoad(const std::string& markup) : CLoad(markup)
    {
        // Registered before a test calls Parse, so the type is known when the elements are read.
        // Factory() creates the factory on first use, and Parse uses the same one.
        Factory().RegisterCustomActionFactory("Count", new CCountActionFactory(counts), true);
    }
    void Set(const char* id, double value) { Param(id)->SetValue(value); }
    CCounts counts;
};

TEST(SkinModelActions, TriggerRunsTheActionWhileTheConditionIsANumberOtherThanZero)
{
    // gate_divisor stands after the trigger whose formula uses it, so the formula must also
    // resolve names declared later in the file.
    CActionLoad load(R"(<MODEL>
  <PARAM id="p" min="0" max="10"/>
  <PARAM id="gate" min="-1" max="1" default="0"/>
  <ACTION type="Count" id="count"/>
  <ACTION_TRIGGER event_id="p.value_changed" action_id="count" condition_formula="gate / gate_divisor"/>
  <PARAM id="gate_divisor" min="0" max="1" default="1"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse()) << load.Messages(0);
    struct Case {
        double gate, divisor;
        int runs;
    };
    // 0/0 is not a number: it holds the action back as 0 does.
    const Case cases[] = {{0, 1, 0}, {-0.5, 1, 1}, {1, 1, 1}, {0, 0, 0}};
    // Rises with every case, so each Set("p") is a real change of value and fires the event.
    double value = 0;
    for (const Case& c : cases) {
        load.Set("gate", c.gate);
        load.Set("gate_divisor", c.divisor);
        // Read after the gate parameters are set, so the difference covers only what the change of
        // p causes.
        const int before = load.counts.runs;
        load.Set("p", ++value);
        EXPECT_EQ(load.counts.runs - before, c.runs) << c.gate << "/" << c.divisor;
    }
}

TEST(SkinModelActions, FiringsWhilePausedRunOnceOnResume)
{
    CActionLoad load(R"(<MODEL>
  <PARAM id="p" min="0" max="10"/>
  <ACTION type="Count" id="count"/>
  <ACTION_TRIGGER event_ids="p.value_changed" action_id="count"/>
</MODEL>)");
    ASSERT_TRUE(load.Parse()) << load.Messages(0);
    load.model.SetEnabled(false);
    for (double v : {1.0, 2.0, 3.0})
        load.Set("p", v);
    // The three changes are remembered as one pending run, which has taken place by the time
    // SetEnabled(true) returns. After that each change runs the action again.
    EXPECT_EQ(load.counts.runs, 0);
    load.model.SetEnabled(true);
    EXPECT_EQ(load.counts.runs, 1);
    load.Set("p", 4);
    EXPECT_EQ(load.counts.runs, 2);
}

TEST(SkinModelActions, EveryPieceOfEventIdsMakesATriggerAndTheEmptyOneFailsAtLinking)
{
    CActionLoad load(R"(<MODEL>
  <PARAM id="a" min="0" max="10"/>
  <PARAM id="b" min="0" max="10"/>
  <ACTION type="Count" id="count"/>
  <ACTION_TRIGGER event_ids="a.value_changed;;b.value_changed" event_id="ignored" action_id="count"/>
</MODEL>)");
    // The text splits into three pieces, the middle one empty. That piece makes the load fail, yet
    // the triggers for a and b are linked and account for the two runs at the end.
    EXPECT_FALSE(load.Parse(false));
    EXPECT_NE(load.Messages(0).find("Unknown identifier"), std::string::npos) << load.Messages(0);
    // event_ids takes precedence: had event_id been used as well, its unknown name would appear
    // among the messages.
    EXPECT_EQ(load.Messages(0).find("ignored"), std::string::npos) << load.Messages(0);
    load.Set("a", 1);
    load.Set("b", 1);
    EXPECT_EQ(load.counts.runs, 2);
}

TEST(SkinModelActions, AsyncTriggerPostsToTheModelThreadAndACancelledRunNeverStarts)
{
    // Holds posted commands until the test runs them. Invoke refuses, so a trigger that tried a
    // blocking call would not get its action run; and although IsCurrentThread says yes, an
    // asynchronous trigger still has to post. The queue owns what it accepted and deletes each
    // command after executing it.
    struct CQueue : System::IThreadInvoker {
        std::vector<Core::ICommand*> posted;
        bool Invoke(Core::ICommand*, bool) override { return false; }
        bool InvokeAsync(Core::ICommand* command, bool) override
        {
            posted.push_back(command);
            return true;
        }
        bool IsCurrentThread() const override { return true; }
        void RunAll()
        {
            for (Core::ICommand* command : posted) {
                command->Execute();
                delete command;
            }
            posted.clear();
        }
    } queue;
    CCounts counts;
    ActionTest::CCountAction custom(counts, "");
    DataModel::Objects::CAction action(&custom, false);
    Core::CEventProvider event;
    auto trigger = std::make_unique<AppEngine::CActionTrigger>(&queue, nullptr);
    trigger->SetAsync(true);
    trigger->SetAction(&action);
    trigger->SetEventProvider(&event);
    event.Notify();
    EXPECT_EQ(counts.runs, 0);
    queue.RunAll();
    EXPECT_EQ(counts.runs, 1);
    event.Notify();
    // The second command is still queued when its trigger is destroyed. Executing it afterwards
    // must neither run the action nor depend on the trigger, so the count stays at 1.
    trigger.reset();
    queue.RunAll();
    EXPECT_EQ(counts.runs, 1);
}

TEST(SkinModelActions, CustomActionsAreMadeOnlyWhenRequiredAndNeverLeak)
{
    // "wanted" is needed by the trigger, "nobody" by nothing, and the last two actions have an
    // empty or missing id. The watched "target" is declared after the action that looks it up.
    CActionLoad load(R"(<MODEL>
  <ACTION type="Count" id="wanted" watch="target"/>
  <ACTION type="Count" id="nobody"/>
  <ACTION type="Count" id=""/>
  <ACTION type="Count"/>
  <PARAM id="target" min="0" max="1"/>
  <ACTION_TRIGGER event_id="target.value_changed" action_id="wanted"/>
</MODEL>)");
    // The two actions without an id make the load fail as a whole, but "wanted" is still published
    // and linked, as the run at the end shows.
    EXPECT_FALSE(load.Parse());
    EXPECT_NE(load.Messages(0).find("Cannot create action of type Count: id field is empty."), std::string::npos);
    EXPECT_EQ(load.Get<DataModel::Objects::IConstAction>("nobody"), nullptr);
    ASSERT_NE(load.Get<DataModel::Objects::IConstAction>("wanted"), nullptr);
    EXPECT_EQ(load.counts.connected, 4 + 1) << "four pre-parse connections, one at linking";
    EXPECT_EQ(load.counts.created - load.counts.destroyed, 1) << "only the published action lives";
    load.Set("target", 1);
    EXPECT_EQ(load.counts.runs, 1);
}

TEST(SkinModelActions, ElementErrorsAreReportedWithTheirMessages)
{
    struct Case {
        const char* element;
        const char* message;
    };
    // The raw strings need the x delimiter because script="run()" contains a parenthesis followed
    // by a quote, which would end a plain one. The "openurl" case shows that function names are
    // case-sensitive.
    const Case cases[] = {
        {R"x(<ACTION type="Nothing" id="x" persistent="true"/>)x",
         ":1: ACTION: unknown action type \"Nothing\"; known types: Count, PCAnalyze, PCProject, PCSynthesize, "
         "ScanDirectory, Script"},
        {R"x(<ACTION id="x"/>)x", ":1: ACTION: no action type (attribute \"type\"); known types: "},
        {R"x(<ACTION type="Script" id="x" script="run()"/>)x", "no script engine available, cannot use script actions."},
        {R"x(<FUNCTION_INVOKE_ACTION id="x" function="openurl" arg_url="'a'"/>)x", "openurl: unkown function"},
        {R"x(<FUNCTION_INVOKE_ACTION id="x" function="OpenUrl"/>)x", "Cannot create action, 'arg_url' field is empty."},
        {R"x(<FUNCTION_INVOKE_ACTION id="x" arg_url="'a'"/>)x", "Cannot create action, 'function' field is empty."},
        {R"x(<FUNCTION_INVOKE_ACTION function="OpenUrl" arg_url="'a'"/>)x", "Cannot create action, id field is empty."},
        {R"x(<ACTION_TRIGGER event_id="e"/>)x", "Cannot create action trigger: empty 'action_id' and 'script' attributes."},
        {R"x(<ACTION_TRIGGER action_id="a" event_ids=""/>)x", "Cannot create action trigger: 'event_id' field is empty."},
        {R"x(<ACTION_TRIGGER action_id="a" event_id="e" condition_formula="(("/>)x",
         "Cannot create action trigger, invalid condition formula."},
        {R"x(<TIMER refresh_time_ms="5"/>)x", "Cannot create timer, id field is empty."},
    };
    for (const Case& c : cases) {
        // A new load for each case keeps messages of earlier cases out of the search. The expected
        // text only has to occur somewhere in the log.
        CActionLoad load(std::string("<MODEL>") + c.element + "</MODEL>");
        EXPECT_FALSE(load.Parse(false)) << c.element;
        EXPECT_NE(load.Messages(0).find(c.message), std::string::npos) << c.element << "\n" << load.Messages(0);
    }
}

// Records the periods timers are registered with.
struct CRecordingTimers : System::ITimerProvider {
    std::vector<int> periods;
    int removed = 0;
    void AddTimer(int periodMs, Core::ICommand*) override { periods.push_back(periodMs); }
    void RemoveTimer(Core::ICommand*, bool) override { ++removed; }
};

TEST(SkinModelActions, TimerWithoutPeriodIsRegisteredWithTheSmallestPeriodNotZero)
{
    CRecordingTimers timers;
    AppEngine::CAppEngineTimer timer(&timers);
    // Enabling registers the smallest period, as none was set. The -5 leads to no new
    // registration; 20 removes the old one and adds another, and disabling removes that. This
    // makes two entries in periods and two removals.
    timer.SetEnabled(true);
    timer.SetRefreshTime(-5);
    timer.SetRefreshTime(20);
    timer.SetEnabled(false);
    EXPECT_EQ(timers.periods, (std::vector<int>{AppEngine::CAppEngineTimer::kMinPeriodMs, 20}));
    EXPECT_EQ(timers.removed, 2);
    EXPECT_EQ(timer.GetRefreshTime(), 20);
}

// A folder whose "xdg-open" writes its argument count and first argument into a pipe.
class CStubOpener {
public:
    // m_fifo is built from m_folder's path, so the folder has to stay declared before it.
    CStubOpener() : m_fifo(m_folder.Path() / "out.fifo"), m_oldPath(std::getenv("PATH") ? std::getenv("PATH") : "")
    {
        EXPECT_EQ(mkfifo(m_fifo.c_str(), 0600), 0);
        // The stub writes the argument count, a line break and the first argument, so text split
        // into several arguments would show in the count.
        const std::string script = m_folder.Write(
            "bin/xdg-open", "#!/bin/sh\n{ printf '%s\\n' \"$#\"; printf '%s' \"$1\"; } > '" + m_fifo.string() + "'\n");
        // Write creates an ordinary file, which could not be executed without this.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The stub's folder comes first, so it is found before an installed xdg-open; the rest of
        // PATH stays usable.
        setenv("PATH", ((m_folder.Path() / "bin").string() + ":" + m_oldPath).c_str(), 1);
        // Opened before the stub runs. Without O_NONBLOCK the open would wait for a writer, which
        // does not exist yet.
        m_reader = open(m_fifo.c_str(), O_RDONLY | O_NONBLOCK);
    }
    ~CStubOpener()
    {
        // PATH belongs to the whole process, so later tests would otherwise look for programs in a
        // removed folder.
        setenv("PATH", m_oldPath.c_str(), 1);
        if (m_reader >= 0)
            close(m_reader);
    }
    // What the stub wrote, once it closed the pipe.
    std::string Read()
    {
        std::string text;
        pollfd fd{m_reader, POLLIN, 0};
        // Waits up to ten seconds for each piece. When the stub closes its end, poll wakes up and
        // read returns 0, which ends the loop; on a timeout the text received so far is returned.
        while (poll(&fd, 1, 10000) > 0) {
            char buffer[256];
            const ssize_t n = read(m_reader, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

private:
    SkinTest::CTempSkinFolder m_folder;
    std::filesystem::path m_fifo;
    std::string m_oldPath;
    int m_reader = -1;
};

TEST(SkinModelActions, OpenUrlHandsTheWholeTextToTheOpenerAsOneArgument)
{
    // Created before the action executes, so the changed PATH is in effect when the opener is
    // looked up.
    CStubOpener opener;
    // The space, the semicolon and the $(...) would be split or expanded if a shell interpreted
    // the text.
    const std::string url = "https://example.test/a b;echo x $(touch pwned)";
    CActionLoad load("<MODEL><FUNCTION_INVOKE_ACTION id=\"open\" function=\"OpenUrl\" arg_url=\"'" + url + "'\"/></MODEL>");
    ASSERT_TRUE(load.Parse(false)) << load.Messages(0);
    auto* action = load.Get<DataModel::Objects::IConstAction>("open");
    ASSERT_NE(action, nullptr);
    action->Execute();
    // Read waits for the stub, so Execute may return before the opener has finished. The leading 1
    // is the argument count.
    EXPECT_EQ(opener.Read(), "1\n" + url);
}

} // namespace
