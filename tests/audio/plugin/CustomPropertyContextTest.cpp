// What the plug-in and the plug-in host hand a custom property value: each dependency reaches the
// face that asks for it, a value without that face is passed over; and the channel counts a
// processor is set up with when a side is left open.

#include "audio/plugin/ChannelCounts.h"
#include "audio/plugin/CustomPropertyContext.h"
#include "audio/plugin/PluginModel.h"
#include "datamodel/descriptors/ValueInfos.h"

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
    explicit CDependentValue(std::vector<const char*> faces) : m_faces(std::move(faces)) {}

    const void* GetInterface(const char* id) const override { return const_cast<CDependentValue*>(this)->GetInterface(id); }
    void* GetInterface(const char* id) override
    {
        const auto is = [id](const char* face) { return std::strcmp(id, face) == 0; };
        bool answered = false;
        for (const char* face : m_faces)
            answered = answered || is(face);
        if (!answered)
            return nullptr;
        if (is(Plugin::kIDefaultValueDependent))
            return static_cast<Plugin::IDefaultValueDependent*>(this);
        if (is(Plugin::kIPluginModelDependent))
            return static_cast<Plugin::IPluginModelDependent*>(this);
        if (is(Plugin::kISampleRateDependent))
            return static_cast<Plugin::ISampleRateDependent*>(this);
        return static_cast<Plugin::IDSPStateDependent*>(this);
    }

    void SetDefaultValue(const DataModel::Objects::IDynamicPropertyValue* value) override
    {
        log.push_back(value ? "default" : "no default");
    }
    void SetPluginModel(Plugin::IAudioPluginModel* model) override { log.push_back(model ? "model" : "no model"); }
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

    double rate = 0;
    std::vector<std::string> log;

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
    EXPECT_EQ(rateOnly.log, (std::vector<std::string>{"rate 48000"}));

    CDependentValue none({});
    Plugin::ConnectDynamicObject(none, &descriptor, model, &state);
    EXPECT_TRUE(none.log.empty());
}

TEST(CustomPropertyContext, OpenChannelCountsTakeTheOtherSideOrStereo)
{
    struct Case {
        int inputs, outputs;
        int completedInputs, completedOutputs;
    };
    const Case cases[] = {{0, 0, 2, 2}, {1, 0, 1, 1}, {0, 6, 6, 6}, {4, 2, 4, 2}, {0, 1, 1, 1}};
    for (const Case& c : cases) {
        int inputs = c.inputs;
        int outputs = c.outputs;
        Corvel::Audio::Plugin::CompleteChannelCounts(inputs, outputs);
        EXPECT_EQ(inputs, c.completedInputs) << c.inputs << " " << c.outputs;
        EXPECT_EQ(outputs, c.completedOutputs) << c.inputs << " " << c.outputs;
    }
}
