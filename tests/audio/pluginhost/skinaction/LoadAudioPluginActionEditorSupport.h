#pragma once

// What the tests of the action's editor window, bypass and edit tracking add to the shared fixture:
// a hosted plug-in with an editor of the tests' own and a processor that may report its bypass, a
// skin widget in a top-level window of the window table, and the model that names that widget.
// Header-only: the ThreadSanitizer build compiles only the test files that hold a concurrency suite.

#include "appengine/ui/widget/GUISkinWidget.h"
#include "audio/pluginhost/windows/FakePluginEditor.h"
#include "core/events/MTEventProvider.h"
#include "gui/WindowTestSupport.h"
#include "audio/pluginhost/support/LoadPluginActionFixture.h"

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace EditorActionTesting {

using namespace LoadPluginActionTesting;
namespace W = Corvel::GUI::Windows;

inline void SetRange(Objects::ICaptureParam& param, double min, double max)
{
    auto& info = dynamic_cast<Objects::CCaptureParam&>(param).GetWritableInfo();
    info.SetMax(max);
    info.SetMin(min);
}

// A processor whose bypass other threads may set; with an event it tells of each change, else
// whoever wants to know has to ask.
class CBypassProcessor : public PluginHostTesting::CFakeProcessor {
public:
    CBypassProcessor(int params, bool bypassEvent) : CFakeProcessor(2, 2, params), m_hasEvent(bypassEvent) {}

    void SetBypass(bool bypassed) override
    {
        m_bypassed = bypassed;
        if (m_hasEvent)
            m_bypassChanged.Notify();
    }
    bool IsBypassed() const override { return m_bypassed; }
    Core::IEventProvider* GetBypassChangedEventProvider() override { return m_hasEvent ? &m_bypassChanged : nullptr; }

private:
    bool m_hasEvent;
    std::atomic<bool> m_bypassed{false};
    System::CMTEventProvider m_bypassChanged;
};

struct SEditorPluginOptions {
    const char* name = "Delay";
    bool editor = true;
    bool bypassEvent = true;
    int params = 3;
};

// The editor's log outlives the plug-in, which the model's property values may keep to the end.
using EditorLog = std::shared_ptr<std::vector<std::string>>;

class CEditorPlugin : public PluginHostTesting::CFakeAudioPlugin {
public:
    CEditorPlugin(const SEditorPluginOptions& options, EditorLog log)
        : CFakeAudioPlugin(options.name, 2, 2, 0), m_log(std::move(log)), m_hasEditor(options.editor),
          m_processor(options.params, options.bypassEvent), m_editor(options.name, 240, 160, *m_log)
    {
        // Normalised, as hosted parameters are.
        for (int i = 0; i < m_processor.GetParams().GetCount(); ++i)
            SetRange(*m_processor.GetParams().GetItem(i), 0.0, 1.0);
    }
    Plugin::IPluginEditor* GetEditor() override { return m_hasEditor ? &m_editor : nullptr; }
    Plugin::IAudioProcessor& GetAudioProcessor() override { return m_processor; }
    CBypassProcessor& Processor() { return m_processor; }
    EditorWindowTesting::CFakeEditor& Editor() { return m_editor; }

private:
    EditorLog m_log;
    bool m_hasEditor;
    CBypassProcessor m_processor;
    EditorWindowTesting::CFakeEditor m_editor;
};

inline constexpr char kCEditorHostedValue[] = "{8B0E4C27-5D3A-4F61-9E28-7C1A6B3D9F40}";

// A hosted-plug-in value that holds one CEditorPlugin; its clones share it.
class CEditorHostedValue : public PluginHost::CAudioPluginPropertyValue {
public:
    CEditorHostedValue(const SEditorPluginOptions& options, EditorLog log) : m_name(options.name)
    {
        SetPluginInstance(new CEditorPlugin(options, std::move(log)));
    }
    CEditorHostedValue(const CEditorHostedValue& other) = default;

    const void* GetInterface(const char* id) const override { return const_cast<CEditorHostedValue*>(this)->GetInterface(id); }
    void* GetInterface(const char* id) override
    {
        if (Runtime::Detail::SameGuid(id, kCEditorHostedValue))
            return this;
        return CAudioPluginPropertyValue::GetInterface(id);
    }
    const char* GetTypeID() const override { return kCEditorHostedValue; }
    Objects::IDynamicPropertyValue* Clone() const override { return new CEditorHostedValue(*this); }
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override { return stream.WriteString("name", m_name.c_str()); }
    bool DeSerializeFrom(const Serialization::IReadDataStream&) override { return true; }
    Core::CCharString GetName() const override { return Core::CCharString(m_name.c_str()); }

    CEditorPlugin& Plugin() const { return *static_cast<CEditorPlugin*>(GetPluginInstance()); }

private:
    std::string m_name;
};

// The fixture's model with the skin's widget added, as the skin engine names it.
class CModelWithWidget : public AppEngine::IAppModelConnect {
public:
    CModelWithWidget(CHeadlessModel& model, GUI::IWidget& widget) : m_model(model)
    {
        m_widget.AddInterface<GUI::IWidget>(&widget, false, AppEngine::kIWidgetId);
    }
    Runtime::IDynamicObject* GetObject(const char* id) override
    {
        return std::string(Core::OrEmpty(id)) == "corvelUI.widget" ? &m_widget : m_model.GetObject(id);
    }
    System::IThreadInvoker* GetThreadInvoker() override { return m_model.GetThreadInvoker(); }
    System::ITimerProvider* GetTimerProvider() override { return m_model.GetTimerProvider(); }

private:
    CHeadlessModel& m_model;
    Runtime::CDynamicObject m_widget;
};

// Whether another thread finds the lock taken (a recursive lock is always free to its holder).
inline bool IsHeldElsewhere(System::CCriticalSection& lock)
{
    return std::async(std::launch::async, [&lock] {
               if (!lock.TryLock())
                   return true;
               lock.Unlock();
               return false;
           }).get();
}

// The shared fixture with the skin's widget in a window of its own.
class CEditorActionFixture : public CLoadPluginActionFixture {
protected:
    static constexpr int kSkinWidth = 400;
    static constexpr int kSkinHeight = 300;
    static constexpr double kNoPosition = PluginHost::CLoadAudioPluginAction::kNoEditorPosition;

    CEditorActionFixture()
    {
        skinWindow = CorvelTest::NewTopLevelWindow(kSkinWidth, kSkinHeight);
        skinWidget.SetSize(Core::C2DSize(kSkinWidth, kSkinHeight));
        skinWidget.CreateInWidget(*GUI::CWidgetAdapter::FromHandle(skinWindow));
        for (const char* id : {"alive", Ids::kShowEditor, Ids::kAlwaysOnTop, Ids::kBypass, Ids::kTrackUndo})
            SetRange(model.Param(id), 0.0, 1.0);
        for (const char* id : {Ids::kEditorX, Ids::kEditorY})
            SetRange(model.Param(id), -kNoPosition, kNoPosition);
    }
    ~CEditorActionFixture() override
    {
        Destroy();
        skinWidget.Destroy();
        W::DestroyWindow(skinWindow);
    }

    // Points the property at a plug-in of ours, creates the action (reporting to stateCommands) and
    // connects it with the skin's widget.
    CEditorPlugin& ConnectWith(const SEditorPluginOptions& options = {})
    {
        PointAt(CEditorHostedValue(options, editorLog));
        Destroy();
        action.reset(dynamic_cast<PluginHost::CLoadAudioPluginAction*>(recordingFactory.CreateAction(Attributes())));
        action->SetMessageLog(&log);
        EXPECT_TRUE(action->Connect(connection));
        return Hosted();
    }
    CEditorPlugin& Hosted()
    {
        const Objects::IDynamicPropertyValue& value = PluginProperty().GetValue();
        return static_cast<CEditorHostedValue*>(const_cast<Objects::IDynamicPropertyValue&>(value).GetInterface(kCEditorHostedValue))
            ->Plugin();
    }
    // The editor window: the window the fake editor opened in, or null.
    Platform::WindowHandle EditorWindow() { return Hosted().Editor().GetParent(); }
    Objects::CCaptureParam& Param(const char* id) { return model.Param(id); }

    static constexpr std::uint8_t kGrey[3] = {60, 60, 60};
    Platform::WindowHandle skinWindow = nullptr;
    EditorWindowTesting::CColouredWidget skinWidget{kGrey};
    CModelWithWidget connection{model, skinWidget};
    EditorLog editorLog = std::make_shared<std::vector<std::string>>();
    // Each run of the state command: "locked" when it ran under the application lock (at the end of
    // an edit), "free" when not (at an edit's first change).
    std::vector<std::string> stateCommands;
    std::vector<std::thread::id> stateCommandThreads;
    CorvelTest::CFunctionCommand recordingCommand{[this] {
        stateCommands.push_back(IsHeldElsewhere(appLock) ? "locked" : "free");
        stateCommandThreads.push_back(std::this_thread::get_id());
    }};
    PluginHost::CLoadAudioPluginActionFactory recordingFactory{&appLock, &recordingCommand};
};

} // namespace EditorActionTesting

CORVEL_DECLARE_GUID(EditorActionTesting::kCEditorHostedValue, EditorActionTesting::CEditorHostedValue);
