/*
 * Opens one plug-in for a test, takes it apart again, and builds the audio blocks to feed it. Open
 * works up from module to effect to host context to processor, and Close lets go of them with the
 * module last. Processor and Dispatch dereference what Open made, so they may be called only
 * between a successful Open and Close. For processing, a block record owns the channels and events
 * that its data points to.
 */
#pragma once

// A hosted VST2 plug-in put together as its adapter does it (module, effect, host context,
// processor), for the tests of the pieces below the adapter. Header-only: the ThreadSanitizer
// build compiles only the test files that hold a concurrency suite.

#include "audio/pluginhost/vst2/VST2AudioProcessor.h"
#include "audio/pluginhost/vst2/VST2HostCallback.h"
#include "audio/pluginhost/vst2/VST2Module.h"

#include <memory>
#include <string>

namespace CorvelTest::VST2 {

class CHostedVST2 {
public:
    CHostedVST2() = default;
    CHostedVST2(const CHostedVST2&) = delete;
    CHostedVST2& operator=(const CHostedVST2&) = delete;
    ~CHostedVST2() { Close(); }

    // False with a message (error) when the module or the plug-in cannot be opened.
    bool Open(const std::string& path, int shellId, std::string& error)
    {
        using namespace Corvel::Audio::VSTHost;
        if (!m_module.Load(path, error))
            return false;
        m_effect = m_module.CreateEffect(shellId, VSTHostCallback, error);
        // The module stays loaded after this failure; Close, at the latest from the destructor,
        // finds no effect and just frees it.
        if (!m_effect)
            return false;
        // Attached before effOpen, since a plug-in may call its host back while it opens.
        m_context.Attach(m_effect);
        m_effect->dispatcher(m_effect, CorvelExt::VST2Interface::effOpen, 0, 0, nullptr, 0.0f);
        m_processor = std::make_unique<CVST2AudioProcessor>(m_effect, VSTHostCallback);
        m_context.SetProcessor(m_processor.get());
        m_context.SetReady(true);
        return true;
    }

    // May run again, or after a failed Open: a null effect skips the first part.
    void Close()
    {
        using namespace Corvel::Audio::VSTHost;
        if (m_effect) {
            CVST2HostContext::Detach(m_effect);
            if (m_processor)
                m_processor->Detach();
            // A VST2 effect is gone after effClose, so the context and the processor let go of it
            // first and the pointer is cleared next.
            m_effect->dispatcher(m_effect, CorvelExt::VST2Interface::effClose, 0, 0, nullptr, 0.0f);
            m_effect = nullptr;
        }
        m_processor.reset();
        // The effect's code lives in the module, so this has to follow effClose.
        m_module.Free();
    }

    CorvelExt::VST2Interface::AEffect* Effect() const { return m_effect; }
    Corvel::Audio::VSTHost::CVST2AudioProcessor& Processor() const { return *m_processor; }
    Corvel::Audio::VSTHost::CVST2HostContext& Context() { return m_context; }
    CorvelExt::VST2Interface::intptr Dispatch(CorvelExt::VST2Interface::int32 opcode,
                                              CorvelExt::VST2Interface::int32 index = 0,
                                              CorvelExt::VST2Interface::intptr value = 0, void* ptr = nullptr,
                                              float option = 0.0f) const
    {
        return m_effect->dispatcher(m_effect, opcode, index, value, ptr, option);
    }

private:
    Corvel::Audio::VSTHost::CVST2Module m_module;
    CorvelExt::VST2Interface::AEffect* m_effect = nullptr;
    Corvel::Audio::VSTHost::CVST2HostContext m_context;
    std::unique_ptr<Corvel::Audio::VSTHost::CVST2AudioProcessor> m_processor;
};

} // namespace CorvelTest::VST2

#include "audio/dsp/MIDITarget.h"
#include "audio/dsp/FilterTestSupport.h"

namespace CorvelTest::VST2 {

// One block's record over owned channels and MIDI events.
struct SBlock {
    FilterTesting::Channels inputs;
    FilterTesting::Channels outputs;
    Corvel::Audio::MIDI::CMIDIEventArray events;
    Corvel::Audio::MIDI::CConstMIDIEventsView eventsView{events};
    Corvel::Audio::DSP::FilterProcessData data;

    // The record holds pointers to this object's own members, so it is good only while the block
    // lives. SBlock(0, 2, 64) gives null inputs, two output channels and 64 samples.
    SBlock(int inputCount, int outputCount, int frames) : inputs(inputCount, frames), outputs(outputCount, frames)
    {
        data.inputs = inputCount > 0 ? &inputs.view : nullptr;
        data.outputs = &outputs.view;
        data.samplesCount = frames;
        data.midiInput = &eventsView;
    }
    // Events are appended in call order, with no sorting by frame here.
    void AddEvent(unsigned char status, unsigned char key, unsigned char velocity, double frame)
    {
        Corvel::Audio::MIDI::CMIDIEvent event;
        event.GetData()[0] = status;
        event.GetData()[1] = key;
        event.GetData()[2] = velocity;
        event.SetTimeStamp(frame);
        events.Append(event);
    }
};

// Sets just the block size; other settings keep their defaults.
inline Corvel::Audio::DSP::FilterInitSettings BlockSettings(int maxBlockSize)
{
    Corvel::Audio::DSP::FilterInitSettings settings;
    settings.maxBlockSize = maxBlockSize;
    return settings;
}

} // namespace CorvelTest::VST2
