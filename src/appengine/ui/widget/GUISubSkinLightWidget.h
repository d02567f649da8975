#pragma once

// A skin shown inside a skin: a light widget of the including skin that loads a separate skin (a
// file or inline markup) with its own data, model and parser, imports the objects of the including
// skin's model that it refers to, and loads, reloads and unloads itself while the including skin
// stays loaded. Requests made while the including skin is shown run later on the widget's thread,
// outside the call that made them (a control of the nested skin may be what asked).

#include "appengine/model/SkinModelExposure.h"
#include "appengine/parser/SkinParser.h"
#include "appengine/ui/widget/GUISkinData.h"
#include "core/diagnostics/MessageLog.h"
#include "core/objects/Ownership.h"
#include "datamodel/persistence/ModelState.h"
#include "gui/layout/LayoutGroup.h"
#include "gui/widgets/LightWidget.h"
#include "gui/windows/ThreadInvoker.h"
#include "serialization/MemDataObject.h"

#include <memory>
#include <string>

namespace Corvel::AppEngine {

class CGUISubSkinLightWidget : public GUI::CLightWidget, public ISkinWidget, public Core::IDisconnect {
public:
    using CModelState = DataModel::Persistence::CModelState;
    enum ESourceType { kSourceFile = 0, kSourceMarkup = 1 };

    // parent (the including skin) outlives the widget; parserState, the including parser's public
    // state, is copied (null: none); the widget owns background (null: it draws nothing).
    CGUISubSkinLightWidget(ISkinUI& parent, Serialization::ISerializable* parserState, Graphics::I2DGraphics* background);
    ~CGUISubSkinLightWidget() override;
    CGUISubSkinLightWidget(const CGUISubSkinLightWidget&) = delete;
    CGUISubSkinLightWidget& operator=(const CGUISubSkinLightWidget&) = delete;

    // The folder relative paths of the nested skin start from, made absolute against the including
    // skin's folder.
    void SetRootPath(const char* path);
    // The file of the markup: loaded instead when another file fails.
    void SetDeclaredSource(const char* path) { m_declared = path ? path : ""; }
    // The source the first load uses, without loading.
    void SetInitialSource(int type, const char* text);
    // The cell that places the widget in the including skin's layout, which the widget gives
    // the nested skin's size after each load on the axes of given that are -1 (not given in the
    // markup: they fit the content); the cell must outlive the widget's loads (null: none).
    void SetLayoutCell(GUI::Layout::IGroupLayoutCell* cell, const C2DSize& given);

    // The pre-parse of the including skin: which objects the nested skin refers to (GetExposure);
    // messages go to log. An empty text succeeds.
    bool PreParseFile(const char* path, Core::IMessageLog& log);
    bool PreParseString(const char* markup, Core::IMessageLog& log);
    ISkinModelExposure& GetExposure() { return *m_data.GetModel().GetRequiredObjectsFilter(); }

    // A new source (type 0 a file, 1 markup) and a state to apply after the load (null: the current
    // values). An unchanged source only applies the state, when there is one and the skin is loaded.
    void RequestReload(const char* text, int type, const CModelState* state);
    void SetLoadEnabled(bool enabled);
    bool IsLoadEnabled() const { return m_loadEnabled; }
    // The including skin's open step: loads unless loaded; a request held while loading was
    // disabled runs now. True when nothing is left to do.
    bool RequestLoad();
    const char* GetSource() const { return m_sources[m_sourceType].c_str(); }
    const char* GetSourceText(int type) const { return type == kSourceMarkup ? m_sources[1].c_str() : m_sources[0].c_str(); }
    int GetSourceType() const { return m_sourceType; }
    // The nested model's current state (no context, complete).
    void StoreState(CModelState& state) const;
    bool IsSkinLoaded() const { return m_loaded; }
    CGUISkinData& GetData() { return m_data; }
    // Notified after a reload request for a file, for markup.
    Core::IEventProvider& GetSourceChangedEventProvider() { return m_srcChanged; }
    Core::IEventProvider& GetMarkupChangedEventProvider() { return m_markupChanged; }

    // IDisconnect: pending requests do nothing any more and the nested skin is cleared.
    void Disconnect() override;

    // ISkinWidget
    ISkinUI& GetBuildContext() override { return m_data; }
    void SetShowInfo(bool show) override { m_showInfo = show; }
    void SetShowWarnings(bool show) override { m_showWarnings = show; }
    void SetShowMessages(bool show) override { m_showMessages = show; }
    // Kept for the skin's author; a nested skin writes no log file of its own.
    void SetLogFilePath(const char* path) override { m_logFilePath = path ? path : ""; }
    void SetName(const char* name) override { m_name = name ? name : ""; }
    void SetAuthor(const char* author) override { m_author = author ? author : ""; }
    void SetComment(const char* comment) override { m_comment = comment ? comment : ""; }
    void SetMarkupVersion(const char* version) override { m_markupVersion = version ? version : ""; }
    void SetLanguageVersion(const char* version) override { m_languageVersion = version ? version : ""; }
    // The including skin's timers serve the nested one.
    void SetRefreshPriority(int) override {}
    bool HasRightClickAction() const override { return m_rightClick.Get() != nullptr || m_rightClickAction != nullptr; }
    void SetRightClickAction(Core::ICommand* action, bool owned) override { m_rightClick.Set(action, owned ? 1 : 0); }
    void ConnectRightClickAction(DataModel::Objects::IConstAction* action) override { m_rightClickAction = action; }
    void SetBackground(Graphics::I2DGraphics* graphics) override;
    GUI::ILightWidget* GetLightHost() override;
    GUI::IWidget* GetNativeHost() override { return nullptr; }
    // The window belongs to the including skin.
    void SetWindowOpacity(double) override {}
    double GetWindowOpacity() const override { return 1.0; }
    bool IsLoaded() const override { return m_loaded; }
    Core::IEventProvider& GetLoadedChangedEventProvider() override { return m_loadedChanged; }
    const std::string& GetName() const { return m_name; }

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }

private:
    class CRoot;
    class CReloadCommand;
    bool LoadWithState(const CModelState* state);
    bool SuspendLayout();
    void FitLayoutCell(bool layoutWasOn);
    void OnContentSizeChanged();
    bool LoadSource(const std::string& source, int type, CModelState& state, bool& exists);
    bool Prepare(CSkinParser& parser, std::string& baseFolder);
    bool PreParse(const char* text, int type, Core::IMessageLog& log);
    void Unload();
    void Report(int type, const std::string& source);
    void SetLoaded(bool loaded);
    void RunReload(const CModelState* state);
    bool Post(std::unique_ptr<CModelState> state);
    void RunDeferred();
    void OnParentEnabledChanged();
    void OnParentClosing();
    void RunRightClick();
    std::string Resolve(const std::string& path, const std::string& baseFolder) const;

    ISkinUI& m_parent;
    std::string m_declared;
    std::string m_sources[2];
    int m_sourceType = kSourceFile;
    bool m_loadEnabled = true;
    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
    Serialization::CMemDataObject m_parserState;
    bool m_hasParserState = false;
    // The messages of a load, kept for its report; outside a load what the nested model logs goes
    // to the including skin's log as it comes, as a skin loaded alone logs to its owner's.
    class CNestedLog : public CoreUtilities::CMemMessageLog {
    public:
        explicit CNestedLog(ISkinUI& parent) : m_parent(parent) {}
        void LogMessage(int type, const char* text, int level) override
        {
            if (keeping)
                CMemMessageLog::LogMessage(type, text, level);
            else
                m_parent.GetMessageLog().LogMessage(type, text, level);
        }
        bool keeping = false;

    private:
        ISkinUI& m_parent;
    };
    CNestedLog m_log{m_parent};
    CGUISkinData m_data;
    CRoot* m_root = nullptr; // a child of this widget, owned by it, while a skin is built or loaded
    Core::TOwnership<Core::ICommand> m_rightClick;
    DataModel::Objects::IConstAction* m_rightClickAction = nullptr;
    std::string m_name, m_author, m_comment, m_markupVersion, m_languageVersion, m_logFilePath;
    bool m_showInfo = false;
    bool m_showWarnings = true;
    bool m_showMessages = true;
    std::string m_rootPath;
    GUI::Layout::IGroupLayoutCell* m_cell = nullptr;
    C2DSize m_givenSize{-1, -1};
    bool m_loaded = false;
    bool m_built = false; // the nested skin's data is open
    bool m_loading = false; // a load replaces the content: it fits the cell once, at its end
    bool m_fitting = false;
    Core::TCommand<CGUISubSkinLightWidget> m_contentSizeFollower{this, &CGUISubSkinLightWidget::OnContentSizeChanged};
    bool m_connected = true;
    Core::CEventProvider m_srcChanged, m_markupChanged, m_loadedChanged;
    // Held while loading is disabled: the newest request, with its state (null: none).
    bool m_hasDeferred = false;
    std::unique_ptr<CModelState> m_deferredState;
    GUI::CThreadInvoker m_invoker;
    Platform::WindowHandle m_invokerParent = nullptr;
    CSkinModelExposure m_excluded;
    Core::TCommand<CGUISubSkinLightWidget> m_enabledFollower{this, &CGUISubSkinLightWidget::OnParentEnabledChanged};
    Core::TCommand<CGUISubSkinLightWidget> m_parentClosing{this, &CGUISubSkinLightWidget::OnParentClosing};
};

} // namespace Corvel::AppEngine
