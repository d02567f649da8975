// The dialogs as real X windows under a private Xvfb: transient for the editor's window, the
// settings dialog modal over it and closed by the keys a user presses (Return accepts, Escape
// cancels), the setup window modeless, leaving the editor usable. Skipped without Xvfb.

#include "audio/plugin/dialogs/ControlSetupDialogs.h"
#include "audio/plugin/dialogs/PluginSettingsDialog.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "DialogsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <string>

namespace {

using namespace Corvel;
using DialogsTesting::CParams;
using DialogsTesting::CSettings;

// Gives each test a fresh editor window with a real X window behind it, since a dialog can only be
// transient for a window the X server knows. The editor is created without a parent and attached
// to the host the base fixture starts; the tests then pass its handle as the owner of their
// dialogs.
class SettingsDialogsX11Test : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        // A skip or a fatal assertion only returns from the function it stands in, so the base
        // class's outcome has to be asked for here before m_host is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_editor.SetSize(Core::C2DSize(300, 200));
        ASSERT_TRUE(m_editor.Create(nullptr));
        ASSERT_TRUE(m_host->Attach(m_editor.GetHandle()));
        m_host->Pump();
    }
    void TearDown() override
    {
        // The editor goes while the host and its X connection still exist. GoogleTest calls
        // TearDown after a skipped SetUp too, so Destroy also meets an editor that was never
        // created.
        m_editor.Destroy();
        CX11HostTest::TearDown();
    }
    std::string TransientFor(Platform::WindowHandle window)
    {
        // xprop asks the server over a connection of its own. Requests still buffered on this one
        // have to reach the server first, or the property could be missing from the answer.
        m_x->Flush();
        m_x->Sync();
        return Run("xprop -id " + std::to_string(m_host->GetXWindow(window)) + " WM_TRANSIENT_FOR");
    }
    std::string EditorId() const
    {
        // Spelled as xprop prints a window property, in lowercase hex, so that TransientFor's
        // output can be searched for it. The longest text is 14 characters, 16 hex digits and the
        // terminator, 31 of the 40 bytes.
        char id[40];
        std::snprintf(id, sizeof id, "window id # 0x%lx", m_host->GetXWindow(m_editor.GetHandle()));
        return id;
    }
    void Screenshot(Platform::WindowHandle window, const char* name)
    {
        // Pictures are taken only when the variable names a folder; the output of import is not
        // looked at, so a missing picture fails no test.
        if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
            Run("import -window " + std::to_string(m_host->GetXWindow(window)) + " " + folder + "/" + name + ".png");
    }

    GUI::CFrameWindow m_editor;
};

TEST_F(SettingsDialogsX11Test, TheSettingsDialogIsModalOverTheEditorAndClosedByItsKeys)
{
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        Audio::Plugin::CMIDICCMessage message;
        CParams params;
        CSettings settings;
        DialogsTesting::AddParam(params, "Gain", 0.0, 2.0);
        settings.Add(std::make_unique<Audio::Plugin::CMIDICCSetting>());
        DataModel::CCaptureText skinPath;
        Core::TValue<double> rate(20.0);
        // What the dialog is given is declared before it, and locals are destroyed in reverse
        // order, so the dialog goes first.
        Audio::Plugin::CPluginSettingsDialog dialog(message, skinPath, params, settings, params, settings, &rate, nullptr, nullptr, nullptr);
        ASSERT_TRUE(dialog.Create(m_editor.GetHandle()));
        dialog.SetTitle("Tone Shaper Global Settings");
        ASSERT_TRUE(m_host->Attach(dialog.GetHandle()));
        m_host->Pump();
        EXPECT_NE(TransientFor(dialog.GetHandle()).find(EditorId()), std::string::npos);
        Screenshot(dialog.GetHandle(), "settings-dialog-x11");
        // The X window has the size the dialog's content gave it.
        const std::string geometry = Run("xwininfo -id " + std::to_string(m_host->GetXWindow(dialog.GetHandle())));
        const Core::C2DRectangle r = W::GetWindowRectangle(dialog.GetHandle());
        EXPECT_NE(geometry.find("Width: " + std::to_string(r.size.width)), std::string::npos) << geometry;
        EXPECT_GE(r.size.width, 710);
        W::SetFocus(dialog.GetOkButton().GetHandle());

        // Starts as true so that the check after the loop fails if the probe never ran, not only
        // if the editor was enabled.
        bool editorEnabledMeanwhile = true;
        bool timedOut = false;
        // Ends the modal loop after ten seconds when the key never arrives, which turns a hang
        // into a failure. The flag is needed because the result alone could pass for an Escape.
        CorvelTest::CFunctionCommand timeout([&] {
            timedOut = true;
            dialog.EndModal();
        });
        CorvelTest::CFunctionCommand probe([&] { editorEnabledMeanwhile = W::IsWindowEnabled(m_editor.GetHandle()); });
        // Posted before RunModal so that it runs from inside the modal loop. The probe is a local,
        // hence passed as not owned.
        dialog.GetThreadInvoker().InvokeAsync(&probe, false);
        dialog.GetTimerProvider().AddTimer(10000, &timeout);
        // Looked up here so that the other thread works on a string and touches no window object.
        const std::string xWindow = std::to_string(m_host->GetXWindow(dialog.GetHandle()));
        // RunModal blocks this thread until the key closes the dialog, so the key press has to
        // come from another one.
        auto typed = std::async(std::launch::async, [this, xWindow, key] {
            return Run("xdotool keydown --window " + xWindow + " " + key);
        });
        const bool result = dialog.RunModal();
        typed.get();
        EXPECT_FALSE(timedOut);
        // Return must give true and Escape false.
        EXPECT_EQ(result, std::string(key) == "Return");
        EXPECT_FALSE(editorEnabledMeanwhile) << "the editor waits for the modal dialog";
        EXPECT_TRUE(W::IsWindowEnabled(m_editor.GetHandle())) << "and is usable again after it";
    }
}

TEST_F(SettingsDialogsX11Test, TheSetupWindowIsModelessAndEscapeClosesIt)
{
    // Escape closes the window wherever its focus is, also in the edit box that takes other keys.
    for (const bool focusInEditBox : {false, true}) {
        SCOPED_TRACE(focusInEditBox ? "focus in the CC box" : "focus on the window");
        Audio::Plugin::CMIDICCMessage message;
        Audio::Plugin::CMIDICCSetting setting;
        DataModel::Objects::CParamInfo info(DataModel::kParamTypeReal, 0.0, 2.0, 1.0, "Gain");
        System::CCriticalSection lock;
        Audio::Plugin::CGUIControlSetupDialog dialog(setting, message, info, lock, false);
        ASSERT_TRUE(dialog.Create(m_editor.GetHandle()));
        dialog.Show(true);
        ASSERT_TRUE(m_host->Attach(dialog.GetHandle()));
        m_host->Pump();
        EXPECT_NE(TransientFor(dialog.GetHandle()).find(EditorId()), std::string::npos);
        EXPECT_TRUE(W::IsWindowEnabled(m_editor.GetHandle())) << "a modeless window blocks nothing";
        if (!focusInEditBox)
            Screenshot(dialog.GetHandle(), "control-setup-x11");

        // The edit box is the harder case, because the key reaches a child control first and still
        // has to close its parent.
        W::SetFocus(focusInEditBox ? dialog.GetControls().number->GetHandle() : dialog.GetHandle());
        // Copied while the dialog is open, because Escape destroys the window and the checks after
        // it need the old handle.
        const Platform::WindowHandle window = dialog.GetHandle();
        const std::string xWindow = std::to_string(m_host->GetXWindow(window));
        auto typed = std::async(std::launch::async, [this, xWindow] { return Run("xdotool keydown --window " + xWindow + " Escape"); });
        // This thread has to keep handling events while xdotool runs, or the key press would never
        // be processed. The limit can end the wait as well, so the condition is checked again
        // below.
        m_host->RunUntil([&] { return !W::IsWindow(window); }, 10000);
        typed.get();
        EXPECT_FALSE(W::IsWindow(window));
        EXPECT_TRUE(W::IsWindowEnabled(m_editor.GetHandle()));
    }
}

} // namespace
