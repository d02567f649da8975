/*
 * Implements a widget that lives in a tree below a host: it holds position, state, children and
 * event providers, while its size and picture come from the graphics returned by GetGraphics. Only
 * the topmost widget stores the host and input manager; the others reach them by asking up the
 * parent chain. Repaint requests travel the same way, moved and clipped at each step, and painting
 * comes back down through the recursive graphics, which draws a widget's own graphics and then its
 * children. Input arrives at the light mouse and keyboard targets, which keep the widget's state,
 * call the widget's own target and notify listeners. AttachGraphics and DetachGraphics frame the
 * life of the graphics, and detaching has to come while the graphics still exists.
 */
#include "gui/widgets/LightWidget.h"

#include "graphics/DrawingUtilities.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace Corvel::GUI {

using Graphics::I2DGraphics;
using Graphics::IDrawSurface;

namespace {

// Any move, resize, show, hide or change of children anywhere makes every parent's child index stale;
// such changes are rare next to paints, so one counter is enough.
std::atomic<std::uint64_t> g_lightWidgetGeometry{1};

// Relaxed order is enough because readers only compare the counter with the value they saved; no
// other data is published through it.
void NoteGeometryChanged()
{
    g_lightWidgetGeometry.fetch_add(1, std::memory_order_relaxed);
}

// Below this many children the plain walk is as cheap as the index.
constexpr std::size_t kIndexedChildren = 32;

} // namespace

// Walks the live child list by index and keeps only a reference to it, so the widget must outlive
// the iterator. Both -1 and the list size mean done, and from there Next and Previous do nothing:
// a new walk needs First or Last.
class CLightWidget::CChildrenIterator : public ILightWidgetIterator {
public:
    explicit CChildrenIterator(const std::vector<std::unique_ptr<CChild>>& children)
        : m_children(children), m_index(-1)
    {
    }
    bool IsDone() const override { return m_index < 0 || m_index >= static_cast<int>(m_children.size()); }
    void MoveToEnd() override { m_index = -1; }
    void First() override { m_index = m_children.empty() ? -1 : 0; }
    // An empty list gives -1, which IsDone already treats as the end, so no separate test is
    // needed.
    void Last() override { m_index = static_cast<int>(m_children.size()) - 1; }
    void Next() override
    {
        if (!IsDone())
            ++m_index;
    }
    void Previous() override
    {
        if (!IsDone())
            --m_index;
    }
    ILightWidget* GetValue() const override { return IsDone() ? nullptr : m_children[m_index]->widget.Get(); }

private:
    const std::vector<std::unique_ptr<CChild>>& m_children;
    int m_index;
};

// The recursive graphics adds a listener to m_invalidatedArea while it is being constructed and
// removes it when destroyed, so m_invalidatedArea must be declared before m_recursiveGraphics in
// the class.
CLightWidget::CLightWidget()
    // System cursors belong to the platform, which never destroys them.
    : m_cursor(new Graphics::CCursor(Platform::GetSystemCursor(Platform::kCursorArrow))), m_lightMouseTarget(this), m_lightKeyboardTarget(this), m_recursiveGraphics(this),
      m_invalidateCommand(this, &CLightWidget::Invalidate), m_graphicsSizeCommand(this, &CLightWidget::OnGraphicsSizeChanged)
{
}

CLightWidget::~CLightWidget()
{
    // A kind that did not detach its graphics leaves the tree here, without asking its graphics.
    if (m_parent != nullptr) {
        if (IInputManager* manager = GetInputManager())
            manager->OnWidgetRemoved(this);
        // ForgetChild is used instead of RemoveChild because RemoveChild asks the child for its
        // size, and that goes through GetGraphics, which can no longer be answered by a derived
        // class whose destructor has already run.
        if (auto* parent = dynamic_cast<CLightWidget*>(m_parent))
            parent->ForgetChild(this);
        m_parent = nullptr;
    } else if (m_inputManager != nullptr) {
        m_inputManager->OnWidgetRemoved(this);
    }
    // Runs after m_parent is cleared, so the repaints it asks for are not passed to the former
    // parent.
    RemoveAllChildren();
}

// Does nothing without graphics or when already attached, so a second call does not add the
// listeners twice.
void CLightWidget::AttachGraphics()
{
    I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr || m_graphicsAttached)
        return;
    graphics->GetInvalidateEventProvider().AddListener(m_invalidateCommand);
    graphics->GetSizeChangedEventProvider().AddListener(m_graphicsSizeCommand);
    // The size event arrives when the graphics already has its new size, so the old one is kept
    // here for repainting the area the widget used to cover.
    m_lastSize = graphics->GetSize();
    m_graphicsAttached = true;
    NoteGeometryChanged();
}

// LeaveTree comes before the attached test, so a widget leaves its parent or host even if its
// graphics was never attached.
void CLightWidget::DetachGraphics()
{
    // Leaving the tree needs the graphics' size (the parent repaints where the widget was).
    LeaveTree();
    I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr || !m_graphicsAttached)
        return;
    graphics->GetInvalidateEventProvider().RemoveListener(&m_invalidateCommand);
    graphics->GetSizeChangedEventProvider().RemoveListener(&m_graphicsSizeCommand);
    m_graphicsAttached = false;
    NoteGeometryChanged();
}

// A child leaves through SetParent and a topmost widget through SetHost. SetParent(nullptr) would
// return at once for the latter, since its parent is already null, and its host and manager would
// stay set.
void CLightWidget::LeaveTree()
{
    if (m_parent != nullptr)
        SetParent(nullptr, true, nullptr);
    else if (m_inputManager != nullptr)
        SetHost(nullptr, nullptr);
}

// Invalidates the old area and then the new one, because either may reach beyond the other. Going
// from 100 x 50 to 60 x 80, the first call covers the strip from x = 60 to 100 that is now
// uncovered, and the second the rows from 50 to 80. m_lastSize is updated only after the old value
// has been used.
void CLightWidget::OnGraphicsSizeChanged()
{
    NoteGeometryChanged();
    Invalidate(C2DRectangle(0, 0, m_lastSize.width, m_lastSize.height));
    InvalidateAll();
    if (const I2DGraphics* graphics = GetGraphics())
        m_lastSize = graphics->GetSize();
    m_sizeChanged.Notify();
}

const I2DGraphics* CLightWidget::GetGraphics() const
{
    return const_cast<CLightWidget*>(this)->GetGraphics();
}

C2DSize CLightWidget::GetSize() const
{
    const I2DGraphics* graphics = GetGraphics();
    return graphics ? graphics->GetSize() : C2DSize();
}

// The widget stores no size of its own: the graphics holds it, and its size event leads to
// OnGraphicsSizeChanged, where the repaint and the listeners are handled.
void CLightWidget::SetSize(const C2DSize& size)
{
    if (I2DGraphics* graphics = GetGraphics())
        graphics->SetSize(size);
}

void CLightWidget::SetEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    UpdateState();
    if (IInputManager* manager = GetInputManager())
        manager->RequestRefresh();
    m_enabledChanged.Notify();
}

// The first match wins: disabled, then hover, then focus. A focused widget under the mouse is
// therefore in kHover and falls back to kFocus when the mouse leaves. Callers change the flags
// this reads before calling it.
void CLightWidget::UpdateState()
{
    if (!IsEnabled())
        m_state.SetValue(kDisabled);
    else if (IsMouseOver())
        m_state.SetValue(kHover);
    else if (HasFocus())
        m_state.SetValue(kFocus);
    else
        m_state.SetValue(kNormal);
}

WindowHandle CLightWidget::GetParentWindowHandle() const
{
    IWidget* widget = GetParentWidget();
    return widget ? widget->GetHandle() : nullptr;
}

void CLightWidget::Show(bool shown)
{
    if (shown == m_shown)
        return;
    // Invalidate passes nothing upwards while m_shown is false. Hiding must therefore ask for the
    // repaint before the flag changes, and showing must ask after it.
    if (m_shown)
        InvalidateArea();
    m_shown = shown;
    NoteGeometryChanged();
    if (m_shown)
        InvalidateArea();
    m_visibilityChanged.Notify();
    // Visibility depends on the ancestors, so the whole subtree is told, although only this
    // widget's own flag changed.
    NotifyVisibleChanged();
    if (IInputManager* manager = GetInputManager())
        manager->RequestRefresh();
}

// The widget's own flag and that of each ancestor must hold, and the host must be visible. A
// widget with neither parent nor host is not visible even if it is shown.
bool CLightWidget::IsVisible() const
{
    if (!m_shown)
        return false;
    if (m_parent != nullptr)
        return m_parent->IsVisible();
    return m_host != nullptr && m_host->IsVisible();
}

void CLightWidget::SetPosition(const C2DPoint& position)
{
    if (position == m_position)
        return;
    const bool shown = IsShown();
    // The area is invalidated once at the old position and once at the new one, since Invalidate
    // uses m_position at the time of the call. Without the first call the old picture would stay
    // on the parent.
    if (shown)
        InvalidateArea();
    m_position = position;
    NoteGeometryChanged();
    if (shown) {
        InvalidateArea();
        if (IInputManager* manager = GetInputManager())
            manager->RequestRefresh();
    }
    m_positionChanged.Notify();
    // Absolute positions are summed up through the ancestors, so the descendants' positions
    // changed too, though their own m_position did not.
    NotifyAbsolutePositionChanged();
}

void CLightWidget::Move(const C2DPoint& offset)
{
    if (offset == C2DPoint(0, 0))
        return;
    C2DPoint position = m_position;
    position += offset;
    SetPosition(position);
}

// Children are painted in list order, so the last one lies on top. Removing and adding again
// without a sibling puts the widget at the end: A, B, C becomes B, C, A when A is brought forward.
// The ownership that RemoveChild returns is handed back to AddChild, so it survives the trip.
void CLightWidget::BringToFront()
{
    if (m_parent == nullptr)
        return;
    ILightWidget* parent = m_parent;
    const bool owned = parent->RemoveChild(this);
    parent->AddChild(this, owned, nullptr);
}

// Draw uses this answer to decide whether a kept bitmap must be cleared before it is drawn again.
bool CLightWidget::IsTransparent() const
{
    const I2DGraphics* graphics = GetGraphics();
    return (graphics != nullptr && graphics->IsTransparent()) || m_opacity < 1.0 || m_blendMode != Graphics::kDrawOpOver;
}

void CLightWidget::SetFocus(bool focus)
{
    if (!AcceptsFocus())
        return;
    IInputManager* manager = GetInputManager();
    if (manager == nullptr)
        return;
    // Focus is given up only if this widget holds it, so SetFocus(false) cannot take it from
    // another widget.
    if (focus)
        manager->SetFocusedWidget(this);
    else if (manager->GetFocusedWidget() == this)
        manager->SetFocusedWidget(nullptr);
}

bool CLightWidget::HasFocus() const
{
    IInputManager* manager = GetInputManager();
    return manager != nullptr && manager->GetFocusedWidget() == this;
}

void CLightWidget::SetOpacity(float opacity)
{
    // Clamping comes before the comparison: setting 1.7 on a widget at 1.0 gives 1.0, which is no
    // change, so there is neither a repaint nor an event.
    const double clamped = std::clamp(static_cast<double>(opacity), 0.0, 1.0);
    if (clamped == m_opacity)
        return;
    m_opacity = clamped;
    InvalidateArea();
    m_opacityChanged.Notify();
}

void CLightWidget::SetAutoFocus(bool autoFocus)
{
    if (autoFocus == m_lightMouseTarget.m_autoFocus)
        return;
    m_lightMouseTarget.m_autoFocus = autoFocus;
    // The enter event that would apply the setting has already passed when the mouse is over the
    // widget, so the focus is requested here.
    if (autoFocus && IsMouseOver())
        SetFocus(true);
}

bool CLightWidget::HasMouseCapture() const
{
    IInputManager* manager = GetInputManager();
    return manager != nullptr && manager->HasCapture(this);
}

bool CLightWidget::HitTest(const C2DPoint& point)
{
    I2DGraphics* graphics = GetGraphics();
    if (graphics == nullptr)
        return false;
    const C2DSize size = graphics->GetSize();
    // The range is half open: with a width of 100, x = 0 hits and x = 100 misses, so two widgets
    // side by side never both claim their common edge. The graphics then decides about the shape
    // inside the rectangle.
    return point.x >= 0 && point.x < size.width && point.y >= 0 && point.y < size.height && graphics->HitTest(point);
}

Core::TIArgEventProvider<const IKeyEvent&>& CLightWidget::GetKeyPressedEventProvider(const IKeyEventFilter* filter)
{
    return m_keyPressed.GetEventProvider(filter);
}

Core::TIArgEventProvider<const IKeyEvent&>& CLightWidget::GetKeyReleasedEventProvider(const IKeyEventFilter* filter)
{
    return m_keyReleased.GetEventProvider(filter);
}

// Adds or withdraws the registrations of this widget and of the CLightWidget children below it.
// The drag source is switched once per widget, however many sources it has, which matches
// AddDragSource and RemoveDragSource; drop types are passed on for each target.
void CLightWidget::RegisterDragDrop(IInputManager* manager, bool registered)
{
    if (manager == nullptr)
        return;
    if (m_dragDrop.HasSources())
        manager->SetDragSourceEnabled(registered);
    for (IDragDropTarget* target : m_dragDrop.GetTargets()) {
        std::unique_ptr<TypeNameIterator> types(target ? target->BuildSupportedTypesIterator() : nullptr);
        if (!types)
            continue;
        for (types->First(); !types->IsDone(); types->Next())
            manager->SetDropTypeRegistered(types->GetValue(), registered);
    }
    for (std::size_t i = 0; i < m_children.size(); ++i)
        if (auto* child = dynamic_cast<CLightWidget*>(m_children[i]->widget.Get()))
            child->RegisterDragDrop(manager, registered);
}

// Reports the subtree to the manager, parent before children. The manager must not be null here,
// and this has to run while the widget still belongs to it. A child that is not a CLightWidget is
// reported without descending into it.
void CLightWidget::NotifyRemoved(IInputManager* manager)
{
    manager->OnWidgetRemoved(this);
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (auto* child = dynamic_cast<CLightWidget*>(m_children[i]->widget.Get()))
            child->NotifyRemoved(manager);
        else
            manager->OnWidgetRemoved(m_children[i]->widget.Get());
    }
}

bool CLightWidget::AddDragSource(IDragDropSource* source)
{
    const bool had = m_dragDrop.HasSources();
    const bool added = m_dragDrop.AddSource(source);
    IInputManager* manager = GetInputManager();
    // The manager hears only of the step from no source to the first one. Adding a second source
    // to the same widget changes nothing there, and RemoveDragSource reports only the removal of
    // the last.
    if (added && manager != nullptr && !had && m_dragDrop.HasSources())
        manager->SetDragSourceEnabled(true);
    return added;
}

bool CLightWidget::RemoveDragSource(IDragDropSource* source)
{
    const bool removed = m_dragDrop.RemoveSource(source);
    IInputManager* manager = GetInputManager();
    if (removed && manager != nullptr && !m_dragDrop.HasSources())
        manager->SetDragSourceEnabled(false);
    return removed;
}

namespace {

void RegisterTargetTypes(IInputManager* manager, IDragDropTarget* target, bool registered)
{
    // Outside a tree there is no manager and nothing is registered yet; RegisterDragDrop does it
    // when the widget joins one.
    if (manager == nullptr || target == nullptr)
        return;
    std::unique_ptr<TypeNameIterator> types(target->BuildSupportedTypesIterator());
    if (!types)
        return;
    for (types->First(); !types->IsDone(); types->Next())
        manager->SetDropTypeRegistered(types->GetValue(), registered);
}

} // namespace

bool CLightWidget::AddDropTarget(IDragDropTarget* target)
{
    const bool added = m_dragDrop.AddTarget(target);
    if (added)
        RegisterTargetTypes(GetInputManager(), target, true);
    return added;
}

bool CLightWidget::RemoveDropTarget(IDragDropTarget* target)
{
    const bool removed = m_dragDrop.RemoveTarget(target);
    if (removed)
        RegisterTargetTypes(GetInputManager(), target, false);
    return removed;
}

// Takes an area in this widget's coordinates and passes it up to the host. A widget at (30, 20)
// with area (0, 0, 50, 40) gives (30, 20, 50, 40) in its parent; if that parent is 60 wide and 100
// high, clipping leaves (30, 20, 30, 40). Areas without width or height stop at once, which also
// ends the climb.
void CLightWidget::Invalidate(const C2DRectangle& area, bool notify)
{
    if (area.GetWidth() == 0 || area.GetHeight() == 0)
        return;
    if (m_shown) {
        if (m_parent != nullptr) {
            const C2DRectangle moved(area.GetX() + m_position.x, area.GetY() + m_position.y, area.GetWidth(),
                                     area.GetHeight());
            const C2DSize parentSize = m_parent->GetSize();
            const C2DRectangle clipped =
                C2DRectangle::Intersection(moved, C2DRectangle(0, 0, parentSize.width, parentSize.height));
            m_parent->Invalidate(clipped);
        } else if (m_host != nullptr) {
            m_host->Invalidate(area);
        }
    }
    // Listeners are told even when the widget is hidden. The recursive graphics is one of them and
    // must mark its bitmap dirty, or an old picture would appear when the widget is shown again.
    if (notify) {
        m_invalidatedArea.Notify(area);
        m_invalidated.Notify();
    }
}

// Passing false repaints the place of the widget without raising its own events. Position,
// visibility and opacity do not alter its content, so its buffered bitmap stays usable.
void CLightWidget::InvalidateArea()
{
    const C2DSize size = GetSize();
    Invalidate(C2DRectangle(0, 0, size.width, size.height), false);
}

void CLightWidget::InvalidateAll()
{
    const C2DSize size = GetSize();
    Invalidate(C2DRectangle(0, 0, size.width, size.height));
}

// Keeps its own clone, so the caller's cursor need not live on. Null leaves the widget without a
// cursor.
void CLightWidget::SetCursor(const Graphics::ICursor* cursor)
{
    m_cursor.reset(cursor ? cursor->Clone() : nullptr);
}

IWidget* CLightWidget::GetParentWidget() const
{
    return m_parent != nullptr ? m_parent->GetParentWidget() : m_host;
}

// For a widget at (5, 5) in a topmost parent at (10, 20) the result is (15, 25).
C2DPoint CLightWidget::GetAbsolutePosition() const
{
    C2DPoint position = m_position;
    for (const ILightWidget* ancestor = m_parent; ancestor != nullptr; ancestor = ancestor->GetParent())
        position += ancestor->GetPosition();
    return position;
}

IInputManager* CLightWidget::GetInputManager() const
{
    return m_parent != nullptr ? m_parent->GetInputManager() : m_inputManager;
}

// SetParent and the parent's AddChild and RemoveChild call one another, so either side can start a
// change. The recursion ends at the equality test here or at m_childrenBusy in the parent. With a
// null parent, owned and after have no effect.
void CLightWidget::SetParent(ILightWidget* parent, bool owned, ILightWidget* after)
{
    if (parent == m_parent)
        return;
    IInputManager* before = GetInputManager();
    // Must happen before m_parent changes, while the widget and its descendants still belong to
    // the old manager.
    if (before != nullptr)
        NotifyRemoved(before);
    if (m_parent != nullptr) {
        // Cleared first: the call back from RemoveChild then finds nothing left to do.
        ILightWidget* previous = m_parent;
        m_parent = nullptr;
        previous->RemoveChild(this);
    }
    m_parent = parent;
    if (parent != nullptr)
        parent->AddChild(this, owned, after);
    // A widget under a parent takes host and manager from that parent, so its own are cleared
    // before GetInputManager is asked for the new one.
    m_host = nullptr;
    m_inputManager = nullptr;
    IInputManager* manager = GetInputManager();
    // Registrations follow the widget from one manager to the next, so that a widget moved or
    // removed and added again is counted once.
    if (manager != before) {
        RegisterDragDrop(before, false);
        RegisterDragDrop(manager, true);
    }
    if (manager != nullptr)
        manager->RequestRefresh();
}

// Makes this the topmost widget of a host, leaving any parent first; null for both arguments takes
// it out of the host. As in SetParent, m_parent is cleared before RemoveChild, whose call back to
// SetParent(nullptr) then returns at once.
void CLightWidget::SetHost(IWidget* host, IInputManager* manager)
{
    IInputManager* before = GetInputManager();
    if (before != nullptr)
        NotifyRemoved(before);
    if (m_parent != nullptr) {
        ILightWidget* parent = m_parent;
        m_parent = nullptr;
        parent->RemoveChild(this);
    }
    m_host = host;
    m_inputManager = manager;
    if (manager != before) {
        RegisterDragDrop(before, false);
        RegisterDragDrop(manager, true);
    }
}

C2DPoint CLightWidget::GetScreenPosition() const
{
    const C2DPoint absolute = GetAbsolutePosition();
    IWidget* host = GetParentWidget();
    return host != nullptr ? host->ClientToScreen(absolute) : absolute;
}

// Goes by index and reads the size again at each step, so a listener that changes the child list
// leaves no stale iterator behind.
void CLightWidget::NotifyVisibleChanged()
{
    m_visibleChanged.Notify();
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->widget->NotifyVisibleChanged();
}

void CLightWidget::NotifyAbsolutePositionChanged()
{
    m_absolutePositionChanged.Notify();
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->widget->NotifyAbsolutePositionChanged();
}

C2DRectangle CLightWidget::GetChildRectangle(ILightWidget* child) const
{
    const C2DPoint position = child->GetPosition();
    const C2DSize size = child->GetSize();
    return C2DRectangle(position.x, position.y, size.width, size.height);
}

// Adds a child at the end or right after a given sibling; a sibling that is not found also means
// the end. Adding a widget that is already in the list keeps its place and only updates the
// ownership. Calls made while the child list is being changed are ignored.
void CLightWidget::AddChild(ILightWidget* child, bool owned, ILightWidget* after)
{
    if (m_childrenBusy || child == nullptr || child == this)
        return;
    m_childrenBusy = true;
    // A widget of another parent (or of none) is none of ours: a skin adds thousands of children to
    // one parent, which must not cost a look at each of the others every time.
    const bool mayBeOurs = child->GetParent() == this;
    // Takes the child out of its former parent first. The AddChild call it makes back to this
    // widget returns at once because of m_childrenBusy.
    child->SetParent(this, owned, after);
    // When SetParent started the change, the child already names this widget as its parent but has
    // no record yet: the search then finds nothing and a record is inserted below.
    auto found = mayBeOurs ? std::find_if(m_children.rbegin(), m_children.rend(),
                                          [child](const auto& record) { return record->widget.Get() == child; })
                           : m_children.rend();
    if (found != m_children.rend()) {
        (*found)->widget.Set(child, owned ? 1 : 0);
    } else {
        auto record = std::make_unique<CChild>();
        record->widget.Set(child, owned ? 1 : 0);
        auto place = m_children.end();
        if (after != nullptr && after != child) {
            // The sibling is most often the child added last: looked for from the end.
            auto sibling = std::find_if(m_children.rbegin(), m_children.rend(),
                                        [after](const auto& r) { return r->widget.Get() == after; });
            if (sibling != m_children.rend())
                place = sibling.base();
        }
        m_children.insert(place, std::move(record));
        NoteGeometryChanged();
        // Comes after SetParent, so the request can climb through this widget to the host.
        child->InvalidateAll();
    }
    m_childrenBusy = false;
}

// Returns whether this widget owned the child, in which case the caller now has that duty. False
// also covers a widget that is no child here and a call made during another change.
bool CLightWidget::RemoveChild(ILightWidget* child)
{
    if (m_childrenBusy)
        return false;
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [child](const auto& record) { return record->widget.Get() == child; });
    if (found == m_children.end())
        return false;
    m_childrenBusy = true;
    std::unique_ptr<CChild> record = std::move(*found);
    const bool owned = record->widget.IsOwned();
    // Detached before the record ends, because the child is still used below and is handed back to
    // the caller.
    record->widget.Detach();
    m_children.erase(found);
    NoteGeometryChanged();
    const C2DRectangle area = GetChildRectangle(child);
    // If the child's SetParent started this, its parent is already null and the call returns at
    // once. Otherwise it reports the removal to the input manager and clears the link, and its
    // call back to RemoveChild is stopped by m_childrenBusy.
    child->SetParent(nullptr, true, nullptr);
    Invalidate(area);
    m_childrenBusy = false;
    return owned;
}

void CLightWidget::RemoveAllChildren()
{
    if (m_childrenBusy)
        return;
    m_childrenBusy = true;
    std::vector<std::unique_ptr<CChild>> children;
    // The list is emptied before the first child is touched, so code called from the loop sees a
    // widget without children and no record that is about to go.
    children.swap(m_children);
    NoteGeometryChanged();
    for (auto& record : children) {
        ILightWidget* child = record->widget.Get();
        if (child == nullptr)
            continue;
        Invalidate(GetChildRectangle(child));
        // Whether owned or not, the child no longer names this widget as its parent; the
        // parent's RemoveChild it calls back returns at once.
        child->SetParent(nullptr, true, nullptr);
        record.reset();
    }
    m_childrenBusy = false;
}

// Used by a child's destructor: it drops the record without calling the child, asking its size or
// requesting a repaint.
void CLightWidget::ForgetChild(ILightWidget* child)
{
    auto found = std::find_if(m_children.begin(), m_children.end(),
                              [child](const auto& record) { return record->widget.Get() == child; });
    if (found == m_children.end())
        return;
    (*found)->widget.Detach();
    m_children.erase(found);
    NoteGeometryChanged();
}

// The caller owns the returned iterator and must delete it before this widget goes.
ILightWidgetIterator* CLightWidget::CreateChildrenIterator() const
{
    return new CChildrenIterator(m_children);
}

IDragDropSource* CLightWidget::FindDragSource(const C2DPoint& point)
{
    return HitTest(point) ? m_dragDrop.FindSourceAt(point) : nullptr;
}

IDragDropTarget* CLightWidget::FindDropTarget(const C2DPoint& point)
{
    return HitTest(point) ? m_dragDrop.FindTargetAt(point) : nullptr;
}

// Switching buffering off frees the bitmap, but Draw may create one again when opacity or blend
// mode requires it.
void CLightWidget::SetBuffered(bool buffered)
{
    m_recursiveGraphics.m_buffered = buffered;
    if (!buffered)
        m_recursiveGraphics.m_cache.reset();
}

void CLightWidget::SetBlendMode(int mode)
{
    if (mode == m_blendMode)
        return;
    m_blendMode = mode;
    InvalidateAll();
}

// Light targets.

void CLightWidget::CLightMouseTarget::ButtonDown(const IMouseEvent& event,
                                                 void (IMouseTarget::*operation)(const IMouseEvent&))
{
    // A press proves the mouse is over the widget, even if no enter event came before. State and
    // focus are settled before the widget's own target sees the press, so that target already
    // finds the widget focused if it accepts focus.
    m_mouseOver = true;
    m_owner->UpdateState();
    m_owner->NotifyAllEvents(event);
    m_owner->SetFocus(true);
    (m_owner->GetWidgetMouseTarget().*operation)(event);
    m_owner->m_mouseButton.Notify(event);
}

// Unlike ButtonDown, the widget's own target comes first and the listeners follow, so they see the
// result of its work. With notifyButtons false, as for right clicks and right double clicks,
// m_mouseButton is left out.
void CLightWidget::CLightMouseTarget::ButtonEvent(const IMouseEvent& event,
                                                  void (IMouseTarget::*operation)(const IMouseEvent&),
                                                  bool notifyButtons)
{
    (m_owner->GetWidgetMouseTarget().*operation)(event);
    m_owner->NotifyAllEvents(event);
    if (notifyButtons)
        m_owner->m_mouseButton.Notify(event);
}

void CLightWidget::CLightMouseTarget::OnLeftButtonDown(const IMouseEvent& event)
{
    ButtonDown(event, &IMouseTarget::OnLeftButtonDown);
}

void CLightWidget::CLightMouseTarget::OnRightButtonDown(const IMouseEvent& event)
{
    ButtonDown(event, &IMouseTarget::OnRightButtonDown);
}

void CLightWidget::CLightMouseTarget::OnLeftButtonUp(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnLeftButtonUp, true);
}

void CLightWidget::CLightMouseTarget::OnRightButtonUp(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnRightButtonUp, true);
}

void CLightWidget::CLightMouseTarget::OnLeftClick(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnLeftClick, true);
}

void CLightWidget::CLightMouseTarget::OnLeftDoubleClick(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnLeftDoubleClick, true);
}

void CLightWidget::CLightMouseTarget::OnRightClick(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnRightClick, false);
}

void CLightWidget::CLightMouseTarget::OnRightDoubleClick(const IMouseEvent& event)
{
    ButtonEvent(event, &IMouseTarget::OnRightDoubleClick, false);
}

void CLightWidget::CLightMouseTarget::OnMouseEnter(const IMouseEvent& event)
{
    m_mouseOver = true;
    m_owner->UpdateState();
    m_owner->NotifyAllEvents(event);
    m_owner->m_mouseOverChanged.Notify();
    if (m_autoFocus) {
        IWidget* host = m_owner->GetParentWidget();
        // Auto focus applies only within an active window, so moving the mouse across an inactive
        // one does not move the focus. Without a host nothing is focused.
        if (host != nullptr && host->IsInActiveWindow())
            m_owner->SetFocus(true);
    }
    m_owner->GetWidgetMouseTarget().OnMouseEnter(event);
}

void CLightWidget::CLightMouseTarget::OnMouseMove(const IMouseEvent& event)
{
    m_owner->GetWidgetMouseTarget().OnMouseMove(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_mouseMove.Notify(event.GetPosition());
}

void CLightWidget::CLightMouseTarget::OnMouseHover(const IMouseEvent& event)
{
    // Sets the flag again without raising m_mouseOverChanged, which is left to enter and leave.
    m_mouseOver = true;
    m_owner->UpdateState();
    m_owner->GetWidgetMouseTarget().OnMouseHover(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_mouseHover.Notify(event.GetPosition());
}

void CLightWidget::CLightMouseTarget::OnMouseLeave(const IEvent& event)
{
    // Cleared before UpdateState, which would otherwise keep the widget in kHover.
    m_mouseOver = false;
    m_owner->UpdateState();
    m_owner->GetWidgetMouseTarget().OnMouseLeave(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_mouseOverChanged.Notify();
}

bool CLightWidget::CLightMouseTarget::OnMouseDrag(const IMouseEvent& event)
{
    // The answer comes from the widget's own target alone; listeners are told afterwards and
    // cannot change it.
    const bool answer = m_owner->GetWidgetMouseTarget().OnMouseDrag(event);
    m_owner->NotifyAllEvents(event);
    return answer;
}

void CLightWidget::CLightMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    m_owner->GetWidgetMouseTarget().OnMouseWheel(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_mouseWheel.Notify(event);
}

void CLightWidget::CLightKeyboardTarget::OnKeyDown(const IKeyEvent& event)
{
    m_owner->GetWidgetKeyboardTarget().OnKeyDown(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_keyPressed.Notify(event);
}

void CLightWidget::CLightKeyboardTarget::OnKeyUp(const IKeyEvent& event)
{
    m_owner->GetWidgetKeyboardTarget().OnKeyUp(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_keyReleased.Notify(event);
}

void CLightWidget::CLightKeyboardTarget::OnHotKey(const IHotKeyEvent& event)
{
    m_owner->GetWidgetKeyboardTarget().OnHotKey(event);
    m_owner->NotifyAllEvents(event);
}

// A key is accepted if the widget's own target wants it or if a pressed or released listener does,
// asked in that order until one agrees. The query itself is passed to the all-events listeners
// whatever the answer.
bool CLightWidget::CLightKeyboardTarget::AcceptsKey(const IKeyEvent& event)
{
    bool answer = m_owner->GetWidgetKeyboardTarget().AcceptsKey(event);
    if (!answer)
        answer = m_owner->m_keyPressed.Accepts(event);
    if (!answer)
        answer = m_owner->m_keyReleased.Accepts(event);
    m_owner->NotifyAllEvents(event);
    return answer;
}

void CLightWidget::CLightKeyboardTarget::OnFocusGained(const IEvent& event)
{
    // UpdateState asks the manager which widget is focused, so the manager must have recorded the
    // change before it sends this event; the same holds for OnFocusLost.
    m_owner->UpdateState();
    m_owner->GetWidgetKeyboardTarget().OnFocusGained(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_focusChanged.Notify();
}

void CLightWidget::CLightKeyboardTarget::OnFocusLost(const IEvent& event)
{
    m_owner->UpdateState();
    m_owner->GetWidgetKeyboardTarget().OnFocusLost(event);
    m_owner->NotifyAllEvents(event);
    m_owner->m_focusChanged.Notify();
}

// Recursive graphics.

CLightWidget::CRecursiveGraphics::CRecursiveGraphics(CLightWidget* owner)
    : m_owner(owner), m_invalidatedCommand(this, &CRecursiveGraphics::OnInvalidated)
{
    m_owner->m_invalidatedArea.AddListener(m_invalidatedCommand);
}

CLightWidget::CRecursiveGraphics::~CRecursiveGraphics()
{
    m_owner->m_invalidatedArea.RemoveListener(&m_invalidatedCommand);
}

Core::IEventProvider& CLightWidget::CRecursiveGraphics::GetSizeChangedEventProvider()
{
    if (I2DGraphics* graphics = m_owner->GetGraphics())
        return graphics->GetSizeChangedEventProvider();
    return m_owner->m_sizeChanged;
}

bool CLightWidget::CRecursiveGraphics::IsTransparent() const
{
    const I2DGraphics* graphics = m_owner->GetGraphics();
    // Without graphics nothing covers the background, so the widget counts as transparent.
    return graphics == nullptr || graphics->IsTransparent();
}

void CLightWidget::CRecursiveGraphics::OnInvalidated(const C2DRectangle& area)
{
    // Marked before the listeners are told, so that one which draws at once does not get the old
    // bitmap.
    m_cacheDirty = true;
    m_invalidate.Notify(area);
}

bool CLightWidget::CRecursiveGraphics::HitTest(const C2DPoint& point)
{
    I2DGraphics* graphics = m_owner->GetGraphics();
    if (graphics != nullptr && graphics->HitTest(point))
        return true;
    for (std::size_t i = 0; i < m_owner->m_children.size(); ++i) {
        ILightWidget* child = m_owner->m_children[i]->widget.Get();
        const C2DPoint position = child->GetPosition();
        // Each child expects its own coordinates: the point (35, 25) becomes (5, 5) for a child at
        // (30, 20).
        if (child->GetRecursiveGraphics().HitTest(C2DPoint(point.x - position.x, point.y - position.y)))
            return true;
    }
    return false;
}

// True means the opacity was taken over. A buffered widget only records it, as Draw applies it
// when painting the bitmap. Unbuffered, it works only without children, because the graphics can
// fade itself but not what lies above it.
bool CLightWidget::CRecursiveGraphics::SetOpacity(double opacity)
{
    if (m_buffered) {
        m_owner->m_opacity = opacity;
        return true;
    }
    if (!m_owner->m_children.empty())
        return false;
    I2DGraphics* graphics = m_owner->GetGraphics();
    if (graphics != nullptr && graphics->SetOpacity(opacity)) {
        m_owner->m_opacity = opacity;
        return true;
    }
    return false;
}

void CLightWidget::CRecursiveGraphics::DrawContent(IDrawSurface& surface)
{
    if (I2DGraphics* graphics = m_owner->GetGraphics())
        graphics->Draw(surface);
    // A paint of a small invalid area must not cost a state and a clip for every widget of a
    // large skin, nor a look at each of them: children wholly outside the clip are passed over.
    const Graphics::C2DDoubleRectangle clip = surface.GetClipping().GetClipExtents();
    // Both ways skip hidden children and those outside the clip, and both draw in list order, so
    // the number of children changes the cost and not the picture.
    if (m_owner->m_children.size() >= kIndexedChildren) {
        for (ILightWidget* child : ChildrenMeeting(clip))
            DrawChild(surface, child);
        return;
    }
    std::unique_ptr<ILightWidgetIterator> children(m_owner->CreateChildrenIterator());
    for (children->First(); !children->IsDone(); children->Next()) {
        ILightWidget* child = children->GetValue();
        if (child == nullptr || !child->IsShown())
            continue;
        const C2DPoint position = child->GetPosition();
        const C2DSize size = child->GetSize();
        // Sharing an edge is not enough: a child from x = 0 to 50 is skipped when the clip starts
        // at x = 50.
        if (position.x >= clip.x + clip.width || position.y >= clip.y + clip.height ||
            position.x + size.width <= clip.x || position.y + size.height <= clip.y)
            continue;
        DrawChild(surface, child);
    }
}

void CLightWidget::CRecursiveGraphics::DrawChild(IDrawSurface& surface, ILightWidget* child)
{
    const C2DPoint position = child->GetPosition();
    const C2DSize size = child->GetSize();
    surface.SaveState();
    // The clip is set in the parent's coordinates, so it must come before the translation. After
    // that the child draws with its own corner as the origin, and RestoreState undoes both for the
    // next sibling.
    Graphics::ClipToRectangle(surface, C2DRectangle(position.x, position.y, size.width, size.height));
    if (!Graphics::IsClipEmpty(surface)) {
        surface.GetTransform().Translate(position.x, position.y);
        child->GetRecursiveGraphics().Draw(surface);
    }
    surface.RestoreState();
}

// Collects the boxes of shown children with a real area, sorted by their top edge, together with
// the greatest height. The boxes hold plain pointers, which stay good because each change of the
// child list raises the geometry counter and so forces a rebuild before the next use.
void CLightWidget::CRecursiveGraphics::RebuildChildIndex()
{
    m_childIndex.clear();
    m_tallestChild = 0.0;
    const auto& children = m_owner->m_children;
    m_childIndex.reserve(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
        ILightWidget* child = children[i]->widget.Get();
        if (child == nullptr || !child->IsShown())
            continue;
        const C2DPoint position = child->GetPosition();
        const C2DSize size = child->GetSize();
        if (size.width <= 0 || size.height <= 0)
            continue;
        m_childIndex.push_back({static_cast<double>(position.y), static_cast<double>(position.y) + size.height,
                                static_cast<double>(position.x), static_cast<double>(position.x) + size.width, i, child});
        m_tallestChild = std::max(m_tallestChild, static_cast<double>(size.height));
    }
    std::stable_sort(m_childIndex.begin(), m_childIndex.end(),
                     [](const CChildBox& a, const CChildBox& b) { return a.top < b.top; });
    // Neither list can outgrow the index, so reserving here spares the later queries any
    // allocation.
    m_meeting.reserve(m_childIndex.size());
    m_meetingWidgets.reserve(m_childIndex.size());
    m_childIndexGeneration = g_lightWidgetGeometry.load(std::memory_order_relaxed);
}

// The returned list is a member that the next call on the same object refills, so it must not be
// kept. Drawing the children does not disturb it, as each has its own recursive graphics.
const std::vector<ILightWidget*>&
CLightWidget::CRecursiveGraphics::ChildrenMeeting(const Graphics::C2DDoubleRectangle& clip)
{
    if (m_childIndexGeneration != g_lightWidgetGeometry.load(std::memory_order_relaxed))
        RebuildChildIndex();
    m_meeting.clear();
    const double clipRight = clip.x + clip.width;
    const double clipBottom = clip.y + clip.height;
    // No child starting above this line reaches down into the clip.
    const double firstTop = clip.y - m_tallestChild;
    // With a clip from y = 200 to 250 and a tallest child of 40, the search starts after top =
    // 160, since a box starting there ends at 200 at most. The walk stops at the first top of 250
    // or more. A box at 170 with height 20 ends at 190 and is dropped by the test in the loop.
    auto box = std::upper_bound(m_childIndex.begin(), m_childIndex.end(), firstTop,
                                [](double top, const CChildBox& b) { return top < b.top; });
    for (; box != m_childIndex.end() && box->top < clipBottom; ++box)
        if (box->bottom > clip.y && box->left < clipRight && box->right > clip.x)
            m_meeting.push_back(&*box);
    // The boxes were found by their top edge; sorting by list position again makes later children
    // paint over earlier ones, as in the plain walk.
    std::sort(m_meeting.begin(), m_meeting.end(),
              [](const CChildBox* a, const CChildBox* b) { return a->order < b->order; });
    m_meetingWidgets.clear();
    for (const CChildBox* meeting : m_meeting)
        m_meetingWidgets.push_back(meeting->widget);
    return m_meetingWidgets;
}

// Paints either straight to the surface or through a bitmap. The bitmap is needed when the widget
// is buffered, when an opacity must apply to the content as a whole, or when another blend mode
// meets children: overlapping children faded one by one would show through each other.
void CLightWidget::CRecursiveGraphics::Draw(IDrawSurface& surface)
{
    if (!m_owner->IsShown())
        return;
    I2DGraphics* graphics = m_owner->GetGraphics();
    const C2DSize size = graphics ? graphics->GetSize() : C2DSize();
    surface.SaveState();
    Graphics::ClipToRectangle(surface, C2DRectangle(0, 0, size.width, size.height));
    const double opacity = m_owner->GetOpacity();
    const bool hasChildren = !m_owner->m_children.empty();
    bool graphicsAppliesOpacity = false;
    if (graphics != nullptr) {
        // Only an unbuffered widget without children may leave the fading to its graphics.
        // Otherwise the graphics is set back to 1.0, or it would be faded once by itself and again
        // with the bitmap.
        if (!hasChildren && !m_buffered)
            graphicsAppliesOpacity = graphics->SetOpacity(opacity);
        else
            graphics->SetOpacity(1.0);
    }
    const bool direct = m_owner->m_blendMode == Graphics::kDrawOpOver || !hasChildren;
    surface.GetSettings().SetBlendMode(m_owner->m_blendMode);
    if (!m_buffered && (opacity >= 1.0 || graphicsAppliesOpacity) && direct) {
        DrawContent(surface);
    } else if (opacity > 0.0) {
        // The bitmap is sized in device pixels so that it stays sharp: a widget of 100 x 40 at
        // scale 1.5 asks for 150 x 60. A scale of zero is replaced by 1.0.
        Graphics::C2DDoublePoint scale = surface.GetDeviceScale();
        if (scale.x == 0.0 || scale.y == 0.0)
            scale = {1.0, 1.0};
        const C2DSize bitmapSize =
            Graphics::BoundedBitmapSize(std::floor(size.width * scale.x), std::floor(size.height * scale.y));
        // A bitmap of another size, after a resize or a change of scale, cannot be reused; the new
        // one starts out dirty.
        if (m_cache && !(m_cache->GetSize() == bitmapSize))
            m_cache.reset();
        if (!m_cache && bitmapSize.width > 0 && bitmapSize.height > 0) {
            m_cacheDirty = true;
            m_cache = std::make_unique<Graphics::CDIBBitmap>(bitmapSize, 32);
        }
        // Without a bitmap (a size that cannot be allocated) nothing is drawn.
        if (m_cache && m_cache->GetBits() != nullptr) {
            // Unbuffered, the bitmap only serves to combine the content, so it is drawn anew at
            // each paint. Buffered, it is reused until OnInvalidated marks it dirty.
            if (m_cacheDirty || !m_buffered) {
                // Where a transparent widget paints nothing, the previous picture would otherwise
                // remain in the bitmap.
                if (m_owner->IsTransparent())
                    m_cache->Clear();
                std::unique_ptr<IDrawSurface> cacheSurface(m_cache->CreateDrawSurface());
                if (cacheSurface) {
                    cacheSurface->GetTransform().Scale(scale.x, scale.y);
                    DrawContent(*cacheSurface);
                    cacheSurface->Flush();
                    // Cleared only after a completed drawing; if no surface could be created the
                    // flag stays set and the next paint tries again.
                    m_cacheDirty = false;
                }
            }
            // Maps the device pixels back to the widget's own size and applies the opacity once to
            // the finished picture.
            Graphics::DrawBitmap(surface, *m_cache, C2DRectangle(0, 0, bitmapSize.width, bitmapSize.height),
                                C2DRectangle(0, 0, size.width, size.height), Graphics::kFilterBilinear, opacity);
        }
    }
    surface.RestoreState();
}

} // namespace Corvel::GUI
