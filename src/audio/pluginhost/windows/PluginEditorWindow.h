#pragma once

// The top-level window that shows a hosted plug-in's editor: sized to the editor and following its
// size, idled every 50 ms, titled with a prefix and the plug-in's name, and passing the keys typed
// into it on to the skin so that the skin's keyboard handling keeps working. With a display the
// window is a real X window (the editor embeds in it); it is placed inside the virtual screen and
// comes back where it was each time it is made again. The object outlives its native window, which
// goes with each editor and is made again for the next one.
//
// GUI thread only.

#include "audio/dsp/ProductInfo.h"
#include "audio/plugin/gui/PluginEditor.h"
#include "core/events/Command.h"
#include "gui/windows/Window.h"

namespace Corvel::Audio::PluginHost {

class CPluginEditorWindow : public GUI::CFrameWindow {
public:
    // Below this the window manager may refuse a window, and an editor reports no size yet.
    static constexpr int kMinimumSide = 16;
    // Keys the skin sends back into the window are passed on at most this deep.
    static constexpr int kMaxKeyNesting = 2;
    // The title of a plug-in without product information.
    static constexpr const char* kDefaultPluginName = "Plug-In";

    // skinWidget: where keys go (null: the window handles them itself); not owned.
    explicit CPluginEditorWindow(GUI::IWidget* skinWidget = nullptr);
    ~CPluginEditorWindow() override;

    // Closes the current editor, then opens editor in a window owned by the window that holds
    // skinWidget; does nothing more when the widget lies in no window.
    void Open(Plugin::IPluginEditor* editor, const DSP::IConstFilterProductInfo* product, GUI::IWidget* skinWidget);
    // Closes the current editor and destroys its window; then, with an editor, makes the window
    // (hidden unless it was shown) and opens the editor in it. False without an editor or when it
    // does not open. editor and product are not owned and must outlive their use here.
    bool SetEditor(Plugin::IPluginEditor* editor, const DSP::IConstFilterProductInfo* product, GUI::WindowHandle owner);
    Plugin::IPluginEditor* GetEditor() const { return m_editor; }
    // The title is the prefix followed by the plug-in's name.
    void SetTitlePrefix(const char* prefix);
    const char* GetPluginName() const { return m_pluginName.GetString(); }

    // The window moves to the point; with a display its X window follows.
    void SetPosition(const GUI::C2DPoint& position) override;
    // Closes the editor, then the window goes.
    void Destroy() override;

    // Close box, system menu and minimize box; the user cannot resize it (the editor decides).
    bool CreateNativeWindow(GUI::WindowHandle owner) override;
    GUI::IWidgetEventsTarget& GetEventsTarget() override { return m_events; }
    GUI::IKeyboardTarget& GetKeyboardTarget() override { return m_keys; }

private:
    class CWindowEvents : public GUI::CWidgetEventsTarget {
    public:
        explicit CWindowEvents(CPluginEditorWindow& owner);
        bool OnCreate(const GUI::IWindowCreateEvent& event) override;
        void OnDestroy(const GUI::IEvent& event) override;

    private:
        CPluginEditorWindow& m_owner;
    };

    class CWindowKeyEvents : public GUI::CKeyboardTarget {
    public:
        CWindowKeyEvents(CPluginEditorWindow& owner, GUI::IWidget* skinWidget);
        void OnKeyDown(const GUI::IKeyEvent& event) override { Pass(event, m_keyDownNesting); }
        void OnKeyUp(const GUI::IKeyEvent& event) override { Pass(event, m_keyUpNesting); }
        bool AcceptsKey(const GUI::IKeyEvent& event) override;
        void SetSkinWidget(GUI::IWidget* widget) { m_skinWidget = widget; }

    private:
        void Pass(const GUI::IKeyEvent& event, int& nesting);

        GUI::IWidget* m_skinWidget;
        int m_keyDownNesting = 0;
        int m_keyUpNesting = 0;
    };

    // The editor opens in the window just made; false refuses the window.
    bool OpenEditorInWindow();
    void CloseEditorAndWindow();
    // The client area takes the editor's size (the size command).
    void ResizeToEditor();
    void OnIdle();
    void UpdateTitle();
    // The handle an editor opens in: our window, or for a VST2 editor the X window it becomes a
    // child of; null when the editor cannot open here.
    GUI::WindowHandle EditorParent() const;
    // Inside the virtual screen; centred the first time.
    void Place();
    // A position or size of ours reaches the X window (the host only passes on size changes).
    void SyncXGeometry();
    void AttachToDisplay();
    void DetachFromDisplay();

    Plugin::IPluginEditor* m_editor = nullptr;
    Core::TCommand<CPluginEditorWindow> m_sizeCommand;
    Core::TCommand<CPluginEditorWindow> m_idleCommand;
    CWindowEvents m_events;
    CWindowKeyEvents m_keys;
    Core::CCharString m_titlePrefix;
    Core::CCharString m_pluginName;
    GUI::C2DSize m_lastSize;
    bool m_placed = false;
    bool m_idling = false;
};

} // namespace Corvel::Audio::PluginHost
