// The cursor the window table chooses is the one X shows over the window, under a private Xvfb.

#include "graphics/Cursors.h"
#include "support/HangLimit.h"
#include "support/XDisplayFixture.h"
#include "gui/X11HostTestSupport.h"
#include "gui/widgets/NativeWidget.h"
#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <X11/extensions/Xfixes.h>
#include <dlfcn.h>

#include <memory>
#include <vector>

namespace {

namespace W = Corvel::GUI::Windows;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DSize;
using Corvel::Platform::WindowHandle;

// The picture of the pointer as the server shows it. The fixes extension is loaded at run time,
// so that the build needs no library of its own for this one check.
class CCursorReader {
public:
    CCursorReader()
    {
        m_library = dlopen("libXfixes.so.3", RTLD_NOW | RTLD_LOCAL);
        if (m_library != nullptr)
            m_get = reinterpret_cast<GetImage>(dlsym(m_library, "XFixesGetCursorImage"));
    }
    ~CCursorReader()
    {
        if (m_library != nullptr)
            dlclose(m_library);
    }
    bool IsAvailable() const { return m_get != nullptr; }
    // Size, hot spot and pixels of the current cursor; empty when the server gives none.
    std::vector<unsigned long> Read(Display* display) const
    {
        std::vector<unsigned long> picture;
        if (XFixesCursorImage* image = m_get(display)) {
            picture = {image->width, image->height, image->xhot, image->yhot};
            picture.insert(picture.end(), image->pixels, image->pixels + image->width * image->height);
            XFree(image);
        }
        return picture;
    }

private:
    using GetImage = XFixesCursorImage* (*)(Display*);
    void* m_library = nullptr;
    GetImage m_get = nullptr;
};

class WindowTableX11Cursor : public CorvelTest::CXDisplayTest {};

} // namespace

// The pointer over a widget with the I-beam shows X's I-beam, over the rest of the window the
// arrow: two different pictures, each the one the table chose.
TEST_F(WindowTableX11Cursor, XShowsTheCursorTheTableChose)
{
    CCursorReader reader;
    if (!reader.IsAvailable())
        GTEST_SKIP() << "the X fixes library (libXfixes.so.3) is not installed";
    Corvel::Platform::CX11Display x(s_server->GetDisplayName().c_str());
    ASSERT_TRUE(x.IsOpen());
    Corvel::GUI::CX11WindowHost host(x);
    const WindowHandle top = CorvelTest::NewTopLevelWindow(200, 120);
    {
        Corvel::GUI::CWidget text;
        text.SetSize(C2DSize(100, 120));
        ASSERT_TRUE(text.CreateInWidget(*Corvel::GUI::CWidgetAdapter::FromHandle(top)));
        const std::unique_ptr<Corvel::Graphics::ICursor> beam(
            Corvel::Graphics::CreateSystemCursor(Corvel::Platform::kCursorIBeam));
        text.SetCursor(beam.get());
        ASSERT_TRUE(host.Attach(top));
        CorvelTest::SettleHost(host, 50);
        const auto xWindow = host.GetXWindow(top);

        // Waits until the pointer's motion reached the table and the cursor it chose reached the
        // server (a round trip on the host's connection).
        const auto pointAt = [&](int px, int py, int kind) {
            W::SetCurrentCursor(nullptr);
            XWarpPointer(m_display, None, xWindow, 0, 0, 0, 0, px, py);
            XSync(m_display, False);
            const bool chosen =
                host.RunUntil([kind] { return W::GetCurrentCursor() == Corvel::Platform::GetSystemCursor(kind); }, TestSupport::kHangLimitMs);
            x.Sync();
            return chosen;
        };
        ASSERT_TRUE(pointAt(20, 20, Corvel::Platform::kCursorIBeam));
        const std::vector<unsigned long> overText = reader.Read(m_display);
        ASSERT_TRUE(pointAt(150, 60, Corvel::Platform::kCursorArrow));
        const std::vector<unsigned long> overWindow = reader.Read(m_display);
        ASSERT_FALSE(overText.empty());
        ASSERT_FALSE(overWindow.empty());
        EXPECT_NE(overText, overWindow);
        ASSERT_TRUE(pointAt(30, 30, Corvel::Platform::kCursorIBeam));
        EXPECT_EQ(reader.Read(m_display), overText);
    }
    W::DestroyWindow(top);
}
