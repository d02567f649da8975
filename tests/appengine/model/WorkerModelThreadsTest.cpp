// A WORKER_MODEL's objects used from the enclosing model's thread: a value set through the
// enclosing model's proxy changes the worker's object on the worker's thread, and the worker's
// answer comes back on the enclosing thread.
#include "appengine/model/SkinModel.h"
#include "appengine/factory/SkinModelFactory.h"
#include "appengine/parser/SkinParser.h"
#include "appengine/model/WorkerModelExposure.h"
#include "core/diagnostics/MessageLog.h"
#include "core/events/Command.h"
#include "core/threads/MessageLoop.h"
#include "core/threads/Thread.h"
#include "datamodel/values/CaptureObjects.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace Corvel;
using DataModel::Objects::ICaptureParam;

using CCall = Core::CFunctionCommand;

// Runs call on the invoker's thread and waits for it.
void RunOn(System::IThreadInvoker& invoker, std::function<void()> call)
{
    CCall command(std::move(call));
    ASSERT_TRUE(invoker.Invoke(&command, false));
}

// A temporary folder of skin files, removed with its content.
class CSkinFiles {
public:
    CSkinFiles()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "corvel-worker-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~CSkinFiles()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    CSkinFiles(const CSkinFiles&) = delete;
    CSkinFiles& operator=(const CSkinFiles&) = delete;

    std::string Write(const std::string& name, const std::string& text) const
    {
        const std::filesystem::path path = m_path / name;
        std::ofstream(path) << text;
        return path.string();
    }

private:
    std::filesystem::path m_path;
};

ICaptureParam* ParamOf(const AppEngine::IAppObjectsDictionary& objects, const char* id)
{
    Runtime::IDynamicObject* object = objects.GetObject(id);
    return object ? static_cast<ICaptureParam*>(object->GetInterface(Guids::kICaptureParam)) : nullptr;
}

// The skin file parsed into a model that runs on the enclosing thread; null (a test failure) when
// it does not parse.
std::unique_ptr<AppEngine::CSkinModel> LoadSkinModel(const std::string& skin, System::CMessageLoopThread& enclosing,
                                                     CoreUtilities::CMemMessageLog& log)
{
    auto model = std::make_unique<AppEngine::CSkinModel>(&enclosing, &enclosing, nullptr, &log);
    AppEngine::CSkinParser parser(&log);
    AppEngine::CSkinModelFactory factory(log, parser, *model, nullptr);
    if (!factory.ParseFile(skin.c_str(), true)) {
        ADD_FAILURE() << "the skin " << skin << " does not parse";
        return nullptr;
    }
    return model;
}

TEST(WorkerModelThreads, ASetValueReachesTheWorkerOnItsThreadAndItsAnswerComesBack)
{
    CSkinFiles folder;
    folder.Write("worker.xml", R"(<MODEL>
  <PARAM id="gain" min="0" max="1" default="0.25" exposed="true"/>
  <PARAM id="echo" min="0" max="1" exposed="true"/>
  <PARAM_LINK from="gain" to="echo"/>
</MODEL>)");
    const std::string skin = folder.Write("skin.xml", R"(<MODEL>
  <WORKER_MODEL id="w" src="worker.xml"/>
  <REQUIRED_OBJECTS object_ids="w.gain;w.echo"/>
</MODEL>)");

    // The enclosing model runs on a thread of its own too, as a plug-in's model does.
    System::CMessageLoopThread enclosing;
    CoreUtilities::CMemMessageLog log;
    auto model = LoadSkinModel(skin, enclosing, log);
    ASSERT_NE(model, nullptr);
    Runtime::IDynamicObject* entry = model->GetObjects().GetObject("w");
    ASSERT_NE(entry, nullptr);
    auto* worker = static_cast<AppEngine::ISkinModel*>(entry->GetInterface(Guids::kISkinModel));
    ASSERT_NE(worker, nullptr);
    System::IThreadInvoker& workerThread = *worker->GetThreadInvoker();

    // The worker's own object notes the thread it changes on.
    std::atomic<bool> changedOnWorkerThread{false};
    std::atomic<int> workerChanges{0};
    CCall onWorkerGain([&] {
        changedOnWorkerThread = workerThread.IsCurrentThread();
        ++workerChanges;
    });
    ICaptureParam* workerGain = nullptr;
    RunOn(workerThread, [&] {
        workerGain = ParamOf(worker->GetObjects(), "gain");
        if (workerGain)
            workerGain->GetValueChangedEventProvider().AddListener(onWorkerGain);
    });
    ASSERT_NE(workerGain, nullptr);

    // The enclosing side hears the worker's echo on its own thread.
    System::CEvent echoed(false);
    std::atomic<bool> echoOnEnclosingThread{false};
    std::atomic<double> echoValue{-1.0};
    ICaptureParam* echo = ParamOf(model->GetObjects(), "w.echo");
    ICaptureParam* gain = ParamOf(model->GetObjects(), "w.gain");
    ASSERT_NE(echo, nullptr);
    ASSERT_NE(gain, nullptr);
    CCall onEcho([&] {
        echoOnEnclosingThread = enclosing.IsCurrentThread();
        echoValue = echo->GetValue();
        if (echoValue == 0.75)
            echoed.Set();
    });
    RunOn(enclosing, [&] {
        EXPECT_EQ(gain->GetValue(), 0.25);
        echo->GetValueChangedEventProvider().AddListener(onEcho);
        gain->BeginCapture();
        gain->SetValue(0.75);
        gain->EndCapture();
    });
    ASSERT_TRUE(echoed.Wait(TestSupport::kHangLimitMs)) << "echo " << echoValue.load();
    EXPECT_TRUE(echoOnEnclosingThread.load());
    EXPECT_TRUE(changedOnWorkerThread.load());
    EXPECT_EQ(workerChanges.load(), 1);
    double workerValue = 0.0;
    RunOn(workerThread, [&] { workerValue = workerGain->GetValue(); });
    EXPECT_EQ(workerValue, 0.75);

    RunOn(workerThread, [&] { workerGain->GetValueChangedEventProvider().RemoveListener(&onWorkerGain); });
    // The proxies go on their consumer thread, before the worker they reach.
    RunOn(enclosing, [&] {
        echo->GetValueChangedEventProvider().RemoveListener(&onEcho);
        model.reset();
    });
    for (const auto& message : log.GetMessages())
        EXPECT_NE(message.type, Core::IMessageLog::kError) << message.text.GetString();
}

} // namespace

namespace {

TEST(WorkerModelThreads, AWorkerSeesTheModelItImportsAcrossThreads)
{
    CSkinFiles folder;
    folder.Write("source.xml", R"(<MODEL><PARAM id="level" min="0" max="1" exposed="true"/></MODEL>)");
    // The mirror follows the other worker's level through this worker's proxy of it.
    folder.Write("mirror.xml", R"(<MODEL>
  <PARAM id="mirror" min="0" max="1" exposed="true"/>
  <PARAM_LINK from="a.level" to="mirror"/>
</MODEL>)");
    const std::string skin = folder.Write("skin.xml", R"(<MODEL>
  <WORKER_MODEL id="a" src="source.xml"/>
  <WORKER_MODEL id="b" src="mirror.xml" imported_models="a"/>
  <REQUIRED_OBJECTS object_ids="a.level;b.mirror"/>
</MODEL>)");

    System::CMessageLoopThread enclosing;
    CoreUtilities::CMemMessageLog log;
    auto model = LoadSkinModel(skin, enclosing, log);
    ASSERT_NE(model, nullptr);
    for (const auto& message : log.GetMessages())
        EXPECT_NE(message.type, Core::IMessageLog::kError) << message.text.GetString();
    ICaptureParam* level = ParamOf(model->GetObjects(), "a.level");
    ICaptureParam* mirror = ParamOf(model->GetObjects(), "b.mirror");
    ASSERT_NE(level, nullptr);
    ASSERT_NE(mirror, nullptr);

    System::CEvent mirrored(false);
    CCall onMirror([&] {
        if (mirror->GetValue() == 0.5)
            mirrored.Set();
    });
    RunOn(enclosing, [&] {
        mirror->GetValueChangedEventProvider().AddListener(onMirror);
        level->SetValue(0.5);
    });
    EXPECT_TRUE(mirrored.Wait(TestSupport::kHangLimitMs));
    RunOn(enclosing, [&] {
        mirror->GetValueChangedEventProvider().RemoveListener(&onMirror);
        model.reset();
    });
}

} // namespace
