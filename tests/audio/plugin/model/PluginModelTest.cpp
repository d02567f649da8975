// The plug-in, shared and global models of plug-in instances, loaded from their data folder on the
// process's model thread.

#include "audio/plugin/InternalsTestSupport.h"
#include "audio/plugin/model/ModelThreadTestSupport.h"

#include "appengine/model/SkinModel.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/model/PluginModelEngine.h"
#include "serialization/MemDataObject.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include <unistd.h>

namespace {

using namespace InternalsTesting;
using ModelThreadTesting::CRun;
using ModelThreadTesting::CSignal;
using Corvel::AppEngine::ISkinModel;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternalsBase;
using Corvel::Audio::Plugin::CSkinPluginModelEngine;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;
namespace fs = std::filesystem;

// A temporary data folder with a Model subfolder, named after the process id and the test, so that
// test processes running side by side do not share files.
class CModelFolder {
public:
    explicit CModelFolder(const std::string& name)
        : path(fs::temp_directory_path() / ("corvel-models-" + std::to_string(::getpid()) + "-" + name))
    {
        // Leftovers under the same name are removed first; an old preferences or model file would
        // otherwise change what a test loads.
        fs::remove_all(path);
        fs::create_directories(path / "Model");
    }
    ~CModelFolder()
    {
        // The overload taking an error code reports failure without throwing, which matters in a
        // destructor.
        std::error_code error;
        fs::remove_all(path, error);
    }
    void Write(const char* name, const std::string& text) const { std::ofstream(path / "Model" / name) << text; }
    fs::path path;
};

// Names only the three model files, the preferences folder and the plug-in identifier; every other
// path is empty. The model files need not exist: a test writes just those it wants loaded.
class CModelDataPaths : public Corvel::Audio::Plugin::IAudioPluginDataPath {
public:
    // The paths are built once and kept as members, because the getters return c_str() pointers
    // that must stay valid after the call.
    explicit CModelDataPaths(const fs::path& root)
        : m_model((root / "Model" / "model.model").string()), m_shared((root / "Model" / "shared.model").string()),
          m_global((root / "Model" / "global.model").string()), m_preferences((root / "prefs").string())
    {
    }
    const char* GetModelFile() const override { return m_model.c_str(); }
    const char* GetSharedModelFile() const override { return m_shared.c_str(); }
    const char* GetGlobalModelFile() const override { return m_global.c_str(); }
    const char* GetManualFile() const override { return ""; }
    const char* GetAboutFile() const override { return ""; }
    const char* GetDefaultSkinFile() const override { return ""; }
    const char* GetDataFolder() const override { return ""; }
    const char* GetFactoryPresetsFolder() const override { return ""; }
    const char* GetSkinsFolder() const override { return ""; }
    const char* GetLegalFolder() const override { return ""; }
    const char* GetGlobalPreferencesFile() const override { return ""; }
    const char* GetUserPreferencesFolder() const override { return m_preferences.c_str(); }
    const char* GetUserDataFolder() const override { return ""; }
    const char* GetUserPresetsFolder() const override { return ""; }
    const char* GetUserSkinsFolder() const override { return ""; }
    const char* GetPluginIdentifier() const override { return "Maker_Gain_Gain"; }

private:
    std::string m_model, m_shared, m_global, m_preferences;
};

class CModelSettings : public CAudioPluginInternalsBase::IStaticSettings {
public:
    explicit CModelSettings(const fs::path& root) : m_paths(root), m_defaults(m_paths) {}
    void Init(const DSP::IConstParamInfos& inputs, const DSP::IConstParamInfos& outputs) override { m_defaults.Init(inputs, outputs); }
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Corvel::Audio::Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    // Must stay declared before m_defaults, which is constructed from it; members are initialised
    // in declaration order.
    CModelDataPaths m_paths;
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings m_defaults;
};

// One plug-in instance together with the test host that drives it. Construction connects the two,
// so the models can be asked for as soon as the constructor returns.
struct CInstance {
    explicit CInstance(const fs::path& root) : settings(root)
    {
        CAudioPluginCreateParams params;
        params.filter = new CGainFilter();
        internals = std::make_unique<CAudioPluginInternalsBase>(params, "VST3", settings);
        host = std::make_unique<CTestHost>(*internals);
        host->Connect(); // hands the record to the plug-in model, which loads
    }
    ~CInstance()
    {
        // The host was built on the internals, so it goes first. The settings, which the internals
        // were given, are the first member and are destroyed last.
        host.reset();
        internals.reset();
    }
    Corvel::Audio::Plugin::CAudioPluginModel& Model() { return internals->GetModel(); }

    // Runs the body on the model's thread. Callers pass lambdas that write to their own locals by
    // reference, so the body must have finished when this returns.
    static void On(ISkinModel& model, std::function<void()> body) { model.GetThreadInvoker()->Invoke(new CRun(std::move(body)), true); }

    // Looks the object up on the model's thread and returns a plain pointer that the model still
    // owns. The tests compare it with null on their own thread, but call its methods inside On.
    template <class I>
    static I* Find(ISkinModel& model, const char* id)
    {
        I* object = nullptr;
        On(model, [&] { object = ModelThreadTesting::FindObject<I>(model, id); });
        return object;
    }
    // Gives -1 when the model has no such object, which none of the expected values equals, so a
    // missing parameter fails the comparison instead of crashing.
    static double Read(ISkinModel& model, const char* id)
    {
        double value = -1;
        On(model, [&] {
            // Find calls On again from inside On, so this relies on a nested Invoke running its
            // body on the model's thread rather than waiting for itself.
            if (auto* param = Find<IConstCaptureParam>(model, id))
                value = param->GetValue();
        });
        return value;
    }

    CModelSettings settings;
    std::unique_ptr<CAudioPluginInternalsBase> internals;
    std::unique_ptr<CTestHost> host;
};

// Here mirror follows a DSP input, uses_shared follows a parameter of the shared model, and level
// has a value of its own that is saved. Nothing refers to dsp.input2, which the first test relies
// on.
const char* const kPluginModel = R"(<MODEL id="Plugin">
  <PARAM id="mirror" max="2"/>
  <PARAM_LINK from="dsp.input1" to="mirror"/>
  <PARAM id="level" max="10" default="2" persistent="true"/>
  <PARAM id="uses_shared" max="10"/>
  <PARAM_LINK from="shared.amount" to="uses_shared"/>
</MODEL>)";
// The model's id and the parameter's id together form the name shared.amount used by the link in
// the plug-in model. The default of 4 is what uses_shared is expected to show.
const char* const kSharedModel = R"(<MODEL id="shared"><PARAM id="amount" max="10" default="4" exposed="true"/></MODEL>)";
// The id also names the preferences file: the global model's test looks for Settings.xml.
const char* const kGlobalModel = R"(<MODEL id="Settings"><PARAM id="volume" max="10" default="3" persistent="true"/></MODEL>)";

TEST(PluginModel, InstancesShareOneSharedModelAndFollowTheirDSP)
{
    CModelFolder folder("shared");
    folder.Write("model.model", kPluginModel);
    folder.Write("shared.model", kSharedModel);
    const std::string sharedPath = (folder.path / "Model" / "shared.model").string();
    auto first = std::make_unique<CInstance>(folder.path);
    ISkinModel* model = first->Model().GetPluginModel();
    ASSERT_NE(model, nullptr);
    ISkinModel* shared = first->Model().GetSharedModel();
    ASSERT_NE(shared, nullptr);
    // Users are counted for each shared model file, so the path is the key here and in the later
    // checks.
    EXPECT_EQ(CSkinPluginModelEngine::SharedModelUsers(sharedPath), 1);
    EXPECT_EQ(CInstance::Read(*model, "uses_shared"), 4.0) << "the shared model's objects are seen by the plug-in model";
    // Only the DSP objects the file refers to are made.
    EXPECT_NE(CInstance::Find<IConstCaptureParam>(*model, "dsp.input1"), nullptr);
    EXPECT_EQ(CInstance::Find<IConstCaptureParam>(*model, "dsp.input2"), nullptr);

    auto* mirror = CInstance::Find<IConstCaptureParam>(*model, "mirror");
    ASSERT_NE(mirror, nullptr);
    // The host sets the value on the test's thread while mirror belongs to the model's thread.
    // Waiting for the change signal before reading keeps the test from seeing the value too early.
    CSignal changed;
    CInstance::On(*model, [&] { mirror->GetValueChangedEventProvider().AddListener(&changed); });
    // Index 1 is the input the model calls dsp.input1. The value 1.5 lies within mirror's maximum
    // of 2, so it arrives unchanged.
    first->host->inputParams[1].SetValue(1.5);
    ASSERT_TRUE(changed.WaitFor(1));
    EXPECT_EQ(CInstance::Read(*model, "mirror"), 1.5);
    // The signal is a local of the test, so it is taken off the parameter again, on the model's
    // thread like the AddListener call.
    CInstance::On(*model, [&] { mirror->GetValueChangedEventProvider().RemoveListener(&changed); });

    auto second = std::make_unique<CInstance>(folder.path);
    // The second instance reads the same folder and so gets the very same shared model object, not
    // an equal copy.
    EXPECT_EQ(second->Model().GetSharedModel(), shared);
    EXPECT_NE(second->Model().GetPluginModel(), model) << "one plug-in model per instance";
    EXPECT_EQ(CSkinPluginModelEngine::SharedModelUsers(sharedPath), 2);
    // The instance that loaded the shared model goes first. The count drops from 2 to 1, then to 0
    // with the second instance, so the model does not depend on who created it.
    first.reset();
    EXPECT_EQ(CSkinPluginModelEngine::SharedModelUsers(sharedPath), 1);
    second.reset();
    EXPECT_EQ(CSkinPluginModelEngine::SharedModelUsers(sharedPath), 0);
}

TEST(PluginModel, AGlobalModelKeepsItsValuesInTheUsersPreferences)
{
    CModelFolder folder("global");
    folder.Write("global.model", kGlobalModel);
    {
        // The inner block destroys this instance before the preferences file is looked for and
        // before a second instance loads it.
        CInstance instance(folder.path);
        ISkinModel* global = instance.Model().GetGlobalModel();
        ASSERT_NE(global, nullptr);
        EXPECT_EQ(instance.Model().GetPluginModel(), nullptr) << "no model.model";
        auto* volume = CInstance::Find<ICaptureParam>(*global, "volume");
        ASSERT_NE(volume, nullptr);
        // Differs from the default of 3, so reading 7 in the next instance shows that the value
        // came from the preferences and not from the model file.
        CInstance::On(*global, [&] { volume->SetValue(7); });
    }
    EXPECT_TRUE(fs::exists(folder.path / "prefs" / "Settings.xml"));
    CInstance again(folder.path);
    ASSERT_NE(again.Model().GetGlobalModel(), nullptr);
    EXPECT_EQ(CInstance::Read(*again.Model().GetGlobalModel(), "volume"), 7.0);
}

TEST(PluginModel, AFullStateWithoutTheModelResetsItAndAnIncrementalOneLeavesIt)
{
    CModelFolder folder("state");
    folder.Write("model.model", R"(<MODEL id="Plugin"><PARAM id="level" max="10" default="2" persistent="true"/></MODEL>)");
    CInstance instance(folder.path);
    ISkinModel* model = instance.Model().GetPluginModel();
    ASSERT_NE(model, nullptr);
    auto* level = CInstance::Find<ICaptureParam>(*model, "level");
    ASSERT_NE(level, nullptr);
    // The steps use three distinct values: 9 is saved, 5 is set afterwards and 2 is the default.
    // Each later read therefore tells whether the model was restored, left alone or reset.
    CInstance::On(*model, [&] { level->SetValue(9); });

    Serialization::CMemDataObject saved;
    ASSERT_TRUE(instance.Model().SerializeTo(saved));
    EXPECT_TRUE(saved.HasAttribute("Plugin")) << "written under the model's name";
    CInstance::On(*model, [&] { level->SetValue(5); });
    ASSERT_TRUE(instance.Model().DeSerializeFrom(saved));
    EXPECT_EQ(CInstance::Read(*model, "level"), 9.0);

    // An empty incremental state says nothing about the model, so the restored 9 stays.
    Serialization::CMemDataObject incremental;
    incremental.SetIncremental(true);
    ASSERT_TRUE(instance.Model().DeSerializeFrom(incremental));
    EXPECT_EQ(CInstance::Read(*model, "level"), 9.0);
    // The same empty content as a full state means that the model had nothing saved, and level
    // falls from 9 to 2.
    Serialization::CMemDataObject full;
    ASSERT_TRUE(instance.Model().DeSerializeFrom(full));
    EXPECT_EQ(CInstance::Read(*model, "level"), 2.0) << "back to its default";
}

TEST(PluginModel, AModelWithErrorsOrWithoutAFileIsNotUsed)
{
    CModelFolder folder("broken");
    // The link names two objects that do not exist. The file is present and is well-formed XML,
    // yet the model is rejected as a whole and GetPluginModel gives null.
    folder.Write("model.model", R"(<MODEL><PARAM_LINK from="nothing" to="nowhere"/></MODEL>)");
    CInstance instance(folder.path);
    EXPECT_EQ(instance.Model().GetPluginModel(), nullptr);
    EXPECT_TRUE(instance.Model().IsEnabled()) << "enabled without a model";

    // The Model folder exists but holds no files, so all three models are null while the instance
    // itself is still constructed.
    CModelFolder empty("empty");
    CInstance none(empty.path);
    EXPECT_EQ(none.Model().GetPluginModel(), nullptr);
    EXPECT_EQ(none.Model().GetSharedModel(), nullptr);
    EXPECT_EQ(none.Model().GetGlobalModel(), nullptr);
}

// Instances made and destroyed on several threads at once share the model thread and the shared
// model's table without a race; the last one takes the shared model away.
TEST(PluginModelThreads, InstancesComeAndGoOnSeveralThreads)
{
    CModelFolder folder("threads");
    folder.Write("model.model", kPluginModel);
    folder.Write("shared.model", kSharedModel);
    const std::string sharedPath = (folder.path / "Model" / "shared.model").string();
    // The threads only count successes; the comparison is made once, on the test's thread, after
    // they have ended.
    std::atomic<int> loaded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Capturing by reference is sound because folder and loaded outlive the threads, which are
        // joined below. The loop variable i belongs to each thread.
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) {
                CInstance instance(folder.path);
                if (instance.Model().GetPluginModel() && instance.Model().GetSharedModel())
                    ++loaded;
                // Sets values from 0 to 0.4 and processes a block, so parameter changes travel to
                // the models while other threads create and destroy instances.
                instance.host->inputParams[1].SetValue(0.1 * i);
                instance.host->Block(64);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // Four threads with five instances each make 20, and every one must have had both models.
    EXPECT_EQ(loaded.load(), 20);
    // Valid only after the joins: by then each instance has left its scope and given up its use of
    // the shared model.
    EXPECT_EQ(CSkinPluginModelEngine::SharedModelUsers(sharedPath), 0);
}

} // namespace
