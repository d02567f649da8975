/*
 * Implements the shared behaviour of drag sources and targets and the registry that finds them by
 * point. A source maps type names to data providers and goes through BeginDrag, GiveFeedback and
 * EndDrag. A target asks its receivers on each enter, over and query call which operation fits,
 * then loads the data in Drop. Both publish their operation and a drag state through SetAndNotify,
 * so listeners hear of real changes alone, and the order of those calls decides what a listener
 * can read. Providers, receivers, commands, sources and targets are held as plain pointers and
 * must stay alive while registered.
 */
#include "gui/dragdrop/DragDrop.h"

#include <algorithm>
#include <memory>

namespace Corvel::GUI {

namespace {

// An iterator over the keys of a map or the elements of a set of names, as C strings.
struct CNameAdapt {
    // Chosen for sets, whose elements are strings; map entries go to the template below. Either
    // way the pointer refers to the string passed in, so it lasts no longer than that string.
    const char* operator()(const std::string& name) const { return name.c_str(); }
    template <class Pair>
    const char* operator()(const Pair& pair) const
    {
        return pair.first.c_str();
    }
};

// Stores value and notifies provider when it changes.
template <class T>
void SetAndNotify(T& field, T value, Core::CEventProvider& provider)
{
    if (field == value)
        return;
    // Stored before notifying, so that a listener that calls the getter sees the new value.
    field = value;
    provider.Notify();
}

template <class Container>
TypeNameIterator* NewNameIterator(const Container& container)
{
    return new Containers::TStdConstValueIterator<const char*, Container, CNameAdapt>(container);
}

} // namespace

// A modifier whose operation the mask lacks is ignored, not refused. With copy and move allowed
// (mask 3), Ctrl gives copy and no key gives move; with move alone (mask 2), Ctrl still gives
// move. Ctrl is tested before Alt.
DragDropOperation ChooseDragDropOperation(const IMouseEvent& event, int mask)
{
    if (event.IsModifierKeyDown(kCtrlKey) && (mask & kDragDropCopy))
        return kDragDropCopy;
    if (event.IsModifierKeyDown(kAltKey) && (mask & kDragDropLink))
        return kDragDropLink;
    if (mask & kDragDropMove)
        return kDragDropMove;
    if (mask & kDragDropCopy)
        return kDragDropCopy;
    if (mask & kDragDropLink)
        return kDragDropLink;
    return kDragDropNone;
}

bool CDragDropSourceBase::AddDataProvider(IClipboardDataProvider& provider)
{
    std::unique_ptr<TypeNameIterator> types(provider.CreateTypesIterator());
    if (!types)
        return false;
    bool added = false;
    for (types->First(); !types->IsDone(); types->Next()) {
        const char* name = types->GetValue();
        // emplace leaves an existing entry alone, so the first provider of a name keeps it. If one
        // provider offers a and b and a later one b and c, b stays with the first, and the second
        // call returns true because of c.
        if (name != nullptr && m_providers.emplace(name, &provider).second)
            added = true;
    }
    return added;
}

TypeNameIterator* CDragDropSourceBase::CreateTypesIterator()
{
    return NewNameIterator(m_providers);
}

bool CDragDropSourceBase::SaveDataForType(IClipboard& clipboard, const char* type) const
{
    // The map's keys are std::string, which must not be constructed from a null pointer.
    if (type == nullptr)
        return false;
    auto found = m_providers.find(type);
    if (found == m_providers.end() || found->second == nullptr)
        return false;
    return found->second->SaveDataForType(clipboard, type);
}

// The point is ignored: an enabled source is active everywhere in its widget unless a derived
// class narrows this.
bool CDragDropSourceBase::IsActiveAt(const C2DPoint&) const
{
    return IsEnabled();
}

bool CDragDropSourceBase::CanProvideType(const char* type) const
{
    if (type == nullptr)
        return false;
    auto found = m_providers.find(type);
    return found != m_providers.end() && found->second != nullptr;
}

int CDragDropSourceBase::BeginDrag(const IMouseEvent&)
{
    // Reset before dragging is announced, so that listeners do not read the operation of an
    // earlier drag.
    SetOperation(kDragDropNone);
    SetDragging(true);
    return m_allowed;
}

bool CDragDropSourceBase::GiveFeedback(DragDropOperation operation)
{
    SetOperation(operation);
    return false;
}

void CDragDropSourceBase::EndDrag(DragDropOperation operation)
{
    SetOperation(operation);
    // The move commands run while IsDragging is still true and GetOperation still gives move. A
    // move outside the allowed mask runs none. A command must not call AddMoveCommand, since a
    // growing vector would invalidate this loop.
    if (operation == kDragDropMove && (m_allowed & kDragDropMove)) {
        for (Core::ICommand* command : m_moveCommands)
            if (command != nullptr)
                command->Execute();
    }
    // Dragging ends before the operation is cleared, so a listener to the dragging change can
    // still read how the drag ended.
    SetDragging(false);
    SetOperation(kDragDropNone);
}

void CDragDropSourceBase::SetOperation(int operation)
{
    SetAndNotify(m_operation, operation, m_operationChanged);
}

void CDragDropSourceBase::SetDragging(bool dragging)
{
    SetAndNotify(m_dragging, dragging, m_draggingChanged);
}

bool CDragDropTargetBase::AddDataReceiver(IClipboardDataReceiver& receiver, int mask)
{
    // Registered even when it offers no type names, because Answer and Drop ask CanLoadData and do
    // not consult m_supportedTypes.
    m_receivers.emplace_back(&receiver, mask);
    std::unique_ptr<TypeNameIterator> types(receiver.CreateTypesIterator());
    if (types) {
        for (types->First(); !types->IsDone(); types->Next())
            if (types->GetValue() != nullptr)
                m_supportedTypes.insert(types->GetValue());
    }
    return true;
}

bool CDragDropTargetBase::IsActiveAt(const C2DPoint&) const
{
    return IsEnabled();
}

TypeNameIterator* CDragDropTargetBase::BuildSupportedTypesIterator() const
{
    return NewNameIterator(m_supportedTypes);
}

DragDropOperation CDragDropTargetBase::Answer(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    int accepted = 0;
    // The masks of all receivers that can load the data are joined, then cut to what the source
    // allows. If a copy receiver (1) can load and a move receiver (2) cannot, allowed 3 gives 3 &
    // 1, so the answer is copy.
    for (auto& [receiver, mask] : m_receivers)
        if (receiver->CanLoadData(data))
            accepted |= mask;
    const DragDropOperation result = ChooseDragDropOperation(event, static_cast<int>(allowed) & accepted);
    SetOperation(result);
    // Once set, the dropping state survives a later answer of none; DragLeave or Drop clears it.
    if (!m_dropping && result != kDragDropNone)
        SetDropping(true);
    return result;
}

DragDropOperation CDragDropTargetBase::DragEnter(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    return Answer(data, event, allowed);
}

// Evaluated afresh on each call, since the modifier keys may have changed since DragEnter.
DragDropOperation CDragDropTargetBase::DragOver(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    return Answer(data, event, allowed);
}

DragDropOperation CDragDropTargetBase::QueryDrop(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    return Answer(data, event, allowed);
}

void CDragDropTargetBase::DragLeave()
{
    SetOperation(kDragDropNone);
    SetDropping(false);
}

DragDropOperation CDragDropTargetBase::Drop(IClipboard& data, const IMouseEvent& event, unsigned allowed)
{
    DragDropOperation result = ChooseDragDropOperation(event, static_cast<int>(allowed));
    if (result != kDragDropNone) {
        bool loaded = false;
        // Each receiver that can load the data gets it, not just the first, and one success is
        // enough to keep the operation.
        for (auto& [receiver, mask] : m_receivers)
            if (receiver->CanLoadData(data) && receiver->LoadData(data))
                loaded = true;
        // When nothing was loaded the caller is told none; a source whose EndDrag gets none runs
        // no move commands.
        if (!loaded)
            result = kDragDropNone;
    }
    // The outcome is published first and cleared last, so listeners to the dropping change can
    // read it in between.
    SetOperation(result);
    SetDropping(false);
    SetOperation(kDragDropNone);
    return result;
}

void CDragDropTargetBase::SetOperation(int operation)
{
    SetAndNotify(m_operation, operation, m_operationChanged);
}

void CDragDropTargetBase::SetDropping(bool dropping)
{
    SetAndNotify(m_dropping, dropping, m_droppingChanged);
}

// Registration order is the search order of FindSourceAt. Duplicates are not filtered, and
// RemoveSource takes out one entry per call.
bool CDragDropRegistry::AddSource(IDragDropSource* source)
{
    m_sources.push_back(source);
    return true;
}

bool CDragDropRegistry::AddTarget(IDragDropTarget* target)
{
    m_targets.push_back(target);
    return true;
}

bool CDragDropRegistry::RemoveSource(IDragDropSource* source)
{
    auto found = std::find(m_sources.begin(), m_sources.end(), source);
    if (found == m_sources.end())
        return false;
    // Erasing keeps the order of the remaining sources, and with it their precedence.
    m_sources.erase(found);
    return true;
}

bool CDragDropRegistry::RemoveTarget(IDragDropTarget* target)
{
    auto found = std::find(m_targets.begin(), m_targets.end(), target);
    if (found == m_targets.end())
        return false;
    m_targets.erase(found);
    return true;
}

// The earliest registered active source wins. Since CDragDropSourceBase ignores the point by
// default, such a source hides later ones while it is enabled.
IDragDropSource* CDragDropRegistry::FindSourceAt(const C2DPoint& point) const
{
    for (IDragDropSource* source : m_sources)
        if (source != nullptr && source->IsActiveAt(point))
            return source;
    return nullptr;
}

// Same rule as for sources: null entries are skipped, and null is returned when no target is
// active at the point.
IDragDropTarget* CDragDropRegistry::FindTargetAt(const C2DPoint& point) const
{
    for (IDragDropTarget* target : m_targets)
        if (target != nullptr && target->IsActiveAt(point))
            return target;
    return nullptr;
}

} // namespace Corvel::GUI
