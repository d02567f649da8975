#pragma once

// A hosted VST3 plug-in's editor view as the framework's plug-in editor, and the frame around the
// view. The view is embedded ("X11EmbedWindowID") in a window of ours inside the window it opens
// in; its run loop (what the frame answers for IRunLoop) relays its descriptors and timers to the
// GUI thread's queue. A size the plug-in asks for is taken (the size event tells the window that
// shows the editor), our window follows, and the view hears onSize, as the VST3 contract wants
// of a host. Closing takes off whatever the plug-in left on the run loop.
//
// Every call on the GUI thread. The adapter is reference-counted (the view may hold its frame):
// Detach, by whoever owns the plug-in, lets the view go before the plug-in unloads.

#include "audio/plugin/gui/PluginEditor.h"
#include "audio/pluginhost/vst3/VST3EditorWindow.h"
#include "audio/pluginhost/vst3/VST3RunLoopRelay.h"
#include "core/events/Events.h"
#include "vst3/interfaces/IEditController.h"

#include <memory>

namespace Corvel::Audio::VST3Host {

class CVST3EditorAdapter : public CorvelExt::VST3Interfaces::IPlugFrame, public virtual Plugin::IPluginEditor {
public:
    using tresult = CorvelExt::VST3Interfaces::tresult;

    // Neither side of a size a plug-in asks for may pass this (pixels): an X window that large is
    // a broken plug-in.
    static constexpr int kMaxSide = 16384;

    // The controller's editor view in a new adapter (one reference, the caller's); null when the
    // plug-in gives none. window: where the view is embedded (null: a real X window).
    static CVST3EditorAdapter* Create(CorvelExt::VST3Interfaces::IEditController* controller,
                                      std::unique_ptr<IVST3EditorWindow> window = nullptr);
    // Takes a reference on the view and becomes its frame.
    static CVST3EditorAdapter* CreateForView(CorvelExt::VST3Interfaces::IPlugView* view,
                                             std::unique_ptr<IVST3EditorWindow> window = nullptr);

    // IPluginEditor. Open embeds the view in a window of ours inside parent (closing an earlier
    // opening first); false, with the reason logged, when the view takes no X11 window or
    // attaching fails.
    bool Open(Plugin::IPluginGUI::WindowHandle parent) override;
    // The view is removed (when open), the run loop emptied, our window destroyed, the size 0 x 0.
    void Close() override;
    // Hosted views keep the scale they have.
    bool SetScale(double) override { return false; }
    void Idle() override {}
    Core::C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }

    // Close, then the view loses its frame and is released.
    void Detach();
    bool IsOpen() const { return m_parent != nullptr; }
    CorvelExt::VST3Interfaces::IPlugView* GetView() const { return m_view.Get(); }
    CVST3RunLoopRelay& GetRunLoop() { return *m_runLoop.Get(); }

    // FUnknown: IPlugFrame, and the run loop for IRunLoop.
    tresult queryInterface(const CorvelExt::VST3Interfaces::TUID iid, void** obj) override;
    CorvelExt::VST3Interfaces::uint32 addRef() override { return m_refCount.AddRef(); }
    CorvelExt::VST3Interfaces::uint32 release() override;

    // IPlugFrame: kInvalidArgument for another view, no rectangle or a size out of bounds;
    // kResultFalse when the view asks again from inside its onSize.
    tresult resizeView(CorvelExt::VST3Interfaces::IPlugView* view, CorvelExt::VST3Interfaces::ViewRect* newSize) override;

private:
    CVST3EditorAdapter(CorvelExt::VST3Interfaces::IPlugView* view, std::unique_ptr<IVST3EditorWindow> window);
    virtual ~CVST3EditorAdapter();

    // Stores the size and notifies when it changed.
    void UpdateSize(int width, int height);
    // The view's size when it tells one within bounds.
    bool AskViewSize(int& width, int& height) const;

    CorvelExt::VST3Interfaces::CRefCount m_refCount;
    CorvelExt::VST3Interfaces::TInterfacePtr<CorvelExt::VST3Interfaces::IPlugView> m_view;
    CorvelExt::VST3Interfaces::TInterfacePtr<CVST3RunLoopRelay> m_runLoop;
    std::unique_ptr<IVST3EditorWindow> m_window;
    Core::CEventProvider m_sizeChanged;
    Core::C2DSize m_size{0, 0};
    Plugin::IPluginGUI::WindowHandle m_parent = nullptr;
    bool m_resizing = false;
};

} // namespace Corvel::Audio::VST3Host
