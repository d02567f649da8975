/*
 * Hosts one skin at a time in a native window: parsing builds the widgets under a root, the
 * objects live in a model, and the model's values are carried from one load to the next. Load, or
 * PreParseSkin and then Load, builds the skin. Open runs once both a root and a window exist, and
 * starts the open list and the change tracking; Close ends that and stores the values; Release
 * then drops what belongs to the skin. Saving and restoring pass through OnOwnThread, which runs
 * them on the widget's own thread.
 */
#include "appengine/ui/GUISkinWidget.h"

#include "appengine/ui/SkinUIFactory.h"
#include "gui/LightWidgets.h"
#include "gui/Targets.h"
#include "gui/WindowTable.h"
#include "platform/KnownFolders.h"
#include "skincontrols/ScratchPad.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace Corvel::AppEngine {

namespace W = GUI::Windows;

namespace {

// Compares whole components, not text, so /data/skin does not take in /data/skins/a.log; the
// folder itself counts as inside. The caller passes path already canonical. An empty or
// unresolvable folder holds nothing.
bool IsInsideFolder(const std::filesystem::path& path, const std::string& folder)
{
    if (folder.empty())
        return false;
    std::error_code error;
    const std::filesystem::path base = std::filesystem::weakly_canonical(folder, error);
    if (error || base.empty())
        return false;
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) // a trailing separator
            continue;
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// Passes every message on and keeps a copy for the skin's own log file.
class CRelayLog : public Core::IMessageLog {
public:
    explicit CRelayLog(Core::IMessageLog& target) : m_target(target) {}
    void LogMessage(int type, const char* text, int level) override
    {
        m_target.LogMessage(type, text, level);
        lines.push_back(std::string(type == kError ? "error: " : type == kWarning ? "warning: " : "info: ") +
                        Core::OrEmpty(text));
    }
    std::vector<std::string> lines;

private:
    Core::IMessageLog& m_target;
};

} // namespace

// Transparent without a background, otherwise as the background says. The pointer is borrowed from
// the root, which owns the graphics, so it must be cleared before the root goes.
class Detail::CSkinWidgetFrame::CFrameGraphics : public DataModel::GUIWidgets::C2DEmptyGraphics {
public:
    bool IsTransparent() const override { return !background || background->IsTransparent(); }
    const Graphics::I2DGraphics* background = nullptr;
};

// frameGraphics has to be declared before frame in the class, because members are initialised in
// declaration order and frame's initialiser uses it.
Detail::CSkinWidgetFrame::CSkinWidgetFrame()
    : frameGraphics(new CFrameGraphics()), frame(new GUI::LightWidgets::CGraphicsLightWidget(frameGraphics, 1))
{
}

// The skin's root: shows the background the skin gives it; a right click runs the skin's action.
class CGUISkinWidget::CRootWidget : public GUI::CLightWidget {
public:
    explicit CRootWidget(CGUISkinWidget& owner) : m_rightClick(owner)
    {
        m_graphics.Set(new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
        AttachGraphics();
    }
    ~CRootWidget() override { DetachGraphics(); }

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_rightClick; }

    void SetBackground(Graphics::I2DGraphics* graphics)
    {
        // The size is read while the old graphics is still attached, and the detach comes before
        // Set replaces that graphics, which this object owned.
        const C2DSize size = GetSize();
        DetachGraphics();
        m_graphics.Set(graphics, 1);
        AttachGraphics();
        m_graphics->SetSize(size);
        InvalidateAll();
    }

private:
    class CRightClick : public GUI::CMouseTarget {
    public:
        explicit CRightClick(CGUISkinWidget& owner) : m_owner(owner) {}
        void OnRightButtonUp(const GUI::IMouseEvent&) override { m_owner.RunRightClick(); }
        // Ctrl with a click stands for the right button (for one-button pointers).
        void OnLeftButtonUp(const GUI::IMouseEvent& event) override
        {
            if (event.IsModifierKeyDown(GUI::kCtrlKey))
                m_owner.RunRightClick();
            else
                CMouseTarget::OnLeftButtonUp(event);
        }

    private:
        CGUISkinWidget& m_owner;
    };

    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
    CRightClick m_rightClick;
};

CGUISkinWidget::CGUISkinWidget(Core::IMessageLog& log)
    : CLightWidgetAdapter(frame.get(), false), m_log(log), m_data(log)
{
    m_data.GetBeginCaptureEventProvider().AddListener(&m_captureBegun);
    m_data.GetEndCaptureEventProvider().AddListener(&m_captureEnded);
}

CGUISkinWidget::~CGUISkinWidget()
{
    // First, because Close stores the live values only while the window handle still exists.
    UnloadSkin();
    m_data.GetBeginCaptureEventProvider().RemoveListener(&m_captureBegun);
    m_data.GetEndCaptureEventProvider().RemoveListener(&m_captureEnded);
    if (GetHandle())
        Destroy();
}

GUI::ILightWidget* CGUISkinWidget::GetSkinRoot() const { return m_root; }

C2DSize CGUISkinWidget::GetSkinSize() const { return m_root ? m_root->GetSize() : C2DSize(0, 0); }

bool CGUISkinWidget::LoadSkin(const char* path, double scale) { return Load(path, true, scale); }
bool CGUISkinWidget::LoadSkinText(const char* xml, double scale) { return Load(xml, false, scale); }

// Both values must match exactly. A skin loaded from text has an empty path, so an empty path
// matches it at its scale. With nothing loaded the scale is 0, so no positive scale matches.
bool CGUISkinWidget::IsSkinLoaded(const char* path, double scale) const
{
    return m_loadedScale == scale && m_loadedPath == Core::OrEmpty(path);
}

namespace {

void ApplyDefines(const Containers::CNamedAttributes& defines, CSkinUIFactory& factory)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names{defines.CreateNamesIterator()};
    if (!names)
        return;
    for (names->First(); !names->IsDone(); names->Next())
        factory.GetHandler().GetModelFactory().SetDefine(names->GetValue(), defines.GetAttribute(names->GetValue()));
}

} // namespace

// Used when a CPreParsed is constructed, so a define set after PreParseSkin is not seen by the
// Load that takes over that job. A null or empty name is ignored.
void CGUISkinWidget::SetDefine(const char* name, const char* value)
{
    if (name && *name)
        m_defines.SetAttribute(name, Core::OrEmpty(value));
}

// The member order matters: the factory is built with the parser and the relay, the parser with
// the relay, so each is declared after what it uses and destroyed before it.
struct CGUISkinWidget::CPreParsed {
    CPreParsed(Core::IMessageLog& log, CGUISkinWidget& widget) : relay(log), parser(&relay), factory(relay, parser, widget)
    {
        factory.GetHandler().SetRescaleRootFont(true);
        ApplyDefines(widget.m_defines, factory);
    }
    CRelayLog relay;
    CSkinParser parser;
    CSkinUIFactory factory;
};

// First half of a two-step load: the job is kept for a Load of the same path, and the owner can
// publish objects in between. Null means an empty path or a failed parse; the former skin is
// unloaded even then.
ISkinModelExposure* CGUISkinWidget::PreParseSkin(const char* path)
{
    UnloadSkin();
    if (!path || !*path)
        return nullptr;
    for (const std::string& id : m_requiredIds)
        m_data.GetModel().GetRequiredObjectsFilter()->AddExposedObject(id.c_str());
    auto job = std::make_unique<CPreParsed>(m_log, *this);
    if (!job->factory.PreParseFile(path))
        return nullptr;
    m_preParsed = std::move(job);
    m_preParsedPath = path;
    return m_data.GetModel().GetRequiredObjectsFilter();
}

// The saved values are applied after the parse and the window, if there is one, opens last. A
// failed parse returns false, yet what was built stays in the frame and is opened too.
bool CGUISkinWidget::Load(const char* source, bool isFile, double scale)
{
    // What the owner published for a pre-parsed file stays in the model for the build.
    std::unique_ptr<CPreParsed> job;
    // Paths are compared as text: after PreParseSkin("a.xml"), loading "./a.xml" unloads and
    // starts afresh. The matching case has to skip UnloadSkin, which would clear the model's data.
    if (isFile && m_preParsed && m_preParsedPath == source)
        job = std::move(m_preParsed);
    else
        UnloadSkin();
    m_preParsed.reset();
    m_preParsedPath.clear();
    m_root = new CRootWidget(*this);
    m_data.SetScale(scale);
    for (const std::string& id : m_requiredIds)
        m_data.GetModel().GetRequiredObjectsFilter()->AddExposedObject(id.c_str());
    m_skinFolder.clear();
    if (isFile) {
        std::error_code error;
        // Set before the parse, because SetLogFilePath resolves relative paths against it during
        // the build.
        m_skinFolder = std::filesystem::absolute(source, error).parent_path().string();
    }
    bool loaded = false;
    std::vector<std::string> lines;
    {
        if (!job)
            job = std::make_unique<CPreParsed>(m_log, *this);
        loaded = isFile ? job->factory.ParseFile(source) : job->factory.ParseString(source);
        // Moved out before the reset, as the relay holding the lines goes with the job.
        lines = std::move(job->relay.lines);
        job.reset();
    }
    // Placed in the frame once built: the build places the root by its own layout cell, which
    // knows no parent widget for it.
    frame->AddChild(m_root, true, nullptr);
    m_root->SetPosition(C2DPoint(0, 0));
    // A skin never saved keeps what its build set.
    if (m_hasSavedState) {
        CModelState saved(m_savedState);
        m_data.GetModel().LoadState(saved);
    }
    if (!m_logFilePath.empty()) {
        std::ofstream file(m_logFilePath, std::ios::app);
        for (const std::string& line : lines)
            file << line << '\n';
    }
    if (loaded) {
        m_loadedPath = isFile ? source : "";
        m_loadedScale = m_data.GetScale();
    }
    if (GetHandle())
        Open();
    return loaded;
}

// Close comes first because it reads the live values from the model, which Release clears. Saved
// state, defines and required ids stay for the next load.
void CGUISkinWidget::UnloadSkin()
{
    Close();
    Release();
    m_loadedPath.clear();
    m_preParsed.reset();
    m_preParsedPath.clear();
    m_loadedScale = 0;
}

bool CGUISkinWidget::OpenInWindow(Platform::WindowHandle parent)
{
    GUI::IWidget* parentWidget = parent ? GUI::CWidgetAdapter::FromHandle(parent) : nullptr;
    return parentWidget && CreateInWidget(*parentWidget);
}

bool CGUISkinWidget::OnCreate(const GUI::IWindowCreateEvent& event)
{
    // A skin loaded before the window existed opens with it.
    const bool created = CLightWidgetAdapter::OnCreate(event);
    if (created)
        Open();
    return created;
}

void CGUISkinWidget::OnDestroy(const GUI::IEvent& event)
{
    Close();
    // The top-level window gets back the translucency it had before.
    if (m_topLevel && W::IsWindow(m_topLevel)) {
        const unsigned style = W::GetExStyle(m_topLevel);
        W::SetExStyle(m_topLevel, m_topWasLayered ? style | W::ExStyles::kLayered : style & ~W::ExStyles::kLayered);
        if (!m_topWasLayered)
            W::SetLayeredAlpha(m_topLevel, 255);
    }
    m_topLevel = nullptr;
    CLightWidgetAdapter::OnDestroy(event);
}

// Called by both Load and OnCreate, since either may come last; it does nothing without a root or
// when already open. The open mark is set at the end, so a SaveState made during the open list
// returns stored values.
void CGUISkinWidget::Open()
{
    if (!m_root || m_data.IsOpen())
        return;
    CSkinModel& model = m_data.GetModel();
    model.SetEnabled(true);
    // The frame takes the skin's size, and the native widget the frame's.
    if (Graphics::I2DGraphics* graphics = frame->GetGraphics())
        graphics->SetSize(GetSkinSize());
    SetSize(GetSkinSize());
    m_invoker.SetParentWindow(GetHandle());
    ApplyWindowOpacity();
    ISkinWidgetOpenList& openList = m_data.GetOpenList();
    openList.SetEnabled(true);
    openList.Execute();
    // Listening starts after the open list has run, so changes made by its actions do not reach
    // the change tracking.
    if (!m_listening) {
        model.GetStateChangedEventProvider().AddListener(&m_modelChangeRelay);
        model.GetMarkedStateChangedEventProvider().AddListener(&m_persistentChange);
        m_listening = true;
    }
    m_data.SetOpen(true);
}

// The values are stored first and the listeners removed next, so nothing that the closing actions
// or the disabled model change is saved or reported. The skin is marked closed before those
// actions run, so a nested Close returns at once.
void CGUISkinWidget::Close()
{
    if (!m_data.IsOpen())
        return;
    // What the user changed lives on into the next load.
    if (GetHandle()) {
        StoreLiveState();
        m_savedState.ResetPropertyInitializers();
    }
    CSkinModel& model = m_data.GetModel();
    if (m_listening) {
        model.GetStateChangedEventProvider().RemoveListener(&m_modelChangeRelay);
        model.GetMarkedStateChangedEventProvider().RemoveListener(&m_persistentChange);
        m_listening = false;
    }
    ISkinWidgetOpenList& openList = m_data.GetOpenList();
    openList.SetEnabled(false);
    openList.ResetOpened();
    m_invoker.SetParentWindow(nullptr);
    m_data.SetOpen(false);
    model.SetEnabled(false);
    m_data.RunClosingActions();
}

// Actions and model data go before the widgets. m_defaultRightClick is not reset, so it serves the
// next skin as well.
void CGUISkinWidget::Release()
{
    if (m_listening) {
        m_data.GetModel().GetStateChangedEventProvider().RemoveListener(&m_modelChangeRelay);
        m_data.GetModel().GetMarkedStateChangedEventProvider().RemoveListener(&m_persistentChange);
        m_listening = false;
    }
    m_rightClickAction = nullptr;
    m_rightClick.Set(nullptr, 0);
    m_data.Clear();
    // The skin's light widgets go with their root.
    GetInputManager().SetCaptureWidget(nullptr);
    // The root owns this graphics and is removed next, so the frame must stop pointing at it.
    frameGraphics->background = nullptr;
    RemoveAllLightWidgets();
    m_root = nullptr;
    m_logFilePath.clear();
}

// Takes ownership either way: the root keeps the graphics, or it is deleted when there is no root.
void CGUISkinWidget::SetBackground(Graphics::I2DGraphics* graphics)
{
    if (m_root)
        m_root->SetBackground(graphics);
    else
        delete graphics;
    frameGraphics->background = m_root ? graphics : nullptr;
}

// NaN and infinities become 1.0 before the clamp, which a NaN would pass through. Listeners are
// told only when the clamped value differs: going from 1.0 to 1.5 notifies nobody. Without a
// window the value is stored, and Open applies it.
void CGUISkinWidget::SetWindowOpacity(double opacity)
{
    if (!std::isfinite(opacity))
        opacity = 1.0;
    opacity = std::clamp(opacity, 0.0, 1.0);
    const bool changed = opacity != m_opacity;
    m_opacity = opacity;
    ApplyWindowOpacity();
    if (changed)
        m_opacityChanged.Notify();
}

// A window without the layered style counts as opaque whatever is stored: 0.999 leads to alpha 255
// in ApplyWindowOpacity and reads back as 1.0.
double CGUISkinWidget::GetWindowOpacity() const
{
    const Platform::WindowHandle top = GetHandle() ? W::GetTopLevelWindow(GetHandle()) : nullptr;
    if (top && !(W::GetExStyle(top) & W::ExStyles::kLayered))
        return 1.0;
    return m_opacity;
}

void CGUISkinWidget::ApplyWindowOpacity()
{
    const Platform::WindowHandle top = GetHandle() ? W::GetTopLevelWindow(GetHandle()) : nullptr;
    if (!top)
        return;
    // The original style is noted once per top-level window, before the lines below change it, for
    // OnDestroy to put back.
    if (top != m_topLevel) {
        m_topLevel = top;
        m_topWasLayered = (W::GetExStyle(top) & W::ExStyles::kLayered) != 0;
    }
    // Maps 0..1 to an alpha of 35..255, so opacity 0 still leaves a faint window. For 0.5 the sum
    // is 110 + 35.5 = 145.5, cut to 145; for 1.0 it is 255.5, cut to 255.
    const float o = static_cast<float>(m_opacity * 220.0 + 35.5) / 255.0f;
    const int alpha = static_cast<int>(o * 255.0f);
    const unsigned style = W::GetExStyle(top);
    if (alpha > 254) {
        W::SetExStyle(top, style & ~W::ExStyles::kLayered);
        W::SetLayeredAlpha(top, 255);
    } else {
        W::SetExStyle(top, style | W::ExStyles::kLayered);
        W::SetLayeredAlpha(top, alpha);
    }
}

// The first action present wins, and the default runs only for a skin that set neither of its own.
void CGUISkinWidget::RunRightClick()
{
    if (m_rightClickAction)
        m_rightClickAction->Execute();
    else if (m_rightClick.Get())
        m_rightClick->Execute();
    else if (m_defaultRightClick.Get())
        m_defaultRightClick->Execute();
}

void CGUISkinWidget::SetPropertyInitializer(CModelState::CPropertyInitFactory* initializer)
{
    m_savedState.SetPropertyInitializer(initializer);
}

// ---- change tracking ----

void CGUISkinWidget::OnModelChanged()
{
    // Listeners of m_modelChanged are called on the window's thread, whichever thread changed the
    // model; without a window they hear nothing.
    const Platform::WindowHandle window = GetHandle();
    if (!window)
        return;
    if (W::GetWindowThreadId(window) == Platform::GetCurrentThreadId()) {
        m_modelChanged.Notify();
        return;
    }
    struct CNotify : Core::ICommand {
        explicit CNotify(Core::CEventProvider& event) : event(event) {}
        void Execute() override { event.Notify(); }
        Core::CEventProvider& event;
    };
    // The command is on the heap because it runs after this method has returned. It holds only a
    // reference to m_modelChanged, so the widget must still exist then.
    m_invoker.InvokeAsync(new CNotify(m_modelChanged), true);
}

void CGUISkinWidget::OnCaptureEnded()
{
    // No snapshot without a counted change, and none while the history itself is restoring, or
    // undoing a step would record a new one.
    if (m_changeCount.load() == 0 || !m_history || m_history->IsRestoring())
        return;
    m_widgetChanged.Notify();
    m_history->TakeSnapshot();
}

// ---- state ----

void CGUISkinWidget::StoreLiveState()
{
    m_data.GetModel().SaveState(m_savedState, nullptr, false);
    m_hasSavedState = true;
}

// With a window the invoker carries the work over to its thread; without one it runs only if the
// caller is already on m_ownThread. The command lives on this stack and refers to the caller's
// function, so the call has to finish before this method returns.
bool CGUISkinWidget::OnOwnThread(const std::function<void()>& work)
{
    struct CWork : Core::ICommand {
        explicit CWork(const std::function<void()>& work) : work(work) {}
        void Execute() override { work(); }
        const std::function<void()>& work;
    } command(work);
    const bool ran = m_invoker.GetWindow() ? m_invoker.Invoke(&command, false)
                                           : std::this_thread::get_id() == m_ownThread && (work(), true);
    if (ran)
        return true;
    m_log.LogMessage(Core::IMessageLog::kError,
                     "The skin's state cannot be saved or restored now: its thread serves no messages.", 0);
    return false;
}

bool CGUISkinWidget::SaveState(CModelState& state)
{
    return OnOwnThread([this, &state] {
        if (m_data.IsOpen())
            StoreLiveState();
        state = m_savedState;
    });
}

// With no skin open the values are only kept, and the next Load applies them.
bool CGUISkinWidget::RestoreState(const CModelState& state)
{
    return OnOwnThread([this, &state] {
        m_savedState = state;
        m_hasSavedState = true;
        if (m_data.IsOpen()) {
            CModelState applied(m_savedState);
            m_data.GetModel().LoadState(applied);
        }
    });
}

bool CGUISkinWidget::SerializeTo(Serialization::IWriteDataStream& stream)
{
    // Tells a refused write apart from work that ran; it is read only after OnOwnThread has
    // returned true.
    bool written = false;
    return OnOwnThread([&] {
               if (m_data.IsOpen()) {
                   m_data.GetModel().SaveState(m_savedState, stream.GetContext(), false);
                   m_hasSavedState = true;
               }
               written = stream.WriteInt("version", 2) && stream.WriteObject("state", m_savedState);
           }) &&
           written;
}

// For an incremental stream the live values are stored first, so reading starts from them, and a
// missing "state" leaves them alone. In a full stream a missing "state" clears the saved values.
// The result says only that the work ran.
bool CGUISkinWidget::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    return OnOwnThread([&] {
        CSkinModel& model = m_data.GetModel();
        if (stream.IsIncremental() && m_data.IsOpen())
            model.SaveState(m_savedState, stream.GetContext(), true);
        if (!stream.ReadObject("state", m_savedState) && !stream.IsIncremental())
            m_savedState.Clear();
        m_hasSavedState = true;
        if (m_data.IsOpen()) {
            // A restore is no change of the user's: the counter stays.
            if (m_listening)
                model.GetMarkedStateChangedEventProvider().RemoveListener(&m_persistentChange);
            CModelState applied(m_savedState);
            model.LoadState(applied);
            if (m_listening)
                model.GetMarkedStateChangedEventProvider().AddListener(&m_persistentChange);
        }
    });
}

// The path is resolved before it is compared, so it is judged by where it leads:
// /skins/blue/../../etc/a.log counts as /etc/a.log.
bool CGUISkinWidget::IsAllowedLogPath(const std::string& path, const std::string& skinFolder)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error || target.empty() || !target.is_absolute())
        return false;
    for (const std::string& folder : {Platform::GetHomeFolder(), Platform::GetDocumentsFolder(),
                                      Platform::GetApplicationDataFolder(), skinFolder})
        if (IsInsideFolder(target, folder))
            return true;
    return false;
}

// For a skin in /skins/blue, logs/a.log becomes /skins/blue/logs/a.log. The old path is cleared
// first, so a refused one leaves no log file at all.
void CGUISkinWidget::SetLogFilePath(const char* path)
{
    m_logFilePath.clear();
    if (!path || !*path)
        return;
    std::filesystem::path requested(path);
    if (requested.is_relative() && !m_skinFolder.empty())
        requested = std::filesystem::path(m_skinFolder) / requested;
    if (!IsAllowedLogPath(requested.string(), m_skinFolder)) {
        m_log.LogMessage(Core::IMessageLog::kWarning,
                         (std::string("log_file_path: '") + path +
                          "' is outside the user's folders and the skin's folder; no log file is written.")
                             .c_str(),
                         0);
        return;
    }
    m_logFilePath = requested.string();
}

} // namespace Corvel::AppEngine
