// What the plug-in and the plug-in host hand a custom property value: each dependency reaches the
// face that asks for it, a value without that face is passed over; and the channel counts a
// processor is set up with when a side is left open.

#include "audio/plugin/ChannelCounts.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/PluginModel.h"
#include "audio/dsp/ProcessInfo.h"
#include "core/objects/ObjectsDictionary.h"
#include "datamodel/descriptors/ValueInfos.h"
#include "datamodel/proxies/CrossThreadProxy.h"
#include "datamodel/proxies/MutexThreadInvoker.h"
#include "datamodel/proxies/ProxyFactory.h"
#include "datamodel/values/CaptureObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace PropertyContextTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;

// Answers the faces it is given, and logs what reaches them.
class CDependentValue : public DataModel::Objects::CEmptyDynamicPropertyValue,
                        public Plugin::IDefaultValueDependent,
                        public Plugin::IPluginModelDependent,
                        public Plugin::ISampleRateDependent,
                        public Plugin::IDSPStateDependent {
public:
    // Only the pointers are kept, so the texts must outlive the value; the tests pass the
    // interface constants.
    explicit CDependentValue(std::vector<const char*> faces) : m_faces(std::move(faces)) {}

    // Forwards to the other overload, so both give the same answer; the cast is what selects it
    // and keeps the call from recursing.
    const void* GetInterface(const char* id) const override { return const_cast<CDependentValue*>(this)->GetInterface(id); }
    void* GetInterface(const char* id) override
    {
        const auto is = [id](const char* face) { return std::strcmp(id, face) == 0; };
        bool answered = false;
        // The class implements all four faces but admits only to those listed, which lets a test
        // build a value that lacks one.
        for (const char* face : m_faces)
            answered = answered || is(face);
        if (!answered)
            return nullptr;
        // Each base has its own address inside the object, and the caller gets a void pointer it
        // will treat as that base. The cast to the exact face is therefore needed; returning plain
        // this could point to the wrong part.
        if (is(Plugin::kIDefaultValueDependent))
            return static_cast<Plugin::IDefaultValueDependent*>(this);
        if (is(Plugin::kIPluginModelDependent))
            return static_cast<Plugin::IPluginModelDependent*>(this);
        if (is(Plugin::kISampleRateDependent))
            return static_cast<Plugin::ISampleRateDependent*>(this);
        // Reached by elimination: an id that is listed and is none of the three above is taken for
        // the state face, so the list may hold only these four ids.
        return static_cast<Plugin::IDSPStateDependent*>(this);
    }

    void SetDefaultValue(const DataModel::Objects::IDynamicPropertyValue* value) override
    {
        // Logs only whether a value came; the tests look at the presence and order of calls.
        log.push_back(value ? "default" : "no default");
    }
    void SetPluginModel(Plugin::IAudioPluginModel* model) override { log.push_back(model ? "model" : "no model"); }
    // Takes a proxy of the object it follows while the factory is there, as such a value would.
    void SetNamedObjectsFactory(Runtime::INamedObjectsFactory* factory) override
    {
        // Null tells the value that its access to the objects is over; by then it must hold no
        // proxy made by the factory.
        if (!factory) {
            log.push_back("no factory");
            return;
        }
        using CGainProxy = DataModel::TIConstCaptureObjectProxy<DataModel::Objects::IConstCaptureParam>;
        // The type in the cast has to match the proxy id, since the factory's result carries no
        // type the compiler could check. The consumer invoker passed along belongs to this value's
        // side.
        auto* proxy = static_cast<CGainProxy*>(
            factory->CreateObject("gain", DataModel::ProxyIds::kIConstCaptureParamProxy, &consumer));
        if (!proxy) {
            log.push_back("no gain");
            return;
        }
        proxy->Update();
        log.push_back("gain " + std::to_string(proxy->GetValue()));
        // Given back within the same call and under the id it was created with, because the
        // factory is withdrawn right after.
        factory->DestroyObject(proxy, DataModel::ProxyIds::kIConstCaptureParamProxy);
    }
    double GetSampleRate() const override { return rate; }
    void SetSampleRate(double sampleRate) override
    {
        rate = sampleRate;
        log.push_back("rate " + std::to_string(static_cast<int>(sampleRate)));
    }
    void SetDSPState(const Plugin::CDSPStateInfo& state) override
    {
        log.push_back("state " + std::to_string(state.maxBlockSize));
    }

    // Starts at 0, so a first real rate such as 48000 differs from it and gets handed over;
    // ConnectDynamicObject skips a rate the value already has.
    double rate = 0;
    std::vector<std::string> log;
    System::CMutexThreadInvoker consumer;

private:
    std::vector<const char*> m_faces;
};

} // namespace PropertyContextTesting

using PropertyContextTesting::CDependentValue;

TEST(CustomPropertyContext, EachDependencyReachesTheFaceThatAsksForIt)
{
    namespace Plugin = Corvel::Audio::Plugin;
    const std::vector<const char*> allFaces = {Plugin::kIDefaultValueDependent, Plugin::kIPluginModelDependent,
                                               Plugin::kISampleRateDependent, Plugin::kIDSPStateDependent};
    Corvel::DataModel::Objects::CCustomPropertyInfo descriptor("table");
    Plugin::CAudioPluginModel pluginModel;
    Plugin::IAudioPluginModel* model = &pluginModel;
    Plugin::CDSPStateInfo state;
    state.sampleRate = 48000;
    state.maxBlockSize = 256;

    CDependentValue all(allFaces);
    Plugin::ConnectDynamicObject(all, &descriptor, model, &state);
    // Comparing the whole log checks the order as well: default and model come first, then the
    // rate, then the state.
    EXPECT_EQ(all.log, (std::vector<std::string>{"default", "model", "rate 48000", "state 256"}));

    // Again at the same rate: the rate is not handed over twice; the state always is.
    all.log.clear();
    Plugin::ConnectDynamicObject(all, &descriptor, model, &state);
    EXPECT_EQ(all.log, (std::vector<std::string>{"default", "model", "state 256"}));

    // Without descriptor, model or state: the first two are cleared, the others left alone.
    all.log.clear();
    Plugin::ConnectDynamicObject(all, nullptr, nullptr, nullptr);
    EXPECT_EQ(all.log, (std::vector<std::string>{"no default", "no model"}));

    CDependentValue rateOnly({Plugin::kISampleRateDependent});
    Plugin::ConnectDynamicObject(rateOnly, &descriptor, model, &state);
    // The three faces it does not answer for are passed over without an entry, though descriptor,
    // model and state were all given.
    EXPECT_EQ(rateOnly.log, (std::vector<std::string>{"rate 48000"}));

    CDependentValue none({});
    Plugin::ConnectDynamicObject(none, &descriptor, model, &state);
    EXPECT_TRUE(none.log.empty());
}

namespace PropertyContextTesting {

// The model's objects as another thread owns them: one parameter, "gain".
class CProxyProvider : public Plugin::INamedObjectsProxyProvider {
public:
    CProxyProvider()
    {
        // The maximum is raised first, so that 2.5 lies within the range when it is set.
        gain.GetWritableInfo().SetMax(10);
        gain.SetValue(2.5);
        auto* object = new Runtime::CDynamicObject();
        // The parameter is registered under its writable and its read-only face, as a lookup finds
        // only the faces that were added. Both point to the member gain, which the dictionary's
        // object does not own.
        object->AddInterface<DataModel::Objects::ICaptureParam>(&gain, false);
        object->AddInterface<DataModel::Objects::IConstCaptureParam>(&gain, false);
        dictionary.AddObject("gain", object, 1);
    }
    const Runtime::IConstDynamicObjectsDictionary* GetNamedObjects() const override { return &dictionary; }
    // Names the thread side that owns the objects; a proxy stands between this invoker and the
    // consumer's own.
    System::IThreadInvoker* GetNamedObjectsInvoker() const override { return &owner; }

    // Declared before the dictionary and so destroyed after it: the object in there points to this
    // member until the end.
    DataModel::Objects::CCaptureParam gain;
    Runtime::CDynamicObjectsDictionary dictionary;
    // Mutable because the const getter above has to return a pointer through which the invoker can
    // be used.
    mutable System::CMutexThreadInvoker owner;
};

} // namespace PropertyContextTesting

TEST(CustomPropertyContext, AValueAwayFromTheModelReachesItsObjectsThroughProxiesOnlyDuringTheCall)
{
    namespace Plugin = Corvel::Audio::Plugin;
    Corvel::DataModel::Objects::CCustomPropertyInfo descriptor("table");
    Plugin::CDSPStateInfo state;
    state.sampleRate = 44100;
    state.maxBlockSize = 64;
    PropertyContextTesting::CProxyProvider provider;

    CDependentValue all({Plugin::kIDefaultValueDependent, Plugin::kIPluginModelDependent, Plugin::kISampleRateDependent,
                         Plugin::kIDSPStateDependent});
    // The model face gets a factory here and no model pointer, so neither "model" nor "no model"
    // shows up in the log. The null factory follows at once, before the rate and the state:
    // whatever the value wants from the objects it must fetch during the first of the two calls.
    // The gain reads 2.500000 because std::to_string prints six decimals.
    Plugin::ConnectDynamicObjectThroughProxy(all, &descriptor, &provider, &state);
    EXPECT_EQ(all.log,
              (std::vector<std::string>{"default", "gain 2.500000", "no factory", "rate 44100", "state 64"}));

    CDependentValue withoutProvider({Plugin::kIPluginModelDependent});
    // Without a provider only the withdrawal arrives, which clears whatever a value might have
    // kept from before.
    Plugin::ConnectDynamicObjectThroughProxy(withoutProvider, nullptr, nullptr, nullptr);
    EXPECT_EQ(withoutProvider.log, (std::vector<std::string>{"no factory"}));

    CDependentValue withoutModelFace({Plugin::kIDefaultValueDependent});
    Plugin::ConnectDynamicObjectThroughProxy(withoutModelFace, &descriptor, &provider, nullptr);
    EXPECT_EQ(withoutModelFace.log, (std::vector<std::string>{"default"}));
}

TEST(CustomPropertyContext, DefaultBusCountsFitEveryConfigurationAndAreAtLeastOne)
{
    namespace DSP = Corvel::Audio::DSP;
    // Channels, then declared busses per direction (-1: none declared, an implicit bus).
    struct Layout {
        int ins, outs, inBusses, outBusses;
    };
    struct Case {
        const char* what;
        Layout main;
        std::vector<Layout> listed;
        int inputs, outputs;
    };
    // A count of -1 leaves the bus list untouched, while 0 sets an explicitly empty one. These are
    // different cases, yet both must end in a default of 1.
    const auto configure = [](DSP::CIOConfiguration& config, const Layout& layout) {
        if (layout.inBusses >= 0)
            config.GetInputBusList().Resize(layout.inBusses, true);
        if (layout.outBusses >= 0)
            config.GetOutputBusList().Resize(layout.outBusses, true);
    };
    // In the fourth case the list declares 3 and 1 input busses and 1 and 2 output busses, so the
    // maximum per direction is 3 and 2, taken from different entries. In the last one the main's 4
    // inputs outweigh the list's 1, and its undeclared outputs count as one bus.
    const Case cases[] = {
        {"nothing at all", {0, 0, -1, -1}, {}, 1, 1},
        {"implicit busses", {2, 2, -1, -1}, {}, 1, 1},
        {"declared none", {2, 2, 0, 0}, {}, 1, 1},
        {"the most of the list", {2, 2, -1, -1}, {{2, 2, 3, 1}, {2, 4, 1, 2}}, 3, 2},
        {"the main's more than the list's", {6, 2, 4, -1}, {{2, 2, 1, 1}}, 4, 1},
    };
    for (const Case& c : cases) {
        std::vector<DSP::CIOConfiguration> listed;
        for (const Layout& layout : c.listed) {
            listed.emplace_back(layout.ins, layout.outs, nullptr, nullptr, nullptr);
            // Configured right after it is added, through back(), because a later emplace_back may
            // move the entries and leave older references dangling.
            configure(listed.back(), layout);
        }
        // The main's channel counts are used only when there is no list; with one, the info is
        // built from the list, starting at index 0. The main's bus counts are applied afterwards
        // in both cases.
        DSP::CProcessInfo info = listed.empty() ? DSP::CProcessInfo(c.main.ins, c.main.outs)
                                                : DSP::CProcessInfo(static_cast<int>(listed.size()), listed.data(), 0);
        configure(info, c.main);
        int inputs = 0;
        int outputs = 0;
        Corvel::Audio::Plugin::GetDefaultBusCounts(info, inputs, outputs);
        EXPECT_EQ(inputs, c.inputs) << c.what;
        EXPECT_EQ(outputs, c.outputs) << c.what;
    }
}

TEST(CustomPropertyContext, OpenChannelCountsTakeTheOtherSideOrStereo)
{
    struct Case {
        int inputs, outputs;
        int completedInputs, completedOutputs;
    };
    // Zero marks an open side. It takes the count of the other one, as {0, 6} becomes 6 and 6, and
    // two open sides become 2 and 2. Counts that are both given stay as they are, even if they
    // differ, as with {4, 2}.
    const Case cases[] = {{0, 0, 2, 2}, {1, 0, 1, 1}, {0, 6, 6, 6}, {4, 2, 4, 2}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        // CompleteChannelCounts changes its arguments in place, so it works on copies and the case
        // keeps its input for the failure message.
        int inputs = c.inputs;
        int outputs = c.outputs;
        Corvel::Audio::Plugin::CompleteChannelCounts(inputs, outputs);
        EXPECT_EQ(inputs, c.completedInputs) << c.inputs << " " << c.outputs;
        EXPECT_EQ(outputs, c.completedOutputs) << c.inputs << " " << c.outputs;
    }
}
