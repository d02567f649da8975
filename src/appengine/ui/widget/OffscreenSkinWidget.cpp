/*
 * Shows a skin in a top-level window of its own, feeds it made-up mouse and keyboard input, and
 * gives back what it drew as a PNG, a single pixel or a text tree of its widgets. A load first
 * drops the previous skin and window, then builds the skin, and last creates a window of the
 * skin's size. Without that window the drawing and input calls do nothing, or return false or 0;
 * the text tree needs only a skin root. There is no separate message loop here: these calls
 * process the pending messages themselves, so the effect of one step is in place before the next.
 */
#include "appengine/ui/widget/OffscreenSkinWidget.h"

#include "gui/windows/WindowTable.h"
#include "platform/windowing/WindowMessages.h"

#include <cairo.h>
#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

namespace Corvel::AppEngine {

namespace W = GUI::Windows;

namespace {

const char* OffscreenWindowClass()
{
    // The static's initialiser runs on the first call only, so the class is registered once
    // however many windows are made.
    static const bool registered = [] {
        W::CWindowClass windowClass;
        windowClass.name = "Corvel::OffscreenSkin";
        windowClass.procedure = &W::DefaultWindowProcedure;
        return W::RegisterWindowClass(windowClass);
    }();
    (void)registered;
    return "Corvel::OffscreenSkin";
}

} // namespace

COffscreenSkinWidget::COffscreenSkinWidget(Core::IMessageLog& log) : m_skin(log) {}

COffscreenSkinWidget::~COffscreenSkinWidget() { Unload(); }

void COffscreenSkinWidget::SetScale(double scale)
{
    // Zero, negative, NaN and anything from 64 up fall back to 1.0; 63.5 is kept. Later loads are
    // given the stored value.
    m_scale = scale > 0 && scale < 64 ? scale : 1.0;
    m_skin.GetData().SetScale(m_scale);
}

void COffscreenSkinWidget::Unload()
{
    // The skin goes first, while its window still exists. Clearing the handle lets this run again,
    // as it does when the destructor follows an explicit unload.
    m_skin.UnloadSkin();
    if (m_window) {
        // The skin widget's window goes with it.
        W::DestroyWindow(m_window);
        m_window = nullptr;
    }
}

bool COffscreenSkinWidget::LoadFile(const char* path) { return Load(path, true); }
bool COffscreenSkinWidget::LoadString(const char* xml) { return Load(xml, false); }

bool COffscreenSkinWidget::LoadFileAfterPreParse(const char* path)
{
    Unload();
    // A failed pre-parse skips the load, but the window is still created. Unlike Load, this path
    // shows no error view.
    const bool loaded = m_skin.PreParseSkin(path) && m_skin.LoadSkin(path, m_scale);
    Show();
    return loaded;
}

bool COffscreenSkinWidget::Load(const char* source, bool isFile)
{
    Unload();
    const bool loaded = isFile ? m_skin.LoadSkin(source, m_scale) : m_skin.LoadSkinText(source, m_scale);
    // Markup that could not be read shows why, rather than an empty picture; a skin that was read
    // keeps what its load built (and its model), even when that failed.
    if (!loaded && !m_skin.WasLastLoadParsed()) {
        // The error view takes the skin's current size unless either side is zero or less; then it
        // gets a default C2DSize.
        const C2DSize size = GetSize();
        m_skin.ShowErrorView(m_scale, size.width > 0 && size.height > 0 ? size : C2DSize());
    }
    Show();
    return loaded;
}

void COffscreenSkinWidget::Show()
{
    const C2DSize size = GetSize();
    // An empty skin still gets a window of at least 1x1, so 0x30 becomes 1x30.
    const C2DSize windowSize(std::max(size.width, 1), std::max(size.height, 1));
    m_window = W::CreateWindow(OffscreenWindowClass(), W::Styles::kVisible,
                               Core::C2DRectangle(0, 0, windowSize.width, windowSize.height), nullptr, nullptr);
    if (!m_window)
        return;
    W::SetActiveWindow(m_window);
    m_skin.OpenInWindow(m_window);
    m_skin.SetSize(windowSize);
    W::ProcessMessages();
}

// ---- drawing and input ----

void COffscreenSkinWidget::Redraw()
{
    if (!m_window)
        return;
    m_skin.GetRootWidget()->InvalidateAll();
    W::ProcessMessages();
}

void COffscreenSkinWidget::FitToSkin()
{
    if (!m_window)
        return;
    // Pending messages may still change the skin's size, so they run before it is read.
    W::ProcessMessages();
    const C2DSize size = GetSize();
    const C2DSize windowSize(std::max(size.width, 1), std::max(size.height, 1));
    if (W::GetWindowRectangle(m_window).size == windowSize)
        return;
    W::MoveWindow(m_window, Core::C2DRectangle(Core::C2DPoint(0, 0), windowSize));
    m_skin.SetSize(windowSize);
    Redraw();
}

bool COffscreenSkinWidget::SavePNG(const char* path)
{
    if (!m_window)
        return false;
    W::ProcessMessages();
    return W::WriteSnapshot(m_window, path);
}

std::uint32_t COffscreenSkinWidget::GetPixel(int x, int y)
{
    if (!m_window)
        return 0;
    W::ProcessMessages();
    cairo_surface_t* surface = W::GetBackBuffer(m_window);
    if (!surface)
        return 0;
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(surface);
    // Outside the surface the result is 0, which a caller can't tell from a pixel whose value is
    // 0.
    if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(surface) || y >= cairo_image_surface_get_height(surface))
        return 0;
    std::uint32_t pixel;
    // Rows are stride bytes apart, which may be more than width * 4: with a stride of 400, pixel
    // (3, 2) starts at byte 812. The copy avoids an unaligned or wrongly typed read.
    std::memcpy(&pixel, cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface) + x * 4, 4);
    return pixel;
}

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
    MouseMove(position);
    if (right) {
        // The flags give the buttons held after the event: set on the press, 0 on the release.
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
        // Multiplying before dividing keeps whole-number coordinates from losing the fraction:
        // from 0 to 80 the moves go to 10, 20 and so on, and the eighth lands exactly on the end
        // point.
        const C2DPoint at(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        Inject(M::kMouseMove, at, Platform::MouseFlags::kLeftButton);
    }
    Inject(M::kLButtonUp, to, 0);
}

void COffscreenSkinWidget::Wheel(const C2DPoint& position, int notches)
{
    MouseMove(position);
    // One notch is a delta of 120, so -2 notches send -240.
    Inject(Platform::Messages::kMouseWheel, position, 0, notches * 120);
}

void COffscreenSkinWidget::TypeKey(unsigned virtualKey)
{
    if (!m_window)
        return;
    W::InjectKeyPress(virtualKey);
    W::InjectKey(Platform::Messages::kKeyUp, virtualKey, 0xC0000001u);
    W::ProcessMessages();
}

std::string COffscreenSkinWidget::DumpTree() const
{
    std::string out;
    // A std::function rather than auto, because the lambda calls itself by name for the children.
    std::function<void(GUI::ILightWidget*, int)> visit = [&](GUI::ILightWidget* widget, int depth) {
        const C2DPoint position = widget->GetPosition();
        const C2DSize size = widget->GetSize();
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(*widget).name(), nullptr, nullptr, &status);
        std::string kind = status == 0 && demangled ? demangled : typeid(*widget).name();
        // The demangled name is allocated with malloc and already copied into kind; freeing null
        // after a failure is harmless.
        std::free(demangled);
        if (const std::size_t colons = kind.rfind("::"); colons != std::string::npos)
            kind = kind.substr(colons + 2);
        // Two spaces per level: a hidden child of the root gives "  CLabel at 4,8 size 60x16
        // hidden". Children of hidden widgets are listed too.
        out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + kind + " at " + std::to_string(position.x) +
               "," + std::to_string(position.y) + " size " + std::to_string(size.width) + "x" +
               std::to_string(size.height) + (widget->IsShown() ? "" : " hidden") + "\n";
        std::unique_ptr<GUI::ILightWidgetIterator> children(widget->CreateChildrenIterator());
        for (children->First(); !children->IsDone(); children->Next())
            visit(children->GetValue(), depth + 1);
    };
    if (GUI::ILightWidget* root = m_skin.GetSkinRoot())
        visit(root, 0);
    return out;
}

} // namespace Corvel::AppEngine
