// A hosted plug-in copied under a private Xvfb, as an editor on a display copies it: another program
// sees the plug-in, its name and its parameter map among the CLIPBOARD's targets, and another slot
// pastes it back from the X clipboard.

#include "SlotActionTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "gui/X11HostTestSupport.h"
#include "gui/x11/X11Clipboard.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using namespace SlotActionTesting;
namespace Windows = Corvel::GUI::Windows;

// Runs the copy and paste through a real X selection by making a CX11Clipboard on the fixture's X
// connection the system clipboard for the length of a test. The copying slot makes this process
// the owner of CLIPBOARD, so the test has to keep serving requests while xclip asks for the
// targets, and only then pastes into the second slot.
class LoadAudioPluginActionClipboardX11 : public CorvelTest::CX11HostTest {
protected:
    void SetUp() override
    {
        CX11HostTest::SetUp();
        // A skip or fatal failure in the base only returns from the base's SetUp, so it is checked
        // here before m_x is dereferenced.
        if (IsSkipped() || HasFatalFailure())
            return;
        m_clipboard = std::make_unique<GUI::CX11Clipboard>(*m_x);
        System::SetSystemClipboard(m_clipboard.get());
        m_waker = Windows::CreateWindow(CorvelTest::PlainWindowClass(), 0, Core::C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs after a skipped SetUp, when m_clipboard is still null. The system's
        // raw pointer is cleared before the clipboard it points to is destroyed, and that happens
        // before the base tears down.
        if (m_clipboard) {
            System::SetSystemClipboard(nullptr);
            Windows::DestroyWindow(m_waker);
            m_clipboard.reset();
        }
        CX11HostTest::TearDown();
    }

    std::unique_ptr<GUI::CX11Clipboard> m_clipboard;
    Platform::WindowHandle m_waker = nullptr;
};

TEST_F(LoadAudioPluginActionClipboardX11, ACopiedPluginListsItsThreeFormatsAmongTheTargets)
{
    RegisterStoredFakePluginValue();
    CSlotModel model;
    model.Property("dsp.input_property1").SetValue(CStoredFakePluginValue(NewRangedFakePlugin("Twelve", 12)));
    model.String("custom1").SetValue("Lead");
    CParamsMappingTable table(1);
    table.GetEntries()[0] = CParamsMappingTable::PluginParamIndex(1, 4);
    model.Property("mapping").SetValue(table);
    // Both slots share one model, so "Lead" can reach custom2 only through the paste.
    CConnectedSlot first(model, "dsp.input_property1", "1", 1);
    CConnectedSlot second(model, "dsp.input_property2", "2", 1);

    first->CopyPlugin();
    ASSERT_TRUE(m_x->OwnsClipboard());
    // Waiting for xclip without serving would stall, since its answer must come from this process.
    const std::string targets = RunWhileServing("xclip -o -selection clipboard -t TARGETS", m_waker, TestSupport::kHangLimitMs);
    for (const char* format : {"_OstrelAudio_-[]-{1CB9A905-C305-400d-8779-1D74B17255AB}",
                               "_OstrelAudio_-[{A4DF3AE3-ED5B-4804-9290-FDBC9350A708}]-PluginName",
                               "_OstrelAudio_-[]-PluginParamsMap"})
        EXPECT_NE(targets.find(format), std::string::npos) << format << " in\n" << targets;

    EXPECT_TRUE(second->CanPasteParamsMap());
    second->PastePlugin();
    ASSERT_NE(model.Property("dsp.input_property2").GetValue().GetInterface(Guids::kIAudioPlugin), nullptr);
    EXPECT_STREQ(model.String("custom2").GetValue(), "Lead");
}

} // namespace
