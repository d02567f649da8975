#pragma once

// The editor of a hosted VST2 plug-in that declares one (effFlagsHasEditor). The parent handed to
// Open is the X11 window id of a window of ours, carried in the handle as the X11EmbedWindowID
// convention does; the plug-in makes its editor a child of it. The window that shows the editor
// calls Idle from its GUI timer. The size comes from the plug-in's rectangle (effEditGetRect),
// polled while idling, until the plug-in shows that it reports its size itself
// (audioMasterCanDo "sizeWindow", audioMasterSizeWindow).

#include "audio/plugin/gui/PluginEditor.h"
#include "audio/pluginhost/vst2/VST2HostCallback.h"
#include "core/events/Events.h"

#include <atomic>

namespace Corvel::Audio::VSTHost {

class CVST2EditorAdapter : public Plugin::IPluginEditor, public IVST2EditorSizeTarget {
public:
    // The effect is not owned; Detach it before it is closed.
    explicit CVST2EditorAdapter(CorvelExt::VST2Interface::AEffect* effect);
    ~CVST2EditorAdapter() override;
    CVST2EditorAdapter(const CVST2EditorAdapter&) = delete;
    CVST2EditorAdapter& operator=(const CVST2EditorAdapter&) = delete;

    // Closes an earlier opening first. False without a parent or a plug-in.
    bool Open(Plugin::IPluginGUI::WindowHandle parent) override;
    void Close() override;
    // Hosted VST2 editors have no scale of the host's.
    bool SetScale(double) override { return false; }
    void Idle() override;
    Core::C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }

    void StopSizePolling() override { m_pollSize.store(false, std::memory_order_relaxed); }
    // A negative size is ignored.
    void SetSize(int width, int height) override;

    bool IsOpen() const { return m_parent != nullptr; }
    // Closes the editor and forgets the plug-in: later calls do nothing.
    void Detach();

private:
    CorvelExt::VST2Interface::intptr Dispatch(CorvelExt::VST2Interface::int32 opcode, void* ptr = nullptr);
    void UpdateSizeFromRectangle();
    void ChangeSize(const Core::C2DSize& size);

    CorvelExt::VST2Interface::AEffect* m_effect;
    std::atomic<bool> m_pollSize{true};
    Core::CEventProvider m_sizeChanged;
    Core::C2DSize m_size;
    Plugin::IPluginGUI::WindowHandle m_parent = nullptr;
};

} // namespace Corvel::Audio::VSTHost
