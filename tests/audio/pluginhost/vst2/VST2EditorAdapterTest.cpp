// The editor adapter of hosted VST2 plug-ins: the calls a plug-in sees and the sizes the editor
// window follows, on an effect of the test's own, on the fake module (which resizes itself), and
// under Xvfb on Debian's 3BandEQ, whose X11 editor must appear inside a window of ours at the
// size its rectangle gives.

#include "HostedVST2.h"
#include "audio/pluginhost/vst2/VST2EditorAdapter.h"
#include "fake/FakeVST2State.h"
#include "support/CommandOutput.h"
#include "support/XDisplayFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <dlfcn.h>
#include <link.h>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Corvel::Audio::VSTHost;
using namespace CorvelExt::VST2Interface;

class CSizeEventCounter : public Corvel::Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

// An effect without a module: its dispatcher logs the opcodes and hands out the rectangle the
// test sets (none while null).
struct SEditorEffect {
    AEffect effect{};
    std::vector<int> opcodes;
    ERect rectangle{0, 0, 100, 150};
    ERect* given = &rectangle;

    SEditorEffect()
    {
        effect.magic = kEffectMagic;
        effect.object = this;
        effect.dispatcher = [](AEffect* e, int32 opcode, int32, intptr, void* ptr, float) -> intptr {
            auto& self = *static_cast<SEditorEffect*>(e->object);
            self.opcodes.push_back(opcode);
            if (opcode == effEditGetRect)
                *static_cast<ERect**>(ptr) = self.given;
            return 0;
        };
    }
};

TEST(VST2EditorAdapter, FollowsTheRectangleWhileIdlingAndNotifiesOnlyChanges)
{
    SEditorEffect plugin;
    CVST2EditorAdapter editor(&plugin.effect);
    CSizeEventCounter sizeEvents;
    Corvel::CoreUtilities::CCallbackHelper listening(editor.GetSizeChangedEventProvider(), sizeEvents);

    // Closing what was never opened tells the plug-in nothing.
    editor.Close();
    EXPECT_TRUE(plugin.opcodes.empty());
    EXPECT_EQ(sizeEvents.count, 0);
    EXPECT_FALSE(editor.Open(nullptr));
    EXPECT_FALSE(editor.SetScale(2.0));

    auto* const parent = reinterpret_cast<void*>(std::uintptr_t(0x1200007));
    ASSERT_TRUE(editor.Open(parent));
    EXPECT_EQ(plugin.opcodes, (std::vector<int>{effEditGetRect, effEditOpen, effEditGetRect}));
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(150, 100));
    EXPECT_EQ(sizeEvents.count, 1);

    plugin.opcodes.clear();
    editor.Idle();
    editor.Idle();
    EXPECT_EQ(plugin.opcodes, (std::vector<int>{effIdle, effEditIdle, effEditGetRect, effIdle, effEditIdle, effEditGetRect}));
    EXPECT_EQ(sizeEvents.count, 1) << "the same rectangle twice is no change";
    plugin.rectangle = {10, 20, 310, 420};
    editor.Idle();
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(400, 300));
    plugin.given = nullptr;
    editor.Idle();
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(400, 300)) << "no rectangle keeps the size";
    EXPECT_EQ(sizeEvents.count, 2);

    // Once the plug-in reports its size itself, only its reports change it.
    plugin.given = &plugin.rectangle;
    editor.StopSizePolling();
    plugin.opcodes.clear();
    plugin.rectangle = {0, 0, 50, 50};
    editor.Idle();
    EXPECT_EQ(plugin.opcodes, (std::vector<int>{effIdle, effEditIdle}));
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(400, 300));
    editor.SetSize(-1, 20);
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(400, 300));
    editor.SetSize(500, 200);
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(500, 200));

    // Opening again closes first; closing twice closes once.
    plugin.opcodes.clear();
    ASSERT_TRUE(editor.Open(parent));
    editor.Close();
    editor.Close();
    EXPECT_EQ(plugin.opcodes, (std::vector<int>{effEditClose, effEditGetRect, effEditOpen, effEditGetRect, effEditClose}));
    EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize());
    EXPECT_EQ(sizeEvents.count, 6);
    editor.Idle();
    EXPECT_EQ(plugin.opcodes.back(), effEditClose) << "a closed editor is not idled";
}

TEST(VST2EditorAdapter, APluginThatResizesItselfIsHeardThroughTheHostCallback)
{
    CorvelTest::VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(CORVEL_FAKE_VST2_SHELL, CorvelTest::FakeVST2::kGainID, error)) << error;
    {
        CVST2EditorAdapter editor(hosted.Effect());
        hosted.Context().SetEditor(&editor);
        auto& state = CorvelTest::FakeVST2::StateOf(hosted.Effect());
        const int before = state.opcodeCount.load();
        ASSERT_TRUE(editor.Open(reinterpret_cast<void*>(std::uintptr_t(0x400001))));
        EXPECT_EQ(editor.GetSize(), Corvel::Core::C2DSize(CorvelTest::FakeVST2::kResizedWidth, CorvelTest::FakeVST2::kResizedHeight));
        editor.Idle();
        const std::vector<int> seen(state.opcodes + before, state.opcodes + state.opcodeCount.load());
        EXPECT_EQ(seen, (std::vector<int>{effEditGetRect, effEditOpen, effEditGetRect, effIdle, effEditIdle}))
            << "a plug-in that asked for sizeWindow is no longer polled";
        hosted.Context().SetEditor(nullptr);
    }
    EXPECT_EQ(CorvelTest::FakeVST2::StateOf(hosted.Effect()).CountOf(effEditClose), 1) << "the editor closes when it goes";
}

// 3BandEQ's X11 editor, opened in a window of ours on a private X server.
class VST2EditorX11 : public CorvelTest::CXDisplayTest {};

// The plug-in and the libraries its editor loaded (OpenGL drivers) keep a little memory in their
// own globals to the end; unloaded before the leak check runs, they would leave it looking lost.
// Each is kept mapped.
void VST2EditorKeepLibrariesMapped()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && info->dlpi_name[0] == '/') {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

TEST_F(VST2EditorX11, TheThreeBandEQEditorAppearsInOurWindowAtTheSizeOfItsRectangle)
{
    const std::string module = "/usr/lib/vst/3BandEQ-vst.so";
    if (!std::filesystem::is_regular_file(module))
        GTEST_SKIP() << "Debian's dpf-plugins-vst is not installed: " << module << " is missing";
    CorvelTest::CScopedDisplayVariable display(s_server->GetDisplayName().c_str());

    const Window ours = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 320, 240, 0, 0, 0);
    XMapWindow(m_display, ours);
    XSync(m_display, False);

    CorvelTest::VST2::CHostedVST2 hosted;
    std::string error;
    ASSERT_TRUE(hosted.Open(module, 0, error)) << error;
    ASSERT_TRUE(hosted.Effect()->flags & effFlagsHasEditor);
    ERect* rectangle = nullptr;
    hosted.Dispatch(effEditGetRect, 0, 0, &rectangle);
    {
        CVST2EditorAdapter editor(hosted.Effect());
        hosted.Context().SetEditor(&editor);
        ASSERT_TRUE(editor.Open(reinterpret_cast<void*>(static_cast<std::uintptr_t>(ours))));
        for (int i = 0; i < 5; ++i)
            editor.Idle();
        VST2EditorKeepLibrariesMapped();
        const Corvel::Core::C2DSize size = editor.GetSize();
        ASSERT_GT(size.width, 0);
        ASSERT_GT(size.height, 0);
        ASSERT_TRUE(rectangle) << "3BandEQ gives its rectangle";
        EXPECT_EQ(size, Corvel::Core::C2DSize(rectangle->right - rectangle->left, rectangle->bottom - rectangle->top));

        // Our window's children as xwininfo lists them: the editor's window, of the editor's size.
        char id[32];
        std::snprintf(id, sizeof(id), "0x%lx", static_cast<unsigned long>(ours));
        const std::string tree = CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xwininfo -tree -id " + id + " 2>&1");
        if (tree.find("not found") != std::string::npos || tree.empty())
            GTEST_SKIP() << "xwininfo (x11-utils) is missing: " << tree;
        const std::string expected = std::to_string(size.width) + "x" + std::to_string(size.height) + "+";
        std::istringstream lines(tree);
        std::string line;
        bool child = false;
        bool found = false;
        while (std::getline(lines, line)) {
            child = child || line.find("child") != std::string::npos;
            found = found || (child && line.find(expected) != std::string::npos);
        }
        EXPECT_TRUE(found) << "no child of " << size.width << "x" << size.height << " in\n" << tree;
        // The whole screen's tree shows it too, below our window.
        const std::string root = CorvelTest::CommandOutput("DISPLAY=" + s_server->GetDisplayName() + " xwininfo -root -tree");
        EXPECT_NE(root.find(id), std::string::npos) << root;
        editor.Close();
        hosted.Context().SetEditor(nullptr);
    }
    hosted.Close();
    XDestroyWindow(m_display, ours);
    XSync(m_display, False);
}

} // namespace
