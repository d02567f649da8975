#pragma once

// A hosted editor of the tests' own: it opens as a coloured child window inside the window it is
// given, logs what happens to it, idles by counting, and resizes as a plug-in that resizes itself.

#include "audio/plugin/gui/PluginEditor.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/NativeWidget.h"

#include <memory>
#include <string>
#include <vector>

namespace EditorWindowTesting {

using namespace Corvel;

class CColouredWidget : public GUI::CWidget {
public:
    explicit CColouredWidget(const std::uint8_t rgb[3]) : m_colour(rgb, true) {}
    Graphics::I2DGraphics* GetGraphics() override { return &m_colour; }

private:
    Graphics::CColorDrawer m_colour;
};

class CFakeEditor : public Audio::Plugin::IPluginEditor {
public:
    CFakeEditor(std::string name, int width, int height, std::vector<std::string>& log)
        : m_name(std::move(name)), m_openSize(width, height), m_log(log)
    {
    }
    ~CFakeEditor() override { Close(); }

    bool Open(Audio::Plugin::IPluginGUI::WindowHandle parent) override
    {
        Close();
        m_log.push_back("open " + m_name);
        if (refuse)
            return false;
        m_parent = static_cast<Platform::WindowHandle>(parent);
        static constexpr std::uint8_t kColour[3] = {200, 40, 40};
        m_view = std::make_unique<CColouredWidget>(kColour);
        m_view->SetSize(m_openSize);
        GUI::IWidget* host = GUI::CWidgetAdapter::FromHandle(m_parent);
        if (host == nullptr || !m_view->CreateInWidget(*host))
            return false;
        ChangeSize(m_openSize);
        return true;
    }
    void Close() override
    {
        if (m_parent == nullptr)
            return;
        // Whether the window it was shown in still existed when it closed.
        m_log.push_back(std::string("close ") + m_name + (GUI::Windows::IsWindow(m_parent) ? " in its window" : " after its window"));
        m_view.reset();
        m_parent = nullptr;
        ChangeSize(Core::C2DSize());
    }
    bool SetScale(double) override { return false; }
    void Idle() override { ++idles; }
    Core::C2DSize GetSize() const override { return m_size; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_sizeChanged; }

    // As a plug-in that resizes its own editor.
    void Resize(int width, int height)
    {
        if (m_view)
            m_view->SetSize(Core::C2DSize(width, height));
        ChangeSize(Core::C2DSize(width, height));
    }
    Platform::WindowHandle GetParent() const { return m_parent; }

    bool refuse = false;
    int idles = 0;

private:
    void ChangeSize(const Core::C2DSize& size)
    {
        if (size == m_size)
            return;
        m_size = size;
        m_sizeChanged.Notify();
    }

    std::string m_name;
    Core::C2DSize m_openSize;
    Core::C2DSize m_size;
    std::vector<std::string>& m_log;
    Core::CEventProvider m_sizeChanged;
    Platform::WindowHandle m_parent = nullptr;
    std::unique_ptr<CColouredWidget> m_view;
};

} // namespace EditorWindowTesting
