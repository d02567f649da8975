/*
 * Carries a drag from the press on a source to its end by turning one window's mouse messages into
 * calls on sources and targets. OnMouseDown keeps a candidate, TryStartDrag makes it a CDrag,
 * OnDragMouseMessage moves it along, and drop and cancel both finish in EndDrag. The dragging
 * helper finds the one under the pointer through a process-wide map and writes that helper's
 * m_currentTarget directly. Sources and targets can call back in and end the drag, so EndDrag
 * detaches it before calling them.
 */
#include "gui/dragdrop/DragDropLoop.h"

#include "gui/windows/WindowTable.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Corvel::GUI {

namespace {

// Guards the map and g_overHelperOwner. It is not recursive, so it is never held while a source or
// target is called: that call could come back into Register or FromWindow.
std::mutex g_helpersLock;
std::unordered_map<WindowHandle, CDragDropHelper*>& Helpers()
{
    // Never deleted, so a helper destroyed during static destruction can still take itself out of
    // the map.
    static auto* helpers = new std::unordered_map<WindowHandle, CDragDropHelper*>;
    return *helpers;
}

DragDropOperation ToOperation(int value)
{
    switch (value) {
    case kDragDropCopy:
    case kDragDropMove:
    case kDragDropLink:
        return static_cast<DragDropOperation>(value);
    default:
        return kDragDropNone;
    }
}

// Owns copies of the names, so a pointer from GetValue stays valid as long as the iterator does.
class CTypesIterator : public Containers::IConstValueIterator<const char*> {
public:
    explicit CTypesIterator(std::vector<std::string> types) : m_types(std::move(types)) {}
    bool IsDone() const override { return m_index >= m_types.size(); }
    void MoveToEnd() override { m_index = m_types.size(); }
    void First() override { m_index = 0; }
    void Next() override { ++m_index; }
    const char* GetValue() const override { return IsDone() ? nullptr : m_types[m_index].c_str(); }

private:
    std::vector<std::string> m_types;
    std::size_t m_index = 0;
};

// Not owned: whoever installs the object has to reset the pointer before deleting it, since drags
// on this thread read it.
thread_local IForeignDropTargets* t_foreignTargets = nullptr;

} // namespace

void SetForeignDropTargets(IForeignDropTargets* targets) { t_foreignTargets = targets; }
IForeignDropTargets* GetForeignDropTargets() { return t_foreignTargets; }

TypeNameIterator* NewTypeNameIterator(std::vector<std::string> names) { return new CTypesIterator(std::move(names)); }

// One axis is enough and the limit itself does not count: from a press at (10, 10), (12, 12) is
// not beyond it, (13, 10) is.
bool IsBeyondDragThreshold(const C2DPoint& press, const C2DPoint& point)
{
    return std::abs(point.x - press.x) > kDragThresholdX || std::abs(point.y - press.y) > kDragThresholdY;
}

bool CDragDataClipboard::SetData(const void* bytes, int size, const char* type)
{
    return m_stored.SetData(bytes, size, type);
}

bool CDragDataClipboard::HasData(const char* type)
{
    return type != nullptr && (m_stored.HasData(type) || m_source.CanProvideType(type));
}

// The source gets this object to write its bytes to. A failure is not recorded, so the next
// request for the type asks the source again.
Core::IConstBuffer* CDragDataClipboard::GetData(const char* type)
{
    if (type == nullptr)
        return nullptr;
    // Asked once per type: what the source stored is served from then on.
    if (!m_stored.HasData(type) && !(m_source.CanProvideType(type) && m_source.SaveDataForType(*this, type)))
        return nullptr;
    return m_stored.GetData(type);
}

// Source types a and b with stored types b and c give a, b, c. Names are copied because both inner
// iterators are deleted here, before the caller walks the result.
Containers::IConstValueIterator<const char*>* CDragDataClipboard::CreateFormatsIterator()
{
    std::vector<std::string> types;
    if (std::unique_ptr<TypeNameIterator> source{m_source.CreateTypesIterator()})
        for (source->First(); !source->IsDone(); source->Next())
            if (source->GetValue() != nullptr)
                types.emplace_back(source->GetValue());
    if (std::unique_ptr<Containers::IConstValueIterator<const char*>> stored{m_stored.CreateFormatsIterator()})
        for (stored->First(); !stored->IsDone(); stored->Next())
            if (std::find(types.begin(), types.end(), stored->GetValue()) == types.end())
                types.emplace_back(stored->GetValue());
    return NewTypeNameIterator(std::move(types)); // the source's types, then what it stored unasked
}

// The state of one drag, made in TryStartDrag and destroyed when EndDrag returns. The data refers
// to the source and does not own it.
struct CDragDropHelper::CDrag {
    IDragDropSource* source;
    std::unique_ptr<CDragDataClipboard> data;
    unsigned allowed;
    CDragDropHelper* over = nullptr; // the helper whose window the pointer is over
    bool ended = false;              // the source heard the end already
};

namespace {
// The one drag of the process, so that a helper that goes away mid-drag is forgotten by it.
CDragDropHelper* g_overHelperOwner = nullptr;
}

CDragDropHelper::CDragDropHelper() = default;

CDragDropHelper::~CDragDropHelper()
{
    // The drag ends while the window and the map entry still exist. If the helper is destroyed
    // inside a foreign drop, m_drag is already empty, so CancelDrag does nothing and
    // EndForeignDrop tells the source.
    CancelDrag();
    EndForeignDrop();
    Register(false);
    std::lock_guard lock(g_helpersLock);
    // Another window's drag may hold this helper as its over; EndDrag sees the mismatch and drops
    // that pointer.
    if (g_overHelperOwner == this)
        g_overHelperOwner = nullptr;
}

bool CDragDropHelper::RemoveDragSource(IDragDropSource* source)
{
    if (m_pendingSource == source)
        m_pendingSource = nullptr;
    // A source that goes mid-drag hears the end first, and is not called after.
    if (m_drag && m_drag->source == source)
        CancelDrag();
    // During a foreign drop the drag has left m_drag, so it is reached through m_ending.
    if (m_ending != nullptr && m_ending->source == source)
        EndForeignDrop();
    return m_registry.RemoveSource(source);
}

void CDragDropHelper::EndForeignDrop()
{
    if (m_ending != nullptr && !m_ending->ended) {
        // Set before the call, so that neither a nested call nor EndDrag tells the source a second
        // time.
        m_ending->ended = true;
        m_ending->source->EndDrag(kDragDropNone);
    }
}

bool CDragDropHelper::AddDropTarget(IDragDropTarget* target)
{
    m_registry.AddTarget(target);
    Register(true);
    return true;
}

bool CDragDropHelper::RemoveDropTarget(IDragDropTarget* target)
{
    if (m_currentTarget == target)
        m_currentTarget = nullptr;
    const bool found = m_registry.RemoveTarget(target);
    if (m_registry.GetTargets().empty())
        Register(false);
    return found;
}

void CDragDropHelper::SetWindow(WindowHandle window)
{
    if (window == m_window)
        return;
    if (window == nullptr) {
        CancelDrag();
        EndForeignDrop();
    }
    // Has to come before m_window changes, because the map entry is erased under the old handle.
    Register(false);
    m_window = window;
    Register(true);
}

void CDragDropHelper::Register(bool registered)
{
    // True is only a request: without a window or a target it counts as false.
    registered = registered && m_window != nullptr && !m_registry.GetTargets().empty();
    if (registered == m_registered)
        return;
    std::lock_guard lock(g_helpersLock);
    if (registered) {
        Helpers()[m_window] = this;
    } else {
        Helpers().erase(m_window);
        m_currentTarget = nullptr;
    }
    m_registered = registered;
}

CDragDropHelper* CDragDropHelper::FromWindow(WindowHandle window)
{
    std::lock_guard lock(g_helpersLock);
    const auto found = Helpers().find(window);
    return found != Helpers().end() ? found->second : nullptr;
}

// Climbs from the window under the point to the nearest one with a helper. That helper decides
// even if none of its targets is at the point; local is set only on success.
CDragDropHelper* CDragDropHelper::FindHelperAt(const C2DPoint& screen, C2DPoint& local)
{
    for (WindowHandle window = Windows::WindowFromPoint(screen); window != nullptr; window = Windows::GetParent(window)) {
        if (CDragDropHelper* helper = FromWindow(window)) {
            local = Windows::ScreenToClient(window, screen);
            return helper;
        }
        // A window without the child style ends the climb, so a drag over a dialog does not reach
        // whatever GetParent gives for it.
        if ((Windows::GetStyle(window) & Windows::Styles::kChild) == 0)
            break;
    }
    return nullptr;
}

bool CDragDropHelper::OnMouseDown(const IMouseEvent& event)
{
    if (m_registry.HasSources() && event.IsButtonDown(EMouseButton::kLeftButton))
        m_pendingSource = m_registry.FindSourceAt(event.GetPosition());
    m_pressPoint = event.GetPosition();
    return m_pendingSource != nullptr;
}

bool CDragDropHelper::TryStartDrag(const IMouseEvent& event)
{
    if (m_pendingSource == nullptr || m_drag || !event.IsButtonDown(EMouseButton::kLeftButton))
        return false;
    if (!IsBeyondDragThreshold(m_pressPoint, event.GetPosition()))
        return false;
    // A mask of 0 refuses, but the source stays pending and is asked again at the next move.
    const int mask = m_pendingSource->BeginDrag(event);
    if (mask == 0)
        return false;
    m_drag = std::make_unique<CDrag>();
    m_drag->source = m_pendingSource;
    m_drag->data = std::make_unique<CDragDataClipboard>(*m_pendingSource);
    m_drag->allowed = static_cast<unsigned>(mask) & 7u;
    m_pendingSource = nullptr;
    // Keeps the mouse messages coming here after the pointer leaves the window.
    Windows::SetCapture(m_window);
    // A made-up move lets the target under the pointer get its DragEnter at once. It has to carry
    // the left button flag: without it OnDragMouseMessage would take the move for a release and
    // drop.
    CWin32NativeEvent move(m_window, Platform::Messages::kMouseMove, Platform::MouseFlags::kLeftButton,
                           Platform::MakePositionLParam(event.GetPosition().x, event.GetPosition().y));
    OnDragMouseMessage(move);
    return true;
}

bool CDragDropHelper::OnDragMouseMessage(const INativeEvent& event)
{
    if (!m_drag)
        return false;
    const unsigned message = event.GetMessage();
    if (message < Platform::Messages::kMouseMove || message > Platform::Messages::kMouseWheel)
        return false;
    const CWin32MouseEvent mouse(event);
    const C2DPoint screen = Windows::ClientToScreen(m_window, mouse.GetPosition());
    const auto keyState = static_cast<std::uint32_t>(event.GetWParam() & 0xFFFF);
    // A move without the left button means the release went unseen, so it counts as a drop at this
    // point.
    if (message == Platform::Messages::kLButtonUp || (message == Platform::Messages::kMouseMove && (keyState & Platform::MouseFlags::kLeftButton) == 0)) {
        EndDrag(true, screen, keyState);
        return true;
    }
    if (message != Platform::Messages::kMouseMove)
        return true;
    CDrag& drag = *m_drag;
    DragDropOperation answer = kDragDropNone;
    // Over another program's window the drag is that program's; our targets are left.
    IForeignDropTargets* foreign = GetForeignDropTargets();
    const bool outside = foreign != nullptr &&
                         foreign->DragOver(m_window, mouse.GetPosition(), *drag.data, drag.allowed, keyState, answer);
    C2DPoint local;
    // Null over a foreign window, so the change below sends the last target its DragLeave.
    CDragDropHelper* helper = outside ? nullptr : FindHelperAt(screen, local);
    const CDragDropMouseEvent over(local, keyState);
    if (helper != drag.over) {
        // Cleared before the call, so code that DragLeave runs finds no current target.
        if (drag.over != nullptr && drag.over->m_currentTarget != nullptr)
            std::exchange(drag.over->m_currentTarget, nullptr)->DragLeave();
        drag.over = helper;
        {
            std::lock_guard lock(g_helpersLock);
            g_overHelperOwner = helper;
        }
    }
    if (helper != nullptr) {
        IDragDropTarget* target = helper->m_registry.FindTargetAt(local);
        // The same target gets DragOver. Going from A to B gives A.DragLeave, then B.DragEnter,
        // whose result is the answer; with no target at the point the answer stays none.
        if (target == helper->m_currentTarget && target != nullptr) {
            answer = ToOperation(target->DragOver(*drag.data, over, drag.allowed));
        } else {
            if (helper->m_currentTarget != nullptr)
                helper->m_currentTarget->DragLeave();
            helper->m_currentTarget = target;
            if (target != nullptr)
                answer = ToOperation(target->DragEnter(*drag.data, over, drag.allowed));
        }
    }
    // The target may have ended the drag, which destroys what the local reference points to, so
    // m_drag is tested again.
    if (m_drag)
        m_drag->source->GiveFeedback(answer);
    return true;
}

bool CDragDropHelper::OnDragKeyMessage(const INativeEvent& event)
{
    if (!m_drag)
        return false;
    if (event.GetMessage() == Platform::Messages::kKeyDown && event.GetWParam() == Platform::VirtualKeys::kEscape)
        CancelDrag();
    return true;
}

void CDragDropHelper::CancelDrag()
{
    if (m_drag)
        EndDrag(false, C2DPoint(), 0);
}

void CDragDropHelper::EndDrag(bool dropped, const C2DPoint& screen, std::uint32_t keyState)
{
    // Taken out first, so a CancelDrag or mouse message from inside the calls below finds no drag
    // and cannot end it twice.
    std::unique_ptr<CDrag> drag = std::move(m_drag);
    DragDropOperation result = kDragDropNone;
    bool outside = false;
    if (IForeignDropTargets* foreign = GetForeignDropTargets(); foreign != nullptr && dropped) {
        // Another program's drop may pump the loop while it waits for the program.
        const std::weak_ptr<bool> alive = m_alive;
        // Lets RemoveDragSource, SetWindow and the destructor reach the drag while the loop is
        // pumped.
        m_ending = drag.get();
        outside = foreign->Drop(m_window, Windows::ScreenToClient(m_window, screen), *drag->data, drag->allowed, keyState, result);
        if (alive.expired())
            return; // the helper went meanwhile, and its source heard the end then
        m_ending = nullptr;
        dropped = dropped && !drag->ended; // a source that went meanwhile gives nothing to our targets
    } else if (foreign != nullptr) {
        foreign->DragLeave();
    }
    {
        std::lock_guard lock(g_helpersLock);
        // A helper that went away during the drag was forgotten.
        if (g_overHelperOwner != drag->over)
            drag->over = nullptr;
        g_overHelperOwner = nullptr;
    }
    C2DPoint local;
    // Looked up anew, since the release may be at a point no move reported.
    CDragDropHelper* helper = dropped && !outside ? FindHelperAt(screen, local) : nullptr;
    if (drag->over != nullptr && drag->over != helper && drag->over->m_currentTarget != nullptr)
        std::exchange(drag->over->m_currentTarget, nullptr)->DragLeave();
    if (helper != nullptr) {
        // Over the drop point: leave and enter as a move would, ask, then drop on the target that
        // got the last enter; a refusal still reaches Drop, after a new enter, with no operation.
        const CDragDropMouseEvent event(local, keyState);
        auto switchTo = [&](IDragDropTarget* target, unsigned allowed) {
            if (target == helper->m_currentTarget)
                return;
            if (helper->m_currentTarget != nullptr)
                helper->m_currentTarget->DragLeave();
            helper->m_currentTarget = target;
            if (target != nullptr)
                target->DragEnter(*drag->data, event, allowed);
        };
        switchTo(helper->m_registry.FindTargetAt(local), drag->allowed);
        DragDropOperation answer = kDragDropNone;
        if (helper->m_currentTarget != nullptr)
            answer = ToOperation(helper->m_currentTarget->QueryDrop(*drag->data, event, drag->allowed));
        // Forgetting the target makes the next switchTo enter it again. A refusing target thus
        // gets QueryDrop, DragEnter and Drop, the last two with no operation allowed; one that
        // answers move gets QueryDrop and then Drop with just move allowed.
        if (answer == kDragDropNone)
            helper->m_currentTarget = nullptr;
        const unsigned allowed = static_cast<unsigned>(answer) & 7u;
        switchTo(helper->m_registry.FindTargetAt(local), allowed);
        if (helper->m_currentTarget != nullptr)
            result = ToOperation(std::exchange(helper->m_currentTarget, nullptr)->Drop(*drag->data, event, allowed));
    } else if (!dropped && drag->over != nullptr && drag->over->m_currentTarget != nullptr) {
        std::exchange(drag->over->m_currentTarget, nullptr)->DragLeave();
    }
    // Released before the source hears the end, and only if this window still holds it.
    if (Windows::GetCapture() == m_window)
        Windows::ReleaseCapture();
    if (!drag->ended)
        drag->source->EndDrag(result);
}

} // namespace Corvel::GUI
