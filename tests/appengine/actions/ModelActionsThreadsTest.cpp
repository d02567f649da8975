/*
 * Runs skin models on a message loop thread and checks from the test thread that a timer and a
 * threaded folder scan take effect there. Each test writes its skin into a temporary folder, then
 * passes the building, reading and destroying of the model to the loop as commands given to
 * Invoke. Between the commands the test thread waits on an event, under a hang limit, and
 * otherwise looks only at counters and local results. The lambdas fill those locals by reference,
 * so the code needs Invoke to return only after its command has run.
 */
#include "appengine/ModelActionsTest.h"

#include "appengine/factory/ConnectCommands.h"
#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "core/threads/MessageLoop.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

namespace {

using namespace Corvel;

using CCallOnLoop = Core::CFunctionCommand;

// A temporary folder of files (the shared skin test helpers are not built for the thread checks).
class CThreadsScratchFolder {
public:
    CThreadsScratchFolder()
    {
        // mkdtemp overwrites the six X characters in place, so the pattern must be a writable
        // string of our own. m_path is set only when the folder was made, so the destructor
        // removes nothing that this object did not create.
        std::string pattern = (std::filesystem::temp_directory_path() / "corvel-actions-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CThreadsScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // The destructor deletes the folder, so a copy going out of scope would take the files from
    // under the other object.
    CThreadsScratchFolder(const CThreadsScratchFolder&) = delete;
    CThreadsScratchFolder& operator=(const CThreadsScratchFolder&) = delete;
    const std::filesystem::path& Path() const { return m_path; }
    std::string Write(const std::string& relative, const std::string& text) const
    {
        const std::filesystem::path file = m_path / relative;
        std::filesystem::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the path is returned.
        std::ofstream(file, std::ios::binary) << text;
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

// A model built, run and destroyed on the thread of its own message loop, as a worker model is.
struct CLoopModel {
    explicit CLoopModel(System::CMessageLoop& loop) : model(&loop, &loop, nullptr, &log), parser(&log) {}
    // Declared first because the model and the parser both take its address; members are destroyed
    // in reverse order, so the log outlives them.
    CoreUtilities::CMemMessageLog log;
    AppEngine::CSkinModel model;
    AppEngine::CSkinParser parser;
};

TEST(SkinModelTimerThreads, TimerElapsedTriggersTheActionOnTheModelThread)
{
    CThreadsScratchFolder folder;
    const std::string path = folder.Write("timer.xml", R"(<MODEL>
  <TIMER id="tick" refresh_time_ms="5"/>
  <ACTION type="Count" id="count"/>
  <ACTION_TRIGGER event_id="tick.elapsed" action_id="count"/>
</MODEL>)");
    System::CMessageLoopThread loop;
    ActionTest::CCounts counts;
    counts.signalAt = 3;
    std::unique_ptr<CLoopModel> built;
    bool parsed = false;
    CCallOnLoop build([&] {
        built = std::make_unique<CLoopModel>(loop);
        AppEngine::CSkinModelFactory factory(built->log, built->parser, built->model, nullptr);
        factory.RegisterCustomActionFactory("Count", new ActionTest::CCountActionFactory(counts), true);
        parsed = factory.ParseFile(path.c_str(), true);
    });
    ASSERT_TRUE(loop.Invoke(&build, false));
    EXPECT_TRUE(parsed);
    EXPECT_TRUE(counts.reached.Wait(TestSupport::kHangLimitMs));
    // At least 3 and not exactly 3, because the 5 ms timer keeps firing until the model is
    // destroyed.
    EXPECT_GE(counts.runs.load(), 3);
    CCallOnLoop destroy([&] { built.reset(); });
    ASSERT_TRUE(loop.Invoke(&destroy, false));
    EXPECT_EQ(counts.created.load(), counts.destroyed.load());
}

} // namespace

namespace {

// Sets an event each time the collection's items match a new count.
struct CCountWatch {
    void Hit() { changed.Set(); }
    System::CEvent changed { false };
};

TEST(SkinScanThreads, ThreadedScanFillsTheCollectionOnTheModelThreadAndStopsWithTheModel)
{
    CThreadsScratchFolder folder;
    // c.txt lies one folder deeper, so the expected count of 3 is reached only if the scan is
    // recursive.
    for (const char* file : {"tree/a.txt", "tree/b.txt", "tree/sub/c.txt"})
        folder.Write(file, "x");
    const std::string path = folder.Write("scan.xml", R"(<MODEL>
  <COLLECTION id="files"><STRING id="$item_id$.name"/></COLLECTION>
  <ACTION type="ScanDirectory" id="scan" threaded="true" recursive="true" files_collection_id="files" root_path=")" +
                                                          (folder.Path() / "tree").string() + R"("/>
</MODEL>)");
    System::CMessageLoopThread loop;
    std::unique_ptr<CLoopModel> built;
    CCountWatch watch;
    Core::TCommand<CCountWatch> listener(&watch, &CCountWatch::Hit);
    DataModel::IConstCollection* files = nullptr;
    CCallOnLoop scan([&] {
        built = std::make_unique<CLoopModel>(loop);
        AppEngine::CSkinModelFactory factory(built->log, built->parser, built->model, nullptr);
        // A failed ASSERT leaves only this lambda; the test itself then stops at the wait below,
        // when no count change arrives.
        ASSERT_TRUE(factory.ParseFile(path.c_str(), false));
        files = AppEngine::GetTypedObject<DataModel::IConstCollection>(built->model.GetObjects(), "files", false);
        ASSERT_NE(files, nullptr);
        // The listener must be in place before Execute, or a quick scan could change the count
        // unnoticed.
        files->GetCountChangedEventProvider().AddListener(listener);
        AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(built->model.GetObjects(), "scan", false)->Execute();
    });
    ASSERT_TRUE(loop.Invoke(&scan, false));
    ASSERT_TRUE(watch.changed.Wait(TestSupport::kHangLimitMs));
    int count = 0;
    CCallOnLoop read([&] {
        count = files->GetCount();
        files->GetCountChangedEventProvider().RemoveListener(&listener);
        // A second scan still running when the model goes is stopped and joined.
        AppEngine::GetTypedObject<DataModel::Objects::IConstAction>(built->model.GetObjects(), "scan", false)->Execute();
        built.reset();
    });
    ASSERT_TRUE(loop.Invoke(&read, false));
    EXPECT_EQ(count, 3);
}

} // namespace
