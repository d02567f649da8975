// The skin zoom of the built bundle's open editor, read and written from two threads at once: the
// host restores states of other zooms on a thread of its own while its run loop fits the editor
// to the sizes its window takes. Each side sees whole values (ThreadSanitizer watches this suite)
// and every state load succeeds.

#include "vst3/BundleX11TestSupport.h"
#include "vst3/VST3PlugTestSupport.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

#if defined(CORVEL_BUNDLE_DIR)

namespace EditorZoomTesting {

using Corvel::Tools::VST3Host::CPlugFrame;
using Corvel::Tools::VST3Host::CPluginInstance;
using Corvel::Tools::VST3Host::CRunLoop;
using Corvel::Tools::VST3Host::CVST3Module;

class EditorZoomThreads : public BundleCopyTesting::CBundleX11Test {};

// A component state chunk of text: its length (little-endian, with the terminating zero) first.
std::vector<unsigned char> Chunk(const std::string& text)
{
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    // Sized up front: GCC 12 takes an insert after push_backs for an overflow of the vector.
    std::vector<unsigned char> chunk(4 + text.size() + 1, 0);
    for (int i = 0; i < 4; ++i)
        chunk[i] = static_cast<unsigned char>(size >> (8 * i));
    std::copy(text.begin(), text.end(), chunk.begin() + 4);
    return chunk;
}

// The state with its zoom attribute set to zoom.
std::string WithZoom(std::string text, const std::string& zoom)
{
    const std::string key = "skinZoom=\"";
    const std::size_t at = text.find(key);
    if (at == std::string::npos)
        return text;
    const std::size_t end = text.find('"', at + key.size());
    return text.replace(at + key.size(), end - at - key.size(), zoom);
}

TEST_F(EditorZoomThreads, StatesOfOtherZoomsLoadWhileTheViewFitsTheWindow)
{
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    ASSERT_TRUE(Corvel::Tools::VST3Host::OpenPlugin(CORVEL_BUNDLE_DIR, module, plugin, error)) << error;
    CPluginInstance::SState saved;
    ASSERT_TRUE(plugin.SaveState(saved, error)) << error;
    const std::string text(saved.component.begin() + 4, saved.component.end() - 1);
    ASSERT_NE(text.find("skinZoom=\""), std::string::npos) << text;
    std::vector<TInterfacePtr<CMemoryStream>> states;
    for (const char* zoom : {"1", "1.5"}) {
        states.push_back(TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create()));
        states.back()->SetData(Chunk(WithZoom(text, zoom)));
    }

    const ::Window window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 400, 300, 0, 0, 0);
    XMapWindow(m_display, window);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    auto view = AttachEditor(plugin.GetController(), frame.Get(), window);
    ASSERT_TRUE(view);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);

    constexpr int kLoads = 100;
    std::atomic<bool> done{false};
    auto loads = std::async(std::launch::async, [&] {
        int loaded = 0;
        for (int i = 0; i < kLoads; ++i) {
            IBStream* state = states[static_cast<std::size_t>(i % 2)].Get();
            states[static_cast<std::size_t>(i % 2)]->Rewind();
            loaded += plugin.GetComponent()->setState(state) == kResultOk ? 1 : 0;
        }
        done = true;
        return loaded;
    });
    // The host's window takes sizes around the editor's, asking the view for each; its run loop
    // serves the editor now and then.
    int fits = 0;
    while (!done) {
        ViewRect rect = size;
        rect.right = rect.left + (size.right - size.left) * (fits % 2 == 0 ? 3 : 4) / 3;
        rect.bottom = rect.top + (size.bottom - size.top) * (fits % 2 == 0 ? 3 : 4) / 3;
        (void)view->checkSizeConstraint(&rect);
        (void)view->onSize(&rect);
        if (++fits % 16 == 0)
            runLoop->RunOnce(0);
    }
    EXPECT_EQ(loads.get(), kLoads);
    EXPECT_GT(fits, 0);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
    view.Reset();
    XDestroyWindow(m_display, window);
    XSync(m_display, False);
}

} // namespace EditorZoomTesting

#endif
