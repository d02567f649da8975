#pragma once

// Helpers of the dialogs' tests: clicks and typing at a widget of a top-level window, the centre
// of a widget, snapshots, and fake desktop dialog programs alone in PATH.

#include "audio/plugin/midi/MIDICCSetting.h"
#include "core/containers/Containers.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/ControlKitSupport.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace DialogsTesting {

// The centre of the widget in the client coordinates of the top-level window top.
inline Corvel::Core::C2DPoint CentreOf(Corvel::Platform::WindowHandle top, Corvel::GUI::IWidget& widget)
{
    const Corvel::Core::C2DRectangle r = W::GetWindowRectangle(widget.GetHandle());
    const Corvel::Core::C2DPoint centre(r.size.width / 2, r.size.height / 2);
    return W::ScreenToClient(top, W::ClientToScreen(widget.GetHandle(), centre));
}

// A click at the centre of the widget, which may lie deep inside the top-level window.
inline void ClickWidget(Corvel::Platform::WindowHandle top, Corvel::GUI::IWidget& widget)
{
    const Corvel::Core::C2DPoint at = CentreOf(top, widget);
    W::InjectMouse(top, M::kLButtonDown, at, Corvel::Platform::MouseFlags::kLeftButton);
    W::InjectMouse(top, M::kLButtonUp, at);
    W::ProcessMessages();
}

// Clicks into an edit box, replaces its text by the text typed and presses Return.
inline void TypeInto(Corvel::Platform::WindowHandle top, Corvel::GUI::IWidget& box, const char* text)
{
    ClickWidget(top, box);
    W::SendMessage(box.GetHandle(), Ctl::kSetSelection, 0, -1);
    CControlWindow::Type(text);
    CControlWindow::Type("\r");
}

inline void WriteSnapshot(Corvel::Platform::WindowHandle top, const char* name)
{
    W::ProcessMessages();
    const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS");
    if (folder != nullptr && *folder != '\0')
        W::WriteSnapshot(top, (std::string(folder) + "/" + name + ".png").c_str());
}

// A folder holding one fake "zenity" that answers a path (status 0) or cancels (status 1), alone
// in PATH while the object lives; its arguments are logged one per line.
class CFakeFileDialog {
public:
    CFakeFileDialog(const std::string& answer, int status)
    {
        char pattern[] = "/tmp/corvel-settings-XXXXXX";
        folder = ::mkdtemp(pattern);
        const char* path = std::getenv("PATH");
        m_savedPath = path != nullptr ? path : "";
        ::setenv("PATH", folder.c_str(), 1);
        const std::string program = folder + "/zenity";
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.log\"\nprintf '%s\\n' '" << answer
               << "'\nexit " << status << "\n";
        script.close();
        ::chmod(program.c_str(), 0755);
    }
    ~CFakeFileDialog()
    {
        ::setenv("PATH", m_savedPath.c_str(), 1);
        std::filesystem::remove_all(folder);
    }
    std::string Arguments() const
    {
        std::ifstream log(folder + "/zenity.log");
        std::string all, line;
        while (std::getline(log, line))
            all += line + "\n";
        return all;
    }

    std::string folder;

private:
    std::string m_savedPath;
};

// The text of item index of a drop-down list of the control kit.
inline std::string ListItemText(Corvel::GUI::IWidget& list, int index)
{
    const auto length = W::SendMessage(list.GetHandle(), Ctl::kComboGetItemTextLength, static_cast<Corvel::Platform::MessageParam>(index), 0);
    if (length < 0)
        return "<none>";
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    W::SendMessage(list.GetHandle(), Ctl::kComboGetItemText, static_cast<Corvel::Platform::MessageParam>(index),
                   reinterpret_cast<Corvel::Platform::MessageLParam>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// Owned items of class C seen as a vector of I.
template <class I, class C>
class TOwnedVector : public Corvel::Containers::IVector<I> {
public:
    C& Add(std::unique_ptr<C> item)
    {
        items.push_back(std::move(item));
        return *items.back();
    }
    int GetCount() const override { return static_cast<int>(items.size()); }
    const I* GetItem(int index) const override { return items[static_cast<std::size_t>(index)].get(); }
    I* GetItem(int index) override { return items[static_cast<std::size_t>(index)].get(); }

    std::vector<std::unique_ptr<C>> items;
};

using CParams = TOwnedVector<Corvel::DataModel::Objects::IConstCaptureParam, Corvel::DataModel::Objects::CCaptureParam>;
using CSettings = TOwnedVector<Corvel::Audio::Plugin::IMIDICCSetting, Corvel::Audio::Plugin::CMIDICCSetting>;

// A parameter of that name, range and unit.
inline Corvel::DataModel::Objects::CCaptureParam& AddParam(CParams& params, const char* name, double min, double max,
                                                           const char* unit = "")
{
    auto param = std::make_unique<Corvel::DataModel::Objects::CCaptureParam>();
    param->GetWritableInfo().CopyFrom(Corvel::DataModel::Objects::CParamInfo(Corvel::DataModel::kParamTypeReal, min, max, min, name, unit));
    return params.Add(std::move(param));
}

} // namespace DialogsTesting
