#pragma once

// The host side of a hosted VST2 plug-in's requests: the callback every entry point receives, and
// the context through which it finds the objects of the plug-in that called. A plug-in calls the
// host from any thread (its audio thread for time and MIDI, its editor or audio thread for
// automation, its entry point and effOpen before anything of ours exists), so the callback takes
// no lock and answers with defaults until the context says it is ready.

#include "audio/pluginhost/vst2/VST2Interface.h"

#include <atomic>

namespace Corvel::Audio::VSTHost {

class CVST2AudioProcessor;

// The editor side of audioMasterSizeWindow and of the plug-in asking whether it may use it.
class IVST2EditorSizeTarget {
public:
    // The plug-in reports its size itself: polling its rectangle can stop.
    virtual void StopSizePolling() = 0;
    virtual void SetSize(int width, int height) = 0;

protected:
    ~IVST2EditorSizeTarget() = default;
};

// Owned by whoever owns the effect. The effect's resvd1 holds its address from Attach to Detach.
class CVST2HostContext {
public:
    CVST2HostContext() = default;
    CVST2HostContext(const CVST2HostContext&) = delete;
    CVST2HostContext& operator=(const CVST2HostContext&) = delete;

    // Before effOpen: resvd1 = this, resvd2 = 0; not ready.
    void Attach(CorvelExt::VST2Interface::AEffect* effect);
    // Before effClose: the callback no longer finds the context for this effect.
    static void Detach(CorvelExt::VST2Interface::AEffect* effect);
    // The context of an effect; null for none, an effect of no context, or after Detach.
    static CVST2HostContext* Find(CorvelExt::VST2Interface::AEffect* effect);

    // Set once the processor (and the editor, when there is one) exist; neither is owned.
    void SetProcessor(CVST2AudioProcessor* processor) { m_processor.store(processor, std::memory_order_release); }
    void SetEditor(IVST2EditorSizeTarget* editor) { m_editor.store(editor, std::memory_order_release); }
    void SetReady(bool ready) { m_ready.store(ready, std::memory_order_release); }

    bool IsReady() const { return m_ready.load(std::memory_order_acquire); }
    // Null unless ready.
    CVST2AudioProcessor* GetProcessor() const;
    IVST2EditorSizeTarget* GetEditor() const;

private:
    std::atomic<bool> m_ready{false};
    std::atomic<CVST2AudioProcessor*> m_processor{nullptr};
    std::atomic<IVST2EditorSizeTarget*> m_editor{nullptr};
};

namespace VST2HostIdentity {
inline constexpr const char* kVendor = "Ostrel Audio";
inline constexpr const char* kProduct = "Ostrel's VST Host";
inline constexpr int kVendorVersion = 1000;
} // namespace VST2HostIdentity

// Defaults while no ready context answers.
inline constexpr int kVST2DefaultSampleRate = 44100;
inline constexpr int kVST2DefaultBlockSize = 512;

// Handed to every entry point. Opcodes it does not serve answer 0.
CorvelExt::VST2Interface::intptr VSTHostCallback(CorvelExt::VST2Interface::AEffect* effect,
                                                 CorvelExt::VST2Interface::int32 opcode,
                                                 CorvelExt::VST2Interface::int32 index,
                                                 CorvelExt::VST2Interface::intptr value, void* ptr, float option);

} // namespace Corvel::Audio::VSTHost
