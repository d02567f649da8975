// The built bundle hosting a Debian plug-in (ZamEQ2) in the example hosting skin, in a host of the
// test's own under Xvfb, driven as a user drives it: the slot's LOAD button and "Load VST3..." in
// its menu, the desktop's file dialog, the hosted plug-in's own editor, its window moved by the
// user under a window manager, and the project saved and opened again.

#include "audio/pluginhost/vst3/ZamPlugins.h"
#include "platform/processes/Process.h"
#include "support/CommandOutput.h"
#include "support/HangLimit.h"
#include "support/OpenGLDrivers.h"
#include "support/XDisplayFixture.h"
#include "support/XRootWatch.h"
#include "vst3/BundleCopyTestSupport.h"
#include "vst3/interfaces/IPlugView.h"
#include "vst3host/EditorFrame.h"
#include "vst3host/FactoryInfo.h"
#include "vst3host/MemoryStream.h"
#include "vst3host/ModuleLoader.h"
#include "vst3host/PluginInstance.h"
#include "vst3host/ProcessorDriver.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

#if defined(CORVEL_PLAYER_BUNDLE) && defined(CORVEL_HOSTING_SKIN)

namespace HostedPluginEditorTesting {

using namespace CorvelExt::VST3Interfaces;
using namespace Corvel::Tools::VST3Host;
using CorvelTest::ShellQuoted;
namespace fs = std::filesystem;

// A rectangle of a window, in its pixels.
struct SArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The hosting skin's size, and its slot's LOAD button.
constexpr int kSkinWidth = 360;
constexpr int kSkinHeight = 160;
constexpr int kLoadButtonX = 310;
constexpr int kLoadButtonY = 33;
// Window titles, as xdotool's patterns.
constexpr const char* kHostedWindowName = "^Hosted: ZamEQ2$";
constexpr const char* kDialogName = "^Open VST3 \\(64-bit\\)$";
// The first knob's picture and its caption (the name of the parameter mapped to it) in the skin.
constexpr SArea kKnob1{176, 52, 64, 64};
constexpr SArea kCaption1{168, 118, 80, 18};
// What a saved project holds of the plug-in hosted in the slot.
constexpr const char* kHostedInChunk = "pluginName=\"ZamEQ2\"";

struct SPoint {
    int x = 0;
    int y = 0;
    bool operator==(const SPoint& other) const { return x == other.x && y == other.y; }
};

std::ostream& operator<<(std::ostream& out, const SPoint& point) { return out << point.x << "," << point.y; }

// The low shelf's frequency knob in ZamEQ2's editor, in its window.
constexpr SPoint kHostedKnob{43, 43};
// The "Mute unused channels" box in the audio I/O window.
constexpr SPoint kMuteBox{20, 87};

bool Have(const char* program) { return Corvel::Platform::RunShellCommand(("command -v " + std::string(program) + " >/dev/null 2>&1").c_str(), nullptr) == 0; }

// What a user does, from a thread of its own with a connection of its own: the pointer and the
// keyboard through xdotool, and what the screen shows through the connection.
class CUser : public CorvelTest::CRootWatch {
public:
    explicit CUser(const std::string& display) : CRootWatch(display), m_name(display) {}

    std::string XDoTool(const std::string& arguments) const
    {
        return CorvelTest::CommandOutput("DISPLAY=" + m_name + " xdotool " + arguments + " 2>/dev/null");
    }
    void Click(SPoint at) const { XDoTool("mousemove " + std::to_string(at.x) + " " + std::to_string(at.y) + " click 1"); }
    void Keys(const std::string& keys) const { XDoTool("key --clearmodifiers " + keys); }

    // The first window whose name matches the pattern, once it is viewable; 0 after the time.
    unsigned long WaitForWindow(const std::string& pattern, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            const std::string found = XDoTool("search --onlyvisible --name " + ShellQuoted(pattern));
            if (!found.empty())
                return std::stoul(found.substr(0, found.find('\n')));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return 0;
    }
    bool WaitUntilGone(unsigned long window, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (!IsShown(window))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    bool IsShown(unsigned long window) const
    {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(m_display, window, &attributes) != 0 && attributes.map_state == IsViewable;
    }

    // The window's pixels close to colour, counted.
    int CountPixels(unsigned long window, unsigned long colour) const
    {
        const auto near = [](unsigned long a, unsigned long b) { return (a > b ? a - b : b - a) <= 24; };
        int count = 0;
        ForEachPixel(window, [&](unsigned long pixel) {
            count += near(pixel >> 16 & 0xFF, colour >> 16 & 0xFF) && near(pixel >> 8 & 0xFF, colour >> 8 & 0xFF) &&
                     near(pixel & 0xFF, colour & 0xFF);
        });
        return count;
    }
    unsigned long long PixelDigest(unsigned long window, std::optional<SArea> area = std::nullopt) const
    {
        unsigned long long digest = 1469598103934665603ull;
        ForEachPixel(window, [&](unsigned long pixel) { digest = (digest ^ pixel) * 1099511628211ull; }, area);
        return digest;
    }
    // Once a window manager framed the window: its parent, no longer the screen's root, shows.
    bool WaitForFrame(unsigned long window, int timeoutMs) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (XQueryTree(m_display, window, &root, &parent, &children, &count) != 0) {
                if (children != nullptr)
                    XFree(children);
                XWindowAttributes frame{};
                if (parent != root && XGetWindowAttributes(m_display, parent, &frame) != 0 && frame.map_state == IsViewable)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < end);
        return false;
    }
    // Where the window is once the window manager and the editor are done moving it.
    SPoint SettledPosition(unsigned long window) const
    {
        SPoint last = ScreenPosition(window);
        for (int unchanged = 0; unchanged < 5;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const SPoint now = ScreenPosition(window);
            unchanged = now == last ? unchanged + 1 : 0;
            last = now;
        }
        return last;
    }
    SPoint Size(unsigned long window) const
    {
        XWindowAttributes attributes{};
        XGetWindowAttributes(m_display, window, &attributes);
        return {attributes.width, attributes.height};
    }
    // Where the window is on the screen: its own corner, inside any frame.
    SPoint ScreenPosition(unsigned long window) const
    {
        SPoint at;
        ::Window child = 0;
        XTranslateCoordinates(m_display, window, DefaultRootWindow(m_display), 0, 0, &at.x, &at.y, &child);
        return at;
    }
    // Drags a framed window by its title bar, in the frame above it, as a hand does: step by step
    // once the window manager took the drag, each step once the window followed the last. A window
    // manager that comes to the press only after a whole burst of events takes it for a click.
    void DragByTitleBar(unsigned long window, SPoint by)
    {
        constexpr int kSteps = 10;
        const SPoint from = ScreenPosition(window);
        const SPoint grip{from.x + 60, from.y - 8};
        const auto offset = [&](int step) { return SPoint{by.x * step / kSteps, by.y * step / kSteps}; };
        const auto moveTo = [&](int step) {
            XDoTool("mousemove " + std::to_string(grip.x + offset(step).x) + " " + std::to_string(grip.y + offset(step).y));
        };
        XSelectInput(m_display, window, FocusChangeMask);
        XSync(m_display, False);
        XDoTool("mousemove " + std::to_string(grip.x) + " " + std::to_string(grip.y) + " mousedown 1");
        moveTo(1);
        // A window manager that moves a window holds the keyboard meanwhile (Escape cancels).
        if (WaitForEvent(TestSupport::kHangLimitMs,
                         [](const XEvent& event) { return event.type == FocusOut && event.xfocus.mode == NotifyGrab; }))
            for (int step = 2; step <= kSteps; ++step) {
                moveTo(step);
                WaitUntilAt(window, {from.x + offset(step).x, from.y + offset(step).y}, TestSupport::kHangLimitMs);
            }
        XDoTool("mouseup 1");
        XSelectInput(m_display, window, NoEventMask);
    }
    // Whether the window is at the place within the time; a window manager's frame moves with a
    // configure event among the root's children.
    bool WaitUntilAt(unsigned long window, SPoint at, int timeoutMs)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!(ScreenPosition(window) == at)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
            if (left <= 0 || !WaitForEvent(static_cast<int>(left), [](const XEvent& event) { return event.type == ConfigureNotify; }))
                return ScreenPosition(window) == at;
        }
        return true;
    }

private:
    // The pixels of the window (or of an area of it), row by row; none when they cannot be read.
    template <class Visit>
    void ForEachPixel(unsigned long window, Visit visit, std::optional<SArea> area = std::nullopt) const
    {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(m_display, window, &attributes) == 0)
            return;
        const SArea read = area.value_or(SArea{0, 0, attributes.width, attributes.height});
        XImage* image = XGetImage(m_display, window, read.x, read.y, read.width, read.height, AllPlanes, ZPixmap);
        if (image == nullptr)
            return;
        for (int y = 0; y < read.height; ++y)
            for (int x = 0; x < read.width; ++x)
                visit(XGetPixel(image, x, y));
        XDestroyImage(image);
    }

    std::string m_name;
};

// The desktop's file dialog replaced by a program that answers one path at once, ahead of the
// real programs in PATH while it lives.
class CAnsweringFileDialog {
public:
    CAnsweringFileDialog(const fs::path& folder, const std::string& answer) : m_folder(folder)
    {
        fs::create_directories(m_folder);
        for (const char* program : {"zenity", "kdialog"}) {
            const fs::path path = m_folder / program;
            std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' " << ShellQuoted(answer) << "\n";
            ::chmod(path.c_str(), 0755);
        }
        m_savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (m_folder.string() + ":" + m_savedPath).c_str(), 1);
    }
    ~CAnsweringFileDialog() { ::setenv("PATH", m_savedPath.c_str(), 1); }
    CAnsweringFileDialog(const CAnsweringFileDialog&) = delete;
    CAnsweringFileDialog& operator=(const CAnsweringFileDialog&) = delete;

private:
    fs::path m_folder;
    std::string m_savedPath;
};

// Maps window and waits until it is. A window manager that has just announced itself can still
// lose a map request made while it finishes starting (openbox does now and then on a loaded
// machine), which left the window unmapped for good: the request is made again now and then.
bool MapAndWait(Display* display, Window window)
{
    for (const auto giveUp = std::chrono::steady_clock::now() + TestSupport::kHangLimit; std::chrono::steady_clock::now() < giveUp;) {
        XMapWindow(display, window);
        XFlush(display);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            XEvent event{};
            while (XCheckWindowEvent(display, window, StructureNotifyMask, &event))
                if (event.type == MapNotify)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    return false;
}

// openbox on the display while it lives, once it manages windows.
class CWindowManager {
public:
    explicit CWindowManager(Display* display, const std::string& name)
    {
        const std::string variable = "DISPLAY=" + name;
        std::vector<char*> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
            if (std::string(*entry).rfind("DISPLAY=", 0) != 0)
                environment.push_back(*entry);
        environment.push_back(const_cast<char*>(variable.c_str()));
        environment.push_back(nullptr);
        const char* arguments[] = {"openbox", "--sm-disable", nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "openbox", &actions, nullptr, const_cast<char**>(arguments), environment.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // A window manager announces itself on the root window.
        const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
        const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
        while (m_pid > 0 && !m_running && std::chrono::steady_clock::now() < end) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type, &format, &count,
                                   &after, &data) == Success && data != nullptr) {
                m_running = count == 1;
                XFree(data);
            }
            if (!m_running)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~CWindowManager()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CWindowManager(const CWindowManager&) = delete;
    CWindowManager& operator=(const CWindowManager&) = delete;
    bool IsRunning() const { return m_running; }

private:
    pid_t m_pid = -1;
    bool m_running = false;
};

// The chunk in our component's state: its length, then the text.
std::string ChunkText(const CMemoryStream& stream)
{
    const std::vector<unsigned char>& data = stream.GetData();
    return data.size() > 4 ? std::string(reinterpret_cast<const char*>(data.data()) + 4) : std::string();
}

// The skin's part of a chunk: its persistent values, the hosted plug-in's state among them.
std::string SkinPart(const std::string& chunk)
{
    const std::size_t begin = chunk.find("<skin");
    const std::size_t end = chunk.find("</skin>");
    return begin == std::string::npos || end == std::string::npos ? std::string() : chunk.substr(begin, end - begin);
}

// Where a saved project puts the hosted editor's window (the skin's position parameters).
SPoint StoredEditorPosition(const std::string& chunk)
{
    const auto value = [&](const char* name) {
        const std::string key = std::string("name=\"") + name + "\" value=\"";
        const std::size_t at = chunk.find(key);
        return at == std::string::npos ? -1 : std::atoi(chunk.c_str() + at + key.size());
    };
    return {value("slot_editor_x"), value("slot_editor_y")};
}

// One instance of our plug-in in the test's host, processing as a DAW's engine does, with its
// editor in a window of the host's; made from a saved state when there is one.
class CHostedSession {
public:
    CHostedSession(CVST3Module& module, Display* display, const std::vector<unsigned char>& state = {}) : m_display(display)
    {
        std::string error;
        SFactoryDescription factory;
        EXPECT_TRUE(DescribeFactory(module.GetFactory(), factory, error)) << error;
        const SClassDescription* selected = SelectClass(factory, "", error);
        if (selected == nullptr || !m_plugin.Create(module, selected->classId, error)) {
            ADD_FAILURE() << error;
            return;
        }
        if (!state.empty()) {
            auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
            stream->SetData(state);
            EXPECT_EQ(m_plugin.GetComponent()->setState(stream.Get()), kResultOk);
        }
        m_driver = std::make_unique<CProcessorDriver>(m_plugin);
        SProcessSettings settings;
        settings.sampleRate = 48000.0;
        settings.blockSize = 256;
        EXPECT_TRUE(m_driver->Start(settings, error)) << error;
        EXPECT_TRUE(m_driver->Render(256, nullptr, nullptr, error)) << error;

        m_window = XCreateSimpleWindow(m_display, DefaultRootWindow(m_display), 40, 60, kSkinWidth, kSkinHeight, 0, 0, 0);
        XSelectInput(m_display, m_window, StructureNotifyMask);
        XStoreName(m_display, m_window, "Test Host");
        if (!MapAndWait(m_display, m_window)) {
            ADD_FAILURE() << "the test host's window was never mapped";
            return;
        }
        m_runLoop = TInterfacePtr<CRunLoop>::Adopt(CRunLoop::Create());
        m_frame = TInterfacePtr<CPlugFrame>::Adopt(CPlugFrame::Create(m_runLoop.Get()));
        m_view = TInterfacePtr<IPlugView>::Adopt(m_plugin.GetController()->createView(kEditorViewType));
        if (!m_view) {
            ADD_FAILURE() << "no editor view";
            return;
        }
        EXPECT_EQ(m_view->setFrame(m_frame.Get()), kResultOk);
        EXPECT_EQ(m_view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window)), kPlatformTypeX11EmbedWindowID),
                  kResultOk);
        m_runLoop->RunUntil([] { return false; }, 200); // the skin shows
    }
    ~CHostedSession()
    {
        if (m_view) {
            m_view->removed();
            m_view->setFrame(nullptr);
            m_view.Reset();
        }
        if (m_runLoop)
            m_runLoop->RunUntil([] { return false; }, 50);
        if (m_driver)
            m_driver->Stop();
        m_driver.reset();
        m_plugin.Terminate();
        if (m_window != 0)
            XDestroyWindow(m_display, m_window);
        XSync(m_display, False);
    }
    CHostedSession(const CHostedSession&) = delete;
    CHostedSession& operator=(const CHostedSession&) = delete;

    bool IsOpen() const { return static_cast<bool>(m_view); }

    // Serves the editor (its run loop) until done says so, while the user acts on another thread;
    // false when the time ran out.
    bool RunWhile(const std::function<void()>& user, const std::function<bool()>& done, int timeoutMs)
    {
        std::atomic<bool> acted{false};
        auto acting = std::async(std::launch::async, [&] {
            user();
            acted = true;
        });
        // The user's part ends by itself (each of its waits has an end); done() then has the time.
        while (!acted.load())
            m_runLoop->RunOnce(20);
        acting.wait();
        return m_runLoop->RunUntil(done, timeoutMs);
    }
    void Serve(int ms) { m_runLoop->RunUntil([] { return false; }, ms); }

    std::vector<unsigned char> SaveState()
    {
        auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        EXPECT_EQ(m_plugin.GetComponent()->getState(stream.Get()), kResultOk);
        return stream->GetData();
    }
    std::string SavedChunk()
    {
        auto stream = TInterfacePtr<CMemoryStream>::Adopt(CMemoryStream::Create());
        EXPECT_EQ(m_plugin.GetComponent()->getState(stream.Get()), kResultOk);
        return ChunkText(*stream.Get());
    }

    // The host's window the editor is shown in.
    Window GetWindow() const { return m_window; }

    // Where a point of the editor is on the screen.
    SPoint OnScreen(int x, int y) const
    {
        SPoint at;
        ::Window child = 0;
        XTranslateCoordinates(m_display, m_window, DefaultRootWindow(m_display), x, y, &at.x, &at.y, &child);
        return at;
    }

private:
    Display* m_display;
    CPluginInstance m_plugin;
    std::unique_ptr<CProcessorDriver> m_driver;
    Window m_window = 0;
    TInterfacePtr<CRunLoop> m_runLoop;
    TInterfacePtr<CPlugFrame> m_frame;
    TInterfacePtr<IPlugView> m_view;
};

class HostedPluginEditorX11 : public CorvelTest::CXDisplayTest {
protected:
    // Room for the dialog beside the editors.
    static void SetUpTestSuite() { s_server = new CorvelTest::CXvfbServer("1280x1024x24"); }

    void SetUp() override
    {
        CXDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!Have("xdotool"))
            GTEST_SKIP() << "xdotool is not installed";
        m_zam = CorvelTest::ZamPlugins::Bundle("ZamEQ2");
        if (m_zam.empty())
            GTEST_SKIP() << CorvelTest::ZamPlugins::kMissingMessage;
        m_displayVariable.emplace(s_server->GetDisplayName().c_str());
        // The hosted editor draws with OpenGL.
        CorvelTest::PreloadOpenGLDrivers(m_display);
        m_copy = std::make_unique<BundleCopyTesting::CBundleCopy>(CORVEL_PLAYER_BUNDLE, "hosted-plugin-editor");
        fs::copy_file(CORVEL_HOSTING_SKIN, m_copy->Skin(), fs::copy_options::overwrite_existing);
        // The user's VST3 folder holds the one plug-in: the dialog opens there.
        m_plugins = m_copy->Folder() / "vst3";
        fs::create_directories(m_plugins);
        m_pickedBundle = m_plugins / "ZamEQ2.vst3";
        fs::create_directory_symlink(m_zam, m_pickedBundle);
        m_savedVST3Path = std::getenv("VST3_PATH") ? std::optional<std::string>(std::getenv("VST3_PATH")) : std::nullopt;
        ::setenv("VST3_PATH", m_plugins.c_str(), 1);
        std::string error;
        ASSERT_TRUE(m_module.Load(m_copy->Bundle().string(), error)) << error;
    }
    void TearDown() override
    {
        if (m_savedVST3Path)
            ::setenv("VST3_PATH", m_savedVST3Path->c_str(), 1);
        else
            ::unsetenv("VST3_PATH");
        m_module.Unload();
        m_copy.reset();
        m_displayVariable.reset();
        CXDisplayTest::TearDown();
    }

    // The slot's LOAD button, then keys in the plug-in menu it pops up, as the menu's items take
    // them; false when no menu showed.
    static bool PressInThePluginMenu(CUser& user, CHostedSession& session, const char* keys)
    {
        user.Click(session.OnScreen(kLoadButtonX, kLoadButtonY));
        int x = 0, y = 0;
        if (!user.WaitForPopup(TestSupport::kHangLimitMs, x, y))
            return false;
        user.Keys(keys);
        return true;
    }
    // "Load VST3..." in the plug-in menu, then whatever the dialog asks of the user.
    void ChooseLoadVST3(CUser& user, CHostedSession& session) const { PressInThePluginMenu(user, session, "Down Down Return"); }

    // The plug-in loaded from the menu; its editor's window, once it shows (0 when it does not),
    // put aside from ours when asked.
    unsigned long LoadFromTheMenu(CHostedSession& session, bool putAside) const
    {
        unsigned long hosted = 0;
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                ChooseLoadVST3(user, session);
                hosted = user.WaitForWindow(kHostedWindowName, TestSupport::kHangLimitMs);
                if (hosted != 0 && putAside)
                    user.XDoTool("windowmove --sync " + std::to_string(hosted) + " 480 320");
            },
            [&] { return hosted != 0; }, TestSupport::kHangLimitMs);
        return hosted;
    }

    std::string m_zam;
    std::optional<CorvelTest::CScopedDisplayVariable> m_displayVariable;
    std::unique_ptr<BundleCopyTesting::CBundleCopy> m_copy;
    fs::path m_plugins;
    fs::path m_pickedBundle;
    std::optional<std::string> m_savedVST3Path;
    CVST3Module m_module;
};

} // namespace HostedPluginEditorTesting

using namespace HostedPluginEditorTesting;

// The desktop's file dialog lists a VST3 bundle as the folder it is: it is picked as one (the form
// every Linux host uses), and a user who goes down to the module inside it picks it there as before;
// either loads the plug-in into the slot.
TEST_F(HostedPluginEditorX11, TheLoadDialogTakesTheBundleFolderOrTheModuleInsideIt)
{
    if (!Have("zenity"))
        GTEST_SKIP() << "zenity is not installed (scripts/install-deps.sh installs it)";
    // The dialog's selected row, in the desktop theme's colour.
    constexpr unsigned long kSelection = 0x3584E4;
    constexpr int kRowPixels = 2000;
    const struct {
        const char* name;
        int foldersEntered;
    } cases[] = {
        {"the bundle picked", 0},
        {"the module picked three folders down inside it", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CHostedSession session(m_module, m_display);
        ASSERT_TRUE(session.IsOpen());
        bool dialogShown = false;
        bool dialogEnded = false;
        const bool loaded = session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                ChooseLoadVST3(user, session);
                const unsigned long dialog = user.WaitForWindow(kDialogName, TestSupport::kHangLimitMs);
                dialogShown = dialog != 0;
                if (!dialogShown)
                    return;
                user.XDoTool("windowfocus --sync " + std::to_string(dialog));
                // The first row of the folder shown is selected once the folder is read (a dialog
                // that shows no selection is left after a while: OK then picks the folder shown).
                const auto selectFirstRow = [&](std::chrono::seconds limit) {
                    const auto end = std::chrono::steady_clock::now() + limit;
                    do {
                        user.Keys("Down");
                        if (user.CountPixels(dialog, kSelection) > kRowPixels)
                            return true;
                    } while (std::chrono::steady_clock::now() < end);
                    return false;
                };
                for (int entered = 0; entered < c.foldersEntered; ++entered) {
                    if (!selectFirstRow(std::chrono::seconds(10)))
                        break;
                    user.Keys("Return");
                    // The folder entered shows no selection once read; a dialog that keeps one is
                    // left a while, and Down then moves on from it.
                    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    while (user.CountPixels(dialog, kSelection) > kRowPixels && std::chrono::steady_clock::now() < end)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
                // Down to the module's folder, where the module is selected if the dialog lets it
                // be, OK picks what is selected or else the folder shown.
                selectFirstRow(std::chrono::seconds(c.foldersEntered == 0 ? 10 : 2));
                user.Keys("alt+o");
                dialogEnded = user.WaitUntilGone(dialog, TestSupport::kHangLimitMs);
                // A dialog that stays is cancelled, so that the editor's modal loop ends.
                if (!dialogEnded) {
                    user.Keys("Escape");
                    user.WaitUntilGone(dialog, TestSupport::kHangLimitMs);
                }
            },
            [&] { return session.SavedChunk().find(kHostedInChunk) != std::string::npos; }, TestSupport::kHangLimitMs);
        EXPECT_TRUE(dialogShown) << "no \"" << kDialogName << "\" dialog";
        EXPECT_TRUE(dialogEnded) << "the dialog did not take the choice";
        EXPECT_TRUE(loaded) << "the plug-in was not loaded";
    }
}

// Right after "Load VST3...", a knob turned in the hosted plug-in's own editor is in the project the
// host saves: the plug-in loaded from the menu is set up for processing as one restored with a
// project is, so that its processor (which its state comes from) hears the edit.
TEST_F(HostedPluginEditorX11, AnEditInTheHostedEditorRightAfterLoadingIsSaved)
{
    CAnsweringFileDialog dialog(m_copy->Folder() / "programs", m_pickedBundle.string());
    CHostedSession session(m_module, m_display);
    ASSERT_TRUE(session.IsOpen());
    const unsigned long hosted = LoadFromTheMenu(session, false);
    ASSERT_NE(hosted, 0ul) << "the hosted editor's window did not show";
    const std::string loaded = SkinPart(session.SavedChunk());
    ASSERT_NE(loaded.find(kHostedInChunk), std::string::npos) << loaded;

    // Knobs turned until one moves: the editor's pixels change.
    bool edited = false;
    session.RunWhile(
        [&] {
            CUser user(s_server->GetDisplayName());
            const SPoint size = user.Size(hosted);
            const SPoint corner = user.ScreenPosition(hosted);
            const unsigned long long before = user.PixelDigest(hosted);
            for (int y = 60; y < size.y - 20 && !edited; y += 40)
                for (int x = 40; x < size.x - 20 && !edited; x += 40) {
                    user.XDoTool("mousemove " + std::to_string(corner.x + x) + " " + std::to_string(corner.y + y) +
                                 " mousedown 1 mousemove " + std::to_string(corner.x + x) + " " + std::to_string(corner.y + y - 30) +
                                 " mouseup 1");
                    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
                    while (!edited && std::chrono::steady_clock::now() < end)
                        edited = user.PixelDigest(hosted) != before;
                }
            // A busy machine may show the turn only after the last drag.
            for (const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
                 !edited && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(std::chrono::milliseconds(20)))
                edited = user.PixelDigest(hosted) != before;
        },
        [] { return true; }, TestSupport::kHangLimitMs);
    ASSERT_TRUE(edited) << "no knob of the hosted editor answered a drag";
    // The host saves a while later, as a user does.
    bool saved = false;
    std::string after;
    session.RunWhile([] {},
                     [&] {
                         after = SkinPart(session.SavedChunk());
                         saved = after != loaded;
                         return saved;
                     },
                     TestSupport::kHangLimitMs);
    EXPECT_TRUE(saved) << "the saved project holds the hosted plug-in as it was loaded";
}

// Escape in the hosted plug-in's window goes to the plug-in: only windows made to close on Escape
// (dialogs, About, setup windows) close on it.
TEST_F(HostedPluginEditorX11, EscapeInTheHostedEditorsWindowLeavesItOpen)
{
    CAnsweringFileDialog dialog(m_copy->Folder() / "programs", m_pickedBundle.string());
    CHostedSession session(m_module, m_display);
    ASSERT_TRUE(session.IsOpen());
    const unsigned long hosted = LoadFromTheMenu(session, true);
    ASSERT_NE(hosted, 0ul) << "the hosted editor's window did not show";
    bool shown = false;
    session.RunWhile(
        [&] {
            CUser user(s_server->GetDisplayName());
            // The pointer off the plug-in's own window inside ours, so that the key reaches ours.
            user.XDoTool("mousemove 1 1 windowfocus --sync " + std::to_string(hosted));
            user.Keys("Escape");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            shown = user.IsShown(hosted);
        },
        [] { return true; }, TestSupport::kHangLimitMs);
    EXPECT_TRUE(shown) << "Escape closed the hosted editor's window";
}

// Under a window manager the hosted editor's window comes back where the user left it when the
// project is saved and opened again, neither moved by the frame around it nor creeping further at
// each round.
TEST_F(HostedPluginEditorX11, TheHostedEditorsWindowComesBackWhereTheUserMovedIt)
{
    if (!Have("openbox"))
        GTEST_SKIP() << "openbox is not installed (scripts/install-deps.sh installs it)";
    CWindowManager manager(m_display, s_server->GetDisplayName());
    ASSERT_TRUE(manager.IsRunning()) << "openbox did not start";
    CAnsweringFileDialog dialog(m_copy->Folder() / "programs", m_pickedBundle.string());

    std::vector<unsigned char> state;
    SPoint left;
    {
        CHostedSession session(m_module, m_display);
        ASSERT_TRUE(session.IsOpen());
        bool shown = false;
        unsigned long hosted = 0;
        SPoint from;
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                ChooseLoadVST3(user, session);
                hosted = user.WaitForWindow(kHostedWindowName, TestSupport::kHangLimitMs);
                shown = hosted != 0 && user.WaitForFrame(hosted, TestSupport::kHangLimitMs);
                if (shown)
                    from = user.SettledPosition(hosted);
            },
            [] { return true; }, TestSupport::kHangLimitMs);
        ASSERT_TRUE(shown) << "the hosted editor's window did not show in a frame of the window manager";
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                // A window manager still busy with the new window may miss the first drag.
                for (int attempt = 0; attempt < 3 && user.ScreenPosition(hosted) == from; ++attempt)
                    user.DragByTitleBar(hosted, {90, 70});
                user.WaitUntilAt(hosted, {from.x + 90, from.y + 70}, TestSupport::kHangLimitMs);
                left = user.SettledPosition(hosted);
            },
            [] { return true; }, TestSupport::kHangLimitMs);
        ASSERT_EQ(left, (SPoint{from.x + 90, from.y + 70})) << "the window was not dragged";
        // The project is saved once the editor heard where its window went.
        EXPECT_TRUE(session.RunWhile([] {}, [&] { return StoredEditorPosition(session.SavedChunk()) == left; }, TestSupport::kHangLimitMs))
            << StoredEditorPosition(session.SavedChunk());
        state = session.SaveState();
    }
    // The project opened again, saved, opened again: the window is where the user left it.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        CHostedSession session(m_module, m_display, state);
        ASSERT_TRUE(session.IsOpen());
        SPoint shownAt;
        bool shown = false;
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                const unsigned long hosted = user.WaitForWindow(kHostedWindowName, TestSupport::kHangLimitMs);
                shown = hosted != 0 && user.WaitForFrame(hosted, TestSupport::kHangLimitMs);
                if (shown) {
                    // Where it comes to, then whether it stays there.
                    user.WaitUntilAt(hosted, left, TestSupport::kHangLimitMs);
                    shownAt = user.SettledPosition(hosted);
                }
            },
            [] { return true; }, TestSupport::kHangLimitMs);
        ASSERT_TRUE(shown) << "the hosted editor's window did not come back";
        EXPECT_EQ(shownAt, left);
        EXPECT_EQ(StoredEditorPosition(session.SavedChunk()), left);
        state = session.SaveState();
    }
}

// A knob learned from the hosted plug-in's editor (the plug-in menu's Params Map > Learn Mode, then
// a knob turned there) shows the parameter's name in its caption and follows that knob as it turns
// on: our editor shows each change by itself, with no mouse event over it.
TEST_F(HostedPluginEditorX11, ALearnedKnobFollowsTheHostedEditorOnScreenAtOnce)
{
    CAnsweringFileDialog dialog(m_copy->Folder() / "programs", m_pickedBundle.string());
    CHostedSession session(m_module, m_display);
    ASSERT_TRUE(session.IsOpen());
    // The hosted editor opens over ours: the user puts it aside.
    const unsigned long hosted = LoadFromTheMenu(session, true);
    ASSERT_NE(hosted, 0ul) << "the hosted editor's window did not show";
    bool learning = false;
    session.RunWhile(
        [&] {
            CUser user(s_server->GetDisplayName());
            // Params Map, fourth from the menu's end, and Learn Mode, second in it.
            if (!PressInThePluginMenu(user, session, "Up Up Up Up Right"))
                return;
            int x = 0, y = 0;
            if (!user.WaitForPopup(TestSupport::kHangLimitMs, x, y))
                return;
            user.Keys("Down Return");
            // The pointer leaves our editor before anything is watched, and stays away.
            const SPoint corner = user.ScreenPosition(hosted);
            user.XDoTool("mousemove " + std::to_string(corner.x + 2) + " " + std::to_string(corner.y + 2));
            learning = true;
        },
        [] { return true; }, TestSupport::kHangLimitMs);
    ASSERT_TRUE(learning) << "the plug-in menu or its Params Map did not open";
    session.Serve(500); // the menu is gone and our editor painted

    // Turns the hosted knob by a drag (up by `by` pixels), and says which areas of our editor showed
    // a change once the hosted editor showed the turn.
    const auto turn = [&](int by, const std::vector<SArea>& areas) {
        using Clock = std::chrono::steady_clock;
        std::vector<bool> shown(areas.size(), false);
        bool hostedTurned = false;
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                const unsigned long editor = session.GetWindow();
                const unsigned long long hostedBefore = user.PixelDigest(hosted);
                std::vector<unsigned long long> before;
                for (const SArea& area : areas)
                    before.push_back(user.PixelDigest(editor, area));
                const SPoint at = user.ScreenPosition(hosted);
                const std::string x = std::to_string(at.x + kHostedKnob.x);
                user.XDoTool("mousemove " + x + " " + std::to_string(at.y + kHostedKnob.y) + " mousedown 1 mousemove " + x + " " +
                             std::to_string(at.y + kHostedKnob.y - by) + " mouseup 1");
                std::vector<bool> changed(areas.size(), false);
                bool turned = false;
                const auto end = Clock::now() + TestSupport::kHangLimit;
                while (Clock::now() < end) {
                    for (std::size_t i = 0; i < areas.size(); ++i)
                        changed[i] = changed[i] || user.PixelDigest(editor, areas[i]) != before[i];
                    turned = turned || user.PixelDigest(hosted) != hostedBefore;
                    if (turned && std::all_of(changed.begin(), changed.end(), [](bool area) { return area; }))
                        break;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                hostedTurned = turned;
                shown = changed;
            },
            [] { return true; }, TestSupport::kHangLimitMs);
        EXPECT_TRUE(hostedTurned) << "the hosted editor's knob did not turn";
        return shown;
    };

    // The knob turned is learned: the caption names its parameter, the knob shows its value.
    const std::vector<bool> learned = turn(30, {kKnob1, kCaption1});
    EXPECT_NE(SkinPart(session.SavedChunk()).find("<m0 pluginPropIndex=\"0\""), std::string::npos) << "nothing was learned";
    EXPECT_TRUE(learned[0]) << "the learned knob did not change on screen";
    EXPECT_TRUE(learned[1]) << "the knob's caption did not change on screen";
    // Turned on, the learned knob follows.
    EXPECT_TRUE(turn(-20, {kKnob1})[0]) << "the learned knob did not follow on screen";
}

// The plug-in menu's "Audio I/O..." shows its window and hands the host its loop back at once; the
// routing the user changes there is in the saved project after Ok, and nothing of it after Escape.
TEST_F(HostedPluginEditorX11, TheAudioIOWindowChangesTheRoutingOnOkOnly)
{
    constexpr const char* kIOWindowName = "^ZamEQ2 Audio I/O$";
    CAnsweringFileDialog dialog(m_copy->Folder() / "programs", m_pickedBundle.string());
    CHostedSession session(m_module, m_display);
    ASSERT_TRUE(session.IsOpen());
    // The hosted editor opens over ours: the user puts it aside.
    ASSERT_NE(LoadFromTheMenu(session, true), 0ul) << "the hosted editor's window did not show";

    const auto routing = [&] {
        const std::string chunk = SkinPart(session.SavedChunk());
        const std::size_t at = chunk.find("<ioMap");
        return at == std::string::npos ? std::string() : chunk.substr(at, chunk.find('>', at) - at);
    };
    const std::string before = routing();
    ASSERT_NE(before.find("muteUnusedChannels=\"0\""), std::string::npos) << before;

    // The menu's item, third from its end; the window's mute box is clicked, and the window closed
    // by the key. Says whether the window showed in time, the box answered, and the key closed it.
    const auto edit = [&](const char* closingKey, bool& shownInTime, bool& toggled, bool& closed) {
        shownInTime = toggled = closed = false;
        std::atomic<unsigned long> window{0};
        // A window that holds the host's loop is closed by the user in the end, so that the test
        // ends.
        std::promise<void> loopBack;
        auto rescue = std::async(std::launch::async, [&, back = loopBack.get_future()] {
            if (back.wait_for(TestSupport::kHangLimit) == std::future_status::ready || window == 0)
                return;
            CUser user(s_server->GetDisplayName());
            user.XDoTool("windowfocus --sync " + std::to_string(window));
            user.Keys("Escape");
        });
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                if (!PressInThePluginMenu(user, session, "Up Up Up Return"))
                    return;
                window = user.WaitForWindow(kIOWindowName, TestSupport::kHangLimitMs);
            },
            [] { return true; }, TestSupport::kHangLimitMs);
        loopBack.set_value();
        rescue.wait();
        // The host's loop is back while the window is up: the menu's action did not wait for it.
        shownInTime = window != 0 && CUser(s_server->GetDisplayName()).IsShown(window);
        if (!shownInTime)
            return;
        session.RunWhile(
            [&] {
                CUser user(s_server->GetDisplayName());
                const SPoint corner = user.ScreenPosition(window);
                const SArea box{kMuteBox.x - 8, kMuteBox.y - 8, 16, 16};
                const unsigned long long untouched = user.PixelDigest(window, box);
                user.Click({corner.x + kMuteBox.x, corner.y + kMuteBox.y});
                const auto end = std::chrono::steady_clock::now() + TestSupport::kHangLimit;
                while (!toggled && std::chrono::steady_clock::now() < end) {
                    toggled = user.PixelDigest(window, box) != untouched;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                user.XDoTool("windowfocus --sync " + std::to_string(window));
                user.Keys(closingKey);
                closed = user.WaitUntilGone(window, TestSupport::kHangLimitMs);
            },
            [] { return true; }, TestSupport::kHangLimitMs);
    };

    bool shown = false, toggled = false, closed = false;
    edit("Return", shown, toggled, closed);
    ASSERT_TRUE(shown) << "no \"" << kIOWindowName << "\" window, or the host's loop waited for it";
    ASSERT_TRUE(toggled) << "the mute box did not answer the click";
    ASSERT_TRUE(closed) << "Return did not close the window";
    const std::string confirmed = routing();
    EXPECT_NE(confirmed.find("muteUnusedChannels=\"1\""), std::string::npos) << confirmed;

    edit("Escape", shown, toggled, closed);
    ASSERT_TRUE(shown) << "no \"" << kIOWindowName << "\" window the second time";
    ASSERT_TRUE(toggled) << "the mute box did not answer the click the second time";
    ASSERT_TRUE(closed) << "Escape did not close the window";
    EXPECT_EQ(routing(), confirmed);
}

#endif
