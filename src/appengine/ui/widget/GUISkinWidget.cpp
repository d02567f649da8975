/*
 * Hosts one skin in a light-widget window and takes it through load, open, close and release. A
 * load builds a root widget and fills the model from a file or a text, using a parser and factory
 * that are dropped once the build ends; a pre-parse keeps them for the load that follows. Opening
 * starts the timers, the model's command queue and the open list; closing stops them and stores
 * the live state, which the next load puts into the model again. Messages are gathered during a
 * load and reported at its end, and state calls are carried over to the widget's own thread.
 */
#include "appengine/ui/widget/GUISkinWidget.h"

#include "appengine/ui/widget/SkinRootWidget.h"
#include "appengine/ui/elements/SkinUICustomElements.h"
#include "appengine/ui/SkinUIFactory.h"
#include "core/desktop/Desktop.h"
#include "core/files/PathContainment.h"
#include "core/objects/DynamicObject.h"
#include "datamodel/objects/Action.h"
#include "graphics/ImageDrawers.h"
#include "gui/widgets/LightWidgets.h"
#include "gui/widgets/Targets.h"
#include "gui/windows/WindowTable.h"
#include "platform/files/KnownFolders.h"
#include "skincontrols/pads/ScratchPad.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

namespace Corvel::AppEngine {

namespace W = GUI::Windows;

// Tells the frame whether the skin's background is transparent; no background counts as
// transparent. The pointer is not owned: SetBackground sets it to the graphics given to the root,
// and Release resets it before the root goes.
class Detail::CSkinWidgetFrame::CFrameGraphics : public DataModel::GUIWidgets::C2DEmptyGraphics {
public:
    bool IsTransparent() const override { return !background || background->IsTransparent(); }
    const Graphics::I2DGraphics* background = nullptr;
};

// Each initializer uses the member before it, so the declaration order of the three members must
// stay as it is here.
Detail::CSkinWidgetFrame::CSkinWidgetFrame()
    : ownedGraphics(std::make_unique<CFrameGraphics>())
    , frameGraphics(ownedGraphics.get())
    , frame(std::make_unique<GUI::LightWidgets::CGraphicsLightWidget>(frameGraphics, 0))
{
}

Detail::CSkinWidgetFrame::~CSkinWidgetFrame() = default;

// A right click on the root ends in the owner's RunRightClick through a captured reference, so the
// owner has to outlive the root; its destructor unloads the skin first.
class CGUISkinWidget::CRootWidget : public CSkinRootWidget {
public:
    explicit CRootWidget(CGUISkinWidget& owner) : CSkinRootWidget([&owner] { owner.RunRightClick(); }) {}
};

// The adapter base receives the frame's pointer, so the base that holds the frame must be
// constructed before it. The model is given the serializer as its timer source and m_modelThread
// as its invoker; what drives the serializer can therefore change later without the model being
// told.
CGUISkinWidget::CGUISkinWidget(Core::IMessageLog& log, DataModel::Objects::ICustomPropertyInitFactory* initFactory)
    : CLightWidgetAdapter(frame.get(), false)
    , m_log(log)
    , m_resources(Graphics::GetResourcesManager())
    , m_threadedTimer(&m_invoker, false)
    , m_timerSerializer(&CLightWidgetAdapter::GetTimerProvider(), false)
    , m_modelThread(&m_invoker, nullptr, 50)
    , m_data(m_messages, &m_timerSerializer, &m_modelThread, initFactory)
    , m_savedState(initFactory)
{
    m_data.GetBeginCaptureEventProvider().AddListener(&m_captureBegun);
    m_data.GetEndCaptureEventProvider().AddListener(&m_captureEnded);
}

CGUISkinWidget::~CGUISkinWidget()
{
    // Unloading comes first, while the window still exists, because Close stores the user's state
    // only when there is a handle.
    UnloadSkin();
    m_data.GetBeginCaptureEventProvider().RemoveListener(&m_captureBegun);
    m_data.GetEndCaptureEventProvider().RemoveListener(&m_captureEnded);
    // Done here and not left to a base destructor, where virtual calls no longer reach this class.
    // The skin is closed by now, so a Close from OnDestroy returns at once.
    if (GetHandle())
        Destroy();
    DropFactory();
}

GUI::ILightWidget* CGUISkinWidget::GetSkinRoot() const { return m_root; }

C2DSize CGUISkinWidget::GetSkinSize() const { return m_root ? m_root->GetSize() : C2DSize(0, 0); }

// A plain colour fill answers for itself; for another kind of background the colour recorded with
// SetBackgroundColor is used. On false, rgb is left as it was.
bool CGUISkinWidget::GetBackgroundColor(std::uint8_t rgb[3]) const
{
    if (const auto* fill = dynamic_cast<const Graphics::CColorDrawer*>(frameGraphics->background)) {
        fill->GetColor(rgb);
        return true;
    }
    if (frameGraphics->background == nullptr || !m_backgroundColor)
        return false;
    std::copy(m_backgroundColor->begin(), m_backgroundColor->end(), rgb);
    return true;
}

void CGUISkinWidget::SetBackgroundColor(const std::uint8_t rgb[3])
{
    m_backgroundColor = std::array<std::uint8_t, 3>{rgb[0], rgb[1], rgb[2]};
}

bool CGUISkinWidget::LoadSkin(const char* path, double scale) { return Load(path, true, scale); }
bool CGUISkinWidget::LoadSkinText(const char* xml, double scale) { return Load(xml, false, scale); }

// Compares with what the last error-free load recorded. The recorded scale is the one the data
// kept: a load at 100 is outside the range SetScale takes and runs at 1, so this answers true for
// 1 and false for 100.
bool CGUISkinWidget::IsSkinLoaded(const char* path, double scale) const
{
    return m_loadedScale == scale && m_loadedPath == Core::OrEmpty(path);
}

// Defines are kept in the widget and replayed into each new factory, so they outlast a skin.
// Setting a name again replaces its value in place, and a factory waiting after a pre-parse gets
// the change at once.
void CGUISkinWidget::SetDefine(const char* name, const char* value)
{
    if (!name || !*name)
        return;
    auto found = std::find_if(m_defines.begin(), m_defines.end(), [name](const auto& define) { return define.first == name; });
    if (found == m_defines.end())
        m_defines.emplace_back(name, Core::OrEmpty(value));
    else
        found->second = Core::OrEmpty(value);
    if (m_factory)
        m_factory->GetHandler().GetModelFactory().SetDefine(name, Core::OrEmpty(value));
}

bool CGUISkinWidget::AddCustomWidgetFactory(const char* name, const ICustomWidgetFactory* factory, bool owned)
{
    // Ownership is taken before the arguments are checked, so that an owned factory is let go when
    // it is refused, too.
    Core::TOwnership<const ICustomWidgetFactory> held(factory, owned ? 1 : 0);
    if (!name || !*name || !factory)
        return false;
    // The handler of a pre-parsed skin loads it next: it needs the element too.
    if (m_factory)
        m_factory->GetHandler().AddCustomWidgetFactory(name, factory, false);
    m_customWidgetFactories.emplace_back(name, std::move(held));
    return true;
}

// Starts a build with a fresh parser and factory and replays the owner's defines, custom actions
// and element factories into it. The action and element factories are passed as not owned, because
// the lists here serve later loads as well.
CSkinUIFactory& CGUISkinWidget::NewFactory()
{
    DropFactory();
    m_parser = std::make_unique<CSkinParser>(&m_messages);
    m_factory = std::make_unique<CSkinUIFactory>(m_messages, *m_parser, *this);
    m_factory->GetHandler().SetRescaleRootFont(true);
    for (const auto& [name, value] : m_defines)
        m_factory->GetHandler().GetModelFactory().SetDefine(name.c_str(), value.c_str());
    for (const auto& [name, custom] : m_customActions)
        m_factory->GetHandler().GetModelFactory().RegisterCustomActionFactory(name.c_str(), custom, false);
    for (const auto& [name, factory] : m_customWidgetFactories)
        m_factory->GetHandler().AddCustomWidgetFactory(name.c_str(), factory.Get(), false);
    return *m_factory;
}

// A name has one entry at most: a new factory replaces the old one, and null just removes it. The
// next NewFactory picks the change up.
void CGUISkinWidget::SetCustomActionFactory(const char* name, ICustomActionFactory* factory)
{
    // Taking a factory away allocates nothing: a release does it.
    const std::string_view key = Core::OrEmpty(name);
    std::erase_if(m_customActions, [&](const auto& entry) { return entry.first == key; });
    if (factory && !key.empty())
        m_customActions.emplace_back(key, factory);
}

void CGUISkinWidget::DropFactory()
{
    // The factory was built on the parser, so it goes first.
    m_factory.reset();
    m_parser.reset();
}

// Ends the gathering that a load or pre-parse began: keeps the first error, shows the box and
// writes the log file, then empties the messages. Callers have to count errors before this, since
// nothing is left to count afterwards.
void CGUISkinWidget::ReportLoad(CoreUtilities::CMemMessageLog& messages, const char* name)
{
    m_lastLoadError.clear();
    for (const auto& message : messages.GetMessages())
        if (message.type == Core::IMessageLog::kError) {
            m_lastLoadError = message.text.GetString();
            break;
        }
    // The owner's log has had every message already; the report's own lines are not for it.
    m_messages.relaying = false;
    void* owner = GetHandle() ? W::GetTopLevelWindow(GetHandle()) : nullptr;
    // Without a desktop the box would only repeat on stderr what the owner's log has had.
    if (m_showMessages && System::HasDesktopServices())
        ReportSkinLoadingMessages(messages, owner, m_showWarnings, m_showInfo, name);
    if (!m_logFilePath.empty())
        WriteSkinLoadingMessages(messages, m_logFilePath.c_str(), m_showWarnings, m_showInfo, name);
    messages.Clear();
    m_messages.relaying = true;
    m_messages.keeping = false;
    // What the model logs from now on is no load's business.
    m_data.GetModel().SetMessageLog(&m_log);
}

void CGUISkinWidget::SetSkinFolder(const char* path)
{
    std::error_code error;
    // A path such as skins/blue/main.xml gives the absolute form of skins/blue. With the
    // error_code overload a failure yields an empty folder instead of an exception.
    m_skinFolder = path ? std::filesystem::absolute(path, error).parent_path().string() : std::string();
}

// On success the factory stays alive and the returned filter lets the owner fill the model before
// calling LoadSkin with the same path. An error message is enough to fail, even when the parse
// itself went through.
ISkinModelExposure* CGUISkinWidget::PreParseSkin(const char* path)
{
    // Whatever was shown or pre-parsed goes first: the pre-parse fills the model the next load
    // builds on.
    UnloadSkin();
    m_preParsedPath.clear();
    if (!path)
        return nullptr;
    SetSkinFolder(path);
    m_messages.Clear();
    m_messages.keeping = true;
    m_data.GetModel().SetMessageLog(&m_messages);
    const bool parsed = NewFactory().PreParseFile(path);
    const bool clean = m_messages.GetMessagesCount(Core::IMessageLog::kError) == 0;
    ReportLoad(m_messages, path);
    if (!parsed || !clean) {
        DropFactory();
        return nullptr;
    }
    // Set on success only; Load compares its source with it to decide whether to go on with the
    // kept factory and model.
    m_preParsedPath = path;
    return m_data.GetModel().GetRequiredObjectsFilter();
}

// Actions reach the model when a skin is loaded, so one added later is unknown to the skin already
// shown. The list survives unloading.
void CGUISkinWidget::AddWindowAction(const char* id, std::function<void()> run)
{
    if (id && *id && run)
        m_windowActions.emplace_back(id, std::move(run));
}

// Runs in each load before the parse, so that the markup can refer to these objects by id;
// unloading the previous skin has cleared the model of its own.
void CGUISkinWidget::RegisterWidgetObjects()
{
    for (const auto& [id, run] : m_windowActions) {
        auto* action = new DataModel::Objects::CAction(new Core::CFunctionCommand(run), true);
        m_data.GetModel().AddObject(id.c_str(), static_cast<DataModel::Objects::IConstAction*>(action), nullptr, 1);
    }
    IAppObjectsDictionary& objects = m_data.GetModel().GetObjects();
    auto* thread = new Runtime::CDynamicObject(1);
    thread->AddInterface<System::IRefreshTime>(&m_modelThread, false, kIRefreshTimeId);
    objects.AddObject("corvelUI.model_thread", thread, 1);
    auto* widget = new Runtime::CDynamicObject(1);
    widget->AddInterface<GUI::IWidget>(this, false, kIWidgetId);
    objects.AddObject("corvelUI.widget", widget, 1);
}

bool CGUISkinWidget::Load(const char* source, bool isFile, double scale)
{
    // The file just pre-parsed is built on the model its owner filled since; anything else
    // starts from nothing.
    const bool preParsed = isFile && source && m_factory && !m_root && m_preParsedPath == source;
    if (!preParsed) {
        UnloadSkin();
        if (isFile)
            SetSkinFolder(source);
        else
            m_skinFolder.clear();
        m_messages.Clear();
        NewFactory();
    }
    m_messages.keeping = true;
    m_data.GetModel().SetMessageLog(&m_messages);
    m_preParsedPath.clear();
    m_loadedPath.clear();
    m_loadedScale = 0;
    // The root must exist before the parse: without one, SetBackground deletes the graphics it is
    // given.
    m_root = new CRootWidget(*this);
    m_root->GetSizeChangedEventProvider().AddListener(&m_sizeFollower);
    m_data.SetScale(scale);
    for (const std::string& id : m_requiredIds)
        m_data.GetModel().GetRequiredObjectsFilter()->AddExposedObject(id.c_str());
    RegisterWidgetObjects();
    const bool parsed = isFile ? m_factory->ParseFile(source) : m_factory->ParseString(source);
    // Read now, because DropFactory destroys the parser below.
    m_lastLoadParsed = !m_parser->HadMarkupError();
    // A build that finished but logged an error counts as not loaded. Its root stays nevertheless
    // and is opened below; only the recorded path and scale remain empty.
    const bool loaded = parsed && m_messages.GetMessagesCount(Core::IMessageLog::kError) == 0;
    DropFactory();
    // Placed in the frame once built: the build places the root by its own layout cell, which
    // knows no parent widget for it.
    frame->AddChild(m_root, true, nullptr);
    m_root->SetPosition(C2DPoint(0, 0));
    // A skin never saved keeps what its build set.
    if (m_hasSavedState) {
        // A copy is handed over, so the kept state stays whole for later loads whatever LoadState
        // does with its argument.
        CModelState saved(m_savedState);
        m_data.GetModel().LoadState(saved);
    }
    ReportLoad(m_messages, isFile ? source : nullptr);
    PurgeResources();
    if (loaded) {
        m_loadedPath = isFile ? source : "";
        m_loadedScale = m_data.GetScale();
    }
    // Without a window the skin waits, and OnCreate opens it.
    if (GetHandle())
        Open();
    return loaded;
}

namespace {

// Text for an attribute value of the error view's markup.
std::string EscapedAttribute(const std::string& text)
{
    // One pass over the input, so the ampersand that begins an added entity is not escaped a
    // second time. The cast to unsigned keeps the bytes of UTF-8 sequences from passing for
    // control characters where char is signed.
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default:
            // A control character (a file name may hold one) would make the view's own markup unreadable.
            escaped += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
        }
    }
    return escaped;
}

// The message cut into lines of at most width characters at spaces where it can; at most count.
std::vector<std::string> WrappedLines(const std::string& text, std::size_t width, std::size_t count)
{
    // With a width of 5, "aaa bbb ccc" gives three lines: the limit falls inside the second word,
    // so the cut moves back to the space at index 3, and the same happens after it. Text beyond
    // the last permitted line is dropped.
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size() && lines.size() < count) {
        std::size_t end = std::min(text.size(), start + width);
        if (end < text.size()) {
            // The search starts at the limit itself, so a word that ends exactly there stays on
            // its line.
            const std::size_t space = text.rfind(' ', end);
            if (space != std::string::npos && space > start)
                end = space;
            // Never inside a UTF-8 sequence.
            while (end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                --end;
        }
        // The end is beyond the start here, even after stepping back, so each round consumes
        // something and the loop ends.
        lines.push_back(text.substr(start, end - start));
        start = end;
        while (start < text.size() && text[start] == ' ')
            ++start;
    }
    return lines;
}

} // namespace

// Shows the last load error as a skin of its own, built as markup and loaded as text. The size is
// in pixels, zero meaning a default.
void CGUISkinWidget::ShowErrorView(double scale, C2DSize size)
{
    const std::string error = m_lastLoadError.empty() ? std::string("The skin's markup could not be read.") : m_lastLoadError;
    const double units = scale > 0 ? scale : 1.0;
    // Markup sizes are in skin units, so 600 pixels at scale 2 become 300. The limits below keep
    // room for the margins and some text.
    int width = size.width > 0 ? static_cast<int>(size.width / units) : 400;
    int height = size.height > 0 ? static_cast<int>(size.height / units) : 200;
    width = std::clamp(width, 200, 4000);
    height = std::clamp(height, 100, 4000);
    std::string markup = "<SKIN width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
                         "\" background_color=\"#F4F4F4\" text_color=\"#202020\" font_size=\"12\">"
                         "<COLUMN h_margin=\"10\" v_margin=\"10\" spacing=\"2\" h_align=\"left\">"
                         "<TEXT value=\"The skin could not be loaded:\" width=\"" +
                         std::to_string(width - 20) + "\" height=\"18\" font_weight=\"bold\" text_h_align=\"left\"/>";
    // Estimates 7 units for a character and 16 for a line: a view of 400 by 200 holds 380 / 7 = 54
    // characters across and 160 / 16 = 10 lines.
    const std::size_t perLine = static_cast<std::size_t>(std::max(20, (width - 20) / 7));
    for (const std::string& line : WrappedLines(error, perLine, static_cast<std::size_t>(std::max(1, (height - 40) / 16))))
        markup += "<TEXT value=\"" + EscapedAttribute(line) + "\" width=\"" + std::to_string(width - 20) +
                  "\" height=\"16\" text_h_align=\"left\"/>";
    markup += "</COLUMN></SKIN>";
    // Load resets the error when it reports, so the text is set aside and put back afterwards.
    const std::string kept = m_lastLoadError;
    const bool showMessages = m_showMessages;
    // The view's own load is no news for the user, and the error it shows stays the one to tell.
    m_showMessages = false;
    Load(markup.c_str(), false, scale);
    m_showMessages = showMessages;
    m_lastLoadError = kept;
    // The view itself may have loaded well; the widget must still count as having no skin, so the
    // outcome and the recorded path and scale are reset.
    m_lastLoadParsed = false;
    m_loadedPath.clear();
    m_loadedScale = 0;
}

// Close has to come before Release, as it stores the user's state from the model that Release
// clears. Defines, registered factories, window actions and the saved state stay for the next
// skin.
void CGUISkinWidget::UnloadSkin()
{
    Close();
    Release();
    DropFactory();
    m_preParsedPath.clear();
    m_loadedPath.clear();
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
    if (created) {
        // The skin's own controls take the focus they want; the host widget does not grab it.
        SetAutoFocus(false);
        Open();
    }
    return created;
}

void CGUISkinWidget::OnTopLevelWindowChanged(const GUI::IEvent& event)
{
    CLightWidgetAdapter::OnTopLevelWindowChanged(event);
    const Platform::WindowHandle top = GetHandle() ? W::GetTopLevelWindow(GetHandle()) : nullptr;
    // The remembered window is kept in this case, so its style can still be restored later.
    if (!top)
        return;
    // The window left behind gets its own translucency back; the new one takes the skin's.
    if (top != m_topLevel)
        RestoreTopLevel();
    ApplyWindowOpacity();
    if (m_data.IsOpen())
        m_data.GetOpenList().Execute();
}

void CGUISkinWidget::RestoreTopLevel()
{
    // The remembered window may have been destroyed meanwhile, so it is checked first. Only the
    // layered bit is put back; the other style bits stay as they are now.
    if (m_topLevel && W::IsWindow(m_topLevel)) {
        const unsigned style = W::GetExStyle(m_topLevel);
        W::SetExStyle(m_topLevel, m_topWasLayered ? style | W::ExStyles::kLayered : style & ~W::ExStyles::kLayered);
        if (!m_topWasLayered)
            W::SetLayeredAlpha(m_topLevel, 255);
    }
    m_topLevel = nullptr;
}

void CGUISkinWidget::OnDestroy(const GUI::IEvent& event)
{
    // Comes before the base class handles the event, while the handle is there for Close to store
    // the state.
    Close();
    // The top-level window gets back the translucency it had before.
    RestoreTopLevel();
    CLightWidgetAdapter::OnDestroy(event);
}

// Does nothing without a root or when already open, so Load and OnCreate can both call it. The
// model is enabled and the invoker tied to the window before the open list and timers run, and the
// skin is marked open only after the queued commands are done.
void CGUISkinWidget::Open()
{
    if (!m_root || m_data.IsOpen())
        return;
    CSkinModel& model = m_data.GetModel();
    model.SetEnabled(true);
    FitToSkin();
    m_invoker.SetParentWindow(GetHandle());
    ApplyWindowOpacity();
    ISkinWidgetOpenList& openList = m_data.GetOpenList();
    openList.SetEnabled(true);
    openList.Execute();
    // The flag prevents a second registration and tells Close and Release whether there is one to
    // undo.
    if (!m_listening) {
        model.GetStateChangedEventProvider().AddListener(&m_modelChangeRelay);
        model.GetMarkedStateChangedEventProvider().AddListener(&m_persistentChange);
        m_listening = true;
    }
    m_modelThread.Start();
    if (UsesThreadedTimer())
        m_threadedTimer.SetEnabled(true);
    m_timerSerializer.SetEnabled(true);
    // What the build posted to the model's thread runs before the skin counts as open.
    m_modelThread.Execute();
    m_data.SetOpen(true);
    // What ran meanwhile may have laid the skin out anew (a collection's count restored).
    FitToSkin();
}

// Without a root the size is 0 by 0. The frame's graphics are sized first, so whoever hears of the
// widget's new size finds them fitted.
void CGUISkinWidget::FitToSkin()
{
    if (Graphics::I2DGraphics* graphics = frame->GetGraphics())
        graphics->SetSize(GetSkinSize());
    SetSize(GetSkinSize());
}

// An open skin laid out to a new size (a collection's count changed, a sub-skin loaded) shows at
// that size: the owner hears of it through the widget's size, as of a new skin. While the skin is
// built or closed, its size passes through values nobody is to see: opening fits it.
void CGUISkinWidget::OnSkinSizeChanged()
{
    if (m_root && m_data.IsOpen() && GetHandle())
        FitToSkin();
}

void CGUISkinWidget::Close()
{
    if (!m_data.IsOpen())
        return;
    // What the user changed lives on into the next load.
    if (GetHandle()) {
        StoreLiveState();
        m_savedState.ResetPropertyInitializers();
        PurgeResources();
    }
    // Timers stop before the queue is emptied, so that no tick adds work behind it.
    StopTimers();
    // Commands posted for the skin run while it still lives; later ones wait for the next opening.
    m_modelThread.Execute();
    m_modelThread.Stop();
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
    // Marked closed before the closing actions run, so commands that ask find a closed skin, and
    // OnSkinSizeChanged ignores sizes that change on the way.
    m_data.SetOpen(false);
    model.SetEnabled(false);
    m_data.RunClosingActions();
}

void CGUISkinWidget::StopTimers()
{
    m_threadedTimer.SetEnabled(false);
    m_timerSerializer.SetEnabled(false);
}

void CGUISkinWidget::Release()
{
    // Close returns early for a skin that was built but not opened, so timers, queue and listeners
    // are dealt with here as well.
    StopTimers();
    m_modelThread.Stop();
    m_modelThread.Clear();
    if (m_listening) {
        m_data.GetModel().GetStateChangedEventProvider().RemoveListener(&m_modelChangeRelay);
        m_data.GetModel().GetMarkedStateChangedEventProvider().RemoveListener(&m_persistentChange);
        m_listening = false;
    }
    m_rightClickAction = nullptr;
    m_rightClick.Set(nullptr, 0);
    m_data.Clear();
    // Cleared once more, because a command posted during the teardown could refer to objects that
    // are gone now.
    m_modelThread.Clear();
    // The next skin starts on the window's timers unless it asks otherwise.
    SetRefreshPriority(0);
    // The skin's light widgets go with their root.
    GetInputManager().SetCaptureWidget(nullptr);
    frameGraphics->background = nullptr;
    m_backgroundColor.reset();
    if (m_root)
        m_root->GetSizeChangedEventProvider().RemoveListener(&m_sizeFollower);
    RemoveAllLightWidgets();
    m_root = nullptr;
    m_logFilePath.clear();
}

// Takes the graphics over: it goes to the root, or is deleted when there is none. The frame keeps
// only the pointer, to ask about transparency.
void CGUISkinWidget::SetBackground(Graphics::I2DGraphics* graphics)
{
    if (m_root)
        m_root->SetBackground(graphics);
    else
        delete graphics;
    frameGraphics->background = m_root ? graphics : nullptr;
}

void CGUISkinWidget::SetWindowOpacity(double opacity)
{
    // std::clamp lets NaN through, so anything not finite becomes fully opaque first.
    if (!std::isfinite(opacity))
        opacity = 1.0;
    opacity = std::clamp(opacity, 0.0, 1.0);
    const bool changed = opacity != m_opacity;
    m_opacity = opacity;
    // Applied even when the value is unchanged, which puts back a style altered elsewhere;
    // listeners hear of real changes only.
    ApplyWindowOpacity();
    if (changed)
        m_opacityChanged.Notify();
}

// A window without the layered style is opaque whatever was asked for: 0.999 is applied as alpha
// 255, which drops the style, and is then answered as 1. Without a window the stored value is
// returned.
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
    // The window's own layered bit is read once, before the skin touches it; read again later, it
    // would show the skin's setting and RestoreTopLevel would keep that.
    if (top != m_topLevel) {
        m_topLevel = top;
        m_topWasLayered = (W::GetExStyle(top) & W::ExStyles::kLayered) != 0;
    }
    // Maps 0 to alpha 35, 0.5 to 145 and 1 to 255, cutting off the fraction, so the window stays
    // faintly visible even at 0.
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

// The first one set wins. Release resets the first two, so just the default carries over to the
// next skin.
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
    m_data.GetModel().SetCustomPropertyInitFactory(initializer);
}

void CGUISkinWidget::SetRefreshPriority(int priority)
{
    if (priority == m_refreshPriority)
        return;
    m_refreshPriority = priority;
    // Only the source changes here: an open skin's threaded timer runs until the skin closes.
    m_timerSerializer.SetTimerProvider(UsesThreadedTimer() ? static_cast<System::ITimerProvider*>(&m_threadedTimer)
                                                           : &CLightWidgetAdapter::GetTimerProvider());
}

// ---- change tracking ----

void CGUISkinWidget::OnModelChanged()
{
    const Platform::WindowHandle window = GetHandle();
    if (!window)
        return;
    // The model may report from another thread; the event is then posted through the invoker, so
    // that listeners are called on the window's thread.
    if (W::GetWindowThreadId(window) == Platform::GetCurrentThreadId()) {
        m_modelChanged.Notify();
        return;
    }
    // Holds a reference to the widget's event, so a posted notice must not run after the widget is
    // gone.
    struct CNotify : Core::ICommand {
        explicit CNotify(Core::CEventProvider& event) : event(event) {}
        void Execute() override { event.Notify(); }
        Core::CEventProvider& event;
    };
    m_invoker.InvokeAsync(new CNotify(m_modelChanged), true);
}

void CGUISkinWidget::OnCaptureEnded()
{
    // Without the last test, a restore made by the history would add a snapshot of the very state
    // it is putting back.
    if (m_changeCount.load() == 0 || !m_history || m_history->IsRestoring())
        return;
    m_widgetChanged.Notify();
    m_history->TakeSnapshot();
}

// ---- state ----

void CGUISkinWidget::StoreLiveState()
{
    m_data.GetModel().SaveState(m_savedState, nullptr, false);
    // From here on a load applies the saved state over the values its build has set.
    m_hasSavedState = true;
}

// Runs the work on the window's thread, or directly when there is no window and the caller is
// already on m_ownThread. Otherwise it logs an error and returns false with the work not done.
bool CGUISkinWidget::OnOwnThread(const std::function<void()>& work)
{
    // The command lives on this stack and only refers to the caller's work, so Invoke must be
    // finished with it when it returns.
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
    // An open skin is stored first, so the copy is current; a closed one gives what was saved
    // last.
    return OnOwnThread([this, &state] {
        if (m_data.IsOpen())
            StoreLiveState();
        state = m_savedState;
    });
}

bool CGUISkinWidget::RestoreState(const CModelState& state)
{
    return OnOwnThread([this, &state] {
        // Kept even when no skin is open, for the next load to apply.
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
    // OnOwnThread tells only whether the work ran, so the outcome of the writing comes out in its
    // own flag.
    bool written = false;
    return OnOwnThread([&] {
               if (m_data.IsOpen()) {
                   // Stored with the stream's context, where StoreLiveState passes none.
                   m_data.GetModel().SaveState(m_savedState, stream.GetContext(), false);
                   m_hasSavedState = true;
               }
               written = stream.WriteInt("version", 2) && stream.WriteObject("state", m_savedState);
           }) &&
           written;
}

bool CGUISkinWidget::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // The result says that the work ran, not that the stream held a state.
    return OnOwnThread([&] {
        CSkinModel& model = m_data.GetModel();
        // An incremental read starts from the live state, which stays in force if the stream has
        // none; a full read without a state clears the saved one instead.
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

bool CGUISkinWidget::IsAllowedLogPath(const std::string& path, const std::string& skinFolder)
{
    // One matching folder is enough. The skin's folder is empty for a skin loaded from text.
    for (const std::string& folder : {Platform::GetHomeFolder(), Platform::GetDocumentsFolder(),
                                      Platform::GetApplicationDataFolder(), skinFolder})
        if (System::IsInsideFolder(path.c_str(), folder.c_str()))
            return true;
    return false;
}

void CGUISkinWidget::SetLogFilePath(const char* path)
{
    // Reset first, so a refused path leaves no log file at all instead of the earlier one.
    m_logFilePath.clear();
    if (!path || !*path)
        return;
    std::filesystem::path requested(path);
    // A relative path counts from the skin's folder: logs/load.txt lands beside the skin file. The
    // check below sees the joined path.
    if (requested.is_relative() && !m_skinFolder.empty())
        requested = std::filesystem::path(m_skinFolder) / requested;
    if (!IsAllowedLogPath(requested.string(), m_skinFolder)) {
        const std::string warning = std::string("log_file_path: '") + path +
                                    "' is outside the user's folders and the skin's folder; no log file is written.";
        // Goes through the load's messages, so it appears in the report of a running load; as a
        // warning it does not make the load fail.
        m_messages.LogMessage(Core::IMessageLog::kWarning, warning.c_str(), 0);
        return;
    }
    m_logFilePath = requested.string();
}

} // namespace Corvel::AppEngine
