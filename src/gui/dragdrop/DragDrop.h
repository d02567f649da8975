#pragma once

// The drag and drop model: sources offer their data under clipboard type names through data
// providers, targets take it through data receivers; data travels as an IClipboard. The platform's
// drag loop and the widget hosts drive these interfaces. GUI thread only.

#include "core/desktop/Clipboard.h"
#include "core/events/Enable.h"
#include "core/events/Events.h"
#include "core/Geometry.h"
#include "gui/windows/Events.h"

#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Corvel::Graphics {
class I2DGraphics;
}

namespace Corvel::GUI {

using System::IClipboard;

// Also a mask of allowed operations.
enum DragDropOperation { kDragDropNone = 0, kDragDropCopy = 1, kDragDropMove = 2, kDragDropLink = 4 };

using TypeNameIterator = Containers::IConstValueIterator<const char*>;

class IClipboardDataProvider {
public:
    // A new iterator over the type names offered, for the caller; null offers none.
    virtual TypeNameIterator* CreateTypesIterator() = 0;
    virtual bool SaveDataForType(IClipboard& clipboard, const char* type) const = 0;
    virtual ~IClipboardDataProvider() = default;
};

class IClipboardDataReceiver {
public:
    virtual TypeNameIterator* CreateTypesIterator() = 0;
    virtual bool CanLoadData(IClipboard& clipboard) = 0;
    virtual bool LoadData(IClipboard& clipboard) = 0;
    virtual ~IClipboardDataReceiver() = default;
};

class IDragDropSource : public virtual IClipboardDataProvider {
public:
    virtual bool IsActiveAt(const C2DPoint& point) const = 0;
    virtual Graphics::I2DGraphics* GetDragImage() const = 0;
    virtual C2DPoint GetDragImagePosition() const = 0;
    virtual bool CanProvideType(const char* type) const = 0;
    // The allowed operation mask; 0 refuses the drag.
    virtual int BeginDrag(const IMouseEvent& event) = 0;
    // True when the source has set the cursor itself.
    virtual bool GiveFeedback(DragDropOperation operation) = 0;
    virtual void EndDrag(DragDropOperation operation) = 0;
};

class IDragDropTarget {
public:
    virtual bool IsActiveAt(const C2DPoint& point) const = 0;
    virtual TypeNameIterator* BuildSupportedTypesIterator() const = 0;
    virtual DragDropOperation DragEnter(IClipboard& data, const IMouseEvent& event, unsigned allowed) = 0;
    virtual DragDropOperation DragOver(IClipboard& data, const IMouseEvent& event, unsigned allowed) = 0;
    virtual void DragLeave() = 0;
    virtual DragDropOperation QueryDrop(IClipboard& data, const IMouseEvent& event, unsigned allowed) = 0;
    virtual DragDropOperation Drop(IClipboard& data, const IMouseEvent& event, unsigned allowed) = 0;
    virtual ~IDragDropTarget() = default;
};

// Copy with Ctrl, link with Alt, else move, copy, link, as the mask allows.
DragDropOperation ChooseDragDropOperation(const IMouseEvent& event, int mask);

class CDragDropSourceBase : public Core::CEnable, public virtual IDragDropSource {
public:
    CDragDropSourceBase() = default;
    CDragDropSourceBase(const CDragDropSourceBase&) = delete;
    CDragDropSourceBase& operator=(const CDragDropSourceBase&) = delete;

    // Registers the provider under each name it offers that has no provider yet; true when one was new.
    bool AddDataProvider(IClipboardDataProvider& provider);
    // Run after a drag that ended in a permitted move; not owned.
    void AddMoveCommand(Core::ICommand* command) { m_moveCommands.push_back(command); }
    void SetAllowedOperations(int mask) { m_allowed = mask; }
    void SetDragImage(Graphics::I2DGraphics* image) { m_dragImage = image; }
    int GetOperation() const { return m_operation; }
    bool IsDragging() const { return m_dragging; }
    Core::IEventProvider& GetOperationChangedEventProvider() { return m_operationChanged; }
    Core::IEventProvider& GetDraggingChangedEventProvider() { return m_draggingChanged; }

    TypeNameIterator* CreateTypesIterator() override;
    bool SaveDataForType(IClipboard& clipboard, const char* type) const override;
    bool IsActiveAt(const C2DPoint& point) const override;
    Graphics::I2DGraphics* GetDragImage() const override { return m_dragImage; }
    C2DPoint GetDragImagePosition() const override { return C2DPoint(0, 0); }
    bool CanProvideType(const char* type) const override;
    int BeginDrag(const IMouseEvent& event) override;
    bool GiveFeedback(DragDropOperation operation) override;
    void EndDrag(DragDropOperation operation) override;

private:
    void SetOperation(int operation);
    void SetDragging(bool dragging);

    std::map<std::string, IClipboardDataProvider*> m_providers;
    std::vector<Core::ICommand*> m_moveCommands;
    int m_operation = kDragDropNone;
    bool m_dragging = false;
    Core::CEventProvider m_draggingChanged;
    Core::CEventProvider m_operationChanged;
    Graphics::I2DGraphics* m_dragImage = nullptr;
    int m_allowed = kDragDropCopy | kDragDropMove;
};

class CDragDropTargetBase : public Core::CEnable, public virtual IDragDropTarget {
public:
    CDragDropTargetBase() = default;
    CDragDropTargetBase(const CDragDropTargetBase&) = delete;
    CDragDropTargetBase& operator=(const CDragDropTargetBase&) = delete;

    bool AddDataReceiver(IClipboardDataReceiver& receiver, int mask);
    int GetOperation() const { return m_operation; }
    bool IsDropping() const { return m_dropping; }
    Core::IEventProvider& GetOperationChangedEventProvider() { return m_operationChanged; }
    Core::IEventProvider& GetDroppingChangedEventProvider() { return m_droppingChanged; }

    bool IsActiveAt(const C2DPoint& point) const override;
    TypeNameIterator* BuildSupportedTypesIterator() const override;
    DragDropOperation DragEnter(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    DragDropOperation DragOver(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    void DragLeave() override;
    DragDropOperation QueryDrop(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;
    // Loads the data only for an operation other than none: a refused drop takes nothing.
    DragDropOperation Drop(IClipboard& data, const IMouseEvent& event, unsigned allowed) override;

private:
    DragDropOperation Answer(IClipboard& data, const IMouseEvent& event, unsigned allowed);
    void SetOperation(int operation);
    void SetDropping(bool dropping);

    std::vector<std::pair<IClipboardDataReceiver*, int>> m_receivers;
    std::set<std::string> m_supportedTypes;
    int m_operation = kDragDropNone;
    bool m_dropping = false;
    Core::CEventProvider m_droppingChanged;
    Core::CEventProvider m_operationChanged;
};

// A widget's sources and targets in registration order; owns none.
class CDragDropRegistry {
public:
    bool AddSource(IDragDropSource* source);
    bool AddTarget(IDragDropTarget* target);
    bool RemoveSource(IDragDropSource* source);
    bool RemoveTarget(IDragDropTarget* target);
    IDragDropSource* FindSourceAt(const C2DPoint& point) const;
    IDragDropTarget* FindTargetAt(const C2DPoint& point) const;
    bool HasSources() const { return !m_sources.empty(); }
    const std::vector<IDragDropTarget*>& GetTargets() const { return m_targets; }

private:
    std::vector<IDragDropSource*> m_sources;
    std::vector<IDragDropTarget*> m_targets;
};

} // namespace Corvel::GUI
