/*
 * Checks that a timer's elapsed event runs a custom action while the model lives on a message
 * loop's thread. The test thread passes commands to the loop to build and destroy the model, and
 * in between waits for the event that the third run sets.
 */
#include "ModelActionsTest.h"
#include "SkinTestSupport.h"

#include "appengine/SkinModel.h"
#include "appengine/SkinModelFactory.h"
#include "appengine/SkinParser.h"
#include "core/MessageLog.h"
#include "core/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using namespace Corvel;

class CCallOnLoop : public Core::ICommand {
public:
    explicit CCallOnLoop(std::function<void()> call) : m_call(std::move(call)) {}
    void Execute() override { m_call(); }

private:
    std::function<void()> m_call;
};

// A model built, run and destroyed on the thread of its own message loop, as a worker model is.
struct CLoopModel {
    explicit CLoopModel(System::CMessageLoop& loop) : model(&loop, &loop, nullptr, &log), parser(&log) {}
    // Declared first, so it is constructed before and destroyed after the model and the parser,
    // which are given its address.
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinModel model;
    AppEngine::CSkinParser parser;
};

TEST(SkinModelTimerThreads, TimerElapsedTriggersTheActionOnTheModelThread)
{
    SkinTest::CTempSkinFolder folder;
    const std::string path = folder.Write("timer.xml", R"(<MODEL>
  <TIMER id="tick" refresh_time_ms="5"/>
  <ACTION type="Count" id="count"/>
  <ACTION_TRIGGER event_id="tick.elapsed" action_id="count"/>
</MODEL>)");
    System::CMessageLoopThread loop;
    ActionTest::CCounts counts;
    // Set before the model exists: signalAt is a plain int that the loop's thread reads on each
    // run.
    counts.signalAt = 3;
    std::unique_ptr<CLoopModel> built;
    bool parsed = false;
    CCallOnLoop build([&] {
        built = std::make_unique<CLoopModel>(loop);
        // The factory ends with this command, so the timer, trigger and action have to go on
        // working without it.
        AppEngine::CSkinModelFactory factory(built->log, built->parser, built->model, nullptr);
        factory.RegisterCustomActionFactory("Count", new ActionTest::CCountActionFactory(counts), true);
        parsed = factory.ParseFile(path.c_str(), true);
    });
    // The command captures locals by reference and parsed is read right afterwards, so this relies
    // on Invoke returning only once the command has run.
    ASSERT_TRUE(loop.Invoke(&build, false));
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(counts.reached.Wait(10000));
    // The timer keeps ticking after the signal, so more than three runs are possible here.
    EXPECT_GE(counts.runs.load(), 3);
    CCallOnLoop destroy([&] { built.reset(); });
    ASSERT_TRUE(loop.Invoke(&destroy, false));
    EXPECT_EQ(counts.created.load(), counts.destroyed.load());
}

} // namespace
