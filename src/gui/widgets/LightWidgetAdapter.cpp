/*
 * Stands between one window and a tree of windowless widgets, handing what the window receives to
 * the right widget in that widget's own coordinates. Mouse messages search the tree for the
 * topmost fitting widget, or go to the one that holds the capture; key messages go to the focused
 * widget. The input manager keeps the shared state (focus, capture, the control to give the keys
 * back to, the drag helpers), while the mouse target remembers the widget under the pointer. These
 * are bare pointers, so a widget that leaves the tree must be reported through OnWidgetRemoved
 * before it dies. Size and enabled state are passed both ways between the window and the root.
 */
#include "gui/widgets/LightWidgetAdapter.h"
#include "core/desktop/Desktop.h"
#include "gui/menus/MenuTracker.h"

#include <memory>
#include <utility>
#include <vector>

namespace Corvel::GUI {

namespace {

using Private::CTranslatedMouseEvent;

// The event as the widget sees it: in its own coordinates.
CTranslatedMouseEvent Translated(const IMouseEvent& event, const ILightWidget* widget)
{
    // The offset is the widget's negated absolute position: for a widget at (30, 20), a window
    // point of (35, 50) reaches it as (5, 30).
    CTranslatedMouseEvent translated(event);
    // Positions wrap as the geometry's own sums do: a skin may place a widget anywhere.
    C2DPoint offset = widget->GetAbsolutePosition();
    offset.Negate();
    translated.SetOffset(offset);
    return translated;
}

// The same shift as Translated, for hit tests that need the point and no event.
C2DPoint TranslatedPosition(const IMouseEvent& event, const ILightWidget* widget)
{
    C2DPoint offset = widget->GetAbsolutePosition();
    offset.Negate();
    C2DPoint position = event.GetPosition();
    position += offset;
    return position;
}

// A leave made from a move: it carries the move's message.
class CMoveLeaveEvent : public IEvent {
public:
    explicit CMoveLeaveEvent(const INativeEvent& native) : m_native(native) {}
    const INativeEvent& GetNativeEvent() const override { return m_native; }

private:
    // Held by reference, so this event may live no longer than the move it was made from.
    const INativeEvent& m_native;
};

// Depth first, from the last child to the first, so what is drawn on top is found first. The test
// decides for each widget by itself: one that fails it still lets its children be found, and the
// search goes on to the siblings beneath.
template <class Test>
ILightWidget* Search(ILightWidget* widget, const C2DPoint& point, const Test& test)
{
    if (widget == nullptr || !widget->IsVisible())
        return nullptr;
    std::unique_ptr<ILightWidgetIterator> children(widget->CreateChildrenIterator());
    if (children) {
        for (children->Last(); !children->IsDone(); children->Previous()) {
            ILightWidget* child = children->GetValue();
            if (child == nullptr || !child->IsVisible())
                continue;
            // The edges do not count as inside: a child at (10, 10) of size 20 by 20 is skipped
            // for (10, 15), while (11, 15) goes on into it as (1, 5). A grandchild that sticks out
            // of its parent cannot be found there, because the parent's rectangle is checked
            // first.
            const C2DPoint origin = child->GetPosition();
            // The const overload is picked on purpose by as_const; a child without graphics
            // answers with its own size.
            const Graphics::I2DGraphics* graphics = std::as_const(*child).GetGraphics();
            const C2DSize size = graphics != nullptr ? graphics->GetSize() : child->GetSize();
            if (point.x > origin.x && point.x < origin.x + size.width && point.y > origin.y && point.y < origin.y + size.height)
                if (ILightWidget* found = Search(child, C2DPoint(point.x - origin.x, point.y - origin.y), test))
                    return found;
        }
    }
    // The widget itself comes last, after its children, because they lie on top of it.
    return test(widget, point) ? widget : nullptr;
}

} // namespace

ILightWidget* FindMouseTargetAt(ILightWidget* widget, const C2DPoint& point)
{
    return Search(widget, point, [](ILightWidget* w, const C2DPoint& p) {
        return w->IsEnabled() && w->IsMouseSensitive() && w->HitTest(p);
    });
}

ILightWidget* FindFocusTargetAt(ILightWidget* widget, const C2DPoint& point)
{
    // Stricter than the mouse search by AcceptsFocus, so the two can differ at one point: with a
    // label that takes no focus lying on an editor, the mouse search gives the label and this one
    // the editor.
    return Search(widget, point, [](ILightWidget* w, const C2DPoint& p) {
        return w->IsEnabled() && w->IsMouseSensitive() && w->AcceptsFocus() && w->HitTest(p);
    });
}

ILightWidget* FindDragSourceAt(ILightWidget* widget, const C2DPoint& point, IDragDropSource** source)
{
    IDragDropSource* found = nullptr;
    // The search ends at the first success, so the variable then holds the source that belongs to
    // the returned widget; tests that fail leave it null.
    ILightWidget* result = Search(widget, point, [&found](ILightWidget* w, const C2DPoint& p) {
        return w->IsEnabled() && (found = w->FindDragSource(p)) != nullptr;
    });
    // Callers that want just the widget pass null here.
    if (source != nullptr)
        *source = result != nullptr ? found : nullptr;
    return result;
}

ILightWidget* FindDropTargetAt(ILightWidget* widget, const C2DPoint& point, IDragDropTarget** target)
{
    IDragDropTarget* found = nullptr;
    ILightWidget* result = Search(widget, point, [&found](ILightWidget* w, const C2DPoint& p) {
        return w->IsEnabled() && (found = w->FindDropTarget(p)) != nullptr;
    });
    if (target != nullptr)
        *target = result != nullptr ? found : nullptr;
    return result;
}

// --- drag source ----------------------------------------------------------------------------

bool CLightWidgetAdapterDragSource::IsActiveAt(const C2DPoint& point) const
{
    // Searches anew and leaves the remembered widget and source alone, so asking does not disturb
    // a drag under way.
    return FindDragSourceAt(m_root, point, nullptr) != nullptr;
}

Graphics::I2DGraphics* CLightWidgetAdapterDragSource::GetDragImage() const { return m_source ? m_source->GetDragImage() : nullptr; }

C2DPoint CLightWidgetAdapterDragSource::GetDragImagePosition() const
{
    // The source gives its image position relative to its widget; adding the widget's absolute
    // position turns it into window coordinates.
    C2DPoint position = m_widget != nullptr ? m_widget->GetAbsolutePosition() : C2DPoint();
    if (m_source != nullptr)
        position += m_source->GetDragImagePosition();
    return position;
}

bool CLightWidgetAdapterDragSource::CanProvideType(const char* type) const { return m_source != nullptr && m_source->CanProvideType(type); }

int CLightWidgetAdapterDragSource::BeginDrag(const IMouseEvent& event)
{
    // The pair found here serves the whole drag: the other calls forward to it without another
    // search, until EndDrag or the widget's removal clears it.
    m_widget = FindDragSourceAt(m_root, event.GetPosition(), &m_source);
    if (m_widget == nullptr || m_source == nullptr)
        return 0;
    return m_source->BeginDrag(Translated(event, m_widget));
}

bool CLightWidgetAdapterDragSource::GiveFeedback(DragDropOperation operation)
{
    return m_source != nullptr && m_source->GiveFeedback(operation);
}

void CLightWidgetAdapterDragSource::EndDrag(DragDropOperation operation)
{
    // The members are cleared before the call, so whatever the source does in its EndDrag meets a
    // helper that has no drag any more.
    IDragDropSource* source = m_source;
    m_source = nullptr;
    m_widget = nullptr;
    if (source != nullptr)
        source->EndDrag(operation);
}

TypeNameIterator* CLightWidgetAdapterDragSource::CreateTypesIterator()
{
    return m_source != nullptr ? m_source->CreateTypesIterator() : nullptr;
}

bool CLightWidgetAdapterDragSource::SaveDataForType(IClipboard& clipboard, const char* type) const
{
    return m_source != nullptr && m_source->SaveDataForType(clipboard, type);
}

// The source belongs to the widget's registrations, so both pointers go together; the later drag
// calls then find null and answer with their defaults.
void CLightWidgetAdapterDragSource::OnWidgetRemoved(ILightWidget* widget)
{
    if (widget == m_widget) {
        m_widget = nullptr;
        m_source = nullptr;
    }
}

// --- drop target ----------------------------------------------------------------------------

void CLightWidgetAdapterDropTarget::AddType(const char* type)
{
    // Types are counted by name: after two targets have added the same type its count is 2, and
    // the name stays on offer until both have removed it.
    if (type != nullptr)
        ++m_types[type];
}

void CLightWidgetAdapterDropTarget::RemoveType(const char* type)
{
    if (type == nullptr)
        return;
    const auto found = m_types.find(type);
    // The count is lowered in the condition itself, and that part runs only for a name that was
    // found; an unknown name changes nothing.
    if (found != m_types.end() && --found->second <= 0)
        m_types.erase(found);
}


TypeNameIterator* CLightWidgetAdapterDropTarget::BuildSupportedTypesIterator() const
{
    std::vector<std::string> names;
    // Each name is listed once, whatever its count.
    for (const auto& [name, count] : m_types)
        names.push_back(name);
    return NewTypeNameIterator(std::move(names));
}

void CLightWidgetAdapterDropTarget::Search(const C2DPoint& point) const
{
    // One pointer position leads to several calls (IsActiveAt, then DragOver or QueryDrop), so
    // within a drag a hit at the same point is used again. A miss is searched for again each time,
    // and outside a drag nothing is reused.
    if (m_inDrag && m_foundTarget != nullptr && m_foundWidget != nullptr && m_foundPoint == point)
        return;
    m_foundWidget = FindDropTargetAt(m_root, point, &m_foundTarget);
    m_foundPoint = point;
}

bool CLightWidgetAdapterDropTarget::IsActiveAt(const C2DPoint& point) const
{
    Search(point);
    return m_foundTarget != nullptr;
}

// Moves the drag from the current pair to the found one. Found is what the last search saw;
// current is what has received DragEnter and is owed a DragLeave or a Drop.
void CLightWidgetAdapterDropTarget::SwitchToFound(IClipboard& data, const IMouseEvent& event, unsigned allowed,
                                                  DragDropOperation* answer)
{
    // The old target hears the leave before the new one hears the enter, so no two targets are in
    // the drag at once.
    if (m_currentTarget != nullptr)
        m_currentTarget->DragLeave();
    m_currentTarget = m_foundTarget;
    m_currentWidget = m_foundWidget;
    DragDropOperation result = kDragDropNone;
    if (m_currentTarget != nullptr && m_currentWidget != nullptr)
        result = m_currentTarget->DragEnter(data, Translated(event, m_currentWidget), allowed);
    if (answer != nullptr)
        *answer = result;
}

DragDropOperation CLightWidgetAdapterDropTarget::DragEnter(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    m_inDrag = true;
    // A new drag searches directly and not through Search, whose remembered hit could come from
    // before.
    m_foundWidget = FindDropTargetAt(m_root, event.GetPosition(), &m_foundTarget);
    m_foundPoint = event.GetPosition();
    m_currentTarget = m_foundTarget;
    m_currentWidget = m_foundWidget;
    if (m_currentTarget == nullptr || m_currentWidget == nullptr)
        return kDragDropNone;
    return m_currentTarget->DragEnter(data, Translated(event, m_currentWidget), allowed);
}

DragDropOperation CLightWidgetAdapterDropTarget::DragOver(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    Search(event.GetPosition());
    // Widget and target are both compared, since one widget can have several targets. With nothing
    // found and nothing current the pairs are equal too, and the answer is none.
    if (m_foundTarget == m_currentTarget && m_foundWidget == m_currentWidget) {
        if (m_currentTarget == nullptr || m_currentWidget == nullptr)
            return kDragDropNone;
        return m_currentTarget->DragOver(data, Translated(event, m_currentWidget), allowed);
    }
    DragDropOperation answer = kDragDropNone;
    // On a change of target its answer to DragEnter serves for this move; its first DragOver comes
    // with the next one.
    SwitchToFound(data, event, allowed, &answer);
    return answer;
}

void CLightWidgetAdapterDropTarget::DragLeave()
{
    if (m_currentTarget != nullptr)
        m_currentTarget->DragLeave();
    // Both pairs go, and the drag flag with them, so the next search starts without a remembered
    // hit.
    m_currentTarget = nullptr;
    m_currentWidget = nullptr;
    m_foundTarget = nullptr;
    m_foundWidget = nullptr;
    m_inDrag = false;
}

DragDropOperation CLightWidgetAdapterDropTarget::QueryDrop(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    Search(event.GetPosition());
    // The answer to the enter is not wanted here, because the new target is asked by QueryDrop
    // right after.
    if (m_foundTarget != m_currentTarget || m_foundWidget != m_currentWidget)
        SwitchToFound(data, event, allowed, nullptr);
    if (m_currentTarget == nullptr || m_currentWidget == nullptr)
        return kDragDropNone;
    return m_currentTarget->QueryDrop(data, Translated(event, m_currentWidget), allowed);
}

DragDropOperation CLightWidgetAdapterDropTarget::Drop(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    Search(event.GetPosition());
    DragDropOperation answer = kDragDropNone;
    // The drop goes to the target that got the last enter, wherever the search ended.
    if (m_currentTarget != nullptr && m_currentWidget != nullptr)
        answer = m_currentTarget->Drop(data, Translated(event, m_currentWidget), allowed);
    // A drop ends the drag by itself: the target gets no DragLeave after it, so the pairs are just
    // forgotten.
    m_currentTarget = nullptr;
    m_currentWidget = nullptr;
    m_foundTarget = nullptr;
    m_foundWidget = nullptr;
    m_inDrag = false;
    return answer;
}

void CLightWidgetAdapterDropTarget::OnWidgetRemoved(ILightWidget* widget)
{
    // The two pairs are checked apart because they can name different widgets: IsActiveAt moves
    // the found one and leaves the current one where it was.
    if (widget == m_currentWidget) {
        m_currentWidget = nullptr;
        m_currentTarget = nullptr;
    }
    if (widget == m_foundWidget) {
        m_foundWidget = nullptr;
        m_foundTarget = nullptr;
    }
}

// --- input manager --------------------------------------------------------------------------

CLightWidgetAdapter::CInputManager::~CInputManager()
{
    // Each helper is still here only if some of its users have not signed off; otherwise the
    // pointer is null, which delete accepts.
    delete m_dragSource;
    delete m_dropTarget;
}

ILightWidget* CLightWidgetAdapter::CInputManager::SetFocusedWidget(ILightWidget* widget)
{
    // An explicit choice of focus overrides a refresh from the pointer that was still waiting.
    m_refreshPending = false;
    // While hovering gives no keys, a request to focus a widget is refused and the present one is
    // returned; taking the focus away with null still works.
    if (m_hoverGivesNoKeys && widget != nullptr)
        return m_focused;
    // Only a control pressed that takes the keys of itself is the one to get them back: the
    // pointer passing over controls, or a press on what takes no keys (the skin's background),
    // leaves the control that had them that one.
    if (widget != nullptr && widget->IsAutoFocus() && m_pressing)
        m_keyTarget = widget;
    ILightWidget* old = m_focused;
    // Stored before anyone is told: the adapter's focus message below comes back through
    // OnFocusGained, which must already find the new widget here, or it would start to restore the
    // old key target.
    m_focused = widget;
    const CDummyEvent event;
    if (widget != old && old != nullptr)
        old->GetKeyboardTarget().OnFocusLost(event);
    if (m_adapter.HasFocus() != (widget != nullptr))
        m_adapter.SetFocus(widget != nullptr); // its focus message reaches the widget
    else if (widget != nullptr)
        widget->GetKeyboardTarget().OnFocusGained(event);
    return old;
}

bool CLightWidgetAdapter::CInputManager::RestoreKeyTarget()
{
    // The flag is used up by this one return of the focus, even if the next check ends the call.
    const bool afterWindow = std::exchange(m_keysInOtherWindow, false);
    // A widget that was focused on purpose keeps the keys. False tells the caller to pass the
    // focus message on itself.
    if (m_focused != nullptr)
        return false;
    // After another window the control that had the keys comes first, and the pointer is not asked
    // unless that control is unusable.
    ILightWidget* widget = afterWindow && IsKeyTargetUsable(m_keyTarget) ? m_keyTarget : nullptr;
    if (widget != nullptr) {
        // The dialog may still cover the editor: as it goes, the control under the pointer gets no
        // keys until the pointer moves. Asked of the display, where the pointer is now.
        C2DPoint pointer;
        m_keysHeldAt = System::GetCursorPosition(pointer);
    }
    // After a menu, the control under the pointer first, as the pointer's coming to it would give
    // it the keys.
    if (widget == nullptr && m_adapter.IsMouseOver()) {
        const C2DPoint point = Windows::ScreenToClient(m_adapter.GetHandle(), Windows::GetCursorPosition());
        // Only a control that takes the keys by itself when the pointer comes over it counts here;
        // another one under the pointer is passed over for the remembered one.
        widget = FindFocusTargetAt(m_adapter.m_root, point);
        if (widget != nullptr && !widget->IsAutoFocus())
            widget = nullptr;
    }
    if (widget == nullptr)
        widget = m_keyTarget;
    // This check covers all the ways to get here, including no widget at all and a remembered
    // control that has since been hidden or disabled.
    if (!IsKeyTargetUsable(widget))
        return false;
    // The focus-gained call reaches the widget from inside this one, so the caller must not send a
    // second.
    SetFocusedWidget(widget);
    return true;
}

bool CLightWidgetAdapter::CInputManager::IsKeyTargetUsable(const ILightWidget* widget)
{
    return widget != nullptr && widget->IsVisible() && widget->IsEnabled() && widget->AcceptsFocus();
}

void CLightWidgetAdapter::CInputManager::OnMenuTookTheKeys()
{
    // The button that opened the menu took the keys with its press only to open it: what the menu
    // runs (a dialog) gives them back to the control that had them before.
    if (m_keyTargetBeforePress != nullptr)
        m_keyTarget = m_keyTargetBeforePress;
}

ILightWidget* CLightWidgetAdapter::CInputManager::GetFocusedWidget()
{
    if (m_refreshPending) {
        // Cleared first, so that a call coming back here from SetFocus does not start another
        // refresh. The refresh waits until someone asks for the focused widget, such as a key or
        // the wheel.
        m_refreshPending = false;
        // Keys given back after a dialog stay where they went until the pointer moves (see
        // CHover): a widget shown or hidden meanwhile (a mark of a change) moves nothing under it.
        if (!m_keysHeldAt && m_adapter.IsInActiveWindow() && m_adapter.IsMouseOver()) {
            const C2DPoint point = Windows::ScreenToClient(m_adapter.GetHandle(), Windows::GetCursorPosition());
            ILightWidget* found = FindFocusTargetAt(m_adapter.m_root, point);
            if (found != nullptr && found->IsAutoFocus())
                found->SetFocus(true);
        }
    }
    // Read after the refresh, which may just have changed it.
    return m_focused;
}

ILightWidget* CLightWidgetAdapter::CInputManager::SetCaptureWidget(ILightWidget* widget)
{
    // Handing back the old widget lets CancelMouseGesture take and clear the capture in one step.
    ILightWidget* old = m_capture;
    m_capture = widget;
    return old;
}

void CLightWidgetAdapter::CInputManager::SetDragSourceEnabled(bool enabled)
{
    if (enabled) {
        // Users are counted: of the calls on, on, off, off, the first creates the helper and the
        // fourth deletes it. An off without an on is ignored.
        if (m_dragSourceUsers++ == 0) {
            m_dragSource = new CLightWidgetAdapterDragSource(m_adapter.m_root);
            m_adapter.AddDragSource(m_dragSource);
        }
    } else if (m_dragSourceUsers > 0 && --m_dragSourceUsers == 0) {
        // Taken out of the adapter before the delete, so the adapter never lists a deleted source.
        m_adapter.RemoveDragSource(m_dragSource);
        delete m_dragSource;
        m_dragSource = nullptr;
    }
}

void CLightWidgetAdapter::CInputManager::SetDropTypeRegistered(const char* type, bool registered)
{
    if (registered) {
        if (m_dropTypeRegistrations++ == 0 || m_dropTarget == nullptr)
            if (m_dropTarget == nullptr)
                m_dropTarget = new CLightWidgetAdapterDropTarget(m_adapter.m_root);
        // Out and in again, so that the window's drag and drop sees the new set of types.
        m_adapter.RemoveDropTarget(m_dropTarget);
        m_dropTarget->AddType(type);
        m_adapter.AddDropTarget(m_dropTarget);
        return;
    }
    // A removal without a matching registration changes nothing, and the count cannot go below
    // zero.
    if (m_dropTypeRegistrations <= 0)
        return;
    --m_dropTypeRegistrations;
    if (m_dropTarget == nullptr)
        return;
    // Taken out before its types change or it is deleted, and put back only if some registration
    // is left.
    m_adapter.RemoveDropTarget(m_dropTarget);
    // With the last registration the whole target goes, so its single counts need no care.
    if (m_dropTypeRegistrations == 0) {
        delete m_dropTarget;
        m_dropTarget = nullptr;
    } else {
        m_dropTarget->RemoveType(type);
        m_adapter.AddDropTarget(m_dropTarget);
    }
}

void CLightWidgetAdapter::CInputManager::OnWidgetRemoved(ILightWidget* widget)
{
    // Every place that remembers a widget is cleared here without a focus-lost or leave call,
    // since the widget is going. A new member that remembers a widget must be added to this list.
    if (m_focused == widget)
        m_focused = nullptr;
    if (m_keyTarget == widget)
        m_keyTarget = nullptr;
    if (m_keyTargetBeforePress == widget)
        m_keyTargetBeforePress = nullptr;
    if (m_capture == widget)
        m_capture = nullptr;
    if (m_adapter.m_mouseTarget.m_hot == widget)
        m_adapter.m_mouseTarget.m_hot = nullptr;
    if (m_dragSource != nullptr)
        m_dragSource->OnWidgetRemoved(widget);
    if (m_dropTarget != nullptr)
        m_dropTarget->OnWidgetRemoved(widget);
}

// --- adapter --------------------------------------------------------------------------------

CLightWidgetAdapter::CLightWidgetAdapter(ILightWidget* root, bool owned)
    : CWidgetEventsTarget(nullptr), m_root(root), m_ownsRoot(owned), m_inputManager(*this), m_mouseTarget(*this),
      m_keyboardTarget(*this), m_sizeCommand(this, &CLightWidgetAdapter::OnRootSizeChanged),
      m_enableCommand(this, &CLightWidgetAdapter::OnRootEnabledChanged)
{
    // Events come to the adapter first, which passes them on to the base's own target after its
    // part; see OnSize and OnEnable.
    SetNextTarget(&CWidgetBase::GetEventsTarget());
    SetDoubleBuffered(2);
    m_root->SetHost(this, &m_inputManager);
    try {
        m_root->GetEnabledChangedEventProvider().AddListener(m_enableCommand);
        if (Graphics::I2DGraphics* graphics = m_root->GetGraphics()) {
            graphics->GetSizeChangedEventProvider().AddListener(m_sizeCommand);
            // The window takes its first size from the root's graphics, and its enabled state from
            // the root below.
            SetSize(graphics->GetSize());
        }
        SetEnabled(m_root->IsEnabled());
    } catch (...) {
        // No destructor runs for an adapter that was never made: the root, which its owner
        // destroys, must not call back into it then.
        m_root->GetEnabledChangedEventProvider().RemoveListener(&m_enableCommand);
        if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
            graphics->GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
        // The root is not deleted here even when it was passed as owned: it becomes the adapter's
        // only once the constructor has finished.
        m_root->SetHost(nullptr, nullptr);
        throw;
    }
}

CLightWidgetAdapter::~CLightWidgetAdapter()
{
    m_root->GetEnabledChangedEventProvider().RemoveListener(&m_enableCommand);
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
        graphics->GetSizeChangedEventProvider().RemoveListener(&m_sizeCommand);
    // The tree keeps no pointer to the adapter, owned or not: a root that outlives the adapter
    // must not call back into it.
    m_mouseTarget.m_hot = nullptr;
    // Its last messages find defaults, not the parts of this object that are going.
    const WindowHandle window = m_window;
    // The handle was copied beforehand because it is still needed to destroy the window after the
    // object has let go of it.
    DetachWindow();
    m_dragDrop.SetWindow(nullptr);
    Windows::DestroyWindow(window);
    // The input manager is a member and still alive here, so whatever the tree signs off while
    // leaving its host finds it. The root is deleted after that, when it no longer has a host.
    m_root->SetHost(nullptr, nullptr);
    if (m_ownsRoot)
        delete m_root;
    m_root = nullptr;
}

void CLightWidgetAdapter::RemoveAllLightWidgets()
{
    // Focus and hot widget are forgotten before the children go, since owned ones are deleted and
    // these pointers would be left dangling.
    m_inputManager.ForgetFocus();
    m_mouseTarget.m_hot = nullptr;
    m_root->RemoveAllChildren();
}

bool CLightWidgetAdapter::HitTestClient(const C2DPoint& point)
{
    // A point where no enabled, sensitive widget is hit does not belong to the window, even inside
    // its rectangle.
    return IsMouseSensitive() && FindMouseTargetAt(m_root, point) != nullptr;
}

void CLightWidgetAdapter::SetMouseSensitive(bool sensitive)
{
    m_root->SetMouseSensitive(sensitive);
    CWidgetRoot::SetMouseSensitive(sensitive);
}

namespace {
bool AnySensitive(ILightWidget* widget)
{
    // A hidden widget ends its whole branch, while a disabled or insensitive one does not: its
    // children may still take the mouse.
    if (widget == nullptr || !widget->IsShown())
        return false;
    if (widget->IsEnabled() && widget->IsMouseSensitive())
        return true;
    std::unique_ptr<ILightWidgetIterator> children(widget->CreateChildrenIterator());
    if (children)
        for (children->First(); !children->IsDone(); children->Next())
            if (AnySensitive(children->GetValue()))
                return true;
    return false;
}
} // namespace

// One sensitive widget in the tree is enough, so after SetMouseSensitive(false) this can still be
// true because of a child.
bool CLightWidgetAdapter::IsMouseSensitive() const { return CWidgetRoot::IsMouseSensitive() || AnySensitive(m_root); }

const Graphics::ICursor* CLightWidgetAdapter::GetCursor() const
{
    return m_mouseTarget.m_hot != nullptr ? m_mouseTarget.m_hot->GetCursor() : nullptr;
}

void CLightWidgetAdapter::OnSize(const ISizeEvent& event)
{
    // Size goes both ways: from the window to the graphics here, and from the graphics to the
    // window in OnRootSizeChanged.
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
        graphics->SetSize(event.GetSize());
    CWidgetEventsTarget::OnSize(event);
}

void CLightWidgetAdapter::OnEnable(const IEnableEvent& event)
{
    m_root->SetEnabled(event.IsEnabled());
    CWidgetEventsTarget::OnEnable(event);
}

void CLightWidgetAdapter::OnDestroy(const IEvent& event)
{
    // The gesture is ended first, while the capture is still known, so the pressed widget gets its
    // release before the window goes.
    CancelMouseGesture();
    m_inputManager.ForgetFocus();
    m_mouseTarget.m_hot = nullptr;
    CWidgetEventsTarget::OnDestroy(event);
}

// Ends a press without a click: the widget holding the capture gets a made-up release at the
// pointer's present position, and nothing happens if there is none.
void CLightWidgetAdapter::CancelMouseGesture()
{
    // The capture is gone before the widget is called, so a second cancel from within its handler
    // does nothing.
    ILightWidget* widget = m_inputManager.SetCaptureWidget(nullptr);
    if (widget == nullptr)
        return;
    const WindowHandle window = GetHandle();
    const C2DPoint point = window != nullptr ? Windows::ScreenToClient(window, Windows::GetCursorPosition()) : C2DPoint();
    const bool right = m_mouseTarget.m_rightPressed;
    // The user still holds the real button. ButtonUp sees this flag and keeps the real release
    // from reaching a widget a second time.
    m_mouseTarget.m_pressCancelled = true;
    // The button to release is the one pressed last, as noted in ButtonDown. Both local events
    // outlive the call below, which refers to them.
    const CWin32NativeEvent native(window, right ? Platform::Messages::kRButtonUp : Platform::Messages::kLButtonUp, 0,
                                   Platform::MakePositionLParam(point.x, point.y));
    const CWin32MouseEvent release(native);
    if (right)
        widget->GetMouseTarget().OnRightButtonUp(Translated(release, widget));
    else
        widget->GetMouseTarget().OnLeftButtonUp(Translated(release, widget));
}

void CLightWidgetAdapter::OnRootSizeChanged()
{
    if (Graphics::I2DGraphics* graphics = m_root->GetGraphics())
        SetSize(graphics->GetSize());
}

void CLightWidgetAdapter::OnRootEnabledChanged() { SetEnabled(m_root->IsEnabled()); }

// --- mouse routing --------------------------------------------------------------------------

void CLightWidgetAdapter::CMouseTarget::RefreshCursor(const ILightWidget* hotBefore)
{
    // The window chose its cursor before this message found the widget under the pointer, so
    // it asks again, as the pointer came over it; a capture keeps the cursor as it is.
    const WindowHandle window = m_adapter.GetHandle();
    if (m_hot == hotBefore || window == nullptr || Windows::GetCapture() != nullptr)
        return;
    // The message parameter has the hit code in its low word and the causing message in its high
    // word, as Windows itself sends it: 1 and 0x0200 give 0x02000001.
    Windows::SendMessage(window, Windows::Messages::kSetCursor, reinterpret_cast<Platform::MessageParam>(window),
                         Windows::kHitClient | (static_cast<Platform::MessageLParam>(Platform::Messages::kMouseMove) << 16));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseEnter(const IMouseEvent& event)
{
    // Remembered before EnterAt clears it; coming back to the same widget then asks for no new
    // cursor.
    const ILightWidget* hotBefore = m_hot;
    {
        // The inner block ends the hover state before the cursor is asked for, so it covers just
        // the routing.
        const CInputManager::CHover hover(m_adapter.m_inputManager, m_adapter.ClientToScreen(event.GetPosition()));
        EnterAt(event);
    }
    RefreshCursor(hotBefore);
}

void CLightWidgetAdapter::CMouseTarget::OnMouseMove(const IMouseEvent& event)
{
    const ILightWidget* hotBefore = m_hot;
    {
        const CInputManager::CHover hover(m_adapter.m_inputManager, m_adapter.ClientToScreen(event.GetPosition()));
        Move(event);
    }
    RefreshCursor(hotBefore);
}

void CLightWidgetAdapter::CMouseTarget::EnterAt(const IMouseEvent& event)
{
    m_hot = nullptr;
    ILightWidget* widget = FindMouseTargetAt(m_adapter.m_root, event.GetPosition());
    if (widget == nullptr)
        return;
    widget->GetMouseTarget().OnMouseEnter(Translated(event, widget));
    m_hot = widget;
    // The widget on top may take no focus while one under it does. In an inactive window hovering
    // moves no focus, so the keys stay where the user is typing.
    if (!widget->AcceptsFocus() && m_adapter.IsInActiveWindow()) {
        ILightWidget* focus = FindFocusTargetAt(m_adapter.m_root, event.GetPosition());
        if (focus != nullptr && focus->IsAutoFocus())
            focus->SetFocus(true);
    }
}

// Turns one window move into enter, move and leave calls. Going from A to B sends A a leave and B
// an enter for the same message; B gets its first plain move with the next one.
void CLightWidgetAdapter::CMouseTarget::Move(const IMouseEvent& event)
{
    CInputManager& manager = m_adapter.m_inputManager;
    ILightWidget* target = manager.GetCaptureWidget();
    if (target == nullptr)
        target = FindMouseTargetAt(m_adapter.m_root, event.GetPosition());
    // The pointer has left the widget that holds the capture: it hears the leave once, and further
    // down still gets the move itself.
    if (target != nullptr && manager.HasCapture(target) && target->IsMouseOver() &&
        !target->HitTest(TranslatedPosition(event, target))) {
        target->GetMouseTarget().OnMouseLeave(Translated(event, target));
        m_hot = nullptr;
    }
    if (m_hot != nullptr && m_hot != target) {
        m_hot->GetMouseTarget().OnMouseLeave(CMoveLeaveEvent(event.GetNativeEvent()));
        m_hot = nullptr;
    }
    // A hot widget that is left after the check above equals the target, so the target cannot be
    // null here.
    if (m_hot != nullptr) {
        target->GetMouseTarget().OnMouseMove(Translated(event, target));
        return;
    }
    if (target == nullptr) {
        m_hot = nullptr;
        return;
    }
    // Outside its area the captured widget gets moves without an enter, so a gesture can follow
    // the pointer anywhere.
    if (manager.HasCapture(target) && !target->HitTest(TranslatedPosition(event, target))) {
        target->GetMouseTarget().OnMouseMove(Translated(event, target));
        return;
    }
    m_hot = target;
    target->GetMouseTarget().OnMouseEnter(Translated(event, target));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseLeave(const IEvent& event)
{
    // With a button held the window keeps the mouse, and the widget must keep its capture too, or
    // it would miss the release.
    if (!m_adapter.HasMouseCapture())
        m_adapter.m_inputManager.SetCaptureWidget(nullptr);
    if (ILightWidget* hot = m_hot) {
        // Cleared before the call, so the handler no longer finds itself as the hot widget.
        m_hot = nullptr;
        hot->GetMouseTarget().OnMouseLeave(event);
    }
}

void CLightWidgetAdapter::CMouseTarget::ButtonDown(const IMouseEvent& event, bool right)
{
    ILightWidget* widget = FindMouseTargetAt(m_adapter.m_root, event.GetPosition());
    CInputManager& manager = m_adapter.m_inputManager;
    // Set even when nothing was hit, so that a press on an empty place drops an older capture.
    manager.SetCaptureWidget(widget);
    m_rightPressed = right;
    m_pressCancelled = false;
    if (widget == nullptr)
        return;
    // Must live to the end of the method: focus taken by the widget's handler or by the lines
    // below counts as taken by a press, which SetFocusedWidget needs before it remembers a key
    // target.
    const CInputManager::CPress press(manager);
    if (right)
        widget->GetMouseTarget().OnRightButtonDown(Translated(event, widget));
    else
        widget->GetMouseTarget().OnLeftButtonDown(Translated(event, widget));
    // A press gives the keys to whatever accepts focus at the point, where hovering asks for
    // IsAutoFocus as well.
    if (!widget->AcceptsFocus())
        if (ILightWidget* focus = FindFocusTargetAt(m_adapter.m_root, event.GetPosition()))
            focus->SetFocus(true);
}

void CLightWidgetAdapter::CMouseTarget::ButtonUp(const IMouseEvent& event, bool right)
{
    CInputManager& manager = m_adapter.m_inputManager;
    ILightWidget* capture = manager.GetCaptureWidget();
    // The widget that got the press also gets the release, wherever the pointer is by then.
    ILightWidget* widget = capture != nullptr ? capture : FindMouseTargetAt(m_adapter.m_root, event.GetPosition());
    // The widget already had its release from CancelMouseGesture. With two buttons held the flag
    // stays for the first release and is cleared with the last.
    if (m_pressCancelled) {
        widget = nullptr;
        m_pressCancelled = event.IsAnyButtonDown();
    }
    if (widget != nullptr) {
        IMouseTarget& target = widget->GetMouseTarget();
        if (right)
            target.OnRightButtonUp(Translated(event, widget));
        else
            target.OnLeftButtonUp(Translated(event, widget));
        // The widget may have left the tree meanwhile: then it is no longer the capture.
        if (widget == manager.GetCaptureWidget()) {
            // A click needs the capture, so a release whose press began elsewhere gives none.
            if (right)
                target.OnRightClick(Translated(event, widget));
            else
                target.OnLeftClick(Translated(event, widget));
        }
    }
    // With left and right both held, releasing one keeps the capture for the other.
    if (!event.IsAnyButtonDown())
        manager.SetCaptureWidget(nullptr);
}

void CLightWidgetAdapter::CMouseTarget::OnLeftDoubleClick(const IMouseEvent& event)
{
    if (ILightWidget* widget = FindMouseTargetAt(m_adapter.m_root, event.GetPosition()))
        widget->GetMouseTarget().OnLeftDoubleClick(Translated(event, widget));
}

void CLightWidgetAdapter::CMouseTarget::OnRightDoubleClick(const IMouseEvent& event)
{
    // The captured widget comes first here, whereas a left double click goes to what lies under
    // the pointer.
    ILightWidget* widget = m_adapter.m_inputManager.GetCaptureWidget();
    if (widget == nullptr)
        widget = FindMouseTargetAt(m_adapter.m_root, event.GetPosition());
    if (widget != nullptr)
        widget->GetMouseTarget().OnRightDoubleClick(Translated(event, widget));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseHover(const IMouseEvent& event)
{
    if (ILightWidget* widget = FindMouseTargetAt(m_adapter.m_root, event.GetPosition()))
        widget->GetMouseTarget().OnMouseHover(Translated(event, widget));
}

bool CLightWidgetAdapter::CMouseTarget::OnMouseDrag(const IMouseEvent& event)
{
    ILightWidget* target = m_adapter.m_inputManager.GetCaptureWidget();
    // Without a captured widget there is no drag to follow, and false says so.
    if (target == nullptr)
        return false;
    // Coming back over the widget gives the enter before the drag call, and going out gives the
    // leave after it, so the widget's mouse-over state is right during the drag.
    if (m_hot == nullptr && target->HitTest(TranslatedPosition(event, target))) {
        m_hot = target;
        target->GetMouseTarget().OnMouseEnter(Translated(event, target));
    }
    const bool result = target->GetMouseTarget().OnMouseDrag(Translated(event, target));
    if (m_hot != nullptr && target->IsMouseOver() && !target->HitTest(TranslatedPosition(event, target))) {
        target->GetMouseTarget().OnMouseLeave(Translated(event, target));
        m_hot = nullptr;
    }
    return result;
}

ILightWidget* CLightWidgetAdapter::CMouseTarget::FindWheelTarget(const IMouseWheelEvent& event) const
{
    // This call may also carry out a waiting focus refresh, so the wheel can go to a control that
    // has just come under the pointer.
    if (ILightWidget* focused = m_adapter.m_inputManager.GetFocusedWidget())
        return focused;
    // Without a focused widget (the host holds the keyboard focus) the wheel turns what it is over.
    const WindowHandle window = m_adapter.GetHandle();
    if (window == nullptr)
        return nullptr;
    // Unlike other mouse messages, the wheel message carries screen coordinates, so they are
    // turned into the window's before the search.
    const C2DPoint screen = CWin32PositionEvent(event.GetNativeEvent()).GetPosition();
    return FindMouseTargetAt(m_adapter.m_root, Windows::ScreenToClient(window, screen));
}

void CLightWidgetAdapter::CMouseTarget::OnMouseWheel(const IMouseWheelEvent& event)
{
    if (ILightWidget* target = FindWheelTarget(event))
        target->GetMouseTarget().OnMouseWheel(event);
}

// --- keyboard routing -----------------------------------------------------------------------

bool CLightWidgetAdapter::CKeyboardTarget::IsGestureCancel(const IKeyEvent& event) const
{
    // Escape is a cancel only while a widget and the window both hold the mouse; otherwise it is a
    // key like any other.
    return event.GetKeyCode() == Keys::kEscape && m_manager.GetCaptureWidget() != nullptr && m_adapter.HasMouseCapture();
}

void CLightWidgetAdapter::CKeyboardTarget::OnKeyDown(const IKeyEvent& event)
{
    // The key is used up by the cancel, and the focused widget does not see it.
    if (IsGestureCancel(event)) {
        m_adapter.CancelMouseGesture();
        return;
    }
    if (ILightWidget* focused = m_manager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnKeyDown(event);
}

void CLightWidgetAdapter::CKeyboardTarget::OnKeyUp(const IKeyEvent& event)
{
    if (ILightWidget* focused = m_manager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnKeyUp(event);
}

void CLightWidgetAdapter::CKeyboardTarget::OnHotKey(const IHotKeyEvent& event)
{
    if (ILightWidget* focused = m_manager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnHotKey(event);
}

bool CLightWidgetAdapter::CKeyboardTarget::AcceptsKey(const IKeyEvent& event)
{
    // Escape must be accepted even when no widget is focused, or it would not arrive at OnKeyDown
    // to end the gesture.
    if (IsGestureCancel(event))
        return true;
    ILightWidget* focused = m_manager.GetFocusedWidget();
    return focused != nullptr && focused->GetKeyboardTarget().AcceptsKey(event);
}

void CLightWidgetAdapter::CKeyboardTarget::OnFocusGained(const IEvent& event)
{
    // Back from a window that took the keys, as a dialog box gives its control the focus back.
    if (m_manager.RestoreKeyTarget())
        return;
    // Reached when a widget was already focused, as after SetFocusedWidget moved the focus to the
    // window, or when nothing could be restored.
    if (ILightWidget* focused = m_manager.GetFocusedWidget())
        focused->GetKeyboardTarget().OnFocusGained(event);
}

void CLightWidgetAdapter::CKeyboardTarget::OnFocusLost(const IEvent&)
{
    // The two cases are kept apart because RestoreKeyTarget treats them differently: after a
    // window the old control comes first, after a menu the one under the pointer.
    if (Menus::MenuTracking::IsTracking())
        m_manager.OnMenuTookTheKeys();
    else
        m_manager.OnWindowTookTheKeys();
    // The widget loses the focus, but the remembered key target stays, since a null widget does
    // not replace it; RestoreKeyTarget relies on that.
    m_manager.SetFocusedWidget(nullptr);
    // Hosts move the keyboard focus around while a button is held: the press goes on to its own
    // release (or a cancel), so that every gesture a widget begins also ends.
    if (!m_adapter.HasMouseCapture())
        m_manager.SetCaptureWidget(nullptr);
}

} // namespace Corvel::GUI
