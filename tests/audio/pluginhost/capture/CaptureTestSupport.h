#pragma once

// What the impulse-capture tests host: a processor whose impulse response is written in the test,
// a plug-in around it, a plug-in property value of the tests' own that loads that plug-in when it
// is read back, and the skin-model side of an action (objects by identifier, a GUI thread's queue).
// Header-only: the ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "audio/plugin/CustomPropertyContext.h"
#include "audio/pluginhost/FakeAudioPlugin.h"
#include "core/objects/TypedObjectLookup.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/values/CaptureObjects.h"
#include "support/CommandOutput.h"
#include "serialization/DataStreams.h"

#include <chrono>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CaptureTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;
namespace DSP = Corvel::Audio::DSP;

// How the hosted test plug-in answers an impulse on its first input.
struct SResponse {
    int inputs = 1;
    // One kernel per output: the output's samples from the impulse on, then zeros.
    std::vector<std::vector<float>> kernels{{1.0f, 0.5f, 0.25f}};
    // Every output holds 0.5 from the impulse on, for ever.
    bool endless = false;
    int latency = 0;
    // Outputs that are all zeros in a block are handed back marked silent.
    bool markSilent = false;
    // Called before each block with the number of blocks processed before it.
    std::function<void(long long)> onBlock;
};

class CResponseProcessor : public Plugin::IAudioProcessor {
public:
    explicit CResponseProcessor(SResponse response)
        : m_response(std::move(response)),
          m_info(m_response.inputs, static_cast<int>(m_response.kernels.size())),
          m_params(0)
    {
    }

    const DSP::IProcessInfo& GetProcessInfo() const override { return m_info; }
    const DSP::IIOConfiguration& GetIOConfiguration() const override { return m_info; }
    int GetTailSize() const override { return 0; }
    int GetLatency() const override { return m_response.latency; }
    void Init(double, const DSP::FilterInitSettings&) override {}
    void StartProcessing() override { ++starts; }
    void Process(const DSP::FilterProcessData& data) override
    {
        if (m_response.onBlock)
            m_response.onBlock(blocks);
        ++blocks;
        lastBlockSize = data.samplesCount;
        lastHostFlag = data.hostFlag;
        FindImpulse(data);
        for (int c = 0; data.outputs && c < data.outputs->GetCount(); ++c)
            WriteOutput(c, *data.outputs->GetItem(c), data.samplesCount);
        m_time += data.samplesCount;
    }
    void Reset() override {}
    void StopProcessing() override { ++stops; }
    void SetBypass(bool) override {}
    bool IsBypassed() const override { return false; }
    Core::IEventProvider* GetBypassChangedEventProvider() override { return nullptr; }
    Plugin::IPluginParams& GetParams() override { return m_params; }
    const Plugin::IPluginParams& GetParams() const override { return m_params; }
    void SetParameter(int, double) override {}

    int starts = 0;
    int stops = 0;
    long long blocks = 0;
    int lastBlockSize = 0;
    int lastHostFlag = 0;
    // Sample time of the impulse, -1 before it came.
    long long impulseAt = -1;

private:
    void FindImpulse(const DSP::FilterProcessData& data)
    {
        if (impulseAt >= 0 || !data.inputs || data.inputs->GetCount() < 1)
            return;
        const DSP::IAudioStream& input = *data.inputs->GetItem(0);
        const float* samples = input.GetSamples();
        for (int i = 0; !input.IsSilent() && samples && i < data.samplesCount; ++i) {
            if (samples[static_cast<std::ptrdiff_t>(i) * input.GetStride()] != 0.0f) {
                impulseAt = m_time + i;
                return;
            }
        }
    }

    void WriteOutput(int channel, DSP::IAudioStream& output, int count)
    {
        const std::vector<float>& kernel = m_response.kernels[static_cast<std::size_t>(channel)];
        bool any = false;
        std::vector<float> block(static_cast<std::size_t>(count), 0.0f);
        for (int i = 0; impulseAt >= 0 && i < count; ++i) {
            const long long k = m_time + i - impulseAt;
            if (k >= 0 && m_response.endless)
                block[static_cast<std::size_t>(i)] = 0.5f;
            else if (k >= 0 && k < static_cast<long long>(kernel.size()))
                block[static_cast<std::size_t>(i)] = kernel[static_cast<std::size_t>(k)];
            any = any || block[static_cast<std::size_t>(i)] != 0.0f;
        }
        if (!any && m_response.markSilent) {
            output.SetSilent(true);
            return;
        }
        float* samples = output.GetSamples();
        for (int i = 0; i < count; ++i)
            samples[static_cast<std::ptrdiff_t>(i) * output.GetStride()] = block[static_cast<std::size_t>(i)];
    }

    SResponse m_response;
    DSP::CProcessInfo m_info;
    PluginHostTesting::CFakeParams m_params;
    long long m_time = 0;
};

class CResponsePlugin : public Plugin::IAudioPlugin {
public:
    explicit CResponsePlugin(SResponse response) : m_product("Tests", "Response"), m_processor(std::move(response)) {}

    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
    const DSP::IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    Plugin::IAudioProcessor& GetAudioProcessor() override { return m_processor; }
    Plugin::IPluginEditor* GetEditor() override { return nullptr; }
    Plugin::IPresets& GetPresets() override { return m_presets; }
    Plugin::IPresetFileLoader& GetPresetFileLoader() override { return m_presetFile; }
    Plugin::IPresetFileSaver& GetPresetFileSaver() override { return m_presetFile; }
    Plugin::IPresetsManager* GetPresetsManager() override { return nullptr; }

private:
    DSP::CFilterProductInfo m_product;
    CResponseProcessor m_processor;
    PluginHostTesting::CFakePresets m_presets;
    PluginHostTesting::CFakePresetFile m_presetFile;
};

inline constexpr char kCFakePluginValue[] = "{6C1D8E55-3A0B-4F7E-9C2D-1B4A5E6F7081}";

// What every fake plug-in value of the process shares with the test that runs it.
struct SFakeValues {
    SResponse response;
    // Read back, a value loads no plug-in (a module that no longer loads).
    bool refuseLoad = false;
    // The processing set-ups the values were given, in order.
    std::vector<Plugin::CDSPStateInfo> states;
    std::atomic<int> alive{0};
    std::atomic<int> loads{0};
};

inline SFakeValues& FakeValues()
{
    static SFakeValues values;
    return values;
}

// A plug-in property value of the tests: its stored form says whether a plug-in is loaded, and
// reading it back loads a new response plug-in.
class CFakePluginValue : public virtual DataModel::Objects::IDynamicPropertyValue, public virtual Plugin::IDSPStateDependent {
public:
    explicit CFakePluginValue(bool loaded = false) { ++FakeValues().alive; if (loaded) Load(); }
    ~CFakePluginValue() override { --FakeValues().alive; }

    DataModel::Objects::IDynamicPropertyValue* Clone() const override { return new CFakePluginValue(m_plugin != nullptr); }
    bool IsEqual(const DataModel::Objects::IDynamicPropertyValue& other) const override { return &other == this; }
    const void* GetInterface(const char* id) const override { return const_cast<CFakePluginValue*>(this)->GetInterface(id); }
    void* GetInterface(const char* id) override
    {
        if (Runtime::Detail::SameGuid(id, kCFakePluginValue))
            return this;
        if (Runtime::Detail::SameGuid(id, Plugin::kIDSPStateDependent))
            return static_cast<Plugin::IDSPStateDependent*>(this);
        if (Runtime::Detail::SameGuid(id, Guids::kIAudioPlugin) && m_plugin)
            return static_cast<Plugin::IAudioPlugin*>(m_plugin.get());
        return nullptr;
    }
    const char* GetTypeID() const override { return kCFakePluginValue; }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override
    {
        return stream.WriteBool("loaded", m_plugin != nullptr);
    }
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
    {
        bool loaded = false;
        if (!stream.ReadBool("loaded", loaded))
            return false;
        if (loaded && !FakeValues().refuseLoad)
            Load();
        return true;
    }
    void SetDSPState(const Plugin::CDSPStateInfo& state) override { FakeValues().states.push_back(state); }

private:
    void Load()
    {
        m_plugin = std::make_unique<CResponsePlugin>(FakeValues().response);
        ++FakeValues().loads;
    }

    std::unique_ptr<CResponsePlugin> m_plugin;
};

// The GUI thread of the tests: posted commands wait until the test runs them.
class CQueueInvoker : public System::IThreadInvoker {
public:
    ~CQueueInvoker() override
    {
        for (SPosted& posted : m_posted)
            if (posted.owned)
                delete posted.command;
    }
    bool Invoke(Core::ICommand* command, bool owned) override
    {
        if (!IsCurrentThread())
            return false;
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_posted.push_back({command, owned});
        }
        m_posted_cv.notify_all();
        return true;
    }
    bool IsCurrentThread() const override { return std::this_thread::get_id() == m_thread; }

    // Runs the next posted command, waiting for it up to a minute; false when none came.
    bool RunNext()
    {
        SPosted posted;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_posted_cv.wait_for(lock, std::chrono::minutes(1), [this] { return !m_posted.empty(); }))
                return false;
            posted = m_posted.front();
            m_posted.pop_front();
        }
        posted.command->Execute();
        if (posted.owned)
            delete posted.command;
        return true;
    }

    // Runs what is posted, also what the commands post themselves, until nothing is left; returns
    // how many ran. Never waits.
    int RunPending()
    {
        int ran = 0;
        for (;;) {
            SPosted posted;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_posted.empty())
                    return ran;
                posted = m_posted.front();
                m_posted.pop_front();
            }
            posted.command->Execute();
            if (posted.owned)
                delete posted.command;
            ++ran;
        }
    }
    std::size_t CountPending()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_posted.size();
    }

private:
    struct SPosted {
        Core::ICommand* command = nullptr;
        bool owned = false;
    };
    std::thread::id m_thread = std::this_thread::get_id();
    std::mutex m_mutex;
    std::condition_variable m_posted_cv;
    std::deque<SPosted> m_posted;
};

// The skin model as an action sees it: objects by identifier and the GUI thread's invoker.
class CFakeModel : public AppEngine::IAppModelConnect {
public:
    CFakeModel()
    {
        m_objects["plugin"].AddInterface<DataModel::Objects::IConstCaptureCustomProperty>(&property, false);
    }
    void AddParam(const std::string& id, double value)
    {
        auto& param = m_params[id];
        param.SetStoredValue(value);
        m_objects[id].AddInterface<DataModel::Objects::IConstCaptureParam>(&param, false);
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        auto found = m_objects.find(id);
        return found == m_objects.end() ? nullptr : &found->second;
    }
    System::IThreadInvoker* GetThreadInvoker() override { return &invoker; }
    System::ITimerProvider* GetTimerProvider() override { return nullptr; }

    DataModel::Objects::CCaptureCustomProperty property;
    CQueueInvoker invoker;

private:
    std::map<std::string, DataModel::Objects::CCaptureParam> m_params;
    std::map<std::string, Runtime::CDynamicObject> m_objects;
};

// What sox's soxi reads in a WAV file.
struct SSoxiInfo {
    std::string bits;
    std::string encoding;
    double seconds = 0.0;
};

inline bool HasSoxi()
{
    return std::system("command -v soxi >/dev/null 2>&1") == 0;
}

inline SSoxiInfo ReadWithSoxi(const std::string& path)
{
    // Our writer's format chunk has no extension part, which soxi mentions on stderr.
    auto ask = [&path](const char* option) { return CorvelTest::CommandOutput("soxi " + std::string(option) + " '" + path + "' 2>/dev/null"); };
    SSoxiInfo info;
    info.bits = ask("-b");
    info.encoding = ask("-e");
    info.seconds = std::atof(ask("-D").c_str());
    return info;
}

} // namespace CaptureTesting

CORVEL_DECLARE_GUID(CaptureTesting::kCFakePluginValue, CaptureTesting::CFakePluginValue);
