#include "skinrender/BundleSkin.h"

#include "audio/dsp/ProcessInfoUtils.h"
#include "audio/dsp/TransportInfo.h"
#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/HostParamObjects.h"
#include "appengine/ui/widget/GUISkinAboutDialog.h"
#include "audio/plugin/gui/AudioPluginSkinGUI.h"
#include "audio/plugin/settings/DefaultSettings.h"
#include "audio/plugin/settings/PluginDataFolders.h"
#include "datamodel/values/MTCaptureParam.h"
#include "gui/windows/WindowTable.h"
#include "player/PlayerEntry.h"
#include "player/QuenvoPlayer.h"
#include "support/CommandLine.h"
#include "support/ModelValues.h"
#include "support/WaitBound.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CorvelTools {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace W = Corvel::GUI::Windows;
namespace fs = std::filesystem;

namespace {

// The per-user folders of the package as the plug-in has them; the data folder the bundle's.
class CBundleDataPaths : public Plugin::CAudioPluginDllFilePaths {
public:
    CBundleDataPaths(const Plugin::IPackageInfo& package, const std::string& data) : CAudioPluginDllFilePaths(&package)
    {
        m_dataFolder = data.c_str();
        m_modelFile = (data + "/Model/model.model").c_str();
        m_sharedModelFile = (data + "/Model/shared.model").c_str();
        m_globalModelFile = (data + "/Model/global.model").c_str();
        m_manualFile = (data + "/manual.pdf").c_str();
        m_aboutFile = (data + "/About/about.xml").c_str();
        m_legalFolder = (data + "/Legal/").c_str();
        m_skinsFolder = (data + "/Skins/").c_str();
        m_defaultSkinFile = (data + "/Skins/default.xml").c_str();
        m_factoryPresetsFolder = (data + "/Presets/").c_str();
    }
};

class CBundleSettings : public Plugin::CAudioPluginInternalsBase::IStaticSettings {
public:
    CBundleSettings(const Plugin::IPackageInfo& package, const std::string& data) : m_paths(package, data), m_defaults(m_paths) {}
    void Init(const Audio::DSP::IConstParamInfos& inputs, const Audio::DSP::IConstParamInfos& outputs) override
    {
        m_defaults.Init(inputs, outputs);
    }
    Plugin::CAudioPluginDefaultSettings& GetDefaultSettings() override { return m_defaults; }
    const Plugin::IAudioPluginDataPath& GetDataPath() const override { return m_paths; }

private:
    CBundleDataPaths m_paths;
    Plugin::CAudioPluginDefaultSettings m_defaults;
};

using CParamObjects = Audio::Plugin::CHostParamObjects;

class CNothing : public Core::ICommand {
public:
    void Execute() override {}
};

// The host's output refresh command, as a plug-in format's shell has one: the instance runs it in
// each output refresh it makes while no blocks come (on its idle thread, or on the renderer's
// while it waits), after the filter updated its output data, and the set-up block runs it in its
// output step. The output parameters take the filter's values then, but those the command line
// set: they keep what it gave them.
class COutputRefresh : public Core::ICommand {
public:
    COutputRefresh(const Audio::DSP::IFilter& filter, CParamObjects& outputs)
        : m_filter(filter), m_outputs(outputs), m_held(static_cast<std::size_t>(outputs.GetCount()), false)
    {
    }

    void Execute() override
    {
        const Containers::IConstValueVector<double>& values = m_filter.GetOutputParamsValues();
        const int count = std::min(values.GetCount(), m_outputs.GetCount());
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i)
            if (!m_held[static_cast<std::size_t>(i)])
                m_outputs[i].SetValue(values.GetValue(i));
    }
    // Output index at value from now on (index within the outputs).
    void Hold(int index, double value)
    {
        std::lock_guard lock(m_mutex);
        m_held[static_cast<std::size_t>(index)] = true;
        m_outputs[index].SetValue(value);
    }

private:
    const Audio::DSP::IFilter& m_filter;
    CParamObjects& m_outputs;
    std::mutex m_mutex;
    std::vector<bool> m_held;
};

// The transport of a host before its user plays, as corvel-vst3host's editor reports it: it
// stands at the start, at 120 quarter notes a minute in 4/4.
class CStoppedTransport : public Audio::DSP::ITransportInfo {
public:
    double GetBPM() const override { return 120.0; }
    std::int32_t GetTimeSigTop() const override { return 4; }
    std::int32_t GetTimeSigBottom() const override { return 4; }
    bool IsPlaying() const override { return false; }
    bool IsLooping() const override { return false; }
    bool IsRecording() const override { return false; }
    std::int64_t GetPositionInSamples() const override { return 0; }
    double GetPositionInSeconds() const override { return 0.0; }
    double GetPositionInQuarterNotes() const override { return 0.0; }
    double GetCurrentMeasureDownBeat() const override { return 0.0; }
    double GetLoopStart() const override { return 0.0; }
    double GetLoopEnd() const override { return 0.0; }
    std::int32_t GetSMPTEFrameRate() const override { return 0; }
    double GetSMPTEOffset() const override { return 0.0; }
};

// The silent block a host runs before it shows an editor, through the steps a plug-in format's
// shell runs around a block, on a thread of its own as a host's audio thread. The processing
// starts as the shell starts it for a host, with a reset of the filter (a script that stopped
// loads again), and stops after the block, so that the instance refreshes its outputs from then
// on whenever the renderer waits for them. A block the instance refused (its idle work had the
// filter) ran nothing: another one comes then.
void ProcessSetUpBlock(Plugin::CAudioPluginInternalsBase& internals, Core::ICommand& reportOutputs, int frames)
{
    internals.GetFilter()->Reset();
    const Audio::DSP::IIOConfiguration& configuration =
        Audio::DSP::ProcessInfoUtils::GetDefaultIOConfiguration(*internals.GetFilter()->GetProcessInfo());
    const auto streams = [frames](int channels, std::vector<std::vector<float>>& buffers) {
        buffers.assign(static_cast<std::size_t>(std::max(channels, 0)),
                       std::vector<float>(static_cast<std::size_t>(frames), 0.0f));
        std::vector<Audio::DSP::CAudioStream> records;
        for (std::vector<float>& buffer : buffers)
            records.emplace_back(buffer.data(), frames);
        return records;
    };
    std::vector<std::vector<float>> inputBuffers, outputBuffers;
    std::vector<Audio::DSP::CAudioStream> inputRecords = streams(configuration.GetInputs().GetCount(), inputBuffers);
    std::vector<Audio::DSP::CAudioStream> outputRecords = streams(configuration.GetOutputs().GetCount(), outputBuffers);
    Audio::DSP::CAudioStreams inputs(static_cast<int>(inputRecords.size()), inputRecords.data());
    Audio::DSP::CAudioStreams outputs(static_cast<int>(outputRecords.size()), outputRecords.data());
    const CStoppedTransport transport;
    Audio::DSP::FilterProcessData data;
    data.inputs = &inputs;
    data.outputs = &outputs;
    data.samplesCount = frames;
    data.transport = &transport;
    std::thread audio([&] {
        for (bool ran = false; !ran;) {
            ran = internals.BeginProcess();
            if (ran) {
                internals.ProcessBlock(data, false, nullptr, 0, nullptr, true);
                if (internals.BeginOutputStep(frames))
                    reportOutputs.Execute();
                internals.EndOutputStep();
            }
            internals.EndProcess(frames);
            if (!ran)
                std::this_thread::yield();
        }
    });
    audio.join();
    internals.EndBlocks();
}

std::string Seconds(int milliseconds)
{
    return std::to_string(milliseconds / 1000) + " s";
}

// Serves the window table until done holds, looking again now and then: what another thread
// makes true wakes no message of this one. False when it did not hold within the limit.
bool ServeUntil(const std::function<bool()>& done, int limitMs)
{
    constexpr int kLookMs = 5;
    return W::RunMessagesUntilPolled(done, limitMs, kLookMs);
}

// Nobody to ask: errors go to the log, and every choice is cancelled.
class CLoggedDialogs : public Plugin::ISkinGUIDialogs {
public:
    explicit CLoggedDialogs(Core::IMessageLog& log) : m_log(log) {}
    void ShowError(const char* caption, const char* message) override
    {
        m_log.LogMessage(Core::IMessageLog::kError, (std::string(caption) + ": " + message).c_str(), 0);
    }
    void ChooseFile(const char*, const char*, const char*, const char*, bool, std::function<void(const std::string&)> onChosen) override
    {
        onChosen({});
    }

private:
    Core::IMessageLog& m_log;
};

class CSilentLog : public Core::IMessageLog {
public:
    void LogMessage(int, const char*, int) override {}
};

const char* EditorWindowClass()
{
    static const bool registered = [] {
        W::CWindowClass windowClass;
        windowClass.name = "CorvelTools::SkinPreview";
        windowClass.procedure = &W::DefaultWindowProcedure;
        return W::RegisterWindowClass(windowClass);
    }();
    (void)registered;
    return "CorvelTools::SkinPreview";
}

} // namespace

struct CBundleSkin::CInstance {
    PluginsFilters::CTavPlayerProject project; // outlives the player that plays it
    std::unique_ptr<CBundleSettings> settings;
    Plugin::CAudioPluginSkinGUI* gui = nullptr; // owned by the internals
    const PluginsFilters::CQuenvoPlayer* player = nullptr; // owned by the internals
    std::unique_ptr<Plugin::CAudioPluginInternalsBase> internals;
    std::unique_ptr<CParamObjects> inputs, outputs;
    CNothing connectNotify;
    std::unique_ptr<COutputRefresh> outputRefresh;
    std::unique_ptr<CLoggedDialogs> dialogs;
    std::unique_ptr<AppEngine::CGUISkinAboutDialog> about;

    ~CInstance()
    {
        about.reset();
        if (gui)
            gui->Close();
        // As a plug-in format wrapper does: the internals let go of the parameter objects first.
        if (internals)
            internals->Disconnect();
        internals.reset();
    }
};

CBundleSkin::CBundleSkin(Core::IMessageLog& log) : m_log(log) {}

CBundleSkin::~CBundleSkin()
{
    m_instance.reset();
    if (m_window)
        W::DestroyWindow(m_window);
}

bool CBundleSkin::Open(const std::string& bundle, std::string& error)
{
    std::error_code failed;
    const fs::path root = fs::absolute(fs::path(bundle), failed);
    const std::string name = (root.filename().empty() ? root.parent_path() : root).stem().string();
    const fs::path data = (root.filename().empty() ? root.parent_path() : root) / "Contents" / "x86_64-linux" / (name + " data");
    if (!fs::is_directory(data, failed)) {
        error = "no data folder \"" + data.string() + "\" in the bundle";
        return false;
    }
    auto instance = std::make_unique<CInstance>();
    instance->project.SetDataFolder(data.string().c_str());
    if (!instance->project.LoadPackage()) {
        error = "the package of \"" + data.string() + "\" could not be read";
        return false;
    }
    instance->settings = std::make_unique<CBundleSettings>(instance->project.metadata.packageInfo, data.string());
    instance->gui = new Plugin::CAudioPluginSkinGUI();
    instance->gui->SetMessageLog(&m_log);
    instance->dialogs = std::make_unique<CLoggedDialogs>(m_log);
    instance->gui->SetDialogs(instance->dialogs.get());
    Plugin::CAudioPluginCreateParams params;
    auto* player = new PluginsFilters::CQuenvoPlayer(instance->project);
    params.filter = player;
    instance->player = player;
    params.productInfo = &instance->project.metadata.productInfo;
    params.packageInfo = &instance->project.metadata.packageInfo;
    params.defaultOutputDataRate = instance->project.configuration.defaultOutputDataRate;
    params.pluginGUI = instance->gui;
    PluginsFilters::GetPlayerPluginOptions(params.options);
    instance->internals = std::make_unique<Plugin::CAudioPluginInternalsBase>(params, "VST3", *instance->settings);
    instance->inputs = std::make_unique<CParamObjects>(instance->internals->GetInputParamsInfo());
    instance->outputs = std::make_unique<CParamObjects>(instance->internals->GetOutputParamsInfo());
    instance->outputRefresh = std::make_unique<COutputRefresh>(*player, *instance->outputs);
    instance->internals->SetHostConnections(instance->inputs.get(), instance->outputs.get(), &instance->connectNotify,
                                            instance->outputRefresh.get());
    Plugin::CProcessSetup setup;
    setup.applyDefaultProperties = true;
    setup.maxBlockSize = 512;
    setup.variationsCapacity = 2;
    setup.ioConfigurationIndex = instance->internals->GetFilter()->GetProcessInfo()->GetDefaultIOConfigurationIndex();
    // The player loaded its script as it was made; the set-up loads it again, with the whole bound.
    CWaitBound::Progressed();
    instance->internals->SetupProcessing(48000.0, setup);
    CWaitBound::Waiting("the plug-in's instance to process the silent block a host runs before it shows an editor");
    ProcessSetUpBlock(*instance->internals, *instance->outputRefresh, setup.maxBlockSize);
    m_instance = std::move(instance);
    return true;
}

bool CBundleSkin::ShowSkin(const std::string& skin, double scale)
{
    Plugin::CAudioPluginSkinGUI& gui = *m_instance->gui;
    gui.SetScaleFactor(scale);
    if (!m_window)
        m_window = W::CreateWindow(EditorWindowClass(), W::Styles::kVisible, Core::C2DRectangle(0, 0, 16, 16), nullptr, nullptr);
    // The editor opens with the plug-in's own skin; when another is asked for, what that one says
    // is no concern of the author's.
    CSilentLog silent;
    if (!skin.empty())
        gui.SetMessageLog(&silent);
    gui.Open(m_window);
    gui.SetMessageLog(&m_log);
    W::ProcessMessages();
    bool shown = gui.GetSkinWidget().IsSkinLoaded(gui.GetSkinFilePath().c_str(), gui.GetEffectiveScale());
    if (!skin.empty()) {
        // Built as it is, without the editor's fall-backs, and shown as the editor shows a skin
        // that fails: what it built when only the plug-in's objects were missing, otherwise (its
        // markup could not be read, or a mistake of its own) the editor's view of the error. It
        // stays through whatever the steps do: a preset, or a skin a preset carries, changes the
        // plug-in's choice of skin, not the file the author previews.
        gui.PinSkinFile(skin.c_str());
        shown = gui.BuildSkin(m_window);
        m_skinFaulty = !shown && gui.GetSkinWidget().ShowErrorViewIfFaulty(gui.GetEffectiveScale());
        if (m_skinFaulty && !gui.GetSkinWidget().HasWindow())
            gui.GetSkinWidget().OpenInWindow(m_window);
    }
    W::ProcessMessages();
    // The window takes the skin's size, as an editor's frame does.
    const Core::C2DSize size = gui.GetSize();
    if (size.width > 0 && size.height > 0)
        W::MoveWindow(m_window, Core::C2DRectangle(Core::C2DPoint(0, 0), size));
    W::ProcessMessages();
    m_shown = m_window;
    return shown;
}

bool CBundleSkin::ShowAbout(double scale)
{
    ShowSkin("", scale);
    m_instance->about = m_instance->gui->MakeAboutDialog();
    if (!m_instance->about) {
        m_log.LogMessage(Core::IMessageLog::kError, "the plug-in has no About skin that loads", 0);
        return false;
    }
    m_instance->about->Show(true);
    m_shown = m_instance->about->GetHandle();
    W::ProcessMessages();
    return true;
}

bool CBundleSkin::HasScriptFailed() const
{
    return !m_instance->player->IsRunning();
}

AppEngine::ISkinModel& CBundleSkin::GetShownModel()
{
    if (m_instance->about)
        return m_instance->about->GetSkinWidget().GetModel();
    return m_instance->gui->GetSkinWidget().GetSkinModel();
}

AppEngine::IAppObjectsDictionary& CBundleSkin::GetObjects()
{
    return GetShownModel().GetObjects();
}

int CBundleSkin::SetOutputValue(int index, double value, std::string& error)
{
    CParamObjects& outputs = *m_instance->outputs;
    if (index < 0 || index >= outputs.GetCount()) {
        error = "the plug-in has " + std::to_string(outputs.GetCount()) + " output parameters, not dsp.output" +
                std::to_string(index);
        return kToolCommandLine;
    }
    DataModel::Objects::CMTCaptureParam& output = outputs[index];
    const std::string id = "dsp.output" + std::to_string(index);
    const double low = output.GetInfo().GetMin();
    const double high = output.GetInfo().GetMax();
    if (!(value >= std::min(low, high) && value <= std::max(low, high))) {
        error = OutOfRangeText(id, low, high, value);
        return kToolCommandLine;
    }
    m_instance->outputRefresh->Hold(index, value);
    const auto* shown = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureParam>(GetObjects(), id.c_str(), false);
    RefreshShownValues();
    if (shown && shown->GetValue() != value) {
        error = "the skin did not show " + id + " at " + NumberText(value);
        return kToolFailed;
    }
    return kToolDone;
}

bool CBundleSkin::RunAction(DataModel::Objects::IConstAction& action, const std::string& id, std::string& error)
{
    action.Execute();
    if (ServeUntil([&action] { return !action.IsRunning(); }, kWaitLimitMs))
        return true;
    error = "the action '" + id + "' was still running after " + Seconds(kWaitLimitMs);
    return false;
}

bool CBundleSkin::CatchUp(std::string& error)
{
    // The renderer is the instance's host: it drives the output refreshes at each look instead of
    // waiting for the idle tick, and the skin's own timers and actions run in between.
    Plugin::CAudioPluginInternalsBase& internals = *m_instance->internals;
    const Plugin::CAudioPluginInternalsBase::COutputsMark mark = internals.MarkOutputs();
    const auto caughtUp = [&internals, &mark] {
        if (internals.HasCaughtUp(mark))
            return true;
        internals.DriveOutputs();
        return internals.HasCaughtUp(mark);
    };
    if (!ServeUntil(caughtUp, kWaitLimitMs)) {
        error = "waited " + Seconds(kWaitLimitMs) +
                " for the plug-in's instance to run its script on the new values and publish its outputs";
        return false;
    }
    // The skin shows what was published now, not at its timers' next ticks.
    RefreshShownValues();
    return true;
}

void CBundleSkin::RefreshShownValues()
{
    m_instance->gui->RefreshSkinValues();
    if (m_instance->about)
        m_instance->about->GetSkinWidget().GetModel().RefreshProxies();
}

void CBundleSkin::Close()
{
    m_instance.reset();
}

void CBundleSkin::Inject(unsigned message, int x, int y, unsigned keyState, int wheelDelta)
{
    if (!W::IsWindow(m_shown))
        return;
    W::InjectMouse(m_shown, message, Core::C2DPoint(x, y), keyState, wheelDelta);
    W::ProcessMessages();
}

void CBundleSkin::MouseMove(int x, int y) { Inject(Platform::Messages::kMouseMove, x, y, 0); }

void CBundleSkin::Click(int x, int y, bool right)
{
    namespace M = Platform::Messages;
    MouseMove(x, y);
    Inject(right ? M::kRButtonDown : M::kLButtonDown, x, y, right ? Platform::MouseFlags::kRightButton : Platform::MouseFlags::kLeftButton);
    Inject(right ? M::kRButtonUp : M::kLButtonUp, x, y, 0);
}

void CBundleSkin::Drag(int x, int y, int toX, int toY)
{
    namespace M = Platform::Messages;
    MouseMove(x, y);
    Inject(M::kLButtonDown, x, y, Platform::MouseFlags::kLeftButton);
    Inject(M::kMouseMove, toX, toY, Platform::MouseFlags::kLeftButton);
    Inject(M::kLButtonUp, toX, toY, 0);
}

void CBundleSkin::Wheel(int x, int y, int notches)
{
    MouseMove(x, y);
    Inject(Platform::Messages::kMouseWheel, x, y, 0, notches * 120);
}

bool CBundleSkin::SavePNG(const char* path)
{
    W::ProcessMessages();
    if (!W::IsWindow(m_shown)) {
        m_log.LogMessage(Core::IMessageLog::kError, "the window closed: there is no picture to write", 0);
        return false;
    }
    return W::WriteSnapshot(m_shown, path);
}

} // namespace CorvelTools
