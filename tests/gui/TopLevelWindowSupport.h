#pragma once

// Top-level window objects for tests: a frame window that logs what its providers tell and which
// keys reach OnNativeEvent, a button that logs its default flag and clicks, and an owner window.

#include "gui/windows/Window.h"
#include "WindowTestSupport.h"

#include <string>
#include <vector>

namespace CorvelTest {

class CLoggedFrameWindow : public Corvel::GUI::CFrameWindow {
public:
    CLoggedFrameWindow()
        : m_closedByUser([this] { log.push_back("closed-by-user"); }), m_destroyed([this] { log.push_back("destroy"); })
    {
        GetClosedByUserEventProvider().AddListener(m_closedByUser);
        GetDestroyEventProvider().AddListener(m_destroyed);
    }
    ~CLoggedFrameWindow() override
    {
        GetClosedByUserEventProvider().RemoveListener(&m_closedByUser);
        GetDestroyEventProvider().RemoveListener(&m_destroyed);
    }

    void OnNativeEvent(const Corvel::GUI::INativeEvent& event) override
    {
        if (event.GetMessage() == Corvel::Platform::Messages::kKeyDown)
            keysSeen.push_back(static_cast<unsigned>(event.GetWParam()));
        if (event.GetMessage() == Corvel::GUI::Windows::Messages::kClose && keepOpenOnClose) {
            event.SetResult(0);
            return;
        }
        CFrameWindow::OnNativeEvent(event);
    }

    std::vector<std::string> log;
    std::vector<unsigned> keysSeen;
    bool keepOpenOnClose = false;

private:
    CFunctionCommand m_closedByUser;
    CFunctionCommand m_destroyed;
};

class CLoggedButton : public Corvel::GUI::CWidget, public Corvel::GUI::IButton {
public:
    explicit CLoggedButton(std::string name, std::vector<std::string>* log = nullptr) : m_name(std::move(name)), m_log(log) {}
    void SetDefault(bool isDefault) override
    {
        if (m_log != nullptr)
            m_log->push_back(m_name + (isDefault ? " default" : " not default"));
    }
    void Click() override
    {
        ++clicks;
        if (m_log != nullptr)
            m_log->push_back(m_name + " click");
    }
    // The focus-changed provider is what the default button manager listens to.
    void NotifyFocusChanged() { m_focusChanged.Notify(); }

    int clicks = 0;

private:
    std::string m_name;
    std::vector<std::string>* m_log;
};

inline void PressKey(Corvel::Platform::WindowHandle window, unsigned virtualKey)
{
    Corvel::GUI::Windows::SetFocus(window);
    Corvel::GUI::Windows::InjectKey(Corvel::Platform::Messages::kKeyDown, virtualKey);
}

} // namespace CorvelTest
