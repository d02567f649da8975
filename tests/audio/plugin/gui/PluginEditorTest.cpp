// The editor adapter over the plug-in GUI: what a host of plug-ins calls reaches the GUI in the
// GUI's own terms, and a GUI that cannot open is not shown.

#include "audio/plugin/gui/PluginEditor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace PluginEditorTesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;

// A GUI that logs its open, close, scale and show calls as text sits behind the plug-in editor.
// The test calls the editor as a host would and compares the log, so both the calls that arrive
// and their order are checked. The opens flag decides how the GUI answers Open, which lets one
// test play both a GUI that opens and one that refuses.
class CLoggingGUI : public Plugin::IPluginGUI {
public:
    bool SerializeTo(Serialization::IWriteDataStream&) const override { return true; }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
    void SetConnections(const Plugin::IPluginGUIConnections*) override {}
    bool Open(WindowHandle parent) override
    {
        log.push_back(parent ? "open" : "open null");
        return opens;
    }
    void Close() override { log.push_back("close"); }
    bool SetScaleFactor(double scale) override
    {
        // std::to_string writes six decimals, so 1.5 is logged as "scale 1.500000".
        log.push_back("scale " + std::to_string(scale));
        return true;
    }
    void Show(bool show) override { log.push_back(show ? "show" : "hide"); }
    // Width and height differ, so swapping them on the way would be noticed.
    Core::C2DSize GetSize() const override { return {321, 123}; }
    Core::IEventProvider& GetSizeChangedEventProvider() override { return sizeChanged; }
    Core::IEventProvider& GetModifiedEventProvider() override { return modified; }
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override { return opacity; }

    bool opens = true;
    std::vector<std::string> log;
    Core::CEventProvider sizeChanged, modified, opacity;
};

} // namespace PluginEditorTesting

using PluginEditorTesting::CLoggingGUI;

TEST(PluginEditor, ForwardsToTheGUIAndShowsItOnlyWhenItOpened)
{
    CLoggingGUI gui;
    Corvel::Audio::Plugin::CPluginEditor editor(gui);
    // Its address serves as a parent handle that is not null; the logging GUI tests it but never
    // reads through it.
    int parent = 0;
    EXPECT_TRUE(editor.Open(&parent));
    EXPECT_TRUE(editor.SetScale(1.5));
    editor.Idle();
    editor.Close();
    // The test never asks for "show": Open adds it once the GUI has opened. Idle leaves no entry.
    EXPECT_EQ(gui.log, (std::vector<std::string>{"open", "show", "scale 1.500000", "close"}));

    gui.log.clear();
    gui.opens = false;
    EXPECT_FALSE(editor.Open(&parent));
    EXPECT_EQ(gui.log, (std::vector<std::string>{"open"}));

    const Corvel::Core::C2DSize size = editor.GetSize();
    EXPECT_EQ(size.width, 321);
    EXPECT_EQ(size.height, 123);
    // Comparing addresses shows that the editor hands out the GUI's own provider, not one that
    // relays its events.
    EXPECT_EQ(&editor.GetSizeChangedEventProvider(), &gui.sizeChanged);
}
