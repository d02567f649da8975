/*
 * Checks light widgets without a window: trees are built from plainly coloured widgets, and tests
 * look at child order, ownership, invalidated areas, events and rendered pixels. A test input
 * manager stands in for the host where focus, drop types or hit finding matter; it is connected at
 * the root and children reach it through their parents. Event tests attach a recorder to each
 * widget, which writes target calls and provider events into one shared log, so the exact order
 * can be compared. Rendering tests draw the root's recursive graphics on white and read single
 * pixels back. Many pointers to children are borrowed, and the flag given to AddChild decides who
 * deletes them.
 */
#include "gui/GuiTestSupport.h"

#include "graphics/GraphicsTestSupport.h"
#include "support/EventWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
using CorvelTest::CColorGraphics;
using CorvelTest::CTestInputManager;
using CorvelTest::NewColorWidget;
using LightWidgets::CGraphicsLightWidget;

namespace {

// Lists the children in their stored order, bottom to top. The caller owns the iterator, hence the
// unique_ptr, and First has to come before the first IsDone.
std::vector<ILightWidget*> Children(const ILightWidget& widget)
{
    std::vector<ILightWidget*> out;
    std::unique_ptr<ILightWidgetIterator> it(widget.CreateChildrenIterator());
    for (it->First(); !it->IsDone(); it->Next())
        out.push_back(it->GetValue());
    return out;
}

// A receiver for the area event: the command used as listener needs an object and a member
// function to call.
struct CAreaLog {
    std::vector<C2DRectangle> areas;
    void Add(const C2DRectangle& area) { areas.push_back(area); }
};

} // namespace

// Pins the numeric values of the states, so that renumbering them breaks the build.
static_assert(IWidgetBase::kDisabled == 0 && IWidgetBase::kNormal == 1 && IWidgetBase::kFocus == 2 &&
              IWidgetBase::kHover == 3);

TEST(LightWidget, ChildrenKeepTheirOrderAndOwnership)
{
    // Each widget that gets this pointer adds one when it is destroyed, which makes deletions by
    // the tree countable.
    int destroyed = 0;
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 100, 100));
    ILightWidget* a = NewColorWidget(1, 0, 0, 10, 10, 0, 0, &destroyed);
    ILightWidget* b = NewColorWidget(0, 1, 0, 10, 10, 0, 0, &destroyed);
    ILightWidget* c = NewColorWidget(0, 0, 1, 10, 10, 0, 0, &destroyed);
    root->AddChild(a, true, nullptr);
    root->AddChild(b, true, nullptr);
    root->AddChild(c, false, a); // right after a
    EXPECT_EQ(Children(*root), (std::vector<ILightWidget*>{a, c, b}));
    EXPECT_EQ(c->GetParent(), root.get());

    // The flag changes from false to true here, so the root now deletes c, although c stays in its
    // place between a and b.
    root->AddChild(c, true, nullptr); // already a child: only the flag changes
    EXPECT_EQ(Children(*root), (std::vector<ILightWidget*>{a, c, b}));
    root->AddChild(b, true, b); // naming itself appends (it is already there: stays)
    // The front is the end of the list, since later children lie on top: a, c, b becomes c, b, a.
    a->BringToFront();
    EXPECT_EQ(Children(*root), (std::vector<ILightWidget*>{c, b, a}));

    // A removed child goes back to the caller even if the parent owned it, which is why b is
    // deleted by hand below. A second removal finds nothing and says so.
    EXPECT_TRUE(root->RemoveChild(b));
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_FALSE(root->RemoveChild(b));
    delete b;
    EXPECT_EQ(destroyed, 1);
    root.reset(); // a and c were owned (a kept its flag through BringToFront)
    EXPECT_EQ(destroyed, 3);
}

TEST(LightWidget, ChildrenLeftBehindNameNoParent)
{
    // Both widgets are created outside the parent's block, so they survive it and can be examined
    // afterwards.
    std::unique_ptr<CGraphicsLightWidget> kept(NewColorWidget(1, 0, 0, 10, 10));
    std::unique_ptr<CGraphicsLightWidget> other(NewColorWidget(0, 1, 0, 10, 10));
    {
        std::unique_ptr<CGraphicsLightWidget> parent(NewColorWidget(1, 1, 1, 50, 50));
        parent->AddChild(kept.get(), false, nullptr);
        parent->AddChild(NewColorWidget(0, 0, 1, 5, 5), true, nullptr);
        parent->RemoveAllChildren();
        EXPECT_EQ(kept->GetParent(), nullptr);
        EXPECT_TRUE(Children(*parent).empty());

        // Added again to cover the other way a child loses its parent: this time the parent is
        // destroyed while it still lists the child.
        parent->AddChild(kept.get(), false, nullptr);
        parent->AddChild(other.get(), false, nullptr);
        other.reset(); // a child destroyed first leaves its parent
        EXPECT_EQ(Children(*parent), (std::vector<ILightWidget*>{kept.get()}));
    }
    // The parent is gone: the child neither names it nor reaches it.
    EXPECT_EQ(kept->GetParent(), nullptr);
    // Without a parent there is no offset to add, so the absolute position is the widget's own.
    EXPECT_EQ(kept->GetAbsolutePosition(), C2DPoint(0, 0));
    kept->InvalidateAll();
}

TEST(LightWidget, RemovedWidgetsStopBeingFocusedAndDropTheirRegistrations)
{
    CTestInputManager manager;
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 50, 50));
    // The root is the one widget that is told about the manager; the child finds it through the
    // tree.
    root->SetHost(nullptr, &manager);
    ILightWidget* child = NewColorWidget(1, 0, 0, 10, 10);
    // Not owned, so the child survives RemoveAllChildren and can be added a second time.
    root->AddChild(child, false, nullptr);
    CDragDropTargetBase target;
    struct CTextReceiver : IClipboardDataReceiver {
        std::vector<std::string> types{"text"};
        // The caller gets a new iterator that walks the strings and hands out their c_str through
        // CName. Those pointers are good as long as the vector is unchanged.
        TypeNameIterator* CreateTypesIterator() override
        {
            return new Containers::TStdConstValueIterator<const char*, std::vector<std::string>, CName>(types);
        }
        bool CanLoadData(IClipboard&) override { return true; }
        bool LoadData(IClipboard&) override { return true; }
        struct CName {
            const char* operator()(const std::string& s) const { return s.c_str(); }
        };
    } receiver;
    target.AddDataReceiver(receiver, kDragDropCopy);
    // The registration passes the receiver's type names on to the manager, which is where a host
    // would learn what can be dropped.
    child->AddDropTarget(&target);
    EXPECT_EQ(manager.dropTypes, (std::vector<std::string>{"text"}));
    child->SetFocus(true);
    EXPECT_EQ(manager.GetFocusedWidget(), child);
    // Leaving the tree must take both the focus and the drop types from the manager, as the child
    // can no longer reach it later to do so.
    root->RemoveAllChildren();
    EXPECT_EQ(manager.GetFocusedWidget(), nullptr);
    EXPECT_TRUE(manager.dropTypes.empty());
    root->AddChild(child, false, nullptr); // registered again with the manager it now reaches
    EXPECT_EQ(manager.dropTypes, (std::vector<std::string>{"text"}));
    delete child; // leaves the tree and its manager
    EXPECT_TRUE(manager.dropTypes.empty());
    // Compares the address alone; the widget has been deleted and must not be dereferenced.
    EXPECT_EQ(manager.removed.back(), child);
    root->SetHost(nullptr, nullptr);
}

TEST(LightWidget, InvalidationReachesTheParentInItsCoordinates)
{
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 30, 30));
    // The child is 10 x 10 and sits at 10,20, so its areas reach the parent shifted by that much.
    ILightWidget* child = NewColorWidget(1, 0, 0, 10, 10, 10, 20);
    root->AddChild(child, true, nullptr);
    CAreaLog log;
    Core::TArgCommand<CAreaLog, const C2DRectangle&> listener(&log, &CAreaLog::Add);
    root->GetInvalidatedAreaEventProvider().AddListener(listener);

    child->Invalidate(C2DRectangle(0, 0, 5, 5));
    child->Invalidate(C2DRectangle(0, 0, 0, 5)); // nothing
    // 5,5 shifted by 10,20 starts at 15,25. Of the 20 x 20 area, 15 x 5 is left inside the 30 x 30
    // parent. The child's own size does not limit it.
    child->Invalidate(C2DRectangle(5, 5, 20, 20)); // clipped to the parent
    child->SetPosition(C2DPoint(10, 20)); // unchanged: nothing
    // A move by nothing leaves the position as it is and must not invalidate either, so two areas
    // remain in the log.
    child->Move(C2DPoint(0, 0));
    EXPECT_EQ(log.areas, (std::vector<C2DRectangle>{C2DRectangle(10, 20, 5, 5), C2DRectangle(15, 25, 15, 5)}));

    TestSupport::CWatch opacity(child->GetOpacityChangedEventProvider());
    // Opacity is held between 0 and 1. A value above the range brings no change event for a fully
    // opaque widget, and -0.2 is stored as 0.
    child->SetOpacity(1.5f);
    EXPECT_EQ(opacity.Count(), 0);
    child->SetOpacity(-0.2f);
    EXPECT_EQ(child->GetOpacity(), 0.0f);
    root->GetInvalidatedAreaEventProvider().RemoveListener(&listener);
}

TEST(LightWidget, HitTestsReachChildrenThroughTheRecursiveGraphics)
{
    std::unique_ptr<CGraphicsLightWidget> root(
        new CGraphicsLightWidget(new CColorGraphics(1, 1, 1, C2DSize(30, 30)), 1));
    // A widget whose own graphics refuses each point, so that a hit on its recursive graphics can
    // come from a child alone.
    struct CNeverHit : CColorGraphics {
        using CColorGraphics::CColorGraphics;
        bool HitTest(const C2DPoint&) override { return false; }
    };
    std::unique_ptr<CGraphicsLightWidget> empty(new CGraphicsLightWidget(new CNeverHit(0, 0, 0, C2DSize(30, 30)), 1));
    empty->AddChild(NewColorWidget(1, 0, 0, 10, 10, 10, 20), true, nullptr);
    // The child covers 10 to 19 across and 20 to 29 down, so 15,25 hits it and 5,5 does not. The
    // widget's plain HitTest asks its own graphics and stays false even over the child.
    EXPECT_TRUE(empty->GetRecursiveGraphics().HitTest(C2DPoint(15, 25)));
    EXPECT_FALSE(empty->GetRecursiveGraphics().HitTest(C2DPoint(5, 5)));
    EXPECT_FALSE(empty->HitTest(C2DPoint(15, 25)));
    // The right edge is outside: a 30 wide widget ends at x 29.
    EXPECT_FALSE(root->HitTest(C2DPoint(30, 0)));
}

TEST(LightWidget, TranslucentWidgetComposesOverWhiteAtEveryDeviceScale)
{
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 40, 30));
    ILightWidget* red = NewColorWidget(1, 0, 0, 20, 10, 10, 10);
    red->SetOpacity(0.5f);
    root->AddChild(red, true, nullptr);

    // The same points are checked at both scales, so the layout must grow with the device without
    // shifting an edge.
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto bitmap = CorvelTest::RenderOnWhite(*root, scale == 1.0 ? "gui-translucent-1x" : "gui-translucent-2x", scale);
        ASSERT_EQ(bitmap->GetSize(), C2DSize(static_cast<int>(40 * scale), static_cast<int>(30 * scale)));
        // Takes widget coordinates and converts them to device pixels: 29,19 is read at 58,38 when
        // the scale is 2.
        const auto at = [&](int x, int y) {
            return CorvelTest::StoredPixel(*bitmap, static_cast<int>(x * scale), static_cast<int>(y * scale));
        };
        // The components are alpha, red, green, blue. Half red over white leaves 255 * 0.5, about
        // 128, in green and blue, and IsNear absorbs the rounding.
        EXPECT_TRUE(CorvelTest::IsNear(at(20, 15), {255, 255, 128, 128})) << at(20, 15);
        EXPECT_TRUE(CorvelTest::IsNear(at(29, 19), {255, 255, 128, 128})) << at(29, 19);
        // The red widget covers 10 to 29 and 10 to 19, so 29,19 is its last pixel and 30,20 the
        // first beyond its corner.
        EXPECT_EQ(at(30, 20), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
        EXPECT_EQ(at(5, 5), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
    }
}

TEST(LightWidget, ParentWithAnOtherBlendModeIsComposedThroughABitmap)
{
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 20, 20));
    ILightWidget* group = NewColorWidget(0.2, 0.2, 0.2, 20, 20);
    // The child covers the left half of the group, so x 5 shows the child and x 15 the bare grey.
    group->AddChild(NewColorWidget(0.4, 0, 0, 10, 20), true, nullptr);
    root->AddChild(group, true, nullptr);
    group->SetBlendMode(Graphics::kDrawOpMultiply);
    // The group (its own grey with the red child on it) multiplies the white below.
    auto bitmap = CorvelTest::RenderOnWhite(*root, "gui-multiply");
    // 0.4 * 255 is 102 and 0.2 * 255 is 51, and multiplying with white changes neither. If grey
    // and child were multiplied onto the white in turn, red would end near 0.2 * 0.4 * 255, about
    // 20.
    EXPECT_TRUE(CorvelTest::IsNear(CorvelTest::StoredPixel(*bitmap, 5, 5), {255, 102, 0, 0}));
    EXPECT_TRUE(CorvelTest::IsNear(CorvelTest::StoredPixel(*bitmap, 15, 5), {255, 51, 51, 51}));

    // Hidden or fully transparent, nothing is drawn.
    group->SetOpacity(0.0f);
    bitmap = CorvelTest::RenderOnWhite(*root, "gui-opacity-0");
    EXPECT_EQ(CorvelTest::StoredPixel(*bitmap, 5, 5), (CorvelTest::CStoredPixel{255, 255, 255, 255}));
}

TEST(LightWidget, BufferedWidgetRedrawsItsCacheOnlyAfterAnInvalidation)
{
    // Counts how often the content is really drawn, which tells a cached rendering from a fresh
    // one.
    struct CCountingGraphics : CColorGraphics {
        using CColorGraphics::CColorGraphics;
        void Draw(Graphics::IDrawSurface& surface) override
        {
            ++draws;
            CColorGraphics::Draw(surface);
        }
        int draws = 0;
    };
    // The widget takes the graphics over; the raw pointer is kept to read the counter while the
    // widget lives.
    auto* graphics = new CCountingGraphics(0, 0, 1, C2DSize(10, 10));
    std::unique_ptr<CGraphicsLightWidget> widget(new CGraphicsLightWidget(graphics, 1));
    widget->SetBuffered(true);
    CorvelTest::RenderOnWhite(*widget, "gui-buffered");
    // The second rendering has to come from the cache filled by the first.
    CorvelTest::RenderOnWhite(*widget, "gui-buffered");
    widget->SetOpacity(0.5f); // opacity does not dirty the cache
    auto bitmap = CorvelTest::RenderOnWhite(*widget, "gui-buffered");
    // Three renderings with one draw. The opacity is applied when the cache is composed, so half
    // blue over white gives 128, 128, 255 without a redraw.
    EXPECT_EQ(graphics->draws, 1);
    EXPECT_TRUE(CorvelTest::IsNear(CorvelTest::StoredPixel(*bitmap, 5, 5), {255, 128, 128, 255}));
    // Marks the cache as out of date, so the next rendering draws the graphics again and the count
    // goes to 2.
    widget->InvalidateAll();
    CorvelTest::RenderOnWhite(*widget, "gui-buffered");
    EXPECT_EQ(graphics->draws, 2);
}

namespace {

// Records what one widget sees, in order.
class CEventRecorder : public CMouseTarget, public CKeyboardTarget {
public:
    // The log is shared by several recorders and must outlive them; the name tells their lines
    // apart.
    CEventRecorder(const char* name, std::vector<std::string>& log) : m_name(name), m_log(log) {}
    // Must run before an event can arrive, because the focus and mouse-over handlers read the
    // state from m_widget.
    void Attach(CLightWidget& widget)
    {
        m_widget = &widget;
        widget.GetEventProvider().AddListener(m_all);
        widget.GetMouseButtonEventProvider().AddListener(m_button);
        widget.GetFocusChangedEventProvider().AddListener(m_focus);
        widget.GetMouseOverChangedEventProvider().AddListener(m_over);
    }
    // Undoes Attach and relies on it having run. The commands are members of the recorder, so they
    // have to be off the widget's lists before the recorder is destroyed.
    void Detach()
    {
        m_widget->GetEventProvider().RemoveListener(&m_all);
        m_widget->GetMouseButtonEventProvider().RemoveListener(&m_button);
        m_widget->GetFocusChangedEventProvider().RemoveListener(&m_focus);
        m_widget->GetMouseOverChangedEventProvider().RemoveListener(&m_over);
    }
    // The word target marks calls made on the mouse target; the same press also comes through the
    // button event provider and is logged as button. The two show which path runs first.
    void OnLeftButtonDown(const IMouseEvent& event) override { Log("target down", &event); }
    void OnRightButtonDown(const IMouseEvent& event) override { Log("target right down", &event); }
    void OnMouseEnter(const IMouseEvent& event) override { Log("target enter", &event); }
    void OnMouseLeave(const IEvent&) override { Log("target leave", nullptr); }

private:
    // A null event means that there is no position to write, as for a leave.
    void Log(const char* what, const IMouseEvent* event)
    {
        std::string line = m_name + " " + what;
        if (event)
            line += " " + std::to_string(event->GetPosition().x) + "," + std::to_string(event->GetPosition().y);
        m_log.push_back(line);
    }
    // Writes the native message number: a left press shows as 513 and a right press as 516. Events
    // that accompany a change of focus or mouse-over state show as 0 in the expected logs.
    void All(const IEvent& event)
    {
        m_log.push_back(m_name + " all " + std::to_string(event.GetNativeEvent().GetMessage()));
    }
    void Button(const IMouseEvent& event) { Log("button", &event); }
    // The notification has no argument, so the state is read at that moment; the log therefore
    // also proves that the widget has changed before it tells its listeners.
    void Focus() { m_log.push_back(m_name + " focus " + (m_widget->HasFocus() ? "on" : "off")); }
    void Over() { m_log.push_back(m_name + " over " + (m_widget->IsMouseOver() ? "on" : "off")); }

    std::string m_name;
    std::vector<std::string>& m_log;
    CLightWidget* m_widget = nullptr;
    // Listeners are removed by address, so the recorder must stay where it is between Attach and
    // Detach.
    Core::TArgCommand<CEventRecorder, const IEvent&> m_all{this, &CEventRecorder::All};
    Core::TArgCommand<CEventRecorder, const IMouseEvent&> m_button{this, &CEventRecorder::Button};
    Core::TCommand<CEventRecorder> m_focus{this, &CEventRecorder::Focus};
    Core::TCommand<CEventRecorder> m_over{this, &CEventRecorder::Over};
};

// A widget whose own targets are a recorder.
class CRecordedWidget : public CGraphicsLightWidget {
public:
    CRecordedWidget(const char* name, std::vector<std::string>& log, int width, int height, int x, int y)
        : CGraphicsLightWidget(new CColorGraphics(1, 1, 1, C2DSize(width, height)), 1), m_recorder(name, log)
    {
        SetPosition(C2DPoint(x, y));
        // Attached last, so that nothing from the construction ends up in the log.
        m_recorder.Attach(*this);
    }
    // Detaches in the destructor body, while both the recorder member and the event providers of
    // the base still exist. The member is destroyed before the base.
    ~CRecordedWidget() override { m_recorder.Detach(); }
    IMouseTarget& GetWidgetMouseTarget() override { return m_recorder; }
    IKeyboardTarget& GetWidgetKeyboardTarget() override { return m_recorder; }

private:
    CEventRecorder m_recorder;
};

// What a widget host does with a button press at a point of the root: find the widget, hand it
// the event in its own coordinates.
void PressAt(ILightWidget& root, unsigned message, int x, int y)
{
    ILightWidget* widget = CTestInputManager::FindWidgetAt(&root, C2DPoint(x, y));
    // A failed ASSERT returns from this function and not from the test, and it needs a function
    // that returns void.
    ASSERT_NE(widget, nullptr);
    // The second message value names the held button as Windows does, 1 for left and 2 for right;
    // the last one packs the position in root coordinates.
    const CWin32NativeEvent native(nullptr, message, message == Platform::Messages::kRButtonDown ? 2 : 1,
                                   Platform::MakePositionLParam(x, y));
    const CWin32MouseEvent mouse(native);
    Private::CTranslatedMouseEvent translated(mouse);
    // Subtracts the widget's absolute position. Inner lies at 20 + 5, 10 + 5, so a press at 27,18
    // arrives as 2,3.
    C2DPoint offset = widget->GetAbsolutePosition();
    offset.Negate();
    translated.SetOffset(offset);
    if (message == Platform::Messages::kRButtonDown)
        widget->GetMouseTarget().OnRightButtonDown(translated);
    else
        widget->GetMouseTarget().OnLeftButtonDown(translated);
}

} // namespace

TEST(LightWidget, NestedWidgetsReceiveMouseEventsInTheirOwnCoordinatesAndOrder)
{
    std::vector<std::string> log;
    CTestInputManager manager;
    CRecordedWidget root("root", log, 100, 100, 0, 0);
    root.SetHost(nullptr, &manager);
    auto* middle = new CRecordedWidget("middle", log, 50, 50, 20, 10);
    auto* inner = new CRecordedWidget("inner", log, 10, 10, 5, 5);
    root.AddChild(middle, true, nullptr);
    middle->AddChild(inner, true, nullptr);

    // The order is fixed: first the general event with the native message, then the focus change,
    // then the widget's target, and the button listeners last.
    PressAt(root, Platform::Messages::kLButtonDown, 27, 18); // inside inner at (2, 3)
    EXPECT_EQ(log, (std::vector<std::string>{"inner all 513", "inner all 0", "inner focus on",
                                             "inner target down 2,3", "inner button 2,3"}));
    // The widget has the focus as well, but hover takes precedence in the state.
    EXPECT_EQ(inner->GetState().GetValue(), IWidgetBase::kHover);
    log.clear();

    // A right press on the middle widget moves the focus there.
    PressAt(root, Platform::Messages::kRButtonDown, 40, 40); // middle at (20, 30)
    EXPECT_EQ(log, (std::vector<std::string>{"middle all 516", "inner all 0", "inner focus off",
                                             "middle all 0", "middle focus on", "middle target right down 20,30",
                                             "middle button 20,30"}));
    log.clear();

    const CDummyEvent leave;
    inner->GetMouseTarget().OnMouseLeave(leave);
    EXPECT_EQ(log, (std::vector<std::string>{"inner target leave", "inner all 0", "inner over off"}));
    // Inner has neither the pointer nor the focus now, while middle still counts as hovered from
    // its press.
    EXPECT_EQ(inner->GetState().GetValue(), IWidgetBase::kNormal);
    EXPECT_EQ(middle->GetState().GetValue(), IWidgetBase::kHover);
    // Disabled overrides hover and focus. The leave below does not alter the shown state, yet it
    // is remembered.
    middle->SetEnabled(false);
    EXPECT_EQ(middle->GetState().GetValue(), IWidgetBase::kDisabled);
    middle->GetMouseTarget().OnMouseLeave(leave);
    EXPECT_EQ(middle->GetState().GetValue(), IWidgetBase::kDisabled);
    middle->SetEnabled(true);
    // Focus was kept through the disabled time and the pointer was taken away by the leave, so
    // focus is what shows once the widget is enabled again.
    EXPECT_EQ(middle->GetState().GetValue(), IWidgetBase::kFocus);
    // Disconnects the tree from the manager before the locals are destroyed.
    root.SetHost(nullptr, nullptr);
}

TEST(LightWidget, KeepsAClonedCursorStartingWithTheArrow)
{
    std::unique_ptr<CGraphicsLightWidget> widget(NewColorWidget(1, 1, 1, 10, 10));
    ASSERT_NE(widget->GetCursor(), nullptr);
    EXPECT_EQ(widget->GetCursor()->GetHandle(), Platform::GetSystemCursor(Platform::kCursorArrow));
    {
        std::unique_ptr<Graphics::ICursor> beam(new Graphics::CCursor(Platform::GetSystemCursor(Platform::kCursorIBeam)));
        widget->SetCursor(beam.get());
        // The widget holds its own copy, so the caller's cursor can end with this block and the
        // handle check after it still works.
        EXPECT_NE(widget->GetCursor(), beam.get());
    }
    EXPECT_EQ(widget->GetCursor()->GetHandle(), Platform::GetSystemCursor(Platform::kCursorIBeam));
    // Null is accepted and means no cursor; it does not bring the arrow back.
    widget->SetCursor(nullptr);
    EXPECT_EQ(widget->GetCursor(), nullptr);
}

namespace {

// Paints only area of the tree on white, as a paint for one invalid rectangle does.
std::unique_ptr<Graphics::CDIBBitmap> PaintAreaOnWhite(ILightWidget& root, const C2DRectangle& area)
{
    auto bitmap = std::make_unique<Graphics::CDIBBitmap>(root.GetSize(), 32);
    std::unique_ptr<Graphics::IDrawSurface> surface(bitmap->CreateDrawSurface());
    surface->GetSource().SetRGB(1, 1, 1);
    // Fills the whole bitmap before the clip is set, so pixels outside the area stay white
    // whatever the tree draws.
    surface->Paint();
    surface->GetPath().Rectangle(area.GetX(), area.GetY(), area.GetWidth(), area.GetHeight());
    surface->ClipWithPath();
    // The path has served as the clip; left in place it would become part of the first shape the
    // tree draws.
    surface->GetPath().Clear();
    root.GetRecursiveGraphics().Draw(*surface);
    // Pending drawing must reach the bitmap before the caller reads its pixels.
    surface->Flush();
    return bitmap;
}

} // namespace

// A parent of many children paints a small area from an index of its children by place: a child
// moved, resized, shown, added or removed after an earlier paint is found (or no longer found)
// where it is now, not where the index saw it.
TEST(LightWidget, ManyChildrenPaintWhereTheyAreAfterEachChange)
{
    const CorvelTest::CStoredPixel kWhite{255, 255, 255, 255};
    const CorvelTest::CStoredPixel kRed{255, 255, 0, 0};
    struct SCase {
        const char* name;
        C2DRectangle area; // painted after the change; red in its middle when expected
        bool red;
    };
    std::unique_ptr<CGraphicsLightWidget> root(NewColorWidget(1, 1, 1, 400, 100));
    std::vector<ILightWidget*> row;
    // Child i covers x from i * 10 to i * 10 + 7 and y from 0 to 7, so the places used by the
    // later cases are easy to compute: row[3] starts at 30, row[5] at 50 and row[10] at 100.
    for (int i = 0; i < 40; ++i) {
        row.push_back(NewColorWidget(1, 0, 0, 8, 8, i * 10, 0));
        root->AddChild(row.back(), true, nullptr);
    }
    ILightWidget* hidden = NewColorWidget(1, 0, 0, 8, 8, 300, 50);
    // Hidden before it is added, so the first paint meets it as a child that must not be drawn.
    hidden->Show(false);
    root->AddChild(hidden, true, nullptr);
    const auto paintAndCheck = [&](const SCase& c) {
        SCOPED_TRACE(c.name);
        auto bitmap = PaintAreaOnWhite(*root, c.area);
        // Checks the middle of the area, for 200,50 with size 8 x 8 the pixel 204,54, which keeps
        // clear of the edges.
        const int x = c.area.GetX() + c.area.GetWidth() / 2;
        const int y = c.area.GetY() + c.area.GetHeight() / 2;
        EXPECT_EQ(CorvelTest::StoredPixel(*bitmap, x, y), c.red ? kRed : kWhite);
    };
    // Every change follows a paint of the same area, so that the index is built before it.
    paintAndCheck({"before any change", C2DRectangle(200, 50, 8, 8), false});
    // The old place is checked as well as the new one: a stale entry could leave the child missing
    // at 200,50 or still painted at 30,0.
    row[3]->SetPosition(C2DPoint(200, 50));
    paintAndCheck({"moved into the area", C2DRectangle(200, 50, 8, 8), true});
    paintAndCheck({"moved out of its old place", C2DRectangle(30, 0, 8, 8), false});
    paintAndCheck({"before the resize", C2DRectangle(50, 60, 8, 8), false});
    // Grows downwards from y 0 to 79 without moving, so the child now covers the checked pixel
    // 54,64. Its position alone would not reveal the change.
    row[5]->SetSize(C2DSize(8, 80));
    paintAndCheck({"grown into the area", C2DRectangle(50, 60, 8, 8), true});
    paintAndCheck({"before the show", C2DRectangle(300, 50, 8, 8), false});
    // Neither position nor size changes here, so showing a child has to update what the paint
    // finds by itself.
    hidden->Show(true);
    paintAndCheck({"shown", C2DRectangle(300, 50, 8, 8), true});
    paintAndCheck({"before the add", C2DRectangle(350, 50, 8, 8), false});
    // The new child arrives after the index was built and has to be found by the very next paint.
    root->AddChild(NewColorWidget(1, 0, 0, 8, 8, 350, 50), true, nullptr);
    paintAndCheck({"added", C2DRectangle(350, 50, 8, 8), true});
    paintAndCheck({"before the removal", C2DRectangle(100, 0, 8, 8), true});
    // Removal hands the child back, so it is deleted here. The paint that follows must not reach
    // the deleted widget through an old entry.
    ASSERT_TRUE(root->RemoveChild(row[10]));
    delete row[10];
    paintAndCheck({"removed", C2DRectangle(100, 0, 8, 8), false});
}
