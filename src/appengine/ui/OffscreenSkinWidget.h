#pragma once

// A skin widget on an offscreen surface: loads a skin into a top-level window of the window table
// that no display shows, draws it into the window's back buffer and takes input injected at pixel
// positions. The headless renderer and the tests use it; the skin elements run exactly as in a
// shown skin.

#include "appengine/SkinModel.h"
#include "appengine/ui/SkinUIContext.h"
#include "core/MessageLog.h"
#include "core/StringFunctions.h"
#include "core/Ownership.h"
#include "gui/LightWidget.h"
#include "gui/LightWidgetAdapter.h"
#include "gui/ThreadInvoker.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace Corvel::AppEngine {

class COffscreenSkinWidget : public ISkinWidget, public ISkinUI {
public:
    // log receives the load's messages and must outlive the widget.
    explicit COffscreenSkinWidget(Core::IMessageLog& log);
    ~COffscreenSkinWidget() override;
    COffscreenSkinWidget(const COffscreenSkinWidget&) = delete;
    COffscreenSkinWidget& operator=(const COffscreenSkinWidget&) = delete;

    // Pixels per skin unit; takes effect at the next load.
    void SetScale(double scale) { m_scale = scale > 0 && scale < 64 ? scale : 1.0; }
    // Replaces the skin shown; false when the load failed (what was built stays shown).
    bool LoadFile(const char* path);
    bool LoadString(const char* xml);
    void Unload();
    // Identifiers the model makes whether or not the skin uses them (for the caller to read or write).
    void AddRequiredObject(const char* id) { m_requiredIds.emplace_back(Core::OrEmpty(id)); }

    // The skin's size in pixels.
    C2DSize GetSize() const;
    // Draws the whole skin again into the back buffer.
    void Redraw();
    // Draws pending changes into the back buffer and writes it to a PNG file.
    bool SavePNG(const char* path);
    // 0xAARRGGBB of a pixel of the back buffer; 0 outside.
    std::uint32_t GetPixel(int x, int y);
    // Mouse input at pixel positions of the skin.
    void MouseMove(const C2DPoint& position);
    void Click(const C2DPoint& position, bool right = false);
    void Drag(const C2DPoint& from, const C2DPoint& to);
    void Wheel(const C2DPoint& position, int notches);
    // A key typed on the keyboard (Platform::VirtualKeys), to the widget that has the focus.
    void TypeKey(unsigned virtualKey);
    // One line per light widget: its kind, position and size, indented by depth.
    std::string DumpTree() const;
    CSkinModel& GetModel() { return m_model; }
    const std::string& GetLogFilePath() const { return m_logFilePath; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetMarkupVersion() const { return m_markupVersion; }

    // ISkinUI
    ISkinModel& GetSkinModel() override { return m_model; }
    Core::IMessageLog& GetMessageLog() override { return m_log; }
    double GetScale() const override { return m_scale; }
    ISkinWidgetOpenList& GetOpenList() override { return m_openList; }
    void AddRootCell(GUI::Layout::ILayoutCell* cell) override { m_rootCells.emplace_back(cell); }
    void AddRootLightWidget(GUI::ILightWidget* widget) override;
    void AddDisconnectCommand(Core::ICommand* command) override { m_disconnects.emplace_back(command); }
    void AddCapturingControl(const Core::IConstCapture& control) override { m_captures.Add(control); }
    void RemoveCapturingControl(const Core::IConstCapture& control) override { m_captures.Remove(control); }
    // The skin's gestures, as a host or history would follow them.
    const CSkinCaptures& GetCaptures() const { return m_captures; }
    const Graphics::ISharedBitmap* LoadImage(const char* path, double scale) override;
    bool AddPrivateFont(const char* path) override;
    void OnSkinBuilt(ISkinWidgetOpenList* openList) override;

    // ISkinWidget
    ISkinUI& GetBuildContext() override { return *this; }
    void SetShowInfo(bool show) override { m_showInfo = show; }
    void SetShowWarnings(bool show) override { m_showWarnings = show; }
    void SetShowMessages(bool show) override { m_showMessages = show; }
    void SetLogFilePath(const char* path) override;
    void SetName(const char* name) override { m_name = Core::OrEmpty(name); }
    void SetAuthor(const char* author) override { m_author = Core::OrEmpty(author); }
    void SetComment(const char* comment) override { m_comment = Core::OrEmpty(comment); }
    void SetMarkupVersion(const char* version) override { m_markupVersion = Core::OrEmpty(version); }
    void SetLanguageVersion(const char* version) override { m_languageVersion = Core::OrEmpty(version); }
    void SetRefreshPriority(int priority) override { m_refreshPriority = priority; }
    bool HasRightClickAction() const override { return m_rightClick.Get() != nullptr || m_rightClickAction != nullptr; }
    void SetRightClickAction(Core::ICommand* action, bool owned) override;
    void ConnectRightClickAction(DataModel::Objects::IConstAction* action) override { m_rightClickAction = action; }
    void SetBackground(Graphics::I2DGraphics* graphics) override;
    GUI::ILightWidget* GetLightHost() override;
    GUI::IWidget* GetNativeHost() override { return nullptr; }
    void SetOpacity(double opacity) override;
    double GetOpacity() const override { return m_opacity; }
    bool IsLoaded() const override { return m_window != nullptr; }
    Core::IEventProvider& GetLoadedChangedEventProvider() override { return m_loadedChanged; }

    using CModelState = DataModel::Persistence::CModelState;
    // The state of the skin's persistent objects, kept across loads and applied to every skin
    // loaded. Any thread may call these: the live model is read and written on the skin's own
    // thread only, through its thread invoker; false when that thread serves no loop.
    bool SaveState(CModelState& state);
    bool RestoreState(const CModelState& state);
    // The same as a stream: "version" 2 and the saved state as "state". An incremental read keeps
    // the current values of what the stream leaves out; a complete one without "state" clears it.
    bool SerializeTo(Serialization::IWriteDataStream& stream);
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream);
    System::IThreadInvoker& GetThreadInvoker() { return m_invoker; }

    // Whether a path is one a skin may write its log to: below the user's folders or the skin's own.
    static bool IsAllowedLogPath(const std::string& path, const std::string& skinFolder);

private:
    class CRootWidget;
    class CRightClickTarget;
    bool Load(const char* source, bool isFile);
    // On the skin's thread.
    void StoreLiveState();
    bool OnOwnThread(const std::function<void()>& work);
    void Show();
    void Inject(unsigned message, const C2DPoint& position, unsigned keyState, int wheelDelta = 0);

    Core::IMessageLog& m_log;
    CSkinModel m_model;
    CWidgetOpenList m_openList;
    double m_scale = 1.0;
    std::unique_ptr<CRootWidget> m_root;
    std::unique_ptr<GUI::CLightWidgetAdapter> m_adapter;
    Platform::WindowHandle m_window = nullptr;
    std::vector<std::unique_ptr<GUI::Layout::ILayoutCell>> m_rootCells;
    std::vector<std::unique_ptr<GUI::ILightWidget>> m_rootWidgets;
    std::vector<std::unique_ptr<Core::ICommand>> m_disconnects;
    CSkinCaptures m_captures;
    Core::TOwnership<Core::ICommand> m_rightClick;
    DataModel::Objects::IConstAction* m_rightClickAction = nullptr;
    std::vector<std::string> m_requiredIds;
    std::map<std::pair<std::string, double>, std::unique_ptr<Graphics::ISharedBitmap>> m_images; // null: unreadable
    std::set<std::string> m_privateFonts;
    CModelState m_savedState;
    bool m_hasSavedState = false; // a skin never saved or restored keeps what its build set
    GUI::CThreadInvoker m_invoker;
    std::thread::id m_ownThread = std::this_thread::get_id(); // the skin's thread while no window is open
    std::string m_skinFolder;
    std::string m_logFilePath;
    std::string m_name, m_author, m_comment, m_markupVersion, m_languageVersion;
    bool m_showInfo = false;
    bool m_showWarnings = true;
    bool m_showMessages = true;
    int m_refreshPriority = 0;
    double m_opacity = 1.0;
    Core::CEventProvider m_loadedChanged;
};

} // namespace Corvel::AppEngine
