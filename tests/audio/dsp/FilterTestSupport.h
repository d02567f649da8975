/*
 * Gives the tests sample buffers to put into a FilterProcessData and a filter that records what
 * the framework does with it. A test points the data at the views of its Channels and calls the
 * public methods of the base class, which in turn call the protected hooks of CTestFilter. The
 * hooks note each call in public fields, and the switches beside them set how the filter answers
 * and what it writes.
 */
#pragma once

// Channel buffers exposed as stream vectors, and a small configurable filter for the tests of the
// filter framework.

#include "audio/dsp/CoreDSPFilter.h"
#include "audio/dsp/FilterProperties.h"
#include "support/HeapCalls.h"

#include <initializer_list>
#include <vector>

namespace FilterTesting {

using namespace Corvel::Audio::DSP;
using TestSupport::CountAllocationsIn;

// Owned channel buffers with a view vector of strided streams over them.
struct Channels {
    // The order matters: the streams point into the buffers and the view refers to the streams.
    // Resizing a buffer after construction would leave its stream with a dangling pointer.
    std::vector<std::vector<float>> buffers;
    Corvel::Core::Array<CAudioStream> streams;
    Corvel::Containers::TVectorAdapter<CAudioStream, IAudioStream> view{streams};

    Channels(std::initializer_list<std::vector<float>> data) : buffers(data)
    {
        // Taken by reference, because a copy of the vector would be gone after each step, and the
        // stream would point at freed samples.
        for (auto& b : buffers)
            streams.Append(CAudioStream(b.data(), static_cast<int>(b.size())));
    }
    Channels(int count, int length, float fill = 0.0f) : buffers(count, std::vector<float>(length, fill))
    {
        for (auto& b : buffers)
            streams.Append(CAudioStream(b.data(), length));
    }
    float& At(int channel, int index) { return buffers[channel][index]; }
};

// Counts the calls it receives; its output is input * gain (+ offset on every output channel).
class CTestFilter : public CBaseCoreDSPFilter {
public:
    explicit CTestFilter(int inputs = 2, int outputs = 2) : m_info(inputs, outputs) {}
    // A clone takes over the counters and recorded updates too, so its counts do not start at
    // zero.
    CTestFilter(const CTestFilter&) = default;

    IFilter* Clone() const override { return new CTestFilter(*this); }
    const IConstFilterProductInfo& GetProductInfo() const override { return m_product; }
    IProcessInfo* GetProcessInfo() const override { return &m_info; }
    bool HandlesBypass(const FilterProcessData&) const override { return handlesBypass; }
    bool AddsOutputToDry() const override { return additive; }
    void SetBypass(bool bypassed) override
    {
        // The base class acts first; the count goes up on each call, even if the state stays the
        // same.
        CBaseCoreDSPFilter::SetBypass(bypassed);
        ++bypassCalls;
    }

    CProcessInfo& Info() { return m_info; }
    void SetTail(int tail) { m_tailSize = tail; }
    void SetLatencyValue(int latency) { m_latency = latency; }
    void AddInputParam(double defaultValue)
    {
        const int n = m_inputParams.GetCount();
        m_inputParams.Resize(n + 1);
        m_inputParams[n] = Corvel::DataModel::Objects::CParamInfo(Corvel::DataModel::kParamTypeReal, 0.0, 10.0,
                                                                   defaultValue, "p");
    }
    void AddInputString(const char* defaultValue)
    {
        const int n = m_inputStrings.GetCount();
        m_inputStrings.Resize(n + 1);
        m_inputStrings[n] = Corvel::DataModel::Objects::CStringInfo("s", nullptr, defaultValue);
    }
    void AddInputCurve()
    {
        const int n = m_inputCurves.GetCount();
        // The new entry keeps its default state; the tests add it to have a place for a curve.
        m_inputCurves.Resize(n + 1);
    }

    bool handlesBypass = false;
    bool additive = false;
    bool wantsSilence = false;
    bool acceptsMIDI = false;
    bool sendMIDI = false;
    float gain = 1.0f;
    float offset = 0.0f;
    int processBlockCalls = 0;
    int skipCalls = 0;
    int skippedSamples = 0;
    int resetCalls = 0;
    int bypassCalls = 0;
    int initCalls = 0;
    bool lastChanged = false;
    std::vector<double> paramUpdates; // first value of every UpdateInputParams
    // This copies the pointers, not the samples, so follow them only while the block's streams
    // still exist.
    FilterProcessData lastData;
    // Here -1 means no block yet or one without inputs, while 0 means an empty input vector.
    int lastInputCount = -1;

protected:
    void UpdateInputParams(const Corvel::Containers::IConstValueVector<double>& values) override
    {
        // An update without values is still recorded, as -1, so the size of the list equals the
        // number of calls.
        paramUpdates.push_back(values.GetCount() > 0 ? values.GetValue(0) : -1.0);
    }
    void SkipSamples(std::int32_t count) override
    {
        ++skipCalls;
        skippedSamples += count;
    }
    void OnInit(const FilterInitSettings&, bool changed) override
    {
        ++initCalls;
        lastChanged = changed;
    }
    void OnReset() override { ++resetCalls; }
    bool WantsSilence() const override { return wantsSilence; }
    bool AcceptsMIDIEvents() const override { return acceptsMIDI; }
    void ProcessBlock(const FilterProcessData& data) override
    {
        ++processBlockCalls;
        lastData = data;
        lastInputCount = data.inputs ? data.inputs->GetCount() : -1;
        // The event goes out before the check for outputs, so a block without audio outputs sends
        // it too.
        if (sendMIDI && data.midiOutput) {
            Corvel::Audio::MIDI::CMIDIEvent event;
            data.midiOutput->SendEvent(event);
        }
        if (!data.outputs)
            return;
        for (int c = 0; c < data.outputs->GetCount(); ++c) {
            IAudioStream& out = *data.outputs->GetItem(c);
            // An output with no matching input, or one whose stream has no samples, gets just the
            // offset.
            const IAudioStream* in = data.inputs && c < data.inputs->GetCount() ? data.inputs->GetItem(c) : nullptr;
            const float* ip = in ? in->GetSamples() : nullptr;
            const int is = in ? in->GetStride() : 0;
            float* op = out.GetSamples();
            if (!op)
                continue;
            // For example, input 0.5 with gain 2 and offset 0.25 gives 1.25. Each side steps by
            // its own stride.
            for (int i = 0; i < data.samplesCount; ++i)
                op[i * out.GetStride()] = (ip ? ip[i * is] * gain : 0.0f) + offset;
        }
    }

private:
    // Mutable because GetProcessInfo is const but hands out a pointer that can be written through.
    mutable CProcessInfo m_info;
    CFilterProductInfo m_product{"Maker", "Test"};
};

} // namespace FilterTesting
