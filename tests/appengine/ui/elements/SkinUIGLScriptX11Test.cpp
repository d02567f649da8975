// GL_OBJECT_3D render scripts in a 3D view on a private Xvfb with Mesa's software renderer: the
// skin's own script engine compiles them with the OpenGL interface and they draw into the view.
// Skipped with the reason without Xvfb or GLX.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "appengine/factory/ConnectCommands.h"
#include "datamodel/values/CaptureObjects.h"
#include "gui/WindowTestSupport.h"
#include "gui/opengl/GLX11TestSupport.h"
#include "gui/windows/WindowTable.h"

#include "appengine/SkinTestSupport.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <cstring>
#include <string>
#include <vector>

namespace SkinUIGLScriptTest {

using namespace Corvel;

class SkinUIGLScriptX11 : public CorvelTest::CGLX11HostTest {
protected:
    // 0xRRGGBB of a pixel of the view's own X window (the only X window over the top-level one).
    unsigned long ViewPixel(Platform::WindowHandle top, int x, int y)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(m_display, m_host->GetXWindow(top), &root, &parent, &children, &count);
        const ::Window view = count == 1 ? children[0] : 0;
        if (children != nullptr)
            XFree(children);
        if (view == 0)
            return 0xDEADBEEF;
        XImage* image = XGetImage(m_display, view, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xDEADBEEF;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
};

TEST_F(SkinUIGLScriptX11, ARenderScriptDrawsARedTriangleIntoTheView)
{
    CoreUtilities::CMemMessageLog log;
    AppEngine::CGUISkinWidget skin(log);
    skin.AddRequiredObject("v.vendor");
    // The skin's script makes its script engine, which GL_OBJECT_3D needs.
    ASSERT_TRUE(skin.LoadSkinText(R"(<SKIN>
  <SCRIPT script="int frames = 0;"/>
  <VIEW_3D id="v" width="60" height="60">
    <GL_OBJECT_3D id="t" render_script="glDisable(GL_LIGHTING); glDisable(GL_CULL_FACE); glBegin(GL_TRIANGLES);
      glColor3f(1, 0, 0); glVertex3f(-1, -1, 0); glVertex3f(1, -1, 0); glVertex3f(0, 1, 0); glEnd(); frames++;"/>
  </VIEW_3D>
</SKIN>)",
                                  1.0))
        << SkinTest::LogLines(log, false);
    const Platform::WindowHandle top = CorvelTest::NewTopLevelWindow(60, 60);
    ASSERT_TRUE(m_host->Attach(top));
    ASSERT_TRUE(skin.OpenInWindow(top));
    const auto* vendor = AppEngine::GetTypedObject<DataModel::Objects::IConstCaptureString>(
        skin.GetModel().GetObjects(), "v.vendor", true);
    ASSERT_NE(vendor, nullptr);
    if (std::strlen(vendor->GetValue()) == 0) {
        skin.UnloadSkin();
        m_host->Detach(top);
        GUI::Windows::DestroyWindow(top);
        GTEST_SKIP() << "3D view tests skipped: no GLX context (Mesa's software renderer is missing)";
    }
    // The scene's origin, at the view's centre, lies inside the triangle; a corner does not.
    EXPECT_TRUE(m_host->RunUntil([&] { return ViewPixel(top, 30, 30) == 0xFF0000u; }, TestSupport::kHangLimitMs))
        << std::hex << ViewPixel(top, 30, 30) << "\n" << SkinTest::LogLines(log, false);
    EXPECT_EQ(ViewPixel(top, 2, 2), 0x000000u);
    const std::string messages = SkinTest::LogLines(log, false);
    EXPECT_EQ(messages.find("error"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("context"), std::string::npos) << messages;

    skin.UnloadSkin();
    m_host->Detach(top);
    GUI::Windows::DestroyWindow(top);
}

} // namespace SkinUIGLScriptTest
