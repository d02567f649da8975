// The 3D scene's object tree, the scene view's transform and mouse gestures, and the GL widgets
// without a display: all on the window table, headless.

#include "gui/opengl/GLLightWidgetAdapter.h"
#include "gui/opengl/OpenGLWidget.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"
#include "platform/windowing/X11Input.h"

#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using namespace Corvel::GUI::OpenGL;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DSize;

namespace {

// A node that logs its drawing and its deletion.
class CLoggedObject : public C3DObjectBase {
public:
    CLoggedObject(std::string name, std::vector<std::string>& log) : m_name(std::move(name)), m_log(log) {}
    ~CLoggedObject() override { m_log.push_back("delete " + m_name); }

protected:
    void DrawObject() override { m_log.push_back(m_name); }

private:
    std::string m_name;
    std::vector<std::string>& m_log;
};

struct CCounter {
    int count = 0;
    void Count() { ++count; }
};

// Counts the notifications of a provider for the life of the counter.
class CNotifications {
public:
    explicit CNotifications(Core::IEventProvider& provider) : m_provider(provider), m_command(&m_counter, &CCounter::Count)
    {
        m_provider.AddListener(&m_command);
    }
    ~CNotifications() { m_provider.RemoveListener(&m_command); }
    int Count() const { return m_counter.count; }

private:
    Core::IEventProvider& m_provider;
    CCounter m_counter;
    Core::TCommand<CCounter> m_command;
};

} // namespace

TEST(Objects3D, ChildrenAreDrawnInOrderAndAnObjectIsAddedOnlyOnce)
{
    std::vector<std::string> log;
    auto* root = new C3DCompositeObject();
    auto* a = new CLoggedObject("A", log);
    auto* b = new CLoggedObject("B", log);
    auto* c = new CLoggedObject("C", log);
    auto* stranger = new CLoggedObject("stranger", log);
    EXPECT_TRUE(root->AddObject(a, nullptr));
    EXPECT_TRUE(root->AddObject(b, a));        // before A
    EXPECT_TRUE(root->AddObject(c, stranger)); // not a child: at the end
    EXPECT_TRUE(a->AddObject(stranger, nullptr));
    root->Draw();
    EXPECT_EQ(log, (std::vector<std::string>{"B", "A", "stranger", "C"}));

    // Each of these would list one object twice (deleted twice) or make a loop.
    EXPECT_FALSE(root->AddObject(a, nullptr));        // a child already
    EXPECT_FALSE(b->AddObject(stranger, nullptr));    // another parent's child
    EXPECT_FALSE(stranger->AddObject(root, nullptr)); // an ancestor
    EXPECT_FALSE(a->AddObject(a, nullptr));
    EXPECT_FALSE(root->AddObject(nullptr, nullptr));
    EXPECT_EQ(root->GetObjectsCount(), 3u);

    log.clear();
    delete root; // the whole subtree, each object once
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"delete A", "delete B", "delete C", "delete stranger"}));
}

TEST(Objects3D, ChangesBubbleUpThroughVisibleObjectsOnly)
{
    std::vector<std::string> log;
    C3DCompositeObject root;
    auto* parent = new CLoggedObject("parent", log);
    auto* child = new CLoggedObject("child", log);
    root.AddObject(parent, nullptr);
    parent->AddObject(child, nullptr);
    CNotifications changes(root.GetChangedEventProvider());

    child->SetPosition(0, 0, 0); // the same position still reports
    EXPECT_EQ(changes.Count(), 1);
    parent->SetVisible(false);
    parent->SetVisible(false);
    EXPECT_EQ(changes.Count(), 2);
    child->SetPosition(1, 2, 3); // swallowed by the hidden parent
    child->SetOpacity(0.5f);
    parent->SetOpacity(0.25f);   // a hidden object's opacity reports nothing
    EXPECT_EQ(changes.Count(), 2);
    root.Draw();
    EXPECT_TRUE(log.empty()); // a hidden object's subtree is not drawn

    struct CCase {
        float set;
        float stored;
    };
    for (const CCase& c : {CCase{1.5f, 1.0f}, CCase{-0.2f, 0.0f}, CCase{0.3f, 0.3f}}) {
        child->SetOpacity(c.set);
        EXPECT_EQ(child->GetOpacity(), c.stored) << c.set;
    }
}

TEST(SceneView, RotationMatricesComposeAndDecomposeToTheSameAngles)
{
    const float quarter = static_cast<float>(M_PI / 2);
    struct CCase {
        float rx, ry, rz;
    };
    for (const CCase& c : {CCase{0.3f, -0.7f, 1.1f}, CCase{-2.5f, 1.2f, -0.4f}, CCase{0.5f, quarter, 0.0f},
                           CCase{0.5f, quarter, 0.9f}, CCase{-1.0f, -quarter, 0.4f}}) {
        float m[16];
        ComposeRotationMatrix(c.rx, c.ry, c.rz, m);
        float rx = 0, ry = 0, rz = 0;
        DecomposeRotationMatrix(m, rx, ry, rz);
        float again[16];
        ComposeRotationMatrix(rx, ry, rz, again);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(again[i], m[i], 1e-5) << c.rx << " " << c.ry << " " << c.rz << " element " << i;
        if (std::fabs(std::fabs(c.ry) - quarter) > 1e-3f) {
            EXPECT_NEAR(rx, c.rx, 1e-5);
            EXPECT_NEAR(rz, c.rz, 1e-5);
        }
    }
    // The transpose of Rz * Ry * Rx: a quarter turn about z sends x to -y in the stored rows.
    float m[16];
    ComposeRotationMatrix(0, 0, quarter, m);
    EXPECT_NEAR(m[1], -1.0f, 1e-6);
    EXPECT_NEAR(m[4], 1.0f, 1e-6);
}

// A scene view in a window of the table, with no display: it works without a context.
struct CHeadlessView {
    WindowHandle top = CorvelTest::NewTopLevelWindow(200, 200);
    COpenGLWidget view;

    CHeadlessView()
    {
        view.SetSize(C2DSize(200, 200));
        EXPECT_TRUE(view.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        W::ProcessMessages();
    }
    ~CHeadlessView()
    {
        view.Destroy();
        W::DestroyWindow(top);
        Platform::SetThreadModifiers(0);
    }
};

TEST(SceneView, WithoutADisplayTheWindowIsMadeWithoutAContext)
{
    CHeadlessView scene;
    EXPECT_NE(scene.view.GetHandle(), nullptr);
    EXPECT_EQ(scene.view.GetGLContext(), nullptr);
    EXPECT_STREQ(scene.view.GetGLVendor(), "");
    EXPECT_STREQ(scene.view.GetGLVersion(), "");
    EXPECT_FALSE(scene.view.MakeCurrent());
    // A paint validates the window even with nothing to draw on.
    scene.view.InvalidateAll();
    W::ProcessMessages();
    EXPECT_EQ(W::GetUpdateRegion(scene.view.GetHandle()), nullptr);
}

TEST(SceneView, TransformSettersNotifyOnlyRealChanges)
{
    CHeadlessView scene;
    COpenGLWidget& view = scene.view;
    CNotifications tx(view.GetTxChangedEventProvider());
    CNotifications rx(view.GetRxChangedEventProvider());
    view.SetTx(0.0f);
    view.SetRx(0.0f);
    EXPECT_EQ(tx.Count() + rx.Count(), 0);
    view.SetTx(0.5f);
    view.SetRx(90.0f);
    EXPECT_EQ(tx.Count(), 1);
    EXPECT_EQ(rx.Count(), 1);
    EXPECT_EQ(view.GetRxRadians(), 1.5707964f);
    EXPECT_EQ(view.GetRx(), 90.0f);
    view.SetXRatio(2.0f);
    EXPECT_EQ(view.GetXRatio(), 2.0f);
}

TEST(SceneView, WheelMovesAlongZWithinItsRangeAndRightButtonResets)
{
    CHeadlessView scene;
    COpenGLWidget& view = scene.view;
    CNotifications tz(view.GetTzChangedEventProvider());
    const auto wheel = [&](int notches) {
        W::InjectMouse(scene.top, Msg::kMouseWheel, C2DPoint(100, 100), 0, notches * 120);
    };
    wheel(-1); // towards the camera at tz 0: nothing
    EXPECT_EQ(view.GetTz(), 0.0f);
    EXPECT_EQ(tz.Count(), 0);
    wheel(2); // away from the user: the scene moves away
    EXPECT_FLOAT_EQ(view.GetTz(), -0.6f);
    Platform::SetThreadModifiers(Platform::Modifiers::kShift);
    wheel(1);
    EXPECT_FLOAT_EQ(view.GetTz(), -0.63f);
    Platform::SetThreadModifiers(0);
    wheel(100);
    EXPECT_EQ(view.GetTz(), -10.0f);
    EXPECT_EQ(tz.Count(), 3);

    view.SetDefaultTz(-2.0f);
    view.SetDefaultRy(30.0f);
    std::vector<std::unique_ptr<CNotifications>> all;
    for (Core::IEventProvider* provider :
         {&view.GetTxChangedEventProvider(), &view.GetTyChangedEventProvider(), &view.GetTzChangedEventProvider(),
          &view.GetRxChangedEventProvider(), &view.GetRyChangedEventProvider(), &view.GetRzChangedEventProvider()})
        all.push_back(std::make_unique<CNotifications>(*provider));
    CNotifications captures(view.GetCapture().GetBeginCaptureEventProvider());
    W::InjectMouse(scene.top, Msg::kRButtonDown, C2DPoint(100, 100), Platform::MouseFlags::kRightButton);
    EXPECT_EQ(view.GetTz(), -2.0f);
    EXPECT_FLOAT_EQ(view.GetRy(), 30.0f);
    for (const auto& each : all)
        EXPECT_EQ(each->Count(), 1); // all six, the unchanged ones too
    EXPECT_EQ(captures.Count(), 1);
    EXPECT_FALSE(view.GetCapture().IsCapturing());
}

TEST(SceneView, ViewerRedrawsOnChangesOfItsTreeAndDeletesIt)
{
    std::vector<std::string> log;
    auto* root = new C3DCompositeObject();
    auto* object = new CLoggedObject("object", log);
    root->AddObject(object, nullptr);
    WindowHandle top = CorvelTest::NewTopLevelWindow(100, 100);
    {
        CGUI3DObjectViewer viewer(root);
        viewer.SetSize(C2DSize(100, 100));
        ASSERT_TRUE(viewer.CreateInWidget(*CWidgetAdapter::FromHandle(top)));
        W::ProcessMessages();
        EXPECT_EQ(W::GetUpdateRegion(viewer.GetHandle()), nullptr);
        object->SetPosition(1, 0, 0);
        cairo_region_t* update = W::GetUpdateRegion(viewer.GetHandle());
        ASSERT_NE(update, nullptr);
        cairo_region_destroy(update);
        viewer.Destroy();
    }
    EXPECT_EQ(log, (std::vector<std::string>{"delete object"}));
    W::DestroyWindow(top);
}
