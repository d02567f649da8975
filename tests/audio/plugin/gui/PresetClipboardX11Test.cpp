// Preset copy and paste over the X11 CLIPBOARD under a private Xvfb, as an editor on a display
// does it: another program sees the preset's format among the clipboard's targets, a second
// instance pastes it, and once another program owns the clipboard there is no preset to paste.

#include "MenuRecorder.h"
#include "SkinnedPluginTestSupport.h"

#include "core/desktop/Clipboard.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "gui/x11/X11Clipboard.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace SkinnedPluginTesting;
using MenuTesting::CMenuRecorder;

class PresetClipboardX11 : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_root = TempRoot() / "x11 preset clipboard";
        fs::remove_all(m_root);
        m_clipboard = std::make_unique<GUI::CX11Clipboard>(*m_x);
        System::SetSystemClipboard(m_clipboard.get());
        m_waker = W::CreateWindow(CorvelTest::PlainWindowClass(), 0, Core::C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    }

    void TearDown() override
    {
        if (m_clipboard) {
            System::SetSystemClipboard(nullptr);
            W::DestroyWindow(m_waker);
            m_clipboard.reset();
            std::error_code ignored;
            fs::remove_all(m_root, ignored);
        }
        CX11HostTest::TearDown();
    }

    fs::path m_root;
    std::unique_ptr<GUI::CX11Clipboard> m_clipboard;
    W::WindowHandle m_waker = nullptr;
};

TEST_F(PresetClipboardX11, ACopiedPresetIsATargetOfTheClipboardAndPastesIntoAnotherInstance)
{
    CSkinnedPlugin source(m_root / "source");
    CSkinnedPlugin target(m_root / "target");
    CMenuRecorder recorder;
    source.gui->SetMenuPresenter(&recorder);
    target.gui->SetMenuPresenter(&recorder);

    source.host->inputParams[1].SetValue(-7.5);
    recorder.choice = {"Presets", "Copy"};
    source.gui->OpenMenu();
    ASSERT_TRUE(m_x->OwnsClipboard());
    const std::string targets = RunWhileServing("xclip -selection clipboard -t TARGETS -o", m_waker, TestSupport::kHangLimitMs);
    EXPECT_NE(targets.find("Preset_Corvel Examples_Tone Shaper_Stereo"), std::string::npos) << targets;

    EXPECT_TRUE(target.gui->CanPastePreset());
    recorder.choice = {"Presets", "Paste"};
    target.gui->OpenMenu();
    EXPECT_DOUBLE_EQ(target.host->inputParams[1].GetValue(), -7.5) << target.Log();

    // Another program copies text: the preset is gone from the clipboard.
    ASSERT_EQ(std::system(("printf text | " + OnTestDisplay("xclip -i -selection clipboard >/dev/null 2>&1")).c_str()), 0);
    ASSERT_TRUE(m_host->RunUntil([&] { return !m_x->OwnsClipboard(); }, TestSupport::kHangLimitMs));
    EXPECT_FALSE(target.gui->CanPastePreset());
}

} // namespace
