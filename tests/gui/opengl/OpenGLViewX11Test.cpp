// OpenGL views under a private Xvfb with Mesa's software renderer: what they show on screen (read
// back from their X windows), where their X windows sit, the host's context around their handlers.
// Each test skips with the reason when Xvfb or GLX is missing.

#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "gui/opengl/GLX11TestSupport.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "graphics/CairoGLContext.h"
#include "gui/opengl/DataObjects3D.h"
#include "gui/opengl/GLLightWidgetAdapter.h"
#include "gui/opengl/OpenGLWidget.h"
#include "platform/windowing/X11GLView.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xutil.h>

#include <cmath>
#include <cstdlib>

using namespace Corvel;
using namespace Corvel::GUI;
using namespace Corvel::GUI::OpenGL;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DSize;

namespace {

// The scene view with its hooks counted.
class CCountedView : public COpenGLWidget {
public:
    int inits = 0;
    int paints = 0;

protected:
    void InitGL() override
    {
        ++inits;
        COpenGLWidget::InitGL();
    }
    void PaintGL() override
    {
        ++paints;
        COpenGLWidget::PaintGL();
    }
};

// A red square in the plane z = 0 from -1 to 1.
class CRedSquare : public C3DObjectBase {
protected:
    void DrawObject() override
    {
        glColor4f(1.0f, 0.0f, 0.0f, GetOpacity());
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
    }
};

class CCountedViewer : public CGUI3DObjectViewer {
public:
    using CGUI3DObjectViewer::CGUI3DObjectViewer;
    int paints = 0;

protected:
    void PaintGL() override
    {
        ++paints;
        CGUI3DObjectViewer::PaintGL();
    }
};

class CCountedAdapter : public CGLLightWidgetAdapter {
public:
    using CGLLightWidgetAdapter::CGLLightWidgetAdapter;
    int paints = 0;

protected:
    void DrawGL(const Core::C2DRectangle& area) override
    {
        ++paints;
        CGLLightWidgetAdapter::DrawGL(area);
    }
};

} // namespace

class OpenGLViewX11Test : public CorvelTest::CGLX11HostTest {
protected:
    void TearDown() override
    {
        for (WindowHandle window : m_windows)
            W::DestroyWindow(window);
        CGLX11HostTest::TearDown();
    }

    WindowHandle NewTopLevel(int width, int height)
    {
        WindowHandle top = CorvelTest::NewTopLevelWindow(width, height);
        m_windows.push_back(top);
        EXPECT_TRUE(m_host->Attach(top));
        return top;
    }

    // Creates the widget at the rectangle of the top-level window; false when it got no context.
    template <class Widget>
    bool Place(Widget& widget, WindowHandle top, int x, int y, int width, int height)
    {
        widget.SetPosition(C2DPoint(x, y));
        widget.SetSize(C2DSize(width, height));
        EXPECT_TRUE(widget.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        return widget.GetGLContext() != nullptr;
    }

    template <class Widget>
    void WaitForPaints(Widget& widget, int paints)
    {
        EXPECT_TRUE(m_host->RunUntil([&] { return widget.paints >= paints; }, TestSupport::kHangLimitMs)) << "paints: " << widget.paints;
        m_x->Sync();
    }

    // 0xRRGGBB of a pixel of an X window, read through the test's own connection.
    unsigned long Pixel(Platform::X11Window window, int x, int y)
    {
        XImage* image = XGetImage(m_display, window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xDEADBEEF;
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    std::vector<WindowHandle> m_windows;
};

TEST_F(OpenGLViewX11Test, RedCubeFaceTowardsTheCameraReadsRedAtTheCentre)
{
    WindowHandle top = NewTopLevel(220, 220);
    CCountedView view;
    view.SetTx(-1.5f); // the test scene's cube in the middle
    view.SetTz(-6.0f);
    if (!Place(view, top, 10, 10, 200, 200))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context (Mesa's software renderer is missing)";
    WaitForPaints(view, 1);
    EXPECT_EQ(view.inits, 1);
    EXPECT_STRNE(view.GetGLVendor(), "");
    EXPECT_STRNE(view.GetGLRenderer(), "");
    EXPECT_STRNE(view.GetGLVersion(), "");
    EXPECT_EQ(view.GetGLFormat().samples, 4); // the software renderer offers 4 samples
    EXPECT_GE(view.GetGLFormat().depthBits, 16);

    EXPECT_EQ(Pixel(view.GetGLWindow(), 100, 100), 0xFF0000u);
    EXPECT_EQ(Pixel(view.GetGLWindow(), 3, 3), 0x000000u); // the cleared background

    // The view is a child of the top-level's X window, over the widget's rectangle.
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(m_display, view.GetGLWindow(), &root, &parent, &children, &count);
    if (children != nullptr)
        XFree(children);
    EXPECT_EQ(parent, m_host->GetXWindow(top));
    XWindowAttributes attributes{};
    XGetWindowAttributes(m_display, view.GetGLWindow(), &attributes);
    EXPECT_EQ(attributes.x, 10);
    EXPECT_EQ(attributes.y, 10);
    EXPECT_EQ(attributes.width, 200);
    EXPECT_EQ(attributes.map_state, IsViewable);

    // Moved and hidden with its widget.
    view.SetPosition(C2DPoint(15, 5));
    view.Show(false);
    CorvelTest::SettleHost(*m_host, 30);
    m_x->Sync();
    XGetWindowAttributes(m_display, view.GetGLWindow(), &attributes);
    EXPECT_EQ(attributes.x, 15);
    EXPECT_EQ(attributes.y, 5);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    view.Destroy();
    EXPECT_EQ(view.GetGLContext(), nullptr);
}

TEST_F(OpenGLViewX11Test, HostsContextIsCurrentAgainAfterEachHandler)
{
    WindowHandle top = NewTopLevel(120, 120);
    // A host that keeps a context of its own current on the UI thread.
    Platform::CX11GLView hostView;
    ASSERT_TRUE(hostView.Create(*m_x, m_host->GetXWindow(top), 0, 0, 10, 10, false));
    ASSERT_TRUE(hostView.MakeCurrent());
    CCountedView view;
    if (!Place(view, top, 0, 0, 100, 100))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    EXPECT_EQ(glXGetCurrentContext(), hostView.GetContext()); // after create and InitGL
    view.SetRx(30.0f);
    WaitForPaints(view, 1);
    EXPECT_EQ(glXGetCurrentContext(), hostView.GetContext()); // after size and paint
    view.Destroy();
    EXPECT_EQ(glXGetCurrentContext(), hostView.GetContext()); // after destroy
    hostView.DoneCurrent();
    EXPECT_EQ(glXGetCurrentContext(), nullptr);
}

TEST_F(OpenGLViewX11Test, ResizingToNoHeightOrWidthKeepsAFiniteProjection)
{
    WindowHandle top = NewTopLevel(120, 120);
    CCountedView view;
    if (!Place(view, top, 0, 0, 100, 100))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    for (const C2DSize size : {C2DSize(200, 0), C2DSize(0, 0), C2DSize(0, 50)}) {
        view.SetSize(size);
        ASSERT_TRUE(view.MakeCurrent());
        double projection[16];
        glGetDoublev(GL_PROJECTION_MATRIX, projection);
        view.DoneCurrent();
        for (double element : projection)
            EXPECT_TRUE(std::isfinite(element)) << size.width << "x" << size.height;
        EXPECT_DOUBLE_EQ(projection[0], projection[5]) << "a square aspect for " << size.width << "x" << size.height;
    }
    view.Destroy();
}

TEST_F(OpenGLViewX11Test, DragTurnsTheSceneAndCtrlDragPansIt)
{
    WindowHandle top = NewTopLevel(200, 200);
    CCountedView view;
    view.SetTz(-5.0f);
    if (!Place(view, top, 0, 0, 200, 200))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    WaitForPaints(view, 1);
    const auto drag = [&](int fromX, int toX) {
        W::InjectMouse(top, Msg::kLButtonDown, C2DPoint(fromX, 100), Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, Msg::kMouseMove, C2DPoint(toX, 100), Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, Msg::kLButtonUp, C2DPoint(toX, 100), 0);
    };
    // Horizontally through the centre: about the view's vertical axis only.
    drag(100, 140);
    EXPECT_GT(std::fabs(view.GetRy()), 5.0f);
    EXPECT_NEAR(view.GetRx(), 0.0f, 1e-3);
    EXPECT_NEAR(view.GetRz(), 0.0f, 1e-3);
    EXPECT_EQ(view.GetTx(), 0.0f);
    EXPECT_FALSE(view.GetCapture().IsCapturing());

    const float turned = view.GetRy();
    Platform::SetThreadModifiers(Platform::Modifiers::kControl);
    drag(100, 140);
    Platform::SetThreadModifiers(0);
    EXPECT_GT(view.GetTx(), 0.1f); // to the right, in the plane of the model
    EXPECT_NEAR(view.GetTy(), 0.0f, 1e-4);
    EXPECT_EQ(view.GetRy(), turned);
    view.Destroy();
}

TEST_F(OpenGLViewX11Test, ViewerShowsItsObjectsAndOnlyTheBackgroundWhenTheRootIsHidden)
{
    WindowHandle top = NewTopLevel(100, 100);
    auto* root = new C3DCompositeObject();
    root->AddObject(new CRedSquare(), nullptr);
    CCountedViewer viewer(root);
    viewer.SetTz(-3.0f);
    if (!Place(viewer, top, 0, 0, 100, 100))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    WaitForPaints(viewer, 1);
    EXPECT_EQ(Pixel(viewer.GetGLWindow(), 50, 50), 0xFF0000u);
    root->SetVisible(false); // redraws through the tree's change event
    WaitForPaints(viewer, 2);
    EXPECT_EQ(Pixel(viewer.GetGLWindow(), 50, 50), 0x000000u);
    viewer.Destroy();
}

TEST_F(OpenGLViewX11Test, LightWidgetAdapterShowsItsTreeThroughOpenGL)
{
    WindowHandle top = NewTopLevel(100, 100);
    auto* graphics = new CorvelTest::CColorGraphics(0, 1, 0, C2DSize(50, 50));
    auto* root = new LightWidgets::CGraphicsLightWidget(graphics, 1);
    CCountedAdapter adapter(root, true);
    EXPECT_EQ(adapter.GetSize(), C2DSize(50, 50)); // the root's size
    adapter.SetPosition(C2DPoint(20, 10));
    ASSERT_TRUE(adapter.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    if (adapter.GetGLContext() == nullptr)
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    EXPECT_TRUE(adapter.HasCairoDevice());
    WaitForPaints(adapter, 1);
    EXPECT_EQ(Pixel(adapter.GetGLWindow(), 25, 25), 0x00FF00u);
    EXPECT_EQ(Pixel(adapter.GetGLWindow(), 0, 49), 0x00FF00u); // not flipped, not offset
    EXPECT_EQ(adapter.GetRootLightWidget(), root);

    // The adapter follows the root's size; its window's size reaches the root.
    graphics->SetSize(C2DSize(60, 40));
    EXPECT_EQ(adapter.GetSize(), C2DSize(60, 40));
    adapter.SetSize(C2DSize(70, 30));
    EXPECT_EQ(graphics->GetSize(), C2DSize(70, 30));

    // Drawing contexts refuse what they cannot draw on.
    ASSERT_TRUE(adapter.MakeCurrent());
    CCairoGLDevice* device = CreateCairoGLDevice(adapter.GetGLContext());
    EXPECT_EQ(CreateCairoGLDevice(nullptr), nullptr);
    EXPECT_EQ(CreateCairoGLContext(nullptr, 10, 10), nullptr);
    EXPECT_EQ(CreateCairoGLContext(device, 0, 10), nullptr);
    EXPECT_EQ(CreateCairoGLContext(device, 10, -1), nullptr);
    EXPECT_EQ(CreateCairoGLContext(device, 1 << 20, 10), nullptr); // beyond any texture
    DestroyCairoGLDevice(device);
    adapter.DoneCurrent();

    // The drawing device lives as long as the context.
    adapter.Destroy();
    EXPECT_FALSE(adapter.HasCairoDevice());
    ASSERT_TRUE(adapter.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    EXPECT_TRUE(adapter.HasCairoDevice());
    // Deleted with its window still there: the device goes with the adapter (the leak check sees it).
}

TEST_F(OpenGLViewX11Test, GridDrawsLinesThroughTheDefaultsAtEveryStep)
{
    WindowHandle top = NewTopLevel(60, 60);
    CCountedView view;
    if (!Place(view, top, 0, 0, 50, 50))
        GTEST_SKIP() << "OpenGL tests skipped: no GLX context";
    DataModel::Objects::CParamInfo unit; // 0 to 1, default 0
    unit.SetMax(1);
    DataModel::GUIWidgets::C3DGrid grid(&unit, &unit, &unit);
    // The lines the grid draws, counted in OpenGL's feedback mode in the unit cube.
    const auto countLines = [&] {
        std::vector<GLfloat> feedback(1 << 16);
        EXPECT_TRUE(view.MakeCurrent());
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glFeedbackBuffer(static_cast<GLsizei>(feedback.size()), GL_3D, feedback.data());
        glRenderMode(GL_FEEDBACK);
        grid.Draw();
        const GLint values = glRenderMode(GL_RENDER);
        view.DoneCurrent();
        return values / 7; // a token and two vertices of three values
    };
    // Eleven positions on each axis (0, 0.1 ... 1), two lines through each.
    EXPECT_EQ(countLines(), 3 * 11 * 2);
    grid.GetConfig(1).SetPositionsCount(3);
    EXPECT_EQ(countLines(), 2 * 11 * 2 + 3 * 2);
    grid.GetConfig(0).SetPositionsCount(1); // an axis of one position: nothing at all
    EXPECT_EQ(countLines(), 0);
    view.Destroy();
}
