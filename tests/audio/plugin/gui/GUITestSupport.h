/*
 * Lets a plug-in GUI be built, used and destroyed without windows, and lets the test decide when
 * posted work runs. A GUI first calls PreParseSkin on CTestSkinWidget, publishes objects into the
 * model according to the exposure set it gets back, and then calls LoadSkin, which needs the
 * factory the first call left behind. Commands posted meanwhile wait in CQueueInvoker until
 * RunPending. UnloadSkin takes everything down in dependency order, and the public counters show a
 * test how often each step happened.
 */
#pragma once

// A skin widget for the plug-in GUI's tests: loads a skin file in two passes into a skin model on
// the test's thread, without a window system; and an invoker whose queue the test runs itself.

#include "appengine/model/SkinModel.h"
#include "appengine/parser/SkinParser.h"
#include "appengine/ui/SkinUIContext.h"
#include "appengine/ui/SkinUIFactory.h"
#include "audio/plugin/gui/PluginSkinWidget.h"
#include "core/events/Capture.h"
#include "core/threads/CriticalSection.h"
#include "core/diagnostics/MessageLog.h"
#include "core/containers/NamedAttributes.h"
#include "core/objects/Ownership.h"
#include "core/text/StringFunctions.h"
#include "gui/widgets/LightWidget.h"
#include "skincontrols/pads/ScratchPad.h"

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace GUITesting {

using namespace Corvel;
namespace Plugin = Corvel::Audio::Plugin;

// Queues commands until the test runs them, on the thread that built it.
class CQueueInvoker : public System::IThreadInvoker {
public:
    ~CQueueInvoker() override { Drop(); }
    // Runs the command at once on the calling thread, whichever that is, ahead of anything queued.
    bool Invoke(Core::ICommand* command, bool owned) override
    {
        command->Execute();
        if (owned)
            delete command;
        return true;
    }
    bool InvokeAsync(Core::ICommand* command, bool owned) override
    {
        System::CScopedLock lock(m_lock);
        if (m_refuse) {
            // A refusal takes an owned command with it, as every invoker's does.
            if (owned)
                delete command;
            return false;
        }
        m_queue.push_back({command, owned});
        return true;
    }
    bool IsCurrentThread() const override { return std::this_thread::get_id() == m_owner; }

    // Runs what is queued, including what the runs queue; returns how many ran.
    int RunPending()
    {
        // Takes one entry at a time and holds the lock only for that. The command runs unlocked,
        // so it can post more work and other threads can go on queuing. A command that posts one
        // other gives a count of 2.
        int count = 0;
        for (;;) {
            CEntry entry;
            {
                System::CScopedLock lock(m_lock);
                if (m_queue.empty())
                    return count;
                entry = m_queue.front();
                m_queue.pop_front();
            }
            // An owned command is deleted after its run; one that is not owned stays with whoever
            // posted it and has to live until this point.
            entry.command->Execute();
            if (entry.owned)
                delete entry.command;
            ++count;
        }
    }
    // Locked because other threads may be posting while the test asks.
    std::size_t GetQueued()
    {
        System::CScopedLock lock(m_lock);
        return m_queue.size();
    }
    void SetRefusing(bool refuse) { m_refuse = refuse; }
    // Deletes what is queued without running it.
    void Drop()
    {
        // Commands that are not owned are only forgotten. The destructor calls this too, so work
        // left in the queue is neither run nor leaked.
        System::CScopedLock lock(m_lock);
        for (CEntry& entry : m_queue)
            if (entry.owned)
                delete entry.command;
        m_queue.clear();
    }

private:
    struct CEntry {
        Core::ICommand* command = nullptr;
        bool owned = false;
    };
    System::CCriticalSection m_lock;
    std::deque<CEntry> m_queue;
    bool m_refuse = false;
    // The thread that builds the invoker counts as its own, which is what IsCurrentThread compares
    // with.
    std::thread::id m_owner = std::this_thread::get_id();
};

// Timers that never fire, so nothing happens in a test that it did not start. AddTimer keeps no
// reference to the command; RemoveTimer still deletes it when asked to, because the caller has
// given it up by then.
class CNoTimers : public System::ITimerProvider {
public:
    void AddTimer(int, Core::ICommand*) override {}
    void RemoveTimer(Core::ICommand* command, bool destroy) override
    {
        if (destroy)
            delete command;
    }
};

// The gesture state of a whole skin: gestures nest, the outermost begins and ends it.
class CNestingCapture : public Core::ICapture {
public:
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_begin; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_end; }
    bool IsCapturing() const override { return m_depth > 0; }
    void BeginCapture() override
    {
        // The old depth is compared and the new one already stored, so listeners find IsCapturing
        // true. Begin, Begin, End, End announces one beginning, at the first call, and one end, at
        // the last.
        if (m_depth++ == 0)
            m_begin.Notify();
    }
    void EndCapture() override
    {
        // An end without a beginning is ignored, which keeps the depth from going below zero and
        // swallowing the next gesture.
        if (m_depth > 0 && --m_depth == 0)
            m_end.Notify();
    }

private:
    mutable Core::CEventProvider m_begin;
    mutable Core::CEventProvider m_end;
    int m_depth = 0;
};

// Counts how often it is run, mostly as a listener on an event. The count is a plain int, so the
// event should be announced on the thread that reads it.
class CCountingCommand : public Core::ICommand {
public:
    void Execute() override { ++count; }
    int count = 0;
};

// Loads skins into its model on the calling thread: the pre-parse fills the model's exposure set,
// the load builds the pre-parsed file.
class CTestSkinWidget : public Plugin::IPluginSkinWidget, public AppEngine::ISkinWidget, public AppEngine::ISkinUI {
public:
    CTestSkinWidget() : m_model(&m_timers, &m_invoker, nullptr, &m_log) {}
    // Unloads in the destructor's body, while all the members the disconnect commands may reach
    // are still alive.
    ~CTestSkinWidget() override { UnloadSkin(); }

    // IPluginSkinWidget
    bool IsSkinLoaded(const char* path, double scale) const override
    {
        // A path and scale count only while a load has succeeded. The last term is true for equal
        // scales, and a null path is treated as an empty one.
        return m_loaded && m_path == Core::OrEmpty(path) && !(scale < m_scale || scale > m_scale);
    }
    void UnloadSkin() override
    {
        // The factory was built on a reference to the parser, so it goes first. The disconnect
        // commands run while model and widgets both still exist; only then is the model emptied
        // and are the widgets deleted.
        m_factory.reset();
        m_parser.reset();
        for (auto& command : m_disconnects)
            command->Execute();
        m_disconnects.clear();
        m_model.DisconnectAll();
        m_model.Clear();
        m_rootCells.clear();
        m_root.reset();
        m_rootWidgets.clear();
        m_loaded = false;
        // Counts calls, including those that find nothing loaded.
        ++unloads;
    }
    AppEngine::ISkinModelExposure* PreParseSkin(const char* path) override
    {
        // The old factory refers to the old parser and must be gone before that is replaced. The
        // root is made before the new factory, because GetLightHost hands it out as the parent for
        // the skin's elements.
        m_factory.reset();
        m_parser = std::make_unique<AppEngine::CSkinParser>(&m_log);
        m_root = std::make_unique<CRoot>();
        m_factory = std::make_unique<AppEngine::CSkinUIFactory>(m_log, *m_parser, *this);
        // Every pre-parse starts with a new factory that knows no defines, so they are copied in
        // from the widget each time, before the file is read.
        std::unique_ptr<Containers::IConstValueIterator<const char*>> names{defines.CreateNamesIterator()};
        for (names->First(); !names->IsDone(); names->Next())
            m_factory->GetHandler().GetModelFactory().SetDefine(names->GetValue(), defines.GetAttribute(names->GetValue()));
        if (!m_factory->PreParseFile(path))
            return nullptr;
        // The set the pre-parse has just filled with the ids the skin refers to. The caller
        // publishes by it before calling LoadSkin.
        return m_model.GetRequiredObjectsFilter();
    }
    bool LoadSkin(const char* path, double scale) override
    {
        // Refuses without a preceding PreParseSkin, and such a call is not counted as a load.
        if (!m_factory)
            return false;
        m_loaded = m_factory->ParseFile(path);
        // Path and scale are stored even if the parse failed; IsSkinLoaded looks at m_loaded
        // first, so a failed load never counts as present.
        m_path = Core::OrEmpty(path);
        m_scale = scale;
        ++loads;
        return m_loaded;
    }
    bool HasWindow() const override { return m_hasWindow; }
    // Only notes that a window was asked for, so that HasWindow and the opens counter can tell a
    // first opening from a rebuild.
    bool OpenInWindow(Platform::WindowHandle) override
    {
        m_hasWindow = true;
        ++opens;
        return true;
    }
    // Takes effect with the next PreParseSkin, not on a skin already parsed.
    void SetDefine(const char* name, const char* value) override { defines.SetAttribute(name, value); }
    void SetCustomActionFactory(const char*, AppEngine::ICustomActionFactory*) override {}
    AppEngine::ISkinModel& GetSkinModel() override { return m_model; }
    System::IThreadInvoker& GetThreadInvoker() override { return m_invoker; }
    System::ITimerProvider& GetTimerProvider() override { return m_timers; }
    Core::ICapture& GetCapture() override { return capture; }
    Core::ICommand& GetChangeNotifier() override { return changeNotifier; }
    Core::ICommand& GetChangeCounter() override { return changeCounter; }
    GUI::IWidget* GetWidget() override { return nullptr; }
    // No window system here: the window operations answer as for a widget without a window.
    Platform::WindowHandle GetWindowHandle() const override { return nullptr; }
    void DestroyWindow() override { m_hasWindow = false; }
    bool MoveToParent(Platform::WindowHandle) override { return false; }
    void Show(bool) override {}
    void SetBounds(const Core::C2DRectangle&) override {}
    Core::C2DSize GetSize() const override { return {}; }
    // Each event has a provider of its own, so that listeners cannot be mixed up. Nothing in this
    // class notifies them.
    Core::IEventProvider& GetSizeChangedEventProvider() override { return m_events[0]; }
    Core::IEventProvider& GetCreateEventProvider() override { return m_events[1]; }
    Core::IEventProvider& GetDestroyEventProvider() override { return m_events[2]; }
    Core::IEventProvider& GetModelChangedEventProvider() override { return m_events[3]; }
    Core::IEventProvider& GetWidgetChangedEventProvider() override { return m_events[4]; }
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() override { return m_events[5]; }
    void SetHistoryManager(Serialization::IHistoryManager*) override {}
    void SetPropertyInitializer(DataModel::Persistence::CModelState::CPropertyInitFactory*) override {}
    void SetDefaultRightClickAction(Core::ICommand*) override {}
    bool SerializeState(Serialization::IWriteDataStream&) override { return true; }
    bool DeSerializeState(const Serialization::IReadDataStream&) override { return true; }
    bool RestoreState(const DataModel::Persistence::CModelState&) override { return true; }

    // ISkinWidget
    ISkinUI& GetBuildContext() override { return *this; }
    void SetShowInfo(bool) override {}
    void SetShowWarnings(bool) override {}
    void SetShowMessages(bool) override {}
    void SetLogFilePath(const char*) override {}
    void SetName(const char*) override {}
    void SetAuthor(const char*) override {}
    void SetComment(const char*) override {}
    void SetMarkupVersion(const char*) override {}
    void SetLanguageVersion(const char*) override {}
    void SetRefreshPriority(int) override {}
    bool HasRightClickAction() const override { return false; }
    // The action is not kept, but an owned one was handed over for good and would leak if it were
    // not deleted here.
    void SetRightClickAction(Core::ICommand* action, bool owned) override
    {
        if (owned)
            delete action;
    }
    void ConnectRightClickAction(DataModel::Objects::IConstAction*) override {}
    // The background comes with ownership and nothing here draws it, so it is deleted at once.
    void SetBackground(Graphics::I2DGraphics* graphics) override { delete graphics; }
    // Null until the first PreParseSkin and again after UnloadSkin.
    GUI::ILightWidget* GetLightHost() override { return m_root.get(); }
    GUI::IWidget* GetNativeHost() override { return nullptr; }
    void SetWindowOpacity(double) override {}
    double GetWindowOpacity() const override { return 1.0; }
    bool IsLoaded() const override { return m_loaded; }
    Core::IEventProvider& GetLoadedChangedEventProvider() override { return m_loadedChanged; }

    // ISkinUI
    Core::IMessageLog& GetMessageLog() override { return m_log; }
    // Stays at 1.0 whatever scale LoadSkin was given; that one is only remembered for
    // IsSkinLoaded.
    double GetScale() const override { return 1.0; }
    AppEngine::ISkinWidgetOpenList& GetOpenList() override { return m_openList; }
    void AddRootCell(GUI::Layout::ILayoutCell* cell) override { m_rootCells.emplace_back(cell); }
    void AddRootLightWidget(GUI::ILightWidget* widget) override
    {
        // The root already belongs to m_root. Storing it here as well would delete it twice.
        if (widget != m_root.get())
            m_rootWidgets.emplace_back(widget);
    }
    // Takes ownership. UnloadSkin runs these commands and then deletes them.
    void AddDisconnectCommand(Core::ICommand* command) override { m_disconnects.emplace_back(command); }
    const Graphics::ISharedBitmap* LoadImage(const char*, double) override { return nullptr; }
    bool IsRegularFile(const char*) override { return false; }
    void AddCapturingControl(const Core::IConstCapture&) override {}
    void RemoveCapturingControl(const Core::IConstCapture&) override {}
    bool AddPrivateFont(const char*) override { return false; }
    void OnSkinBuilt(AppEngine::ISkinWidgetOpenList*) override {}
    // Kept until the widget itself goes; UnloadSkin leaves them alone.
    void AddSystemObject(GUI::ISystemObject* object) override { m_systemObjects.emplace_back(object); }
    void PresentWindow(GUI::IWindow&) override {}
    void AddCloseCommand(Core::ICommand*) override {}
    void RemoveCloseCommand(Core::ICommand*) override {}
    bool IsOpen() const override { return false; }
    Core::IEventProvider& GetOpenChangedEventProvider() override { return m_openChanged; }

    CQueueInvoker& GetQueue() { return m_invoker; }
    CoreUtilities::CMemMessageLog& GetLog() { return m_log; }

    Containers::CNamedAttributes defines;
    CNestingCapture capture;
    CCountingCommand changeNotifier;
    CCountingCommand changeCounter;
    int loads = 0;
    int unloads = 0;
    int opens = 0;

private:
    // The light widget the skin's elements are put under. It has an empty graphics of its own, so
    // it can act as a parent although nothing is drawn.
    class CRoot : public GUI::CLightWidget {
    public:
        CRoot()
        {
            // The graphics has to be in place before AttachGraphics. The destructor detaches it in
            // its body, while m_graphics still holds it.
            m_graphics.Set(new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
            AttachGraphics();
        }
        ~CRoot() override { DetachGraphics(); }
        using CLightWidget::GetGraphics;
        Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }

    private:
        Core::TOwnership<Graphics::I2DGraphics> m_graphics;
    };

    // Log, invoker and timers stand before the model because its constructor takes their
    // addresses; in this order they are also destroyed after it.
    CoreUtilities::CMemMessageLog m_log;
    CQueueInvoker m_invoker;
    CNoTimers m_timers;
    AppEngine::CSkinModel m_model;
    AppEngine::CWidgetOpenList m_openList;
    std::unique_ptr<AppEngine::CSkinParser> m_parser;
    std::unique_ptr<AppEngine::CSkinUIFactory> m_factory;
    std::unique_ptr<CRoot> m_root;
    std::vector<std::unique_ptr<GUI::ILightWidget>> m_rootWidgets;
    std::vector<std::unique_ptr<GUI::Layout::ILayoutCell>> m_rootCells;
    std::vector<std::unique_ptr<Core::ICommand>> m_disconnects;
    Core::CEventProvider m_loadedChanged;
    Core::CEventProvider m_openChanged;
    Core::CEventProvider m_events[6];
    std::vector<std::unique_ptr<GUI::ISystemObject>> m_systemObjects;
    std::string m_path;
    double m_scale = 1.0;
    bool m_loaded = false;
    bool m_hasWindow = false;
};

} // namespace GUITesting
