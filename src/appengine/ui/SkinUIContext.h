#pragma once

// What the skin UI elements handler builds into: the build context of a skin (its widget
// registry, scale and model), the widget that shows a skin, and the open lists that create
// windows and native widgets once the window that holds them opens.

#include "appengine/model/SkinModel.h"
#include "core/events/Capture.h"
#include "core/events/Command.h"
#include "core/events/Events.h"
#include "core/diagnostics/MessageLog.h"
#include "datamodel/objects/Action.h"
#include "graphics/Bitmap.h"
#include "graphics/Graphics2D.h"
#include "gui/layout/LayoutCell.h"
#include "gui/widgets/Widget.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::GUI {
class ISystemObject;
class IWindow;
} // namespace Corvel::GUI

namespace Corvel::AppEngine {

using Core::C2DPoint;
using Core::C2DSize;

// Open commands run once each: the list runs, while enabled, every entry that has not yet
// succeeded. An entry is a command the list owns or the open list of a nested skin (not owned),
// so that a nested skin's windows open with the skin around it.
class ISkinWidgetOpenList : public virtual Core::TIReturnCommand<bool> {
public:
    // The list owns the command; it is not run now.
    virtual void AddOpenCommand(Core::TIReturnCommand<bool>* command) = 0;
    // Run at once when this list is enabled; the child must outlive its entry (RemoveChildList).
    virtual void AddChildList(ISkinWidgetOpenList* child) = 0;
    virtual void RemoveChildList(ISkinWidgetOpenList* child) = 0;
    // Every entry runs again at the next Execute, nested lists included.
    virtual void ResetOpened() = 0;
    virtual bool IsEnabled() const = 0;
    // Passed on to the nested lists.
    virtual void SetEnabled(bool enabled) = 0;
};

class CWidgetOpenList : public ISkinWidgetOpenList {
public:
    CWidgetOpenList() = default;
    CWidgetOpenList(CWidgetOpenList&&) = default;
    CWidgetOpenList& operator=(CWidgetOpenList&&) = default;

    void AddOpenCommand(Core::TIReturnCommand<bool>* command) override;
    void AddChildList(ISkinWidgetOpenList* child) override;
    void RemoveChildList(ISkinWidgetOpenList* child) override;
    void ResetOpened() override;
    bool IsEnabled() const override { return m_enabled; }
    void SetEnabled(bool enabled) override;
    // False while disabled (nothing runs) or while an entry has not succeeded yet.
    bool Execute() override;
    // Runs the first entry not done yet: true when there is none or it succeeded.
    bool ExecuteNext();
    // Deletes the commands and forgets the nested lists.
    void Clear() { m_entries.clear(); }
    std::size_t GetCount() const { return m_entries.size(); }

private:
    struct CEntry {
        std::unique_ptr<Core::TIReturnCommand<bool>> command;
        ISkinWidgetOpenList* child = nullptr;
        bool opened = false;
    };
    static bool Run(CEntry& entry);
    std::deque<CEntry> m_entries; // references stay valid while a running command adds entries
    bool m_enabled = true;
};

// The gestures of a whole skin: one capture from the first control that begins a gesture to the
// last one that ends it, so that a history or a host sees one edit. Sources are not owned: each
// is removed before it goes.
class CSkinCaptures : public virtual Core::IConstCapture {
public:
    CSkinCaptures();
    ~CSkinCaptures() override;
    CSkinCaptures(const CSkinCaptures&) = delete;
    CSkinCaptures& operator=(const CSkinCaptures&) = delete;

    void Add(const Core::IConstCapture& source);
    // Every record of the source; one never added changes nothing.
    void Remove(const Core::IConstCapture& source);
    // Forgets a gesture left open (the skin unloads), without an event.
    void ResetCount() { m_count = 0; }
    // A gesture of the skin's own (not a control's), counted with the controls'.
    void Begin() { OnSourceBegin(); }
    void End() { OnSourceEnd(); }
    std::size_t GetSourcesCount() const { return m_sources.size(); }

    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_begin; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_end; }
    bool IsCapturing() const override { return m_count > 0; }

private:
    void OnSourceBegin();
    void OnSourceEnd();

    std::vector<const Core::IConstCapture*> m_sources;
    int m_count = 0;
    mutable Core::CEventProvider m_begin;
    mutable Core::CEventProvider m_end;
    Core::TCommand<CSkinCaptures> m_beginListener;
    Core::TCommand<CSkinCaptures> m_endListener;
};

// The registry of one skin's widgets, cells and commands while it is built and shown.
class ISkinUI {
public:
    virtual ISkinModel& GetSkinModel() = 0;
    // Where what happens after the load (collection items built later) is reported.
    virtual Core::IMessageLog& GetMessageLog() = 0;
    // Pixels per skin unit of the whole skin.
    virtual double GetScale() const = 0;
    virtual ISkinWidgetOpenList& GetOpenList() = 0;
    // The skin owns the cell from now on.
    virtual void AddRootCell(GUI::Layout::ILayoutCell* cell) = 0;
    // A light widget that is the root of its own tree, hosted by the skin; owned by the skin.
    virtual void AddRootLightWidget(GUI::ILightWidget* widget) = 0;
    // The picture of an image file at a scale (pixels per pixel of the file), loaded once per
    // skin and kept while the skin lives (the graphics take shares of it); null when the file
    // cannot be read.
    virtual const Graphics::ISharedBitmap* LoadImage(const char* path, double scale) = 0;
    // Why LoadImage gave no picture of a file it could read: what drawing it would cost (an SVG
    // image too large or too costly); empty otherwise.
    virtual std::string GetImageRefusal(const char* /*path*/) const { return {}; }
    // Whether path names a regular file: the system is asked once per path while the skin lives,
    // however many elements use the file.
    virtual bool IsRegularFile(const char* path) = 0;
    // Run, then deleted, when the skin unloads.
    virtual void AddDisconnectCommand(Core::ICommand* command) = 0;
    // The gestures of an editable control count as the skin's own (CSkinCaptures); the control
    // is removed before it goes.
    virtual void AddCapturingControl(const Core::IConstCapture& control) = 0;
    virtual void RemoveCapturingControl(const Core::IConstCapture& control) = 0;
    // Makes a font file usable by the skin until it unloads; the skin holds each file once, so a
    // second load of the same file changes nothing. False when the file holds no usable font.
    virtual bool AddPrivateFont(const char* path) = 0;
    virtual void OnSkinBuilt(ISkinWidgetOpenList* openList) = 0;
    // A top-level window of the skin or the widget that fills it; owned by the skin, which
    // destroys them, the latest first, before the skin's light widgets.
    virtual void AddSystemObject(GUI::ISystemObject* object) = 0;
    // A top-level window of the skin got its native window: whoever shows the skin on a display
    // shows the window there too (headless, the window table is all there is).
    virtual void PresentWindow(GUI::IWindow& window) = 0;
    // Run each time the skin closes (not owned; RemoveCloseCommand before it goes).
    virtual void AddCloseCommand(Core::ICommand* command) = 0;
    virtual void RemoveCloseCommand(Core::ICommand* command) = 0;
    // The skin is shown, and so is the skin around it when it is nested.
    virtual bool IsOpen() const = 0;
    virtual Core::IEventProvider& GetOpenChangedEventProvider() = 0;
    virtual ~ISkinUI() = default;
};

// The widget that shows a skin: receives the root element's descriptive settings, its background
// and offers the hosts the skin's root goes into.
class ISkinWidget {
public:
    virtual ISkinUI& GetBuildContext() = 0;
    virtual void SetShowInfo(bool show) = 0;
    virtual void SetShowWarnings(bool show) = 0;
    virtual void SetShowMessages(bool show) = 0;
    // Null clears it; a path outside the places a skin may write to is refused with a warning.
    virtual void SetLogFilePath(const char* path) = 0;
    virtual void SetName(const char* name) = 0;
    virtual void SetAuthor(const char* author) = 0;
    virtual void SetComment(const char* comment) = 0;
    virtual void SetMarkupVersion(const char* version) = 0;
    virtual void SetLanguageVersion(const char* version) = 0;
    virtual void SetRefreshPriority(int priority) = 0;
    virtual bool HasRightClickAction() const = 0;
    virtual void SetRightClickAction(Core::ICommand* action, bool owned) = 0;
    // A model action by reference (null: none).
    virtual void ConnectRightClickAction(DataModel::Objects::IConstAction* action) = 0;
    // The widget owns the graphics.
    virtual void SetBackground(Graphics::I2DGraphics* graphics) = 0;
    // The colour a skin with a background picture gives as well: what a window larger than the
    // skin shows beside it. Only the widget of a top-level skin keeps it.
    virtual void SetBackgroundColor(const std::uint8_t /*rgb*/[3]) {}
    // The light widget the skin's root becomes, or null; the native host, or null.
    virtual GUI::ILightWidget* GetLightHost() = 0;
    virtual GUI::IWidget* GetNativeHost() = 0;
    virtual void SetWindowOpacity(double opacity) = 0;
    virtual double GetWindowOpacity() const = 0;
    // The skin is shown (its window opened).
    virtual bool IsLoaded() const = 0;
    virtual Core::IEventProvider& GetLoadedChangedEventProvider() = 0;
    virtual ~ISkinWidget() = default;
};

} // namespace Corvel::AppEngine
