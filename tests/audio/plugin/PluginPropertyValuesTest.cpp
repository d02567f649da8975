// Custom property values of the plug-in (functions, the filter's DSP state) and the skin defines.

#include "InternalsTestSupport.h"

#include "audio/plugin/AudioPluginInternals.h"
#include "audio/plugin/DSPStateProperty.h"
#include "audio/plugin/FunctionPropertyValue.h"
#include "audio/plugin/SkinDefines.h"
#include "core/containers/NamedAttributes.h"
#include "math/Constants.h"
#include "serialization/MemDataObject.h"
#include "serialization/TypeSerializers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace InternalsTesting;
using Corvel::Audio::Plugin::CAudioPluginCreateParams;
using Corvel::Audio::Plugin::CAudioPluginInternals;
using Corvel::Audio::Plugin::CBinaryFunctionPropertyValue;
using Corvel::Audio::Plugin::CDSPStateProperty;
using Corvel::Audio::Plugin::CDSPStatePropertyValue;
using Corvel::Audio::Plugin::CFunctionPropertyValue;
using DataModel::Objects::IDynamicPropertyValue;
using Serialization::CMemDataObject;

double ConstantOf(const IDynamicPropertyValue& value)
{
    const auto* function = static_cast<const Math::IFunction*>(value.GetInterface(Guids::kIFunction));
    const auto* constant = dynamic_cast<const Math::CConstantFunction*>(function);
    return constant ? constant->GetValue() : -1.0;
}

TEST(FunctionPropertyValue, CopiesShareTheFunctionAndCompareByIdentity)
{
    const Math::CConstantFunction quarter(0.25);
    CFunctionPropertyValue value(&quarter);
    std::unique_ptr<IDynamicPropertyValue> clone(value.Clone());
    EXPECT_TRUE(value.IsEqual(*clone));
    EXPECT_EQ(clone->GetInterface(Guids::kIFunction), value.GetInterface(Guids::kIFunction));
    EXPECT_NE(value.GetInterface(Guids::kIFunction), &quarter) << "the wrapper holds a clone of what it is given";

    CMemDataObject stream;
    ASSERT_TRUE(value.SerializeTo(stream));
    CFunctionPropertyValue read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_DOUBLE_EQ(ConstantOf(read), 0.25);
    EXPECT_FALSE(read.IsEqual(value)) << "an equal but distinct function";

    EXPECT_TRUE(CFunctionPropertyValue().IsEqual(CFunctionPropertyValue()));
    EXPECT_TRUE(CBinaryFunctionPropertyValue().IsEqual(CBinaryFunctionPropertyValue()));
    EXPECT_FALSE(CFunctionPropertyValue().IsEqual(CBinaryFunctionPropertyValue())) << "another class";
    EXPECT_EQ(value.GetInterface(Guids::kIDynamicPropertyValue), nullptr);
    EXPECT_EQ(value.GetInterface(Guids::kIBinaryFunction), nullptr);
    EXPECT_EQ(value.GetInterface(Guids::kGenericPropertyValueWrapperIFunction), &value);
}

TEST(FunctionPropertyValue, WhatAReadLeavesInTheValue)
{
    const Math::CConstantFunction half(0.5);
    struct Case {
        const char* what;
        bool writeEmpty;     // the stream holds an empty value instead of nothing
        bool incremental;
        bool result;
        bool empty;
    } cases[] = {
        {"an empty value read back", true, false, true, true},
        {"a full stream without the entry", false, false, false, true},
        {"an incremental stream without the entry", false, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMemDataObject stream;
        if (c.writeEmpty) {
            ASSERT_TRUE(CFunctionPropertyValue().SerializeTo(stream));
        }
        stream.SetIncremental(c.incremental);
        CFunctionPropertyValue value(&half);
        EXPECT_EQ(value.DeSerializeFrom(stream), c.result);
        EXPECT_EQ(value.GetFunction() == nullptr, c.empty);
    }
}

TEST(FunctionPropertyValue, TheRegistryBuildsEmptyValuesByClass)
{
    for (const char* classId : {Guids::kGenericPropertyValueWrapperIFunction, Guids::kGenericPropertyValueWrapperIBinaryFunction}) {
        SCOPED_TRACE(classId);
        auto* created = static_cast<IDynamicPropertyValue*>(Runtime::CreateObject(classId, Guids::kIDynamicPropertyValue));
        ASSERT_NE(created, nullptr);
        EXPECT_STREQ(created->GetTypeID(), classId);
        delete created;
        EXPECT_EQ(Runtime::CreateObject(classId, Guids::kIFunction), nullptr);
    }
    // A surface value stored as a typed custom property value comes back as the same class.
    const Math::CConstantBinaryFunction surface(3.0);
    CBinaryFunctionPropertyValue value(&surface);
    CMemDataObject stream;
    ASSERT_TRUE(stream.WriteObject("value", Serialization::CTypeSerializer(&value)));
    Serialization::TRuntimeDeSerializer<IDynamicPropertyValue> reader;
    ASSERT_TRUE(stream.ReadObject("value", reader));
    std::unique_ptr<IDynamicPropertyValue> read(reader.GetObject());
    ASSERT_NE(read, nullptr);
    EXPECT_NE(read->GetInterface(Guids::kIBinaryFunction), nullptr);
}

// A filter whose internal state is one number, "level"; it counts the reads of its state.
class CStatefulFilter : public CGainFilter {
public:
    class CState : public virtual Serialization::ISerializable {
    public:
        bool SerializeTo(Serialization::IWriteDataStream& stream) const override { return stream.WriteInt("level", level); }
        bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override
        {
            ++reads;
            int read = 0;
            if (stream.ReadInt("level", read))
                level = read;
            else if (!stream.IsIncremental())
                level = 0; // a full state without the entry: the default
            return true;
        }
        int level = 0;
        int reads = 0;
    };
    Serialization::ISerializable* GetInternalDSPState() override { return &state; }
    CState state;
};

std::string TextOf(const IDynamicPropertyValue& value)
{
    CMemDataObject stream;
    value.SerializeTo(stream);
    char* text = nullptr;
    stream.ReadString("data", text);
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

TEST(DSPStateProperty, ReadsSnapshotTheFilterAndWritesReachIt)
{
    CStatefulFilter filter;
    filter.state.level = 3;
    System::CCriticalSection lock;
    CDSPStateProperty property(filter, &lock);
    EXPECT_EQ(filter.state.reads, 0) << "making the property leaves the filter's state as it is";
    EXPECT_EQ(filter.state.level, 3);

    const std::string first = TextOf(property.GetValue());
    EXPECT_NE(first.find("level=\"3\""), std::string::npos) << first;
    EXPECT_NE(first.find("<Root"), std::string::npos) << first;
    EXPECT_EQ(TextOf(property.GetValue()), first);
    EXPECT_FALSE(property.GetValue().IsEqual(property.GetValue()));

    CDSPStatePropertyValue seven;
    ASSERT_TRUE(static_cast<Serialization::IWriteDataStream*>(seven.GetInterface(Corvel::Audio::Plugin::kDSPStateWriteSideId))
                    ->WriteInt("level", 7));
    CCountingCommand changed;
    property.GetValueChangedEventProvider().AddListener(&changed);
    property.SetValue(seven);
    property.SetValue(seven);
    EXPECT_EQ(filter.state.level, 7);
    EXPECT_EQ(changed.count.load(), 2) << "a DSP state value never equals the one held";
    property.GetValueChangedEventProvider().RemoveListener(&changed);
    // Another kind of value is stored without reaching the filter.
    filter.state.reads = 0;
    property.SetValue(DataModel::Objects::CEmptyDynamicPropertyValue());
    EXPECT_EQ(filter.state.reads, 0);
}

TEST(DSPStatePropertyValue, StoredAsOneDataText)
{
    CDSPStatePropertyValue value;
    static_cast<Serialization::IWriteDataStream*>(value.GetInterface(Corvel::Audio::Plugin::kDSPStateWriteSideId))
        ->WriteInt("level", 5);
    CMemDataObject stream;
    ASSERT_TRUE(value.SerializeTo(stream));
    EXPECT_TRUE(stream.HasAttribute("data"));

    CDSPStatePropertyValue read;
    EXPECT_TRUE(read.DeSerializeFrom(stream));
    EXPECT_EQ(TextOf(read), TextOf(value));

    struct Case {
        const char* what;
        const char* data; // null: no entry
        bool incremental;
        bool result;
        bool keeps;
    } cases[] = {
        {"malformed text in a full stream", "<Root level=", false, false, true},
        {"malformed text in an incremental stream", "<Root level=", true, true, true},
        {"no entry in an incremental stream", nullptr, true, true, true},
        {"no entry in a full stream", nullptr, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CDSPStatePropertyValue target(value);
        CMemDataObject input;
        if (c.data)
            input.WriteString("data", c.data);
        input.SetIncremental(c.incremental);
        EXPECT_EQ(target.DeSerializeFrom(input), c.result);
        EXPECT_EQ(TextOf(target) == TextOf(value), c.keeps) << TextOf(target);
    }
    auto* created = static_cast<IDynamicPropertyValue*>(
        Runtime::CreateObject(Guids::kCDSPStatePropertyValue, Guids::kIDynamicPropertyValue));
    ASSERT_NE(created, nullptr);
    EXPECT_STREQ(created->GetTypeID(), Guids::kCDSPStatePropertyValue);
    delete created;
}

std::unique_ptr<CAudioPluginInternals> MakeConnectedInternals(DSP::IFilter* filter)
{
    CAudioPluginCreateParams params;
    params.filter = filter;
    return std::make_unique<CAudioPluginInternals>(params, "VST3");
}

TEST(DSPStateProperty, OfferedOnlyForAFilterWithAState)
{
    auto plain = MakeConnectedInternals(new CGainFilter());
    CTestHost plainHost(*plain);
    plainHost.Connect();
    EXPECT_EQ(plain->GetGUIConnections().GetDSPStatePropertyFactory(), nullptr);

    auto stateful = MakeConnectedInternals(new CStatefulFilter());
    CTestHost host(*stateful);
    host.Connect();
    auto* factory = stateful->GetGUIConnections().GetDSPStatePropertyFactory();
    ASSERT_NE(factory, nullptr);
    std::unique_ptr<DataModel::Objects::ICaptureCustomProperty> a(factory->CreateProperty());
    std::unique_ptr<DataModel::Objects::ICaptureCustomProperty> b(factory->CreateProperty());
    EXPECT_NE(a.get(), b.get());
    auto& filter = dynamic_cast<CStatefulFilter&>(*stateful->GetFilter());
    filter.state.level = 9;
    EXPECT_NE(TextOf(a->GetValue()).find("level=\"9\""), std::string::npos);
}

TEST(SkinDefines, DescribeThePluginForSkins)
{
    auto internals = MakeConnectedInternals(new CGainFilter());
    CTestHost host(*internals);
    host.Connect();
    Containers::CNamedAttributes defines;
    Corvel::Audio::Plugin::AddSkinDefines(internals->GetGUIConnections(), defines);
    AddSkinDefines(internals->GetGUIConnections(), defines);
    const std::pair<const char*, const char*> expected[] = {
        {"PLUGIN_AUDIO_INPUTS_COUNT", "2"},   {"PLUGIN_AUDIO_OUTPUTS_COUNT", "2"},
        {"PLUGIN_INPUT_PARAMS_COUNT", "3"},   {"PLUGIN_INPUT_STRINGS_COUNT", "1"},
        {"PLUGIN_INPUT_CURVES_COUNT", "0"},   {"PLUGIN_OUTPUT_PARAMS_COUNT", "1"},
        {"PLUGIN_PRIVATE_OUTPUT_PARAMS_COUNT", "1"}, {"PLUGIN_OUTPUT_STRINGS_COUNT", "1"},
        {"PLUGIN_OUTPUT_SURFACES_COUNT", "0"}, {"PLUGIN_FORMAT", "VST3"},
        {"PLUGIN_TRANSPORT_CONTROL", "0"},    {"PLUGIN_DATA_PATH", internals->GetStaticSettings().GetDataPath().GetDataFolder()},
    };
    for (const auto& [name, value] : expected) {
        ASSERT_NE(defines.GetAttribute(name), nullptr) << name;
        EXPECT_STREQ(defines.GetAttribute(name), value) << name;
    }
    ASSERT_NE(defines.GetAttribute("PLUGIN_NAME"), nullptr);
    EXPECT_STREQ(defines.GetAttribute("PLUGIN_NAME"), internals->GetGUIConnections().GetProductInfo()->GetName());
    EXPECT_EQ(defines.GetCount(), 21) << "one value per define after two calls";

    // An empty record: no channel counts, identity or folders, every count "0".
    Containers::CNamedAttributes bare;
    Corvel::Audio::Plugin::CGUIConnections empty;
    AddSkinDefines(empty, bare);
    EXPECT_EQ(bare.GetAttribute("PLUGIN_AUDIO_INPUTS_COUNT"), nullptr);
    EXPECT_EQ(bare.GetAttribute("PLUGIN_NAME"), nullptr);
    EXPECT_STREQ(bare.GetAttribute("PLUGIN_INPUT_PARAMS_COUNT"), "0");
    EXPECT_STREQ(bare.GetAttribute("PLUGIN_FORMAT"), "");
    EXPECT_EQ(bare.GetCount(), 13);
}

} // namespace

namespace {

// Texts cut to a fixed buffer (the plug-in format) end on a whole character.
TEST(PluginFormatText, ACutNeverSplitsAUTF8Character)
{
    const std::string euro = "\xE2\x82\xAC"; // three bytes
    struct Case {
        std::string text;
        std::string kept;
    } cases[] = {
        {std::string(255, 'a'), std::string(255, 'a')},
        {std::string(300, 'a'), std::string(255, 'a')},
        {std::string(253, 'a') + euro, std::string(253, 'a')},       // would end one byte short
        {std::string(252, 'a') + euro + "b", std::string(252, 'a') + euro},
        {std::string(254, 'a') + "\xC3\xA9", std::string(254, 'a')}, // a two-byte character at the edge
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        Corvel::Audio::Plugin::CGUIConnections record;
        record.SetPluginFormat(c.text.c_str());
        EXPECT_EQ(std::string(record.GetPluginFormat()), c.kept);
        Corvel::Audio::Plugin::CAudioPluginCreateParams params;
        params.filter = new CGainFilter();
        CAudioPluginInternals internals(params, c.text.c_str());
        EXPECT_EQ(std::string(internals.GetPluginFormat()), c.kept);
    }
    char small[4];
    Corvel::Audio::Plugin::CopyWholeCharacters(small, sizeof(small), euro.c_str());
    EXPECT_STREQ(small, euro.c_str());
    Corvel::Audio::Plugin::CopyWholeCharacters(small, sizeof(small), ("a" + euro).c_str());
    EXPECT_STREQ(small, "a");
    Corvel::Audio::Plugin::CopyWholeCharacters(small, sizeof(small), nullptr);
    EXPECT_STREQ(small, "");
}

} // namespace
