#pragma once

// What the tests of the action's mapping, learning and MIDI routing share: a hosted plug-in whose
// parameters are named, have ranges and notify through thread-safe providers (as a real plug-in's
// do), a value that holds it, and the standard slot with named controls over [0, 1].
// Header-only: the ThreadSanitizer build compiles only the files of concurrency suites.

#include "audio/pluginhost/mapping/ParameterListenerTestSupport.h"
#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include <memory>
#include <string>
#include <vector>

namespace MappingActionTesting {

using namespace LoadPluginActionTesting;
using MappingTesting::CGestureRecorder;
using MappingTesting::CThreadSafeParam;

class CNamedParams : public Plugin::IPluginParams {
public:
    // "<stem> 0", "<stem> 1" ... over [0, 100].
    CNamedParams(const char* stem, int count)
    {
        for (int i = 0; i < count; ++i)
            m_params.push_back(std::make_unique<CThreadSafeParam>((std::string(stem) + " " + std::to_string(i)).c_str(), 0.0, 100.0));
    }
    int GetCount() const override { return static_cast<int>(m_params.size()); }
    const Objects::ICaptureParam* GetItem(int index) const override { return Item(index); }
    Objects::ICaptureParam* GetItem(int index) override { return Item(index); }
    CThreadSafeParam& At(int index) { return *m_params.at(static_cast<std::size_t>(index)); }

private:
    CThreadSafeParam* Item(int index) const
    {
        return index >= 0 && index < GetCount() ? m_params[static_cast<std::size_t>(index)].get() : nullptr;
    }

    std::vector<std::unique_ptr<CThreadSafeParam>> m_params;
};

class CNamedParamsProcessor : public PluginHostTesting::CFakeProcessor {
public:
    CNamedParamsProcessor(const char* stem, int params) : CFakeProcessor(2, 2, 0), m_params(stem, params) {}
    Plugin::IPluginParams& GetParams() override { return m_params; }
    const Plugin::IPluginParams& GetParams() const override { return m_params; }
    CNamedParams& GetNamedParams() { return m_params; }

private:
    CNamedParams m_params;
};

class CNamedParamsPlugin : public PluginHostTesting::CFakeAudioPlugin {
public:
    CNamedParamsPlugin(const char* name, const char* stem, int params) : CFakeAudioPlugin(name, 2, 2, 0), m_processor(stem, params) {}
    Plugin::IAudioProcessor& GetAudioProcessor() override { return m_processor; }
    CNamedParams& GetNamedParams() { return m_processor.GetNamedParams(); }

private:
    CNamedParamsProcessor m_processor;
};

// Holds a CNamedParamsPlugin; copies (and the property's clones) share it, so a test that keeps a
// copy keeps the plug-in alive after the property has moved on.
class CNamedParamsValue : public CFakeHostedValue {
public:
    CNamedParamsValue(const char* name, const char* stem, int params) : CFakeHostedValue(name, false)
    {
        SetPluginInstance(new CNamedParamsPlugin(name, stem, params));
    }
    CNamedParamsValue(const CNamedParamsValue&) = default;
    Objects::IDynamicPropertyValue* Clone() const override { return new CNamedParamsValue(*this); }

    CThreadSafeParam& Param(int index)
    {
        return static_cast<CNamedParamsPlugin*>(GetPluginInstance())->GetNamedParams().At(index);
    }
};

// The fixture's slot with its controls named "Knob 0", "Knob 1" ... over [0, 1] (the enabled flags
// too), and a way to read and write the mapping table.
class CMappingActionFixture : public CLoadPluginActionFixture {
protected:
    CMappingActionFixture()
    {
        for (int i = 0; i < kSlots; ++i) {
            NameControl(i);
            model.Param(SlotId("slot_enabled", i)).GetWritableInfo().SetMax(1.0);
        }
    }

    // A slot control of the model (kSlots and up are extra).
    Objects::CCaptureParam& Control(int slot) { return model.Param(SlotId("slot", slot)); }
    void NameControl(int slot)
    {
        Objects::CParamInfo& info = Control(slot).GetWritableInfo();
        info.SetName(("Knob " + std::to_string(slot)).c_str());
        info.SetMin(0.0);
        info.SetMax(1.0);
    }

    using Pairs = std::vector<std::pair<int, int>>;
    static PluginHost::CParamsMappingTable MakeTable(const Pairs& pairs)
    {
        PluginHost::CParamsMappingTable table(static_cast<int>(pairs.size()));
        for (int i = 0; i < static_cast<int>(pairs.size()); ++i)
            table.GetEntries()[i] = {pairs[static_cast<std::size_t>(i)].first, pairs[static_cast<std::size_t>(i)].second};
        return table;
    }
    static Pairs PairsOf(const PluginHost::CParamsMappingTable& table)
    {
        Pairs pairs;
        for (int i = 0; i < table.GetEntries().GetSize(); ++i)
            pairs.emplace_back(table.GetEntries()[i].pluginPropIndex, table.GetEntries()[i].paramIndex);
        return pairs;
    }
    void SetMapping(const Pairs& pairs) { model.Property(Ids::kMapping).SetValue(MakeTable(pairs)); }
    Pairs Mapping()
    {
        const auto& value = model.Property(Ids::kMapping).GetValue();
        const auto* table = static_cast<const PluginHost::CParamsMappingTable*>(value.GetInterface(Guids::kCParamsMappingTable));
        return table ? PairsOf(*table) : Pairs{};
    }
};

} // namespace MappingActionTesting
