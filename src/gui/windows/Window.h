#pragma once

// The creatable top-level window: registers the framework's window classes, creates its window
// from the state stored before, picks the window up at its create message, hands structural
// messages to an events target and keys to a keyboard target, moves the focus with Tab and passes
// the keys it does not want to its owner window. CFrameWindow and CGenericWindow are its kinds.

#include "gui/windows/WindowBase.h"

#include <cstdint>

namespace Corvel::GUI {

class CWindow : public CWindowBase, public virtual ICreatableWindow, public virtual IChildCreate {
public:
    CWindow();
    ~CWindow() override;

    // IChildCreate
    bool CreateInWindow(IWindow& parent) override { return CreateInWindowImpl(parent); }
    bool CreateInWidget(IWidget& parent) override { return CreateInWidgetImpl(parent); }
    bool CreateInLightWidget(ILightWidget& host) override { return CreateInLightWidgetImpl(host); }
    // ICreatableWindow: a window owned by owner (null: none).
    bool Create(WindowHandle owner) override { return CreateNativeWindow(owner); }

    virtual bool CreateInLightWidgetImpl(ILightWidget& host);
    virtual bool CreateInWindowImpl(IWindow& parent) { return Create(parent.GetHandle()); }
    virtual bool CreateInWidgetImpl(IWidget& parent) { return Create(parent.GetParentWindowHandle()); }
    virtual bool CreateNativeWindow(WindowHandle owner) = 0;
    virtual IWidgetEventsTarget& GetEventsTarget() { return m_defaultEventsHandler; }
    virtual IKeyboardTarget& GetKeyboardTarget() { return m_keyboardTarget; }

    void OnNativeEvent(const INativeEvent& event) override;

    // The Tab key: the next enabled tab stop among the focus window's siblings, backward with Shift.
    void MoveFocusToNextControl();

    static const char* GetDialogClassSuffix() { return "::_Corvel_GUI_DialogWindowClass64_"; }
    static const char* GetFrameClassSuffix() { return "::_Corvel_GUI_FrameWindowClass_"; }
    static const char* GetGenericClassSuffix() { return "::_Corvel_GUI_GenericWindowClass_"; }
    // The style of a generic window of these flags (CGenericWindow), without visibility and state.
    static unsigned GetGenericStyle(std::uint32_t flags);

protected:
    bool CreateDialogWindow(WindowHandle owner, unsigned extraStyle);
    bool CreateFrameWindow(WindowHandle owner, unsigned extraStyle, unsigned exStyle);
    bool CreateToolFrameWindow(WindowHandle owner);
    bool CreateGenericWindow(WindowHandle owner, std::uint32_t flags);

private:
    bool CreateWindowOfClass(WindowHandle owner, const char* classSuffix, unsigned classStyle, unsigned style, unsigned exStyle);
    void OnKeyPressed(const INativeEvent& event);
    void OnKeyReleased(const INativeEvent& event);

    static Platform::MessageResult ClassProcedure(WindowHandle window, unsigned message, Platform::MessageParam wParam,
                                                  Platform::MessageLParam lParam);

    CNativeWidgetEventsHandler m_defaultEventsHandler;
    CNativeKeyboardTarget m_keyboardTarget;
};

class CFrameWindow : public CWindow {
public:
    bool CreateNativeWindow(WindowHandle owner) override { return CreateFrameWindow(owner, 0, 0); }
};

class CGenericWindow : public CWindow {
public:
    // The flags a skin's window element sets from its attributes.
    enum EFlags : std::uint32_t {
        kEnableClose = 0x01,
        kEnableMinimize = 0x02,
        kEnableMaximize = 0x04,
        kBorderless = 0x08,
        kEnableSysMenu = 0x10,
        kEnableTitleBar = 0x20,
        kFloating = 0x40,
        kEnableResize = 0x80,
    };

    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t GetFlags() const { return m_flags; }
    bool CreateNativeWindow(WindowHandle owner) override { return CreateGenericWindow(owner, m_flags); }

private:
    std::uint32_t m_flags = 0;
};

} // namespace Corvel::GUI
