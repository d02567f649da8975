#include "appengine/ui/widget/GUISubSkinLightWidget.h"

#include "appengine/model/ModelObjectsExposure.h"
#include "appengine/ui/widget/SkinRootWidget.h"
#include "appengine/ui/SkinUIFactory.h"
#include "gui/widgets/Targets.h"
#include "skincontrols/pads/ScratchPad.h"

#include <algorithm>
#include <filesystem>
#include <utility>

namespace Corvel::AppEngine {

namespace GUISubSkinLightWidgetDetail {

std::string SubSkinPath(const std::string& path)
{
    if (path.empty())
        return path;
    std::string text = path;
    for (char& c : text)
        if (c == '\\') // stored paths may use either separator
            c = '/';
    return std::filesystem::path(text).lexically_normal().generic_string();
}

// Skins nested deeper than this are refused: a skin that shows itself would never end.
constexpr int kMaxNesting = 8;
thread_local int t_nesting = 0;

// Counts one level of nesting while a nested skin is read; false when there are too many.
class CNestingGuard {
public:
    explicit CNestingGuard(Core::IMessageLog& log) : m_entered(t_nesting < kMaxNesting)
    {
        if (m_entered)
            ++t_nesting;
        else
            log.LogMessage(Core::IMessageLog::kError,
                           ("VELDRA_WIDGET: skins nested more than " + std::to_string(kMaxNesting) + " deep are refused.").c_str(), 0);
    }
    ~CNestingGuard()
    {
        if (m_entered)
            --t_nesting;
    }
    CNestingGuard(const CNestingGuard&) = delete;
    CNestingGuard& operator=(const CNestingGuard&) = delete;
    bool Entered() const { return m_entered; }

private:
    bool m_entered;
};

bool IsWithin(const GUI::ILightWidget* widget, const GUI::ILightWidget* ancestor)
{
    for (; widget; widget = widget->GetParent())
        if (widget == ancestor)
            return true;
    return false;
}

} // namespace GUISubSkinLightWidgetDetail
using namespace GUISubSkinLightWidgetDetail;

class CGUISubSkinLightWidget::CRoot : public CSkinRootWidget {
public:
    explicit CRoot(CGUISubSkinLightWidget& owner) : CSkinRootWidget([&owner] { owner.RunRightClick(); }) {}
};

// A reload posted to the widget's thread; the invoker that runs it dies with the widget.
class CGUISubSkinLightWidget::CReloadCommand : public Core::ICommand {
public:
    CReloadCommand(CGUISubSkinLightWidget& owner, std::unique_ptr<CModelState> state)
        : m_owner(owner), m_state(std::move(state))
    {
    }
    void Execute() override { m_owner.RunReload(m_state.get()); }

private:
    CGUISubSkinLightWidget& m_owner;
    std::unique_ptr<CModelState> m_state;
};

CGUISubSkinLightWidget::CGUISubSkinLightWidget(ISkinUI& parent, Serialization::ISerializable* parserState,
                                               Graphics::I2DGraphics* background)
    // The nested model runs on the including model's thread: what it posts (the deletion of a
    // collection's removed items, which lays the skin out anew) runs there too.
    : m_parent(parent), m_data(m_log, nullptr, parent.GetSkinModel().GetThreadInvoker(), nullptr, &parent)
{
    m_graphics.Set(background ? background : new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
    AttachGraphics();
    if (parserState) {
        parserState->SerializeTo(m_parserState);
        m_hasParserState = true;
    }
    m_data.SetScale(parent.GetScale());
    // Each skin keeps its own window state and liveness objects.
    for (const char* id : {"window.loaded", "window.loaded.*", "alive", "alive.*"})
        m_excluded.AddExposedObject(id);
    m_parent.GetSkinModel().GetEnabledChangedEventProvider().AddListener(&m_enabledFollower);
    m_parent.AddCloseCommand(&m_parentClosing);
}

CGUISubSkinLightWidget::~CGUISubSkinLightWidget()
{
    m_invoker.DiscardPending();
    m_invoker.SetParentWindow(nullptr);
    m_parent.RemoveCloseCommand(&m_parentClosing);
    m_parent.GetSkinModel().GetEnabledChangedEventProvider().RemoveListener(&m_enabledFollower);
    Unload();
    DetachGraphics();
}

void CGUISubSkinLightWidget::SetRootPath(const char* path) { m_rootPath = SubSkinPath(path ? path : ""); }

void CGUISubSkinLightWidget::SetInitialSource(int type, const char* text)
{
    m_sourceType = type == kSourceMarkup ? kSourceMarkup : kSourceFile;
    m_sources[m_sourceType] = text ? text : "";
}

void CGUISubSkinLightWidget::SetLayoutCell(GUI::Layout::IGroupLayoutCell* cell, const C2DSize& given)
{
    m_cell = cell;
    m_givenSize = given;
}

// ---- layout ----

// The load replaces the widget's content: its cell is not laid out meanwhile, so that an unload
// followed by a load lays the including skin out once, not at an empty size in between.
bool CGUISubSkinLightWidget::SuspendLayout()
{
    if (!m_cell)
        return false;
    const bool wasOn = m_cell->IsAutoLayout();
    m_cell->SetAutoLayout(false, false);
    return wasOn;
}

// The nested skin is not in the including skin's layout (it has its own): the axes that fit the
// content take its size, nothing when nothing is loaded.
void CGUISubSkinLightWidget::FitLayoutCell(bool layoutWasOn)
{
    if (!m_cell)
        return;
    const double scaling = m_cell->GetAbsoluteScaling();
    const C2DSize pixels = m_root && scaling > 0.0 ? m_root->GetSize() : C2DSize(0, 0);
    const auto fitted = [scaling](int given, int content) {
        return given != -1 ? std::max(given, 0) : content > 0 ? GUI::Layout::RoundToInt(content / scaling) : 0;
    };
    if (m_givenSize.width == -1 || m_givenSize.height == -1)
        m_cell->SetPresetSize(C2DSize(fitted(m_givenSize.width, pixels.width), fitted(m_givenSize.height, pixels.height)));
    const bool outer = !std::exchange(m_fitting, true);
    m_cell->SetAutoLayout(layoutWasOn, true);
    if (outer)
        m_fitting = false;
}

// The loaded skin laid itself out anew (a collection's count changed): the sides that fit it
// follow, and the including skin is laid out around them. Once: the layout it sets off may tell
// the content's size again.
void CGUISubSkinLightWidget::OnContentSizeChanged()
{
    if (!m_cell || !m_built || m_loading || m_fitting)
        return;
    if (m_givenSize.width == -1 || m_givenSize.height == -1)
        FitLayoutCell(m_cell->IsAutoLayout());
}

// ---- preparing ----

bool CGUISubSkinLightWidget::Prepare(CSkinParser& parser, std::string& baseFolder)
{
    if (m_hasParserState) {
        std::unique_ptr<Serialization::ISerializable> state(
            parser.CreatePublicState(CSkinParser::kStateFilePaths | CSkinParser::kStateVariables |
                                     CSkinParser::kStateTemplates | CSkinParser::kStateDefines));
        m_parserState.SetIncremental(true);
        state->DeSerializeFrom(m_parserState);
    }
    baseFolder = SubSkinPath(parser.GetRootFilePath() ? parser.GetRootFilePath() : "");
    parser.SetMessageFolder(baseFolder.c_str());
    if (!m_rootPath.empty()) {
        baseFolder = Resolve(m_rootPath, baseFolder);
        parser.SetRootFilePath(baseFolder.c_str());
    }
    return true;
}

std::string CGUISubSkinLightWidget::Resolve(const std::string& path, const std::string& baseFolder) const
{
    const std::string normalized = SubSkinPath(path);
    if (normalized.empty() || std::filesystem::path(normalized).is_absolute() || baseFolder.empty())
        return normalized;
    return SubSkinPath((std::filesystem::path(baseFolder) / normalized).generic_string());
}

bool CGUISubSkinLightWidget::PreParse(const char* text, int type, Core::IMessageLog& log)
{
    Unload();
    m_sourceType = type;
    m_sources[type] = text ? text : "";
    if (m_sources[type].empty())
        return true;
    const CNestingGuard nesting(log);
    if (!nesting.Entered())
        return false;
    CSkinParser parser(&log);
    std::string base;
    Prepare(parser, base);
    m_root = new CRoot(*this);
    bool result = false;
    {
        CSkinUIFactory factory(log, parser, *this);
        result = type == kSourceMarkup ? factory.PreParseString(m_sources[type].c_str())
                                       : factory.PreParseFile(Resolve(m_sources[type], base).c_str());
    }
    delete std::exchange(m_root, nullptr);
    return result;
}

bool CGUISubSkinLightWidget::PreParseFile(const char* path, Core::IMessageLog& log) { return PreParse(path, kSourceFile, log); }

bool CGUISubSkinLightWidget::PreParseString(const char* markup, Core::IMessageLog& log)
{
    return PreParse(markup, kSourceMarkup, log);
}

// ---- loading ----

bool CGUISubSkinLightWidget::LoadSource(const std::string& source, int type, CModelState& state, bool& exists)
{
    exists = true;
    const CNestingGuard nesting(m_log);
    if (!nesting.Entered())
        return false;
    CSkinParser parser(&m_log);
    std::string base;
    Prepare(parser, base);
    const std::string path = type == kSourceFile ? Resolve(source, base) : std::string();
    m_root = new CRoot(*this);
    m_root->GetSizeChangedEventProvider().AddListener(&m_contentSizeFollower);
    bool result = false;
    {
        CSkinUIFactory factory(m_log, parser, *this);
        factory.GetHandler().SetRescaleRootFont(true);
        factory.SetNested(true);
        const bool preParsed = type == kSourceMarkup ? factory.PreParseString(source.c_str()) : factory.PreParseFile(path.c_str());
        if (!preParsed) {
            std::error_code error;
            if (type == kSourceFile)
                exists = std::filesystem::is_regular_file(path, error);
        } else {
            CSkinModel& model = m_data.GetModel();
            // The including skin's objects that the nested skin names, under their own names.
            result = ExposeModelObjectsExcept(model, m_parent.GetSkinModel(), model.GetRequiredObjectsFilter(), &m_excluded);
            if (!result)
                m_log.LogMessage(Core::IMessageLog::kError, "The nested skin cannot use the including skin's objects.", 0);
            Prepare(parser, base);
            result = result && (type == kSourceMarkup ? factory.ParseString(source.c_str()) : factory.ParseFile(path.c_str()));
        }
    }
    AddChild(m_root, true, nullptr);
    m_root->SetPosition(C2DPoint(0, 0));
    result = result && m_log.GetMessagesCount(Core::IMessageLog::kError) == 0;
    if (result) {
        m_data.GetModel().LoadState(state);
        m_data.GetModel().SetEnabled(m_parent.GetSkinModel().IsEnabled());
        m_data.SetOpen(true);
        m_built = true;
        ISkinWidgetOpenList& openList = m_data.GetOpenList();
        openList.SetEnabled(true);
        openList.Execute();
    }
    return result;
}

// Every message of a load reaches the including skin's log, as those of a skin loaded alone reach
// its owner's: an author sees a nested skin's warnings where the including skin's are. The file's
// name comes first, for the lines that name no place of their own.
void CGUISubSkinLightWidget::Report(int type, const std::string& source)
{
    if (m_log.GetMessagesCount() > 0) {
        Core::IMessageLog& target = m_parent.GetMessageLog();
        const std::string name = type == kSourceMarkup ? std::string("innerVELDRA") : SubSkinPath(source);
        target.LogMessage(Core::IMessageLog::kInfo, ("VELDRA_WIDGET: the nested skin " + name + ":").c_str(), 0);
        for (const auto& message : m_log.GetMessages())
            target.LogMessage(message.type, message.text.GetString(), message.level);
    }
    m_log.Clear();
}

bool CGUISubSkinLightWidget::LoadWithState(const CModelState* given)
{
    CModelState current;
    if (!given && m_built)
        m_data.GetModel().SaveState(current, nullptr, false);
    CModelState state(given ? *given : current);
    const bool layoutWasOn = SuspendLayout();
    m_loading = true;
    Unload();
    bool result = true;
    const std::string& text = m_sources[m_sourceType];
    m_log.Clear();
    m_log.keeping = true;
    if (!text.empty()) {
        m_parent.AddCapturingControl(m_data);
        bool exists = true;
        result = LoadSource(text, m_sourceType, state, exists);
        // A missing file is no error of the skin's: the declared file stands in for it.
        if (exists)
            Report(m_sourceType, text);
        m_log.Clear();
        // The declared file stands in for another that failed: when it is the one that failed, a
        // second load would only fail again and tell its mistakes twice.
        if (!result && m_sourceType == kSourceFile && !m_declared.empty() && SubSkinPath(m_declared) != SubSkinPath(text)) {
            Unload();
            m_parent.AddCapturingControl(m_data);
            CModelState again(given ? *given : current);
            bool declaredExists = true;
            result = LoadSource(m_declared, kSourceFile, again, declaredExists);
            if (declaredExists)
                Report(kSourceFile, m_declared);
            m_log.Clear();
        }
        if (!result)
            Unload();
    }
    m_log.keeping = false;
    m_loading = false;
    FitLayoutCell(layoutWasOn);
    InvalidateAll();
    SetLoaded(result);
    return result;
}

void CGUISubSkinLightWidget::Unload()
{
    m_parent.RemoveCapturingControl(m_data);
    m_rightClickAction = nullptr;
    m_rightClick.Set(nullptr, 0);
    m_data.Clear();
    m_built = false;
    if (m_root) {
        // A nested widget holding the pointer lets go before it goes.
        if (GUI::IInputManager* input = GetInputManager()) {
            GUI::ILightWidget* captured = input->SetCaptureWidget(nullptr);
            if (captured && !IsWithin(captured, m_root))
                input->SetCaptureWidget(captured);
        }
        m_root->GetSizeChangedEventProvider().RemoveListener(&m_contentSizeFollower);
        if (RemoveChild(m_root))
            delete m_root;
        m_root = nullptr;
    }
    SetLoaded(false);
}

void CGUISubSkinLightWidget::SetLoaded(bool loaded)
{
    if (loaded == m_loaded)
        return;
    m_loaded = loaded;
    m_loadedChanged.Notify();
}

GUI::ILightWidget* CGUISubSkinLightWidget::GetLightHost() { return m_root; }

void CGUISubSkinLightWidget::SetBackground(Graphics::I2DGraphics* graphics)
{
    if (m_root)
        m_root->SetBackground(graphics);
    else
        delete graphics;
}

void CGUISubSkinLightWidget::RunRightClick()
{
    if (m_rightClickAction)
        m_rightClickAction->Execute();
    else if (m_rightClick.Get())
        m_rightClick->Execute();
}

void CGUISubSkinLightWidget::StoreState(CModelState& state) const
{
    const_cast<CGUISkinData&>(m_data).GetModel().SaveState(state, nullptr, false);
}

// ---- requests ----

void CGUISubSkinLightWidget::RequestReload(const char* text, int type, const CModelState* state)
{
    type = type == kSourceMarkup ? kSourceMarkup : kSourceFile;
    const std::string requested = text ? text : "";
    if (type == m_sourceType) {
        const bool same = type == kSourceFile ? SubSkinPath(requested) == SubSkinPath(m_sources[type])
                                              : requested == m_sources[type];
        if (same) {
            if (!state)
                return;
            if (m_loaded) {
                CModelState applied(*state);
                m_data.GetModel().LoadState(applied);
                return;
            }
        }
    }
    m_sourceType = type;
    m_sources[type] = requested;
    SetLoaded(false);
    std::unique_ptr<CModelState> copy(state ? new CModelState(*state) : nullptr);
    if (!m_loadEnabled) {
        // Only the newest request is kept.
        m_hasDeferred = true;
        m_deferredState = std::move(copy);
    } else if (!m_parent.IsOpen()) {
        // The including skin is being built or is closed: nothing of the nested skin runs.
        LoadWithState(copy.get());
    } else if (!Post(std::move(copy))) {
        LoadWithState(state);
    }
    (type == kSourceFile ? m_srcChanged : m_markupChanged).Notify();
}

bool CGUISubSkinLightWidget::Post(std::unique_ptr<CModelState> state)
{
    const Platform::WindowHandle window = GetParentWindowHandle();
    if (!window || !m_connected)
        return false;
    if (window != m_invokerParent) {
        m_invoker.SetParentWindow(window);
        m_invokerParent = window;
    }
    return m_invoker.InvokeAsync(new CReloadCommand(*this, std::move(state)), true);
}

void CGUISubSkinLightWidget::RunReload(const CModelState* state)
{
    if (m_connected)
        LoadWithState(state);
}

void CGUISubSkinLightWidget::SetLoadEnabled(bool enabled)
{
    if (enabled == m_loadEnabled)
        return;
    m_loadEnabled = enabled;
    if (enabled)
        RunDeferred();
}

void CGUISubSkinLightWidget::RunDeferred()
{
    if (!m_hasDeferred)
        return;
    m_hasDeferred = false;
    std::unique_ptr<CModelState> state = std::move(m_deferredState);
    if (!m_parent.IsOpen()) {
        LoadWithState(state.get());
        return;
    }
    Post(std::move(state)); // when it cannot be posted, the next open loads the source
}

bool CGUISubSkinLightWidget::RequestLoad()
{
    if (m_loaded)
        return true;
    if (!m_loadEnabled) {
        m_hasDeferred = true;
        return true;
    }
    if (!m_hasDeferred)
        return LoadWithState(nullptr);
    m_hasDeferred = false;
    std::unique_ptr<CModelState> state = std::move(m_deferredState);
    LoadWithState(state.get());
    return true;
}

void CGUISubSkinLightWidget::Disconnect()
{
    m_connected = false;
    // The cell may go before the widget (a collection item's cells go first).
    m_cell = nullptr;
    m_invoker.DiscardPending();
    Unload();
}

void CGUISubSkinLightWidget::OnParentEnabledChanged()
{
    m_data.GetModel().SetEnabled(m_parent.GetSkinModel().IsEnabled());
}

void CGUISubSkinLightWidget::OnParentClosing()
{
    // Requests not run yet are dropped with the window: the source stays, and the next open loads it.
    m_invoker.DiscardPending();
    m_invoker.SetParentWindow(nullptr);
    m_invokerParent = nullptr;
}

} // namespace Corvel::AppEngine
