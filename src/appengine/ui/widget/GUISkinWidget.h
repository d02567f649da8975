#pragma once

// The native widget that holds one loaded skin: builds the skin from its markup into its data
// (CGUISkinData) under a root light widget, opens it when its window exists (in an editor's
// window, or a window of the table that no display shows) and closes it when the window goes.
// It counts the changes of the skin's persistent values in a gesture, records a history step
// after a gesture that changed them, tells its owner when the model changed, and keeps the
// skin's state across loads and in the host's state.

#include "appengine/actions/CustomActions.h"
#include "appengine/ui/widget/GUISkinData.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/Ownership.h"
#include "core/text/StringFunctions.h"
#include "core/threads/Timer.h"
#include "datamodel/persistence/ModelState.h"
#include "graphics/Cursors.h"
#include "gui/widgets/LightWidgetAdapter.h"
#include "gui/windows/ThreadInvoker.h"
#include "serialization/UndoHistory.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Corvel::AppEngine {

class CSkinParser;
class CSkinUIFactory;
class ICustomWidgetFactory;

// The interface through which "corvelUI.widget" answers the native widget that hosts the skin.
inline constexpr char kIWidgetId[] = "{38101C8C-BF9A-4DC9-A467-2ED34D14D7CB}";

namespace Detail {
// The permanent root of the widget's light widgets, built before the native widget part that
// shows it and destroyed after it. Each load places the skin's own root in it; the frame is as
// transparent as the skin's background, so that a skin with a solid background paints alone.
struct CSkinWidgetFrame {
    CSkinWidgetFrame();
    ~CSkinWidgetFrame();
    class CFrameGraphics;
    // Held here, not by the widget, which goes first: a widget whose making failed leaves nothing
    // of the graphics behind.
    std::unique_ptr<CFrameGraphics> ownedGraphics;
    CFrameGraphics* frameGraphics;
    std::unique_ptr<GUI::ILightWidget> frame;
};
} // namespace Detail

class CGUISkinWidget : private Detail::CSkinWidgetFrame, public GUI::CLightWidgetAdapter, public ISkinWidget {
public:
    // log receives every load's messages and must outlive the widget; initFactory (not owned)
    // makes the skin's custom properties and the values of their saved state.
    explicit CGUISkinWidget(Core::IMessageLog& log, DataModel::Objects::ICustomPropertyInitFactory* initFactory = nullptr);
    ~CGUISkinWidget() override;
    CGUISkinWidget(const CGUISkinWidget&) = delete;
    CGUISkinWidget& operator=(const CGUISkinWidget&) = delete;

    // Replaces the skin: builds it at scale (pixels per skin unit) and opens it when the window
    // exists. False when the parse failed; what was built stays, so that its author sees it.
    bool LoadSkin(const char* path, double scale);
    bool LoadSkinText(const char* xml, double scale);
    bool IsSkinLoaded(const char* path, double scale) const;
    // In place of a skin that could not be shown (nothing of it was built, or its markup could not
    // be parsed): a plain view of size pixels (none: 400 x 200 skin units) at scale that says the
    // skin could not be loaded, with the first error of the last pre-parse or load. The view counts
    // as no skin loaded (IsSkinLoaded answers false).
    void ShowErrorView(double scale, C2DSize size = C2DSize());
    // The first error line of the last pre-parse or load; empty when it had none.
    const std::string& GetLastLoadError() const { return m_lastLoadError; }
    // Reads the model part of a skin file only, reports its messages as a load does, and returns
    // the identifiers of application objects the skin references; null when that failed.
    ISkinModelExposure* PreParseSkin(const char* path);
    const std::string& GetPreParsedPath() const { return m_preParsedPath; }
    void UnloadSkin();
    // Creates the widget's window in a parent window, which opens a loaded skin.
    bool OpenInWindow(Platform::WindowHandle parent);
    // A define the skin's markup reads, set before the pre-parse; kept for every later load.
    void SetDefine(const char* name, const char* value);
    // A custom action type of the owner's, offered to every skin built from now on (not owned;
    // null withdraws it).
    void SetCustomActionFactory(const char* name, ICustomActionFactory* factory);
    // Elements of the owner's own: every later load makes a custom widget of the factory for each
    // element of that name (the latest factory of a name wins, also over a built-in element).
    // Deleted with the widget when owned; false, and an owned factory deleted, without a name or
    // a factory.
    bool AddCustomWidgetFactory(const char* name, const ICustomWidgetFactory* factory, bool owned);
    // Identifiers the model makes whether or not the skin uses them.
    void AddRequiredObject(const char* id) { m_requiredIds.emplace_back(Core::OrEmpty(id)); }
    // An action the window that shows the skin gives it (an About window's "CloseWindow"), in the
    // model of every later load; run is called when the skin runs it.
    void AddWindowAction(const char* id, std::function<void()> run);

    CGUISkinData& GetData() { return m_data; }
    CSkinModel& GetModel() { return m_data.GetModel(); }
    // The root of the skin's light widgets (null while nothing is loaded).
    GUI::ILightWidget* GetSkinRoot() const;
    C2DSize GetSkinSize() const;
    // The plain colour of the skin's background: its background_color, also beside a picture, or
    // the black of a skin without either; false for a picture without a colour or while nothing
    // is loaded.
    bool GetBackgroundColor(std::uint8_t rgb[3]) const;

    // Notified on the widget's thread after a persistent value of the skin changed.
    Core::IEventProvider& GetModelChangedEventProvider() { return m_modelChanged; }
    // Notifies the model-changed event, on the widget's thread (posted from others).
    Core::ICommand& GetModelChangeRelay() { return m_modelChangeRelay; }
    // Counts a change of a persistent value; any thread.
    Core::ICommand& GetPersistentChangeCounter() { return m_persistentChange; }
    // Changes of persistent values since the skin's capture last began.
    int GetStateChangeCount() const { return m_changeCount.load(); }
    void SetHistoryManager(Serialization::IHistoryManager* history) { m_history = history; }
    // Notified at the end of a gesture that changed persistent values, before the history step.
    Core::IEventProvider& GetWidgetChangedEventProvider() { return m_widgetChanged; }
    // Run on a right click when the skin names no action of its own.
    void SetDefaultRightClickAction(Core::ICommand* action, bool owned) { m_defaultRightClick.Set(action, owned ? 1 : 0); }
    void SetPropertyInitializer(DataModel::Persistence::CModelState::CPropertyInitFactory* initializer);

    const std::string& GetLogFilePath() const { return m_logFilePath; }
    // Whether the last load's markup was well-formed XML (what it built may have failed all the same).
    bool WasLastLoadParsed() const { return m_lastLoadParsed; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetAuthor() const { return m_author; }
    const std::string& GetComment() const { return m_comment; }
    const std::string& GetMarkupVersion() const { return m_markupVersion; }
    const std::string& GetLanguageVersion() const { return m_languageVersion; }

    using CModelState = DataModel::Persistence::CModelState;
    // The state of the skin's persistent objects, kept across loads and applied to every skin
    // loaded. Any thread may call these: the live model is read and written on the widget's
    // thread only, through its thread invoker; false when that thread serves no loop.
    bool SaveState(CModelState& state);
    bool RestoreState(const CModelState& state);
    // The same as a stream: "version" 2 and the saved state as "state". An incremental read keeps
    // the current values of what the stream leaves out; a complete one without "state" clears it.
    bool SerializeTo(Serialization::IWriteDataStream& stream);
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream);
    System::IThreadInvoker& GetThreadInvoker() override { return m_invoker; }

    // Whether a path is one a skin may write its log to: below the user's folders or the skin's own.
    static bool IsAllowedLogPath(const std::string& path, const std::string& skinFolder);

    // ISkinWidget
    ISkinUI& GetBuildContext() override { return m_data; }
    void SetShowInfo(bool show) override { m_showInfo = show; }
    void SetShowWarnings(bool show) override { m_showWarnings = show; }
    void SetShowMessages(bool show) override { m_showMessages = show; }
    void SetLogFilePath(const char* path) override;
    void SetName(const char* name) override { m_name = Core::OrEmpty(name); }
    void SetAuthor(const char* author) override { m_author = Core::OrEmpty(author); }
    void SetComment(const char* comment) override { m_comment = Core::OrEmpty(comment); }
    void SetMarkupVersion(const char* version) override { m_markupVersion = Core::OrEmpty(version); }
    void SetLanguageVersion(const char* version) override { m_languageVersion = Core::OrEmpty(version); }
    // 1 or 2: the skin's timers tick on a thread of their own (their commands still run on the
    // widget's thread); 0: on the window's timers.
    void SetRefreshPriority(int priority) override;
    int GetRefreshPriority() const { return m_refreshPriority; }
    // The default action counts: the skin's root then takes right clicks for it.
    bool HasRightClickAction() const override
    {
        return m_rightClick.Get() != nullptr || m_rightClickAction != nullptr || m_defaultRightClick.Get() != nullptr;
    }
    void SetRightClickAction(Core::ICommand* action, bool owned) override { m_rightClick.Set(action, owned ? 1 : 0); }
    void ConnectRightClickAction(DataModel::Objects::IConstAction* action) override { m_rightClickAction = action; }
    void SetBackground(Graphics::I2DGraphics* graphics) override;
    void SetBackgroundColor(const std::uint8_t rgb[3]) override;
    GUI::ILightWidget* GetLightHost() override { return GetSkinRoot(); }
    GUI::IWidget* GetNativeHost() override { return nullptr; }
    // The top-level window's opacity: 0 to 1 maps to alpha 35 to 255 of 255, so a skin can never
    // make its window vanish; 1 takes the window's translucency away.
    void SetWindowOpacity(double opacity) override;
    // 1 while the top-level window is opaque, else the opacity last set.
    double GetWindowOpacity() const override;
    Core::IEventProvider& GetWindowOpacityChangedEventProvider() { return m_opacityChanged; }
    bool IsLoaded() const override { return m_data.IsOpen(); }
    Core::IEventProvider& GetLoadedChangedEventProvider() override { return m_data.GetOpenChangedEventProvider(); }

    // The window's events.
    bool OnCreate(const GUI::IWindowCreateEvent& event) override;
    void OnDestroy(const GUI::IEvent& event) override;
    void OnTopLevelWindowChanged(const GUI::IEvent& event) override;

private:
    class CRootWidget;
    bool Load(const char* source, bool isFile, double scale);
    void Open();
    // The frame, and with it the native widget, take the skin's size.
    void FitToSkin();
    void OnSkinSizeChanged();
    void Close();
    void Release();
    // On the widget's thread.
    void StoreLiveState();
    bool OnOwnThread(const std::function<void()>& work);
    void RunRightClick();
    void OnModelChanged();
    void OnPersistentChange() { ++m_changeCount; }
    void OnCaptureBegun() { m_changeCount = 0; }
    void OnCaptureEnded();
    void ApplyWindowOpacity();
    void RegisterWidgetObjects();
    void ReportLoad(CoreUtilities::CMemMessageLog& messages, const char* name);
    void PurgeResources() { m_resources.Purge(false); }
    CSkinUIFactory& NewFactory();
    void DropFactory();
    void SetSkinFolder(const char* skinPath);
    void RestoreTopLevel();
    void StopTimers();
    bool UsesThreadedTimer() const { return m_refreshPriority == 1 || m_refreshPriority == 2; }

    Core::IMessageLog& m_log;
    // The messages of one pre-parse or load, passed on to the owner's log as they come. Kept only
    // until the load is reported: what nested skins log later, at each of their reloads, goes to
    // the owner's log alone, so that the list never grows with the skin's life.
    class CLoadLog : public CoreUtilities::CMemMessageLog {
    public:
        explicit CLoadLog(Core::IMessageLog& target) : m_target(target) {}
        void LogMessage(int type, const char* text, int level) override
        {
            if (relaying)
                m_target.LogMessage(type, text, level);
            if (keeping)
                CMemMessageLog::LogMessage(type, text, level);
        }
        bool relaying = true;
        bool keeping = true;

    private:
        Core::IMessageLog& m_target;
    };
    CLoadLog m_messages{m_log};
    // Before the skin's data, so that the factories outlive the widgets they made.
    std::vector<std::pair<std::string, Core::TOwnership<const ICustomWidgetFactory>>> m_customWidgetFactories;
    Graphics::CResourcesManagerProxy m_resources;
    GUI::CThreadInvoker m_invoker;
    // The skin model's timers and thread: every timer of the skin runs on the serializer, which
    // ticks on the window's timers or on the threaded timer; commands posted to the model from
    // any thread are queued and run on the widget's thread.
    System::CThreadedTimer m_threadedTimer;
    System::CTimerSerializer m_timerSerializer;
    System::CThreadInvokerSerializer m_modelThread;
    CGUISkinData m_data;
    CRootWidget* m_root = nullptr; // a child of the frame, owned by it
    std::vector<std::string> m_requiredIds;
    std::string m_loadedPath;
    double m_loadedScale = 0;
    Core::TOwnership<Core::ICommand> m_rightClick;
    Core::TOwnership<Core::ICommand> m_defaultRightClick;
    DataModel::Objects::IConstAction* m_rightClickAction = nullptr;
    CModelState m_savedState;
    bool m_hasSavedState = false; // a skin never saved or restored keeps what its build set
    std::string m_preParsedPath;
    // Kept from a pre-parse to the load of the same file.
    std::unique_ptr<CSkinParser> m_parser;
    std::unique_ptr<CSkinUIFactory> m_factory;
    std::vector<std::pair<std::string, std::string>> m_defines;
    std::vector<std::pair<std::string, ICustomActionFactory*>> m_customActions;
    std::thread::id m_ownThread = std::this_thread::get_id(); // the widget's thread while it has no window
    std::atomic<int> m_changeCount{0};
    Serialization::IHistoryManager* m_history = nullptr;
    Core::CEventProvider m_modelChanged, m_widgetChanged;
    Core::TCommand<CGUISkinWidget> m_modelChangeRelay{this, &CGUISkinWidget::OnModelChanged};
    Core::TCommand<CGUISkinWidget> m_persistentChange{this, &CGUISkinWidget::OnPersistentChange};
    Core::TCommand<CGUISkinWidget> m_captureBegun{this, &CGUISkinWidget::OnCaptureBegun};
    Core::TCommand<CGUISkinWidget> m_captureEnded{this, &CGUISkinWidget::OnCaptureEnded};
    Core::TCommand<CGUISkinWidget> m_sizeFollower{this, &CGUISkinWidget::OnSkinSizeChanged};
    bool m_listening = false;
    std::string m_skinFolder;
    std::string m_logFilePath;
    std::string m_lastLoadError;
    std::vector<std::pair<std::string, std::function<void()>>> m_windowActions;
    bool m_lastLoadParsed = true;
    std::string m_name, m_author, m_comment, m_markupVersion, m_languageVersion;
    bool m_showInfo = false;
    bool m_showWarnings = true;
    bool m_showMessages = true;
    int m_refreshPriority = 0;
    std::optional<std::array<std::uint8_t, 3>> m_backgroundColor; // given beside a background picture
    double m_opacity = 1.0;
    Core::CEventProvider m_opacityChanged;
    Platform::WindowHandle m_topLevel = nullptr; // whose translucency this widget set
    bool m_topWasLayered = false;
};

} // namespace Corvel::AppEngine
