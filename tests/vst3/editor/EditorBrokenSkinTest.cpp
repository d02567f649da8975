// A skin that cannot be parsed (one raw "<" in a script attribute) as the factory skin of a copy of
// the built bundle. Every call a host makes and every callback of its run loop returns without
// waiting for the user: the error goes to a message box that waits for nobody, and the host still
// gets an editor, a plain view that names the error. The command-line host gives a picture of it
// and a window.

#include "platform/processes/Process.h"
#include "support/ChildProcess.h"
#include "support/CommandOutput.h"
#include "support/HangLimit.h"
#include "vst3/BundleX11TestSupport.h"
#include "vst3/interfaces/IEditorSnapshot.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#if defined(CORVEL_BUNDLE_DIR) && defined(CORVEL_VST3HOST_EXE)

namespace EditorBrokenSkinTesting {

using namespace CorvelExt::VST3Interfaces;
using BundleCopyTesting::CPicture;
using CorvelTest::ShellQuoted;
namespace fs = std::filesystem;

constexpr const char* kUnreadableSkin = R"(<SKIN width="420" height="240" background_color="#1E2530">
  <SCRIPT script="for (int i = 0; i < 3; i++) {}"/>
</SKIN>)";

// Pixels of the picture that differ from its top left corner (the text of a plain view).
int MarkedPixels(const CPicture& picture)
{
    const BundleCopyTesting::SColour background = picture.At(0, 0);
    int marked = 0;
    for (int y = 0; y < picture.Height(); y += 2)
        for (int x = 0; x < picture.Width(); x += 2)
            marked += BundleCopyTesting::Near(picture.At(x, y), background, 8) ? 0 : 1;
    return marked;
}

class EditorBrokenSkinX11 : public BundleCopyTesting::CBundleX11Test {
protected:
    void SetUp() override
    {
        CBundleX11Test::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        CopyBundle("editor-broken-skin", kUnreadableSkin);
    }
};

// Runs call on this thread; a call that is still running after its time (a loop waiting for the
// user) is answered the way a user would end it, with Escape at every window on the screen, until
// it returns. Whether it returned in time.
class CUserWatch {
public:
    explicit CUserWatch(std::string display) : m_display(std::move(display)) {}
    bool ReturnsInTime(const std::function<void()>& call, int timeoutMs)
    {
        std::atomic<bool> returned{false};
        std::atomic<bool> late{false};
        std::thread watch([&] {
            std::unique_lock<std::mutex> lock(m_lock);
            if (m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return returned.load(); }))
                return;
            late = true;
            while (!returned.load()) {
                lock.unlock();
                CorvelTest::CommandOutput("DISPLAY=" + m_display +
                                          " sh -c 'for w in $(xdotool search --onlyvisible --name .); do xdotool key --window $w Escape; done' "
                                          "2>/dev/null");
                lock.lock();
                m_changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return returned.load(); });
            }
        });
        call();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            returned = true;
        }
        m_changed.notify_all();
        watch.join();
        return !late.load();
    }

private:
    std::string m_display;
    std::mutex m_lock;
    std::condition_variable m_changed;
};

} // namespace EditorBrokenSkinTesting

using namespace EditorBrokenSkinTesting;

// The calls of a host, in the order a DAW makes them, and the callbacks of its run loop after each
// (which serve the reloads the calls post): none may reach a loop that waits for the user.
TEST_F(EditorBrokenSkinX11, NoHostCallNorRunLoopCallbackWaitsForTheUserAndTheEditorShowsTheError)
{
    using namespace Corvel::Tools::VST3Host;
    CVST3Module module;
    CPluginInstance plugin;
    std::string error;
    ASSERT_TRUE(OpenPlugin(m_bundle->Bundle().string(), module, plugin, error)) << error;
    const Window parent = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 0, 0, 420, 240, 0, 0, 0);
    XMapWindow(m_display, parent);
    XSync(m_display, False);
    auto runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
    auto frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(runLoop.Get()));
    CUserWatch user(s_server->GetDisplayName());
    {
        auto view = TInterfacePtr<IPlugView>::Adopt(plugin.GetController()->createView(kEditorViewType));
        ASSERT_TRUE(view);
        auto scaling = TInterfacePtr<IPlugViewContentScaleSupport>::Query(view.Get());
        ASSERT_TRUE(scaling);
        ViewRect size{};
        ViewRect asked{0, 0, 600, 400};
        const struct {
            const char* call;
            std::function<void()> make;
        } calls[] = {
            {"getSize", [&] { view->getSize(&size); }},
            {"setFrame", [&] { view->setFrame(frame.Get()); }},
            {"attached", [&] { view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID); }},
            {"setContentScaleFactor(8)", [&] { scaling->setContentScaleFactor(8.0f); }},
            {"setContentScaleFactor(1e-30)", [&] { scaling->setContentScaleFactor(1e-30f); }},
            {"setContentScaleFactor(1)", [&] { scaling->setContentScaleFactor(1.0f); }},
            {"onSize", [&] { view->onSize(&asked); }},
            {"removed", [&] { view->removed(); }},
            {"attached again", [&] { view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)), kPlatformTypeX11EmbedWindowID); }},
        };
        for (const auto& c : calls) {
            EXPECT_TRUE(user.ReturnsInTime(c.make, TestSupport::kHangLimitMs)) << c.call << " waited for the user";
            EXPECT_TRUE(user.ReturnsInTime([&] { runLoop->RunUntil([] { return false; }, 300); }, TestSupport::kHangLimitMs))
                << "a run-loop callback after " << c.call << " waited for the user";
        }
        // The error was shown, in a box that waited for nobody, and the editor names it.
        EXPECT_FALSE(X("xdotool search --onlyvisible --name 'Veldra Loading Error'").empty()) << "the error was shown nowhere";
        ASSERT_EQ(view->getSize(&size), kResultOk);
        EXPECT_GT(size.getWidth(), 0);
        auto snapshot = TInterfacePtr<IEditorSnapshot>::Query(view.Get());
        ASSERT_TRUE(snapshot);
        const std::string png = (m_bundle->Folder() / "error-view.png").string();
        ASSERT_EQ(snapshot->saveSnapshot(png.c_str()), kResultOk);
        const CPicture picture(png);
        ASSERT_TRUE(picture.IsValid());
        EXPECT_GT(MarkedPixels(picture), 100) << "the editor shows no error";
        // The host tool learns of it too, to fail its run as the skin renderer does.
        auto errors = TInterfacePtr<IEditorErrors>::Query(view.Get());
        ASSERT_TRUE(errors);
        EXPECT_GT(errors->getLoggedErrorCount(), 0);
        EXPECT_EQ(view->removed(), kResultOk);
        view->setFrame(nullptr);
    }
    XDestroyWindow(m_display, parent);
    XSync(m_display, False);
}

// The command-line host: a picture without a display, a window with one. The picture of a skin
// that failed fails the run, as the skin renderer's does; the window is the user's to close.
TEST_F(EditorBrokenSkinX11, TheHostToolShowsTheErrorViewInAPictureAndAWindow)
{
    const fs::path png = m_bundle->Folder() / "snapshot.png";
    std::string output;
    const int status = Corvel::Platform::RunShellCommand(("env -u DISPLAY " + ShellQuoted(CORVEL_VST3HOST_EXE) + " editor " +
                                                          ShellQuoted(m_bundle->Bundle().string()) + " --snapshot " +
                                                          ShellQuoted(png.string()) + " 2>&1")
                                                             .c_str(),
                                                         &output);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("(400x200)"), std::string::npos) << output;
    EXPECT_NE(output.find("error: the plug-in's editor logged errors (above)"), std::string::npos) << output;
    const CPicture picture(png.string());
    ASSERT_TRUE(picture.IsValid()) << output;
    EXPECT_EQ(picture.Width(), 400);
    EXPECT_EQ(picture.Height(), 200);
    EXPECT_GT(MarkedPixels(picture), 100) << "the picture shows no error";

    CorvelTest::CChildProcess host({CORVEL_VST3HOST_EXE, "editor", m_bundle->Bundle().string(), "--open-editor"});
    ASSERT_TRUE(host.WaitFor("Editor open (400x200)", TestSupport::kHangLimitMs)) << host.Output();
    const std::string found = X("timeout " + std::to_string(TestSupport::kHangLimit.count()) +
                                " xdotool search --sync --onlyvisible --name '^Tone Shaper$' | head -1");
    ASSERT_FALSE(found.empty()) << "no editor window";
    X("xdotool windowclose " + found.substr(0, found.find('\n')));
    EXPECT_EQ(host.WaitForExit(TestSupport::kHangLimitMs), 0) << host.Output();
}

#endif
