#pragma once

// The window of ours a hosted plug-in's editor is embedded in ("X11EmbedWindowID"): a real X
// window inside the X window of the framework window it opens in, at that window's place, made on
// the X connection that serves the GUI thread. Only top-level windows of the window table are real
// X windows, so the plug-in's own window needs one of ours to sit in. Tests give the adapter a
// window of their own through the interface.

#include "platform/windowing/WindowMessages.h"

#include <cstdint>

namespace Corvel::Audio::VST3Host {

class IVST3EditorWindow {
public:
    virtual ~IVST3EditorWindow() = default;
    // Makes the window inside parent (a framework window of the calling thread) with the size;
    // the native window id a plug-in embeds in, 0 when none could be made (logged).
    virtual std::uintptr_t Create(Platform::WindowHandle parent, int width, int height) = 0;
    virtual void Resize(int width, int height) = 0;
    // Nothing when none is made.
    virtual void Destroy() = 0;
};

class CVST3X11EditorWindow : public IVST3EditorWindow {
public:
    CVST3X11EditorWindow() = default;
    ~CVST3X11EditorWindow() override { Destroy(); }
    CVST3X11EditorWindow(const CVST3X11EditorWindow&) = delete;
    CVST3X11EditorWindow& operator=(const CVST3X11EditorWindow&) = delete;

    // Without an X connection serving the thread (headless) no window is made.
    std::uintptr_t Create(Platform::WindowHandle parent, int width, int height) override;
    void Resize(int width, int height) override;
    void Destroy() override;

private:
    void* m_display = nullptr; // the connection it was made on (Platform::CX11Display)
    unsigned long m_window = 0;
    int m_x = 0;
    int m_y = 0;
};

} // namespace Corvel::Audio::VST3Host
