#pragma once

// The plug-in's editor view: it draws nothing itself but opens the plug-in GUI in the host's
// window. On Linux the host's window is an X window ("X11EmbedWindowID"): the view embeds a
// window of the window table there, the GUI opens in that window, and the GUI thread's queue, X
// events and window timers run on the host's run loop, taken from the frame. Before the host gives
// a window, the GUI opens in a hidden null window to tell its size. The host resizing the view
// zooms the skin; a change of the GUI's size (skin, zoom, content scale, a skin laid out anew)
// asks the frame to resize, from the controller's idle tick: never from inside a call of the host's,
// and once for a run of changes.

#include "audio/plugin/PluginGUI.h"
#include "core/events/Command.h"
#include "gui/windows/NullWindow.h"
#include "vst3/VST3EditorDisplay.h"
#include "vst3/VST3IdleTick.h"
#include "vst3/VST3RunLoopBinding.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3/interfaces/IPlugView.h"

#include <memory>

namespace CorvelExt::VST3Plugin {

class CVST3Controller;

class CVST3PlugEditor final : public VST3Interfaces::IPlugView,
                        public VST3Interfaces::IPlugViewContentScaleSupport,
                        public VST3Interfaces::IEditorSnapshot,
                        public VST3Interfaces::IEditorErrors,
                        private CVST3IdleTick::IClient {
public:
    // Zoom limits of a skin, in percent.
    static constexpr double kMinZoom = 70.0;
    static constexpr double kMaxZoom = 200.0;

    // gui: the instance's GUI (not owned; it outlives the view); component: held by the view so
    // that the instance outlives it; controller (held, may be null): its idle tick runs on the
    // frame's run loop while the view has a frame.
    CVST3PlugEditor(Corvel::Audio::Plugin::IPluginGUI* gui, VST3Interfaces::FUnknown* component,
                    CVST3Controller* controller = nullptr);
    CVST3PlugEditor(const CVST3PlugEditor&) = delete;
    CVST3PlugEditor& operator=(const CVST3PlugEditor&) = delete;

    // FUnknown
    VST3Interfaces::tresult CORVEL_VST3_API queryInterface(const VST3Interfaces::TUID iid, void** obj) override;
    VST3Interfaces::uint32 CORVEL_VST3_API addRef() override;
    VST3Interfaces::uint32 CORVEL_VST3_API release() override;

    // IPlugView
    VST3Interfaces::tresult CORVEL_VST3_API isPlatformTypeSupported(VST3Interfaces::FIDString type) override;
    VST3Interfaces::tresult CORVEL_VST3_API attached(void* parent, VST3Interfaces::FIDString type) override;
    VST3Interfaces::tresult CORVEL_VST3_API removed() override;
    VST3Interfaces::tresult CORVEL_VST3_API onWheel(float distance) override;
    VST3Interfaces::tresult CORVEL_VST3_API onKeyDown(VST3Interfaces::char16 key, VST3Interfaces::int16 keyCode,
                                                      VST3Interfaces::int16 modifiers) override;
    VST3Interfaces::tresult CORVEL_VST3_API onKeyUp(VST3Interfaces::char16 key, VST3Interfaces::int16 keyCode,
                                                    VST3Interfaces::int16 modifiers) override;
    VST3Interfaces::tresult CORVEL_VST3_API getSize(VST3Interfaces::ViewRect* size) override;
    VST3Interfaces::tresult CORVEL_VST3_API onSize(VST3Interfaces::ViewRect* newSize) override;
    VST3Interfaces::tresult CORVEL_VST3_API onFocus(VST3Interfaces::TBool state) override;
    VST3Interfaces::tresult CORVEL_VST3_API setFrame(VST3Interfaces::IPlugFrame* frame) override;
    VST3Interfaces::tresult CORVEL_VST3_API canResize() override;
    VST3Interfaces::tresult CORVEL_VST3_API checkSizeConstraint(VST3Interfaces::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    VST3Interfaces::tresult CORVEL_VST3_API setContentScaleFactor(ScaleFactor factor) override;

    // IEditorSnapshot
    VST3Interfaces::tresult CORVEL_VST3_API saveSnapshot(const char* pngPath) override;
    // IEditorErrors
    VST3Interfaces::int32 CORVEL_VST3_API getLoggedErrorCount() override;

    bool IsAttached() const { return m_hostWindow != nullptr; }

private:
    // Through release() only.
    ~CVST3PlugEditor();

    // The GUI opened somewhere: in the host's window when attached, else in the null window.
    bool EnsureOpen();
    void OnGUISizeChanged();
    // The frame asked for the GUI's size, when one is attached.
    void AskFrameToResize();
    void OnIdleTick() override;
    // Closes the GUI and lets the host's window go; never throws, as error paths call it.
    void TearDown() noexcept;
    // The editor's events served by the frame's run loop, when the frame has one.
    void BindRunLoop();
    // The controller's idle tick on the frame's run loop, or off it.
    void BindIdleTick();
    void UnbindIdleTick();
    // The zoom at which the skin fits into width x height, within the zoom limits.
    double FittingZoom(double width, double height) const;
    // Serves the GUI thread until the instance has run on the values it has now and the skin
    // shows what it published; false when that did not come within the snapshot's wait limit.
    bool CatchUp();

    VST3Interfaces::CRefCount m_refCount;
    Corvel::Core::TCommand<CVST3PlugEditor> m_resizeCommand{this, &CVST3PlugEditor::OnGUISizeChanged};
    Corvel::Audio::Plugin::IPluginGUI* m_gui;
    VST3Interfaces::FUnknown* m_component;
    CVST3Controller* m_controller;
    VST3Interfaces::TInterfacePtr<VST3Interfaces::Linux::IRunLoop> m_tickRunLoop; // the loop the tick was bound to
    VST3Interfaces::IPlugFrame* m_frame = nullptr; // no reference held, as hosts expect
    VST3Interfaces::TInterfacePtr<VST3Interfaces::Linux::IRunLoop> m_runLoop;
    std::unique_ptr<Corvel::GUI::CNullWindow> m_nullWindow;
    std::shared_ptr<CVST3EditorDisplay> m_display;    // while attached
    std::unique_ptr<CVST3RunLoopBinding> m_binding;   // while attached
    Corvel::Platform::WindowHandle m_hostWindow = nullptr; // the table's window embedded in the host's
    bool m_resizePending = false; // the frame is to hear of the GUI's size at the next tick
    int m_errorsBefore = 0;       // what the GUI had logged when the view was made
};

} // namespace CorvelExt::VST3Plugin
