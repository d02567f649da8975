/*
 * Runs a skin in a parentless native window of its own, so that it can be drawn, captured and
 * operated by calls. Load clears the former skin, builds the new one under m_root, applies the
 * saved values and calls Show, which moves the root into an adapter inside a new window; from then
 * on m_window marks the skin as live. Unload stores the live values and takes everything apart in
 * a fixed order. The drawing and input calls process the pending messages themselves.
 */
#include "appengine/ui/OffscreenSkinWidget.h"

#include "platform/NativeFonts.h"

#include "appengine/ui/SkinUIFactory.h"
#include "graphics/ImageLoading.h"
#include "graphics/DrawingUtilities.h"
#include "gui/LightWidgets.h"
#include "skincontrols/ScratchPad.h"
#include "gui/Targets.h"
#include "gui/WindowTable.h"
#include "platform/KnownFolders.h"
#include "platform/NativeFonts.h"
#include "platform/WindowMessages.h"

#include <cairo.h>
#include <cxxabi.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace Corvel::AppEngine {

namespace W = GUI::Windows;

namespace {

// The static local registers the class once, on the first call. The result is not looked at: if
// registration fails, it is the window creation in Show that has to report it.
const char* OffscreenWindowClass()
{
    static const bool registered = [] {
        W::CWindowClass windowClass;
        windowClass.name = "Corvel::OffscreenSkin";
        windowClass.procedure = &W::DefaultWindowProcedure;
        return W::RegisterWindowClass(windowClass);
    }();
    (void)registered;
    return "Corvel::OffscreenSkin";
}

// Walks both paths component by component, so a folder /a/log does not hold /a/logs/x. Only folder
// is resolved here; path must come in canonical.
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

// The skin's root: shows the background the skin gives it; a right click runs the skin's action.
class COffscreenSkinWidget::CRootWidget : public GUI::CLightWidget {
public:
    explicit CRootWidget(COffscreenSkinWidget& owner) : m_owner(owner), m_rightClick(owner)
    {
        m_graphics.Set(new DataModel::GUIWidgets::C2DEmptyGraphics(), 1);
        AttachGraphics();
    }
    ~CRootWidget() override { DetachGraphics(); }

    using CLightWidget::GetGraphics;
    Graphics::I2DGraphics* GetGraphics() override { return m_graphics.Get(); }
    GUI::IMouseTarget& GetWidgetMouseTarget() override { return m_rightClick; }

    // Takes ownership of graphics. The detach has to come before Set, which replaces the graphics
    // that is attached, and the new one inherits the old size.
    void SetBackground(Graphics::I2DGraphics* graphics)
    {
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
        explicit CRightClick(COffscreenSkinWidget& owner) : m_owner(owner) {}
        void OnRightButtonUp(const GUI::IMouseEvent&) override
        {
            // The actions are looked up at click time, so one set or cleared after the root was
            // made is respected.
            if (m_owner.m_rightClickAction)
                m_owner.m_rightClickAction->Execute();
            else if (m_owner.m_rightClick.Get())
                m_owner.m_rightClick->Execute();
        }

    private:
        COffscreenSkinWidget& m_owner;
    };

    COffscreenSkinWidget& m_owner;
    Core::TOwnership<Graphics::I2DGraphics> m_graphics;
    CRightClick m_rightClick;
};

COffscreenSkinWidget::COffscreenSkinWidget(Core::IMessageLog& log)
    : m_log(log), m_model(nullptr, nullptr, nullptr, &log)
{
}

COffscreenSkinWidget::~COffscreenSkinWidget() { Unload(); }

// Safe to repeat: with nothing loaded the steps find nothing to do. The live values are stored
// before anything is disconnected, and only while a window exists. The saved state and the
// required ids are not touched, as the next Load uses them.
void COffscreenSkinWidget::Unload()
{
    // What the user changed lives on into the next load.
    if (m_window)
        StoreLiveState();
    m_invoker.SetParentWindow(nullptr);
    // Controls let go of the model first, then the model goes while the widgets it watches live,
    // then the cells that follow the widgets, then the widgets.
    for (auto& command : m_disconnects)
        command->Execute();
    m_disconnects.clear();
    m_captures.ResetCount();
    for (const std::string& font : m_privateFonts)
        Platform::RemovePrivateFont(font.c_str());
    m_privateFonts.clear();
    m_rightClickAction = nullptr;
    m_rightClick.Set(nullptr, 0);
    m_model.DisconnectAll();
    m_model.Clear();
    m_rootCells.clear();
    if (m_adapter) {
        m_adapter->Destroy();
        m_adapter.reset(); // deletes the root with its children
    }
    // Still holds a root only if Show did not get as far as handing it to the adapter.
    m_root.reset();
    m_rootWidgets.clear();
    // After the widgets, since LoadImage hands out plain pointers to bitmaps this map owns.
    m_images.clear();
    if (m_window) {
        W::DestroyWindow(m_window);
        m_window = nullptr;
        m_loadedChanged.Notify();
    }
    m_openList = CWidgetOpenList();
    m_logFilePath.clear();
}

bool COffscreenSkinWidget::LoadFile(const char* path) { return Load(path, true); }
bool COffscreenSkinWidget::LoadString(const char* xml) { return Load(xml, false); }

// Show runs whether or not the parse succeeded, so a failed load returns false but can still leave
// a window. The saved values are applied before Show, so the open list already meets them.
bool COffscreenSkinWidget::Load(const char* source, bool isFile)
{
    Unload();
    m_root = std::make_unique<CRootWidget>(*this);
    for (const std::string& id : m_requiredIds)
        m_model.GetRequiredObjectsFilter()->AddExposedObject(id.c_str());
    m_skinFolder.clear();
    if (isFile) {
        std::error_code error;
        m_skinFolder = std::filesystem::absolute(source, error).parent_path().string();
    }
    // Declared outside the block below because its lines are written to the log file after the
    // parser and the factory are gone.
    CRelayLog relay(m_log);
    bool loaded = false;
    {
        CSkinParser parser(&relay);
        CSkinUIFactory factory(relay, parser, *this);
        factory.GetHandler().SetRescaleRootFont(true);
        loaded = isFile ? factory.ParseFile(source) : factory.ParseString(source);
    }
    // A skin never saved keeps what its build set.
    if (m_hasSavedState) {
        CModelState saved(m_savedState);
        m_model.LoadState(saved);
    }
    Show();
    if (!m_logFilePath.empty()) {
        std::ofstream file(m_logFilePath, std::ios::app);
        for (const std::string& line : relay.lines)
            file << line << '\n';
    }
    return loaded;
}

// Without a window it returns early: the root stays in m_root, the open list does not run and
// m_loadedChanged is not raised.
void COffscreenSkinWidget::Show()
{
    const C2DSize size = GetSize();
    // At least 1 x 1, so a skin of size 0 x 0 still gets a window.
    const C2DSize windowSize(std::max(size.width, 1), std::max(size.height, 1));
    m_window = W::CreateWindow(OffscreenWindowClass(), W::Styles::kVisible,
                               Core::C2DRectangle(0, 0, windowSize.width, windowSize.height), nullptr, nullptr);
    if (!m_window)
        return;
    m_root->SetPosition(C2DPoint(0, 0));
    // From here on the adapter owns the root and m_root is null, which is why GetSize asks the
    // adapter first.
    m_adapter = std::make_unique<GUI::CLightWidgetAdapter>(m_root.release(), true);
    m_adapter->CreateInWidget(*GUI::CWidgetAdapter::FromHandle(m_window));
    m_adapter->SetSize(windowSize);
    W::SetActiveWindow(m_window);
    m_openList.SetEnabled(true);
    m_invoker.SetParentWindow(m_window);
    m_openList.Execute();
    W::ProcessMessages();
    m_loadedChanged.Notify();
}

// Cached by path and exact scale; the map owns the bitmap, which lives until Unload. The entry is
// made before loading, so a failed load stays as null and the file is not tried again. The negated
// range check also turns away NaN.
const Graphics::ISharedBitmap* COffscreenSkinWidget::LoadImage(const char* path, double scale)
{
    if (!path || !(scale > 0 && scale < 64))
        return nullptr;
    auto [found, added] = m_images.try_emplace(std::make_pair(std::string(path), scale));
    if (!added)
        return found->second.get();
    // Other scales are made from the image at 1.0, so asking for a.png at 2.0 leaves two entries,
    // 2.0 and 1.0. The recursion ends there, as 1.0 takes the first branch.
    if (scale == 1.0) {
        bool hasAlpha = false;
        if (Graphics::NativeBitmap handle = Graphics::LoadImageFile(path, &hasAlpha))
            found->second = std::make_unique<Graphics::CSharedBitmap>(handle);
    } else if (const Graphics::ISharedBitmap* original = LoadImage(path, 1.0)) {
        found = m_images.find(std::make_pair(std::string(path), scale)); // the map grew
        found->second.reset(Graphics::Rescale(*original, scale));
    }
    return found->second.get();
}

// Null after Show, when the root has moved into the adapter.
GUI::ILightWidget* COffscreenSkinWidget::GetLightHost() { return m_root.get(); }

// The root is left out because m_root already owns it.
void COffscreenSkinWidget::AddRootLightWidget(GUI::ILightWidget* widget)
{
    if (widget != m_root.get())
        m_rootWidgets.emplace_back(widget);
}

// The widget's own list is skipped, as Show runs it once the window exists.
void COffscreenSkinWidget::OnSkinBuilt(ISkinWidgetOpenList* openList)
{
    if (openList && openList != &m_openList)
        openList->Execute();
}

C2DSize COffscreenSkinWidget::GetSize() const
{
    if (m_adapter)
        return m_adapter->GetRootWidget()->GetSize();
    return m_root ? m_root->GetSize() : C2DSize(0, 0);
}

void COffscreenSkinWidget::SetRightClickAction(Core::ICommand* action, bool owned)
{
    m_rightClick.Set(action, owned ? 1 : 0);
}

// Takes ownership. m_root is set only from the start of Load until Show, so this counts during the
// build; at other times the graphics is deleted.
void COffscreenSkinWidget::SetBackground(Graphics::I2DGraphics* graphics)
{
    if (m_root)
        m_root->SetBackground(graphics);
    else
        delete graphics;
}

void COffscreenSkinWidget::SetOpacity(double opacity) { m_opacity = opacity; }

void COffscreenSkinWidget::StoreLiveState()
{
    m_model.SaveState(m_savedState, nullptr, false);
    m_hasSavedState = true;
}

// Runs work through the invoker when it has a window, else directly, but only on m_ownThread.
// Invoke must be synchronous here, since the command is a local that refers to the caller's
// function. False is also logged as an error.
bool COffscreenSkinWidget::OnOwnThread(const std::function<void()>& work)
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

bool COffscreenSkinWidget::SaveState(CModelState& state)
{
    // Without a window the result is the state from the last Unload or restore.
    return OnOwnThread([this, &state] {
        if (m_window)
            StoreLiveState();
        state = m_savedState;
    });
}

bool COffscreenSkinWidget::RestoreState(const CModelState& state)
{
    return OnOwnThread([this, &state] {
        m_savedState = state;
        m_hasSavedState = true;
        if (m_window) {
            CModelState applied(m_savedState);
            m_model.LoadState(applied);
        }
    });
}

bool COffscreenSkinWidget::SerializeTo(Serialization::IWriteDataStream& stream)
{
    bool written = false;
    // True needs both: the work ran and the stream accepted the version and the state.
    return OnOwnThread([&] {
               if (m_window) {
                   m_model.SaveState(m_savedState, stream.GetContext(), false);
                   m_hasSavedState = true;
               }
               written = stream.WriteInt("version", 2) && stream.WriteObject("state", m_savedState);
           }) &&
           written;
}

bool COffscreenSkinWidget::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    return OnOwnThread([&] {
        // An incremental read starts from the live values, so a stream without "state" changes
        // nothing. A full read without it clears the saved values.
        if (stream.IsIncremental() && m_window)
            m_model.SaveState(m_savedState, stream.GetContext(), true);
        if (!stream.ReadObject("state", m_savedState) && !stream.IsIncremental())
            m_savedState.Clear();
        m_hasSavedState = true;
        if (m_window) {
            CModelState applied(m_savedState);
            m_model.LoadState(applied);
        }
    });
}

// Each path is registered once however often it is asked for, which matches the single removal in
// Unload. A font that fails to register is not remembered.
bool COffscreenSkinWidget::AddPrivateFont(const char* path)
{
    if (!path || !*path)
        return false;
    if (m_privateFonts.count(path))
        return true;
    if (!Platform::AddPrivateFont(path))
        return false;
    m_privateFonts.insert(path);
    return true;
}

bool COffscreenSkinWidget::IsAllowedLogPath(const std::string& path, const std::string& skinFolder)
{
    std::error_code error;
    // Resolved first, so that ".." and symbolic links are judged by their target. An empty
    // skinFolder, as with LoadString, allows nothing.
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    if (error || target.empty() || !target.is_absolute())
        return false;
    for (const std::string& folder : {Platform::GetHomeFolder(), Platform::GetDocumentsFolder(),
                                      Platform::GetApplicationDataFolder(), skinFolder})
        if (IsInsideFolder(target, folder))
            return true;
    return false;
}

void COffscreenSkinWidget::SetLogFilePath(const char* path)
{
    m_logFilePath.clear();
    if (!path || !*path)
        return;
    // A relative path is taken from the skin's folder, which Load sets before it parses. A refused
    // path leaves the setting empty.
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

// ---- drawing and input ----

void COffscreenSkinWidget::Redraw()
{
    if (!m_adapter)
        return;
    // Invalidation only marks the area; processing the messages does the painting before this
    // returns.
    m_adapter->GetRootWidget()->InvalidateAll();
    W::ProcessMessages();
}

bool COffscreenSkinWidget::SavePNG(const char* path)
{
    if (!m_window)
        return false;
    W::ProcessMessages();
    return W::WriteSnapshot(m_window, path);
}

// Returns the raw 32-bit pixel as stored in the surface, or 0 without a window or outside the
// surface, which can look the same as a pixel of value 0. Pending messages are handled first so
// that late painting is included.
std::uint32_t COffscreenSkinWidget::GetPixel(int x, int y)
{
    if (!m_window)
        return 0;
    W::ProcessMessages();
    cairo_surface_t* surface = W::GetBackBuffer(m_window);
    if (!surface)
        return 0;
    cairo_surface_flush(surface);
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return 0;
    std::uint32_t pixel;
    // Rows are stride bytes apart, which may exceed width * 4: with a stride of 400, pixel (3, 2)
    // starts at byte 2 * 400 + 3 * 4 = 812. The surface has to be flushed before its data is read.
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return pixel;
}

// The messages are processed at once, so each injected event is dealt with before the next one is
// sent.
void COffscreenSkinWidget::Inject(unsigned message, const C2DPoint& position, unsigned keyState, int wheelDelta)
{
    if (!m_window)
        return;
    W::InjectMouse(m_window, message, position, keyState, wheelDelta);
    W::ProcessMessages();
}

void COffscreenSkinWidget::MouseMove(const C2DPoint& position) { Inject(Platform::Messages::kMouseMove, position, 0); }

void COffscreenSkinWidget::Click(const C2DPoint& position, bool right)
{
    namespace M = Platform::Messages;
    // The pointer moves there first, as a real one would. The key state names the button on the
    // press and is 0 on the release, when it is no longer held.
    MouseMove(position);
    if (right) {
        Inject(M::kRButtonDown, position, Platform::MouseFlags::kRightButton);
        Inject(M::kRButtonUp, position, 0);
    } else {
        Inject(M::kLButtonDown, position, Platform::MouseFlags::kLeftButton);
        Inject(M::kLButtonUp, position, 0);
    }
}

void COffscreenSkinWidget::Drag(const C2DPoint& from, const C2DPoint& to)
{
    namespace M = Platform::Messages;
    MouseMove(from);
    Inject(M::kLButtonDown, from, Platform::MouseFlags::kLeftButton);
    const int steps = 8;
    for (int i = 1; i <= steps; ++i) {
        // Multiplied before dividing, so the last step lands on the target: from 0 to 80 the moves
        // go to 10, 20 and so on up to 80.
        const C2DPoint at(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        Inject(M::kMouseMove, at, Platform::MouseFlags::kLeftButton);
    }
    Inject(M::kLButtonUp, to, 0);
}

void COffscreenSkinWidget::Wheel(const C2DPoint& position, int notches)
{
    MouseMove(position);
    // One notch is a delta of 120, so 2 notches send 240 and -1 sends -120.
    Inject(Platform::Messages::kMouseWheel, position, 0, notches * 120);
}

void COffscreenSkinWidget::TypeKey(unsigned virtualKey)
{
    if (!m_window)
        return;
    // These calls name no window; Show made this one the active window.
    W::InjectKeyPress(virtualKey);
    W::InjectKey(Platform::Messages::kKeyUp, virtualKey, 0xC0000001u);
    W::ProcessMessages();
}

// One line per widget, indented two spaces per level, with a parent before its children, such as "
// CBox at 4,8 size 20x10 hidden". Empty when no skin is loaded. The lambda is a std::function so
// that it can call itself.
std::string COffscreenSkinWidget::DumpTree() const
{
    std::string out;
    std::function<void(GUI::ILightWidget*, int)> visit = [&](GUI::ILightWidget* widget, int depth) {
        const C2DPoint position = widget->GetPosition();
        const C2DSize size = widget->GetSize();
        int status = 0;
        // The demangled name is allocated with malloc and must be freed; on failure the raw type
        // name is used.
        char* demangled = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
        std::string kind = status == 0 && demangled ? demangled : typeid(*widget).name();
        std::free(demangled);
        if (const std::size_t colons = kind.rfind("::"); colons != std::string::npos)
            kind = kind.substr(colons + 2);
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kind + " at " + std::to_string(position.x) +
               "," + std::to_string(position.y) + " size " + std::to_string(size.width) + "x" +
               std::to_string(size.height) + (widget->IsShown() ? "" : " hidden") + "\n";
        std::unique_ptr<GUI::ILightWidgetIterator> children(widget->CreateChildrenIterator());
        for (children->First(); !children->IsDone(); children->Next())
            visit(children->GetValue(), depth + 1);
    };
    GUI::ILightWidget* root = m_adapter ? m_adapter->GetRootWidget() : m_root.get();
    if (root)
        visit(root, 0);
    return out;
}

} // namespace Corvel::AppEngine
