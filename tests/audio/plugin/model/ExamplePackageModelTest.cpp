// The example package's instance seen by a skin: its "dsp." objects in a model on a thread of its
// own, following the host and sending a skin's edits back as the host sees them.

#include "audio/plugin/InternalsTestSupport.h"
#include "audio/plugin/model/ModelThreadTestSupport.h"
#include "player/ExamplePackageTestSupport.h"

#include "appengine/model/SkinModel.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/settings/PluginDataFolders.h"
#include "audio/plugin/model/DSPObjectsExposure.h"
#include "core/threads/MessageLoop.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <string>

namespace {

using namespace InternalsTesting;
using ModelThreadTesting::CRun;
using ModelThreadTesting::CSignal;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternalsBase;
using DataModel::Objects::ICaptureParam;
using DataModel::Objects::IConstCaptureParam;
using PluginsFilters::CQuenvoPlayer;
using PluginsFilters::CTavPlayerProject;
namespace fs = std::filesystem;

// Provides the internals with the data paths and default settings of one package. It keeps a
// pointer to the package info it is given, so the project that owns the info has to live longer.
class CPackageSettings : public CAudioPluginInternalsBase::IStaticSettings {
public:
    explicit CPackageSettings(const Corvel::Audio::Plugin::IPackageInfo& package) : m_paths(&package), m_defaults(m_paths) {}
    void Init(const DSP::IConstParamInfos& inputs, const DSP::IConstParamInfos& outputs) override { m_defaults.Init(inputs, outputs); }
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Corvel::Audio::Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    // The paths have to be declared before the defaults, whose constructor is given a reference to
    // them.
    Corvel::Audio::Plugin::CAudioPluginDllFilePaths m_paths;
    Corvel::Audio::Plugin::CAudioPluginDefaultSettings m_defaults;
};

// Builds the whole chain for each test: a package on disk, the project loaded from it, the player
// as filter, the plug-in internals, a host and a model on its own thread. Each step uses the one
// before it, and TearDown takes the running parts down in reverse.
class ExamplePackageModel : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = ExamplePackageTesting::ProcessFolder("example model");
        // A failed ASSERT leaves only the function it stands in. The wrapper makes SetUp stop as
        // well, instead of going on to load a package that was not fully written.
        ASSERT_NO_FATAL_FAILURE(ExamplePackageTesting::WriteExamplePackage(m_folder));
        m_project.SetDataFolder(m_folder.string().c_str());
        ASSERT_TRUE(m_project.LoadPackage());
        m_settings = std::make_unique<CPackageSettings>(m_project.metadata.packageInfo);
        // Clears a default preset left in the user's folder before the internals are built. If
        // there is none, remove just returns false. The folder name is taken as UTF-8.
        fs::remove(fs::u8path(m_settings->GetDataPath().GetUserPresetsFolder()) / "Default.preset");

        CAudioPluginCreateParams params;
        // The player is passed on as the filter, and this plain pointer is kept only to ask it for
        // its reserved count. It is not deleted here and is not used after the internals are gone.
        m_player = new CQuenvoPlayer(m_project);
        params.filter = m_player;
        params.productInfo = &m_project.metadata.productInfo;
        params.packageInfo = &m_project.metadata.packageInfo;
        params.defaultOutputDataRate = m_project.configuration.defaultOutputDataRate;
        PluginsFilters::GetPlayerPluginOptions(params.options);
        // The settings object is passed by reference, which is why it is a member of the fixture
        // and still exists when TearDown destroys the internals.
        m_internals = std::make_unique<CAudioPluginInternalsBase>(params, "VST3", *m_settings);
        m_host = std::make_unique<CTestHost>(*m_internals);
        m_host->Connect();
        m_host->Setup(48000.0, 512);
        On([&] {
            m_model = std::make_unique<AppEngine::CSkinModel>(&m_loop, &m_loop, nullptr, nullptr);
            Plugin::ExposeDSPObjects(m_internals->GetGUIConnections(), *m_model, nullptr, nullptr, nullptr, nullptr, nullptr, false);
        });
    }
    void TearDown() override
    {
        // The model goes first and on its own thread, because its objects refer to the internals'
        // connections. The host follows, then the internals it was built on. GoogleTest also calls
        // TearDown after a failed SetUp; the pointers may then be empty, and resetting them does
        // nothing.
        On([&] { m_model.reset(); });
        m_host.reset();
        m_internals.reset();
        // With an error code remove_all doesn't throw, so a file that is still in use can't turn a
        // passed test into a failure.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Waits until the body has run on the model's thread, so bodies may capture locals by
    // reference and callers may use the results at once.
    void On(std::function<void()> body) { m_loop.Invoke(new CRun(std::move(body)), true); }
    template <class I>
    I* Get(const std::string& id)
    {
        I* object = nullptr;
        On([&] { object = ModelThreadTesting::FindObject<I>(*m_model, id.c_str()); });
        return object;
    }
    // Host index of the script's Gain: "Bypass", the player's reserved parameters, then the script's.
    int GainIndex() const { return 1 + m_player->GetReservedCount(); }

    // The loop is declared first and so is destroyed last, after everything that might still use
    // it. The project comes before the settings and the internals, which point into its metadata.
    System::CMessageLoopThread m_loop;
    CTavPlayerProject m_project;
    std::unique_ptr<CPackageSettings> m_settings;
    CQuenvoPlayer* m_player = nullptr;
    std::unique_ptr<CAudioPluginInternalsBase> m_internals;
    std::unique_ptr<CTestHost> m_host;
    std::unique_ptr<AppEngine::CSkinModel> m_model;
    fs::path m_folder;
};

TEST_F(ExamplePackageModel, TheModelListsOneObjectPerDSPItem)
{
    const auto& connections = m_internals->GetGUIConnections();
    std::set<std::string> expected = {"dsp.sample_rate", "dsp.max_block_size", "dsp.connected_inputs_count",
                                      "dsp.connected_outputs_count", "dsp.input_busses_count", "dsp.output_busses_count"};
    // Whether there is a meter depends on the player's options, so the test asks the connections
    // instead of assuming it.
    if (connections.GetCpuMeter()) {
        expected.insert("dsp.load");
        expected.insert("dsp.max_load");
    }
    // The counts come from the connections themselves, so the list follows the package; a
    // collection without items adds no names.
    const std::pair<const char*, int> collections[] = {
        {"dsp.input", connections.GetInputParams()->GetCount()},
        {"dsp.output", connections.GetOutputParams()->GetCount()},
        {"dsp.private_output", connections.GetPrivateOutputParams()->GetCount()},
        {"dsp.input_string", connections.GetInputStrings()->GetCount()},
        {"dsp.output_string", connections.GetOutputStrings()->GetCount()},
        {"dsp.input_curve", connections.GetInputCurves()->GetCount()},
        {"dsp.output_curve", connections.GetOutputCurves()->GetCount()},
        {"dsp.input_surface", connections.GetInputSurfaces()->GetCount()},
        {"dsp.output_surface", connections.GetOutputSurfaces()->GetCount()},
        {"dsp.input_property", connections.GetInputCustomProperties()->GetCount()},
        {"dsp.output_property", connections.GetOutputCustomProperties()->GetCount()},
    };
    for (const auto& [prefix, count] : collections)
        for (int i = 0; i < count; ++i)
            expected.insert(prefix + std::to_string(i));
    // Gain sits behind "Bypass" and the reserved parameters, and three script parameters start
    // there. With 4 reserved ones, for example, Gain would have index 5 and the count would be 8.
    EXPECT_EQ(connections.GetInputParams()->GetCount(), GainIndex() + 3) << "Bypass, the reserved ones, Gain, Cutoff, Filter";
    EXPECT_EQ(connections.GetDSPStatePropertyFactory(), nullptr) << "the script filter keeps no internal state";

    // The "dsp." objects of the model: the table's, and their ".paused" switches.
    std::set<std::string> exposed;
    On([&] {
        std::unique_ptr<Containers::IConstValueIterator<const char*>> it{m_model->GetObjects().CreateNamesIterator()};
        for (it->First(); !it->IsDone(); it->Next()) {
            const std::string name = it->GetValue();
            // Keeps names with exactly one dot: "dsp.input0" has one and stays,
            // "dsp.input0.paused" has two and is dropped. The pause switches are therefore not
            // part of the comparison.
            if (name.rfind("dsp.", 0) == 0 && std::count(name.begin(), name.end(), '.') == 1)
                exposed.insert(name);
        }
    });
    // The sets have to be equal, so an object too many fails the test just like a missing one.
    EXPECT_EQ(exposed, expected);
    // The names tie the index to the parameter. Equal counts alone would not show that the objects
    // are in the host's order.
    auto* gain = Get<IConstCaptureParam>("dsp.input" + std::to_string(GainIndex()));
    ASSERT_NE(gain, nullptr);
    EXPECT_STREQ(gain->GetInfo().GetName(), "Gain");
    auto* bypass = Get<IConstCaptureParam>("dsp.input0");
    ASSERT_NE(bypass, nullptr);
    EXPECT_STREQ(bypass->GetInfo().GetName(), "Bypass");
}

TEST_F(ExamplePackageModel, GainFollowsTheHostAndASkinEditReachesTheScript)
{
    const std::string id = "dsp.input" + std::to_string(GainIndex());
    auto* gain = Get<ICaptureParam>(id);
    ASSERT_NE(gain, nullptr);
    CSignal changed;
    // The listener is added before the host changes the value, so the event can't pass unnoticed.
    On([&] { gain->GetValueChangedEventProvider().AddListener(&changed); });
    auto& hostGain = m_host->inputParams[GainIndex()];
    hostGain.SetValue(-6.0);
    ASSERT_TRUE(changed.WaitFor(1));
    double seen = 0;
    // Reads the value on the model's thread, where the object is updated.
    On([&] { seen = gain->GetValue(); });
    EXPECT_EQ(seen, -6.0);
    On([&] { gain->GetValueChangedEventProvider().RemoveListener(&changed); });

    std::vector<std::string> host;
    CRun begin([&] { host.push_back("begin"); });
    CRun perform([&] { host.push_back("perform"); });
    CRun end([&] { host.push_back("end"); });
    hostGain.GetBeginCaptureEventProvider().AddListener(&begin);
    hostGain.GetValueChangedEventProvider().AddListener(&perform);
    hostGain.GetEndCaptureEventProvider().AddListener(&end);
    // The three calls form one gesture and run in one piece on the model's thread. The host's
    // listeners are removed right after the call, so the events have to be raised within it.
    On([&] {
        gain->BeginCapture();
        gain->SetValue(-12.0);
        gain->EndCapture();
    });
    hostGain.GetBeginCaptureEventProvider().RemoveListener(&begin);
    hostGain.GetValueChangedEventProvider().RemoveListener(&perform);
    hostGain.GetEndCaptureEventProvider().RemoveListener(&end);
    EXPECT_EQ(host, (std::vector<std::string>{"begin", "perform", "end"}));
    // The events above are recorded without a value, so the value is checked on the host's
    // parameter afterwards.
    EXPECT_EQ(hostGain.GetValue(), -12.0);
}

} // namespace
