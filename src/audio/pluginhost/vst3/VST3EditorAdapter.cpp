/*
 * Carries an embedded plug-in view through its life: framed on construction, attached to a native
 * window by Open, removed by Close, let go by Detach. m_parent marks the view as attached, and it
 * decides whether Close calls removed and whether resizeView touches the window. Sizes from the
 * view pass the same bounds check, whether asked for through getSize or requested through
 * resizeView, before UpdateSize stores them and notifies. The run loop is a separate counted
 * object that the frame hands out on request.
 */
#include "audio/pluginhost/vst3/VST3EditorAdapter.h"

#include <cstdio>
#include <cstring>

namespace Corvel::Audio::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {
void LogEditorProblem(const char* text, long number = -1)
{
    if (number >= 0)
        std::fprintf(stderr, "Corvel: hosted VST3 editor: %s (%ld)\n", text, number);
    else
        std::fprintf(stderr, "Corvel: hosted VST3 editor: %s\n", text);
}

// Accepts 1 to 16384. It takes a long so that callers can check a difference before narrowing it
// to int.
bool IsSideInBounds(long side)
{
    return side > 0 && side <= CVST3EditorAdapter::kMaxSide;
}
} // namespace

CVST3EditorAdapter* CVST3EditorAdapter::Create(IEditController* controller, std::unique_ptr<IVST3EditorWindow> window)
{
    if (controller == nullptr)
        return nullptr;
    // createView hands over a reference, so it is adopted rather than counted again. The adapter
    // takes its own in the constructor, and this one is dropped on return.
    auto view = TInterfacePtr<IPlugView>::Adopt(controller->createView(kEditorViewType));
    return view ? CreateForView(view.Get(), std::move(window)) : nullptr;
}

CVST3EditorAdapter* CVST3EditorAdapter::CreateForView(IPlugView* view, std::unique_ptr<IVST3EditorWindow> window)
{
    if (view == nullptr)
        return nullptr;
    if (!window)
        window = std::make_unique<CVST3X11EditorWindow>();
    return new CVST3EditorAdapter(view, std::move(window));
}

CVST3EditorAdapter::CVST3EditorAdapter(IPlugView* view, std::unique_ptr<IVST3EditorWindow> window)
    : m_view(view), m_runLoop(TInterfacePtr<CVST3RunLoopRelay>::Adopt(CVST3RunLoopRelay::Create())),
      m_window(std::move(window))
{
    // A refusal is logged and no more: the adapter is still built, and Open can still try to
    // attach the view.
    if (m_view->setFrame(this) != kResultOk)
        LogEditorProblem("the view refused its frame");
}

CVST3EditorAdapter::~CVST3EditorAdapter()
{
    Detach();
}

tresult CVST3EditorAdapter::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (IsSameTUID(iid, IPlugFrame::iid) || IsSameTUID(iid, FUnknown::iid)) {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    // The relay is its own object with its own count, so the reference is added there and not on
    // the adapter.
    if (IsSameTUID(iid, Linux::IRunLoop::iid)) {
        m_runLoop->addRef();
        *obj = static_cast<Linux::IRunLoop*>(m_runLoop.Get());
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3EditorAdapter::release()
{
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

bool CVST3EditorAdapter::AskViewSize(int& width, int& height) const
{
    ViewRect rect{};
    if (!m_view || m_view->getSize(&rect) != kResultOk)
        return false;
    // Widened before subtracting: with a 64-bit long, right 2147483647 and left -1 give
    // 2147483648, which the bounds check refuses, where int arithmetic would overflow.
    const long w = static_cast<long>(rect.right) - rect.left;
    const long h = static_cast<long>(rect.bottom) - rect.top;
    if (!IsSideInBounds(w) || !IsSideInBounds(h))
        return false;
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

void CVST3EditorAdapter::UpdateSize(int width, int height)
{
    if (m_size.width == width && m_size.height == height)
        return;
    m_size = Core::C2DSize(width, height);
    m_sizeChanged.Notify();
}

bool CVST3EditorAdapter::Open(Plugin::IPluginGUI::WindowHandle parent)
{
    if (!m_view || parent == nullptr)
        return false;
    if (m_view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk) {
        LogEditorProblem("the plug-in's editor cannot be embedded in an X11 window");
        return false;
    }
    // Also sets the size back to 0 x 0, so a size left from an earlier opening cannot pass for
    // this one's.
    Close();
    int width = 0;
    int height = 0;
    if (AskViewSize(width, height))
        UpdateSize(width, height);
    // A view that tells its size only once attached gets a small window first, then the right one.
    const std::uintptr_t native = m_window->Create(parent, m_size.width > 0 ? m_size.width : 1,
                                                   m_size.height > 0 ? m_size.height : 1);
    if (native == 0)
        return false;
    // Set before attaching: the view may ask for a size from inside attached.
    m_parent = parent;
    const tresult attached = m_view->attached(reinterpret_cast<void*>(native), kPlatformTypeX11EmbedWindowID);
    if (attached != kResultOk) {
        LogEditorProblem("the plug-in's editor did not attach to its window", attached);
        // Cleared by hand rather than through Close, which would see a parent and call removed on
        // a view that did not attach.
        m_parent = nullptr;
        m_runLoop->UnregisterAll();
        m_window->Destroy();
        UpdateSize(0, 0);
        return false;
    }
    // Asked again because attaching may have changed the size or made it known for the first time.
    // If there is still no answer, the last stored size stands.
    if (AskViewSize(width, height))
        UpdateSize(width, height);
    if (m_size.width > 0 && m_size.height > 0)
        m_window->Resize(m_size.width, m_size.height);
    return true;
}

void CVST3EditorAdapter::Close()
{
    // The view goes first, while the window it sits in still exists; destroying ours first would
    // take the plug-in's child window with it.
    if (m_parent != nullptr && m_view)
        m_view->removed();
    m_parent = nullptr;
    // Counted after removed, which is the view's chance to take off its own handlers, so what is
    // left here was forgotten.
    if (const std::size_t left = m_runLoop->UnregisterAll(); left > 0)
        LogEditorProblem("the closed editor left handlers on the run loop: taken off", static_cast<long>(left));
    m_window->Destroy();
    UpdateSize(0, 0);
}

void CVST3EditorAdapter::Detach()
{
    if (!m_view)
        return;
    Close();
    // The view may drop its reference to the adapter here, so whoever calls Detach must hold one
    // of its own.
    m_view->setFrame(nullptr);
    m_view.Reset();
}

tresult CVST3EditorAdapter::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || view != m_view.Get() || newSize == nullptr)
        return kInvalidArgument;
    const long width = static_cast<long>(newSize->right) - newSize->left;
    const long height = static_cast<long>(newSize->bottom) - newSize->top;
    if (!IsSideInBounds(width) || !IsSideInBounds(height)) {
        LogEditorProblem("the plug-in asked for an editor size out of bounds: refused");
        return kInvalidArgument;
    }
    // Set while onSize runs below. A view that answers onSize with another resizeView would
    // otherwise recurse; the nested request is turned down before it changes the stored size.
    if (m_resizing)
        return kResultFalse;
    // The listeners hear the size before our window follows. With the editor closed, this is all
    // that happens, and the request still counts as taken.
    UpdateSize(static_cast<int>(width), static_cast<int>(height));
    if (m_parent == nullptr)
        return kResultOk;
    m_window->Resize(static_cast<int>(width), static_cast<int>(height));
    // Our window has its new size: the view hears it, as from any host's window. The view is held,
    // as onSize may close the editor.
    TInterfacePtr<IPlugView> held(view);
    // The view gets a copy, so nothing it writes there reaches the caller's rectangle.
    ViewRect size = *newSize;
    m_resizing = true;
    const tresult resized = held->onSize(&size);
    m_resizing = false;
    // Logged but still answered with kResultOk, since the window has already taken the new size.
    if (resized != kResultOk)
        LogEditorProblem("the plug-in's editor did not take its new size", resized);
    return kResultOk;
}

} // namespace Corvel::Audio::VST3Host
