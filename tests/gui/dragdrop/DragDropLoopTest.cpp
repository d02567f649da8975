/*
 * Runs drags by injecting mouse and key messages into a top-level window that hosts a light widget
 * adapter. CDragFixture puts a logging source on widget A and a logging target on widget B, and
 * both write to one log, so a test can compare the order of calls across the two sides as a single
 * list. PressAndDragOntoB leaves the drag over B with the button still down, and the drag tests
 * then finish it by a drop, a release outside, Escape, destroying the adapter's window or removing
 * the source. The last two tests run no drag: they check how drop types and drag sources are
 * registered as targets and widget subtrees come and go.
 */
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/GuiTestSupport.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;

namespace {

// Gives the position as the callback receives it, which for these widgets is relative to the
// widget's own corner.
std::string DragPoint(const IMouseEvent& e) { return std::to_string(e.GetPosition().x) + "," + std::to_string(e.GetPosition().y); }

// A list of one name whose whole state is the done flag: First rewinds, Next already reaches the
// end, and past the end the value is null.
class CSingleTypeIterator : public TypeNameIterator {
public:
    bool IsDone() const override { return m_done; }
    void MoveToEnd() override { m_done = true; }
    void First() override { m_done = false; }
    void Next() override { m_done = true; }
    const char* GetValue() const override { return m_done ? nullptr : "text"; }

private:
    bool m_done = false;
};

// Offers "text" everywhere on its widget and allows copy and move. The log is held by reference,
// so the const SaveDataForType can write to it too.
class CLoggedSource : public IDragDropSource {
public:
    explicit CLoggedSource(std::vector<std::string>& log) : m_log(log) {}
    bool IsActiveAt(const C2DPoint&) const override { return true; }
    Graphics::I2DGraphics* GetDragImage() const override { return nullptr; }
    C2DPoint GetDragImagePosition() const override { return C2DPoint(); }
    bool CanProvideType(const char* type) const override { return std::string(type) == "text"; }
    int BeginDrag(const IMouseEvent& e) override
    {
        m_log.push_back("begin " + DragPoint(e));
        return kDragDropCopy | kDragDropMove;
    }
    bool GiveFeedback(DragDropOperation) override { return false; }
    // Logs the operation as its number: 1 for a copy, 0 when nothing was dropped.
    void EndDrag(DragDropOperation operation) override { m_log.push_back("end " + std::to_string(operation)); }
    TypeNameIterator* CreateTypesIterator() override { return new CSingleTypeIterator; }
    bool SaveDataForType(IClipboard& clipboard, const char* type) const override
    {
        m_log.push_back(std::string("save ") + type);
        // Stores five bytes without a terminator, so a reader has to go by the buffer's size.
        return clipboard.SetData("hello", 5, type);
    }

private:
    std::vector<std::string>& m_log;
};

// Answers copy at every step without looking at the data or the allowed operations, so the logged
// order depends on the drag loop alone.
class CLoggedTarget : public IDragDropTarget {
public:
    explicit CLoggedTarget(std::vector<std::string>& log) : m_log(log) {}
    bool IsActiveAt(const C2DPoint&) const override { return true; }
    TypeNameIterator* BuildSupportedTypesIterator() const override { return new CSingleTypeIterator; }
    DragDropOperation DragEnter(IClipboard&, const IMouseEvent& e, unsigned) override { return Log("enter", e); }
    DragDropOperation DragOver(IClipboard&, const IMouseEvent& e, unsigned) override { return Log("over", e); }
    void DragLeave() override { m_log.push_back("leave"); }
    DragDropOperation QueryDrop(IClipboard&, const IMouseEvent& e, unsigned) override { return Log("query", e); }
    DragDropOperation Drop(IClipboard& data, const IMouseEvent& e, unsigned) override
    {
        // The data is read twice on purpose. If the source were asked each time, a second "save
        // text" would appear in the log.
        std::unique_ptr<Core::IConstBuffer> bytes(data.GetData("text"));
        // Served from what the source stored: it is asked once.
        std::unique_ptr<Core::IConstBuffer> again(data.GetData("text"));
        m_log.push_back("drop " + DragPoint(e) + " " +
                        (bytes ? std::string(static_cast<const char*>(bytes->GetData()), bytes->GetSize()) : "-"));
        return kDragDropCopy;
    }

private:
    DragDropOperation Log(const char* what, const IMouseEvent& e)
    {
        m_log.push_back(std::string(what) + " " + DragPoint(e));
        return kDragDropCopy;
    }
    std::vector<std::string>& m_log;
};

// A source widget A and a target widget B in one adapter.
struct CDragFixture {
    // Declared first because the source and the target keep references to it.
    std::vector<std::string> log;
    CLoggedSource source{log};
    CLoggedTarget target{log};
    WindowHandle top = CorvelTest::NewTopLevelWindow(200, 100);
    // A covers x from 10 to 60 and B from 100 to 150, both with y from 10 to 60. The gap between
    // them belongs to the root, which has no target.
    LightWidgets::CGraphicsLightWidget* a = CorvelTest::NewColorWidget(1, 0, 0, 50, 50, 10, 10);
    LightWidgets::CGraphicsLightWidget* b = CorvelTest::NewColorWidget(0, 0, 1, 50, 50, 100, 10);
    std::unique_ptr<CLightWidgetAdapter> adapter;

    CDragFixture()
    {
        auto* root = CorvelTest::NewColorWidget(1, 1, 1, 200, 100);
        root->AddChild(a, true, nullptr);
        root->AddChild(b, true, a);
        a->AddDragSource(&source);
        b->AddDropTarget(&target);
        adapter = std::make_unique<CLightWidgetAdapter>(root, true);
        EXPECT_TRUE(adapter->CreateInWidget(*CWidgetAdapter::FromHandle(top)));
    }
    // The source and target are unregistered while the widgets can still be used, and the adapter
    // goes before the window it was created in.
    ~CDragFixture()
    {
        a->RemoveDragSource(&source);
        b->RemoveDropTarget(&target);
        adapter.reset();
        W::DestroyWindow(top);
    }
    // Coordinates are relative to the top window, not to a widget.
    void Mouse(unsigned message, int x, int y, unsigned keys = 0) { W::InjectMouse(top, message, C2DPoint(x, y), keys); }
    void PressAndDragOntoB()
    {
        const unsigned left = Platform::MouseFlags::kLeftButton;
        Mouse(Msg::kMouseMove, 30, 30);
        Mouse(Msg::kLButtonDown, 30, 30, left);
        Mouse(Msg::kMouseMove, 31, 30, left); // within the threshold
        // Four pixels from the press the drag begins, and the source is given this point, not the
        // press: 34 - 10 = 24 and 30 - 10 = 20 in A's coordinates.
        Mouse(Msg::kMouseMove, 34, 30, left);
        // Enters B at 120 - 100 = 20. The next move stays inside B and is reported as "over" at
        // 25.
        Mouse(Msg::kMouseMove, 120, 30, left);
        Mouse(Msg::kMouseMove, 125, 30, left);
    }
};

} // namespace

TEST(DragDropLoop, DragFromOneLightWidgetDropsOnAnother)
{
    CDragFixture f;
    f.PressAndDragOntoB();
    EXPECT_TRUE(f.adapter->GetDragDropHelper().IsDragging());
    // The adapter holds the mouse capture during the drag, which is how it hears of moves and
    // releases outside its window.
    EXPECT_EQ(f.adapter->GetHandle(), W::GetCapture());
    f.Mouse(Msg::kLButtonUp, 125, 30);
    // The target is queried once more at the release point before the drop, and the source hears
    // the end last, with the operation the target returned.
    EXPECT_EQ((std::vector<std::string>{"begin 24,20", "enter 20,20", "over 25,20", "query 25,20", "save text",
                                        "drop 25,20 hello", "end 1"}),
              f.log);
    EXPECT_FALSE(f.adapter->GetDragDropHelper().IsDragging());
    EXPECT_EQ(nullptr, W::GetCapture());
}

// B has been entered but gets no drop, so it must hear "leave" before the source hears an end with
// operation 0. The release at x 260 lies beyond the window's width of 200.
TEST(DragDropLoop, DragThatFindsNoDropStillEnds)
{
    const struct {
        const char* name;
        bool escape;
    } cases[] = {{"released outside every window", false}, {"escape", true}};
    for (const auto& c : cases) {
        CDragFixture f;
        f.PressAndDragOntoB();
        if (c.escape)
            W::InjectKey(Msg::kKeyDown, Platform::VirtualKeys::kEscape);
        else
            f.Mouse(Msg::kLButtonUp, 260, 30);
        EXPECT_EQ((std::vector<std::string>{"begin 24,20", "enter 20,20", "over 25,20", "leave", "end 0"}), f.log) << c.name;
        EXPECT_FALSE(f.adapter->GetDragDropHelper().IsDragging()) << c.name;
        // The button comes up after an escape: no click, no second end.
        f.Mouse(Msg::kLButtonUp, 125, 30);
        EXPECT_EQ("end 0", f.log.back()) << c.name;
    }
}

TEST(DragDropLoop, DestroyingTheSourceWindowMidDragEndsTheDrag)
{
    CDragFixture f;
    f.PressAndDragOntoB();
    // Destroys the window but not the adapter object, so the fixture's destructor can still
    // unregister the source and target and then delete the adapter.
    f.adapter->Destroy();
    EXPECT_EQ((std::vector<std::string>{"begin 24,20", "enter 20,20", "over 25,20", "leave", "end 0"}), f.log);
}

TEST(DragDropLoop, SourceRemovedMidDragHearsTheEndOnce)
{
    // The last source of the adapter goes, and with it the adapter's own source of the drag.
    CDragFixture f;
    f.PressAndDragOntoB();
    // Removal ends the drag at once, before another message arrives; the move and release further
    // down must add nothing. The fixture's destructor removes the same source again, so a repeated
    // removal has to be harmless.
    f.a->RemoveDragSource(&f.source);
    EXPECT_FALSE(f.adapter->GetDragDropHelper().IsDragging());
    f.Mouse(Msg::kMouseMove, 126, 30, Platform::MouseFlags::kLeftButton);
    f.Mouse(Msg::kLButtonUp, 126, 30);
    EXPECT_EQ((std::vector<std::string>{"begin 24,20", "enter 20,20", "over 25,20", "leave", "end 0"}), f.log);
    EXPECT_EQ(nullptr, W::GetCapture());
}

TEST(DragDropLoop, DropTypesStayWhileAnyWidgetRegistersThem)
{
    CDragFixture f;
    CLightWidgetAdapter::CInputManager& manager = f.adapter->GetInputManager();
    // Lists the adapter's current drop types. No drop target at all counts as an empty list, and
    // the iterator is the caller's to delete.
    auto types = [&] {
        std::vector<std::string> names;
        if (manager.GetDropTarget() == nullptr)
            return names;
        std::unique_ptr<TypeNameIterator> it(manager.GetDropTarget()->BuildSupportedTypesIterator());
        for (it->First(); !it->IsDone(); it->Next())
            names.emplace_back(it->GetValue());
        return names;
    };
    EXPECT_EQ((std::vector<std::string>{"text"}), types());
    // B's target already registered "text", so this is a second registration. The first removal
    // below takes the count from 2 to 1 and the name stays, while "b-type" goes from 1 to 0 and
    // disappears.
    manager.SetDropTypeRegistered("text", true);
    manager.SetDropTypeRegistered("b-type", true);
    // "b-type" was registered later but is listed first, so the list is not in order of
    // registration.
    EXPECT_EQ((std::vector<std::string>{"b-type", "text"}), types());
    manager.SetDropTypeRegistered("text", false);
    EXPECT_EQ((std::vector<std::string>{"b-type", "text"}), types());
    manager.SetDropTypeRegistered("b-type", false);
    EXPECT_EQ((std::vector<std::string>{"text"}), types());
    EXPECT_TRUE(f.adapter->GetDragDropHelper().IsRegistered());
    // With the last type gone the adapter's drop target goes too, and the helper is no longer
    // registered with the window. Adding the target again brings the registration back.
    f.b->RemoveDropTarget(&f.target);
    EXPECT_EQ(nullptr, manager.GetDropTarget());
    EXPECT_FALSE(f.adapter->GetDragDropHelper().IsRegistered());
    f.b->AddDropTarget(&f.target);
    EXPECT_TRUE(f.adapter->GetDragDropHelper().IsRegistered());
}

TEST(LightWidgetSubtree, JoinsAndLeavesAHostedTreeWithItsDescendantsRegistrations)
{
    std::vector<std::string> log;
    // The source, target and manager are declared before the widgets, which refer to them, so they
    // are destroyed after the widgets.
    CLoggedSource source(log);
    CLoggedTarget target(log);
    CorvelTest::CTestInputManager manager;
    std::unique_ptr<LightWidgets::CGraphicsLightWidget> root(CorvelTest::NewColorWidget(1, 1, 1, 100, 100));
    root->SetHost(nullptr, &manager);
    auto* branch = CorvelTest::NewColorWidget(1, 1, 1, 50, 50);
    auto* leaf = CorvelTest::NewColorWidget(1, 0, 0, 10, 10);
    branch->AddChild(leaf, true, nullptr);
    // The leaf gets its source and target while its branch has no host. Joining the root must
    // therefore pass these registrations on to the manager, from two levels down.
    leaf->AddDragSource(&source);
    leaf->AddDropTarget(&target);
    root->AddChild(branch, true, nullptr);
    EXPECT_EQ(1, manager.dragSources);
    EXPECT_EQ((std::vector<std::string>{"text"}), manager.dropTypes);
    manager.SetFocusedWidget(leaf);
    EXPECT_TRUE(root->RemoveChild(branch)); // the branch is ours now
    std::unique_ptr<LightWidgets::CGraphicsLightWidget> removed(branch);
    EXPECT_EQ(0, manager.dragSources);
    EXPECT_TRUE(manager.dropTypes.empty());
    // The focused leaf left with its branch, so the manager must not keep pointing at it.
    EXPECT_EQ(nullptr, manager.GetFocusedWidget());
    root->SetHost(nullptr, nullptr);
}
