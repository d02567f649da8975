#include "vst3/VST3PlugEditor.h"

#include "gui/windows/WindowTable.h"
#include "gui/x11/X11WindowHost.h"
#include "platform/windowing/X11Display.h"
#include "vst3/VST3Controller.h"
#include "vst3/VST3Exceptions.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;
namespace Windows = Corvel::GUI::Windows;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;

namespace {

// The GUI that the window below holds (a window property).
constexpr char kGUIProperty[] = "Corvel_VST3_EditorGUI";

// A host may make our window larger than the skin (a toolkit's socket as wide as the host's own
// toolbar): what the skin leaves shows the skin's background colour, not a hole never painted;
// black for a skin without one, as such a skin is filled.
Windows::MessageResult HostWindowProcedure(Windows::WindowHandle window, unsigned message, Windows::MessageParam wParam,
                                           Windows::MessageLParam lParam)
{
    if (message != Windows::Messages::kEraseBackground || wParam == 0)
        return Windows::DefaultWindowProcedure(window, message, wParam, lParam);
    std::uint8_t rgb[3] = {0, 0, 0};
    if (const auto* gui = static_cast<const Corvel::Audio::Plugin::IPluginGUI*>(Windows::GetProperty(window, kGUIProperty)))
        gui->GetBackgroundColor(rgb);
    auto* context = reinterpret_cast<cairo_t*>(wParam);
    cairo_set_source_rgb(context, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    cairo_set_operator(context, CAIRO_OPERATOR_SOURCE);
    cairo_paint(context);
    return 1;
}

// The window of the table that the host's X window holds; the GUI opens inside it.
const char* HostWindowClass()
{
    static const char* const name = [] {
        static const char kName[] = "Corvel_VST3_EditorParent";
        Windows::CWindowClass windowClass;
        windowClass.name = kName;
        windowClass.procedure = &HostWindowProcedure;
        windowClass.instance = kName;
        Windows::RegisterWindowClass(windowClass);
        return kName;
    }();
    return name;
}

ViewRect ToViewRect(const C2DSize& size)
{
    return ViewRect{0, 0, size.width, size.height};
}

// The GUI's parent takes the GUI's size, and the GUI fills it.
void FitToGUI(Corvel::Audio::Plugin::IPluginGUI& gui, Windows::WindowHandle parent)
{
    const C2DSize size = gui.GetSize();
    if (size.width <= 0 || size.height <= 0 || parent == nullptr)
        return;
    const C2DRectangle current = Windows::GetWindowRectangle(parent);
    if (!(current.size == size))
        Windows::MoveWindow(parent, C2DRectangle(current.origin, size));
    gui.SetBounds(C2DRectangle(0, 0, size.width, size.height));
}

// One step of a tear-down: what it throws is told and goes no further, so that the steps after it
// run and nothing leaves the error paths and the destructor that tear down.
template <class Step>
void TearDownStep(const char* what, Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
        ReportEntryException(what);
    }
}

// Around the view's calls from the host: what the GUI tells the host meanwhile waits for the
// idle tick.
class CViewHostCall : public CVST3HostNotifier::CHostCall {
public:
    explicit CViewHostCall(CVST3Controller* controller)
        : CHostCall(controller ? &controller->GetNotifier() : nullptr)
    {
    }
};

} // namespace

CVST3PlugEditor::CVST3PlugEditor(Corvel::Audio::Plugin::IPluginGUI* gui, FUnknown* component, CVST3Controller* controller)
    : m_gui(gui), m_component(component), m_controller(controller), m_nullWindow(std::make_unique<Corvel::GUI::CNullWindow>()),
      m_errorsBefore(gui ? gui->GetLoggedErrorCount() : 0)
{
    // Both registrations allocate: should the second run out of memory, the first is taken back,
    // so that nothing refers to a view that was never made.
    if (m_gui)
        m_gui->GetSizeChangedEventProvider().AddListener(&m_resizeCommand);
    if (m_controller) {
        try {
            m_controller->GetIdleTick().AddClient(this);
        } catch (...) {
            if (m_gui)
                m_gui->GetSizeChangedEventProvider().RemoveListener(&m_resizeCommand);
            throw;
        }
    }
    if (m_component)
        m_component->addRef();
    if (m_controller)
        m_controller->addRef();
}

CVST3PlugEditor::~CVST3PlugEditor()
{
    UnbindIdleTick();
    if (m_controller) {
        m_controller->GetIdleTick().RemoveClient(this);
        m_controller->release();
    }
    TearDown();
    if (m_gui) {
        m_gui->GetSizeChangedEventProvider().RemoveListener(&m_resizeCommand);
        TearDownStep("IPlugView: closing the editor's GUI", [this] { m_gui->Close(); });
    }
    TearDownStep("IPlugView: destroying the editor's size window", [this] { m_nullWindow.reset(); });
    m_runLoop.Reset();
    if (m_component)
        m_component->release();
}

tresult CVST3PlugEditor::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr)
        return kInvalidArgument;
    if (AnswerInterface<IPlugView>(this, iid, obj) || AnswerInterface<IPlugViewContentScaleSupport>(this, iid, obj) ||
        AnswerInterface<IEditorSnapshot>(this, iid, obj) || AnswerInterface<IEditorErrors>(this, iid, obj))
        return kResultOk;
    if (IsSameTUID(iid, FUnknown::iid)) {
        *obj = static_cast<IPlugView*>(this);
        addRef();
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CVST3PlugEditor::addRef()
{
    return m_refCount.AddRef();
}

uint32 CVST3PlugEditor::release()
{
    const uint32 count = m_refCount.Release();
    if (count == 0)
        delete this;
    return count;
}

tresult CVST3PlugEditor::isPlatformTypeSupported(FIDString type)
{
    return type != nullptr && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ? kResultOk : kInvalidArgument;
}

tresult CVST3PlugEditor::attached(void* parent, FIDString type)
try {
    const CViewHostCall hostCall(m_controller);
    if (isPlatformTypeSupported(type) != kResultOk || parent == nullptr)
        return kInvalidArgument;
    if (m_gui == nullptr)
        return kResultFalse;
    TearDown();
    m_display = CVST3EditorDisplay::Acquire();
    Corvel::GUI::CX11WindowHost* host = m_display->GetHost();
    if (host == nullptr) {
        LogWrapperError("the editor cannot open: no X display (DISPLAY) is reachable");
        m_display.reset();
        return kResultFalse;
    }
    C2DSize size = m_gui->GetSize();
    size.width = std::max(size.width, 1);
    size.height = std::max(size.height, 1);
    m_hostWindow = Windows::CreateWindow(HostWindowClass(), 0, C2DRectangle(0, 0, size.width, size.height), nullptr, nullptr);
    if (m_hostWindow != nullptr)
        Windows::SetProperty(m_hostWindow, kGUIProperty, m_gui);
    const auto xParent = static_cast<Corvel::Platform::X11Window>(reinterpret_cast<std::uintptr_t>(parent));
    if (m_hostWindow == nullptr || !host->Attach(m_hostWindow, xParent) || !m_gui->Open(m_hostWindow)) {
        LogWrapperError("the editor could not open in the host's window");
        TearDown();
        return kResultFalse;
    }
    FitToGUI(*m_gui, m_hostWindow);
    m_gui->Show(true);
    Windows::ShowWindow(m_hostWindow, true);
    BindRunLoop();
    m_display->Pump();
    return kResultOk;
} catch (...) {
    TearDown();
    return ReportEntryException("IPlugView::attached");
}

tresult CVST3PlugEditor::removed()
try {
    const CViewHostCall hostCall(m_controller);
    TearDown();
    return kResultOk;
} catch (...) {
    return ReportEntryException("IPlugView::removed");
}

void CVST3PlugEditor::TearDown() noexcept
{
    // First off the run loop, so that nothing of the editor runs while it goes.
    m_binding.reset();
    if (m_hostWindow == nullptr && !m_display)
        return;
    // Every step runs whatever the one before threw (out of memory, mostly).
    if (m_gui)
        TearDownStep("IPlugView: closing the editor's GUI", [this] { m_gui->Close(); });
    if (m_hostWindow != nullptr) {
        Corvel::GUI::CX11WindowHost* host = m_display ? m_display->GetHost() : nullptr;
        if (host != nullptr)
            TearDownStep("IPlugView: taking the editor out of the host's window", [&] { host->Detach(m_hostWindow); });
        TearDownStep("IPlugView: destroying the editor's window", [this] { Windows::DestroyWindow(m_hostWindow); });
        m_hostWindow = nullptr;
        // Another editor may keep the connection open: the host sees our window go now.
        if (host != nullptr)
            TearDownStep("IPlugView: telling the display", [host] { host->GetDisplay().Sync(); });
    }
    m_display.reset();
}

void CVST3PlugEditor::BindRunLoop()
{
    m_binding.reset();
    if (m_runLoop) {
        m_binding = std::make_unique<CVST3RunLoopBinding>(m_display);
        m_binding->Bind(m_runLoop.Get());
    }
}

tresult CVST3PlugEditor::onWheel(float)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onKeyDown(char16, int16, int16)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onKeyUp(char16, int16, int16)
{
    return kNotImplemented;
}

tresult CVST3PlugEditor::onFocus(TBool)
{
    return kNotImplemented;
}

bool CVST3PlugEditor::EnsureOpen()
{
    if (m_gui == nullptr)
        return false;
    if (m_gui->GetWindowHandle() != nullptr)
        return true;
    Windows::WindowHandle parent = m_hostWindow;
    if (parent == nullptr) {
        if (m_nullWindow->GetHandle() == nullptr && !m_nullWindow->Create(nullptr))
            return false;
        parent = m_nullWindow->GetHandle();
    }
    if (!m_gui->Open(parent))
        return false;
    FitToGUI(*m_gui, parent);
    return true;
}

tresult CVST3PlugEditor::getSize(ViewRect* size)
try {
    if (size == nullptr || m_gui == nullptr)
        return kResultFalse;
    if (!EnsureOpen())
        return kResultFalse;
    *size = ToViewRect(m_gui->GetSize());
    return kResultOk;
} catch (...) {
    return ReportEntryException("IPlugView::getSize");
}

namespace {

// A host's rectangle may span more than int32 holds: its sides are measured in double.
double ExtentOf(int32 from, int32 to)
{
    return static_cast<double>(to) - static_cast<double>(from);
}

// The far edge of a side of the length starting at from, kept within int32.
int32 SaturatedEdge(int32 from, double length)
{
    const double edge = static_cast<double>(from) + std::round(length);
    if (!(edge > static_cast<double>(std::numeric_limits<int32>::min())))
        return std::numeric_limits<int32>::min();
    if (edge >= static_cast<double>(std::numeric_limits<int32>::max()))
        return std::numeric_limits<int32>::max();
    return static_cast<int32>(edge);
}

} // namespace

double CVST3PlugEditor::FittingZoom(double width, double height) const
{
    const C2DSize size = m_gui->GetSize();
    const double zoom = m_gui->GetSkinZoomPercent();
    if (size.width <= 0 || size.height <= 0 || !(zoom > 0))
        return zoom;
    // The skin's size at 100 %: the zoom scales both sides alike.
    const double baseWidth = size.width * 100.0 / zoom;
    const double baseHeight = size.height * 100.0 / zoom;
    const double fitting = 100.0 * std::min(width / baseWidth, height / baseHeight);
    if (std::isnan(fitting))
        return zoom;
    return std::clamp(fitting, kMinZoom, kMaxZoom);
}

tresult CVST3PlugEditor::canResize()
{
    return m_gui != nullptr ? kResultTrue : kResultFalse;
}

tresult CVST3PlugEditor::checkSizeConstraint(ViewRect* rect)
try {
    if (rect == nullptr)
        return kInvalidArgument;
    if (m_gui == nullptr || !EnsureOpen())
        return kResultFalse;
    const C2DSize size = m_gui->GetSize();
    const double ratio = FittingZoom(ExtentOf(rect->left, rect->right), ExtentOf(rect->top, rect->bottom)) /
                         m_gui->GetSkinZoomPercent();
    rect->right = SaturatedEdge(rect->left, size.width * ratio);
    rect->bottom = SaturatedEdge(rect->top, size.height * ratio);
    return kResultTrue;
} catch (...) {
    return ReportEntryException("IPlugView::checkSizeConstraint");
}

tresult CVST3PlugEditor::onSize(ViewRect* newSize)
try {
    const CViewHostCall hostCall(m_controller);
    if (newSize == nullptr)
        return kInvalidArgument;
    if (m_gui == nullptr || m_gui->GetWindowHandle() == nullptr)
        return kResultFalse;
    const double zoom = FittingZoom(ExtentOf(newSize->left, newSize->right), ExtentOf(newSize->top, newSize->bottom));
    // A size the skin has already (or nearly: whole pixels) changes nothing, which ends the
    // exchange of sizes with the host.
    if (std::abs(zoom - m_gui->GetSkinZoomPercent()) >= 0.5)
        m_gui->SetSkinZoomPercent(zoom);
    return kResultTrue;
} catch (...) {
    return ReportEntryException("IPlugView::onSize");
}

tresult CVST3PlugEditor::setFrame(IPlugFrame* frame)
try {
    m_frame = frame;
    m_runLoop = TInterfacePtr<Linux::IRunLoop>::Query(frame);
    BindIdleTick();
    // A new frame while attached brings its own run loop.
    if (m_display)
        BindRunLoop();
    return kResultOk;
} catch (...) {
    return ReportEntryException("IPlugView::setFrame");
}

void CVST3PlugEditor::BindIdleTick()
{
    UnbindIdleTick();
    if (m_controller && m_runLoop && m_controller->BindIdleTick(m_runLoop.Get()))
        m_tickRunLoop = m_runLoop;
}

void CVST3PlugEditor::UnbindIdleTick()
{
    if (m_controller && m_tickRunLoop)
        m_controller->UnbindIdleTick(m_tickRunLoop.Get());
    m_tickRunLoop.Reset();
}

tresult CVST3PlugEditor::setContentScaleFactor(ScaleFactor factor)
try {
    const CViewHostCall hostCall(m_controller);
    if (!(factor > 0.0f) || !std::isfinite(factor))
        return kInvalidArgument;
    if (m_gui == nullptr)
        return kResultFalse;
    return m_gui->SetScaleFactor(factor) ? kResultOk : kResultFalse;
} catch (...) {
    return ReportEntryException("IPlugViewContentScaleSupport::setContentScaleFactor");
}

void CVST3PlugEditor::OnGUISizeChanged()
{
    if (m_gui == nullptr || m_gui->GetWindowHandle() == nullptr)
        return;
    Windows::WindowHandle parent = m_hostWindow != nullptr ? m_hostWindow : m_nullWindow->GetHandle();
    FitToGUI(*m_gui, parent);
    if (m_frame == nullptr || m_hostWindow == nullptr)
        return;
    // The size may change inside a host call (onSize, attached) and several times in a row (a
    // collection's items built one by one): the host hears of the last size after its call. Without
    // a tick nothing would come back later, so the frame is asked at once.
    m_resizePending = true;
    if (m_controller == nullptr || !m_controller->GetIdleTick().Wake())
        AskFrameToResize();
}

void CVST3PlugEditor::AskFrameToResize()
{
    m_resizePending = false;
    if (m_frame == nullptr || m_hostWindow == nullptr || m_gui == nullptr)
        return;
    ViewRect rect = ToViewRect(m_gui->GetSize());
    // The host may let the view go while it resizes.
    addRef();
    m_frame->resizeView(this, &rect);
    release();
}

void CVST3PlugEditor::OnIdleTick()
{
    if (!m_resizePending)
        return;
    try {
        AskFrameToResize();
    } catch (...) {
        ReportEntryException("IPlugFrame::resizeView");
    }
}

bool CVST3PlugEditor::CatchUp()
{
    // The snapshot's caller waits: the instance's output work runs here at each look, rather than
    // at its idle tick's pace. With blocks coming from a host meanwhile, their output steps make
    // what is published; the editor's own events are served between the looks.
    CVST3Controller::COutputsMark mark;
    if (m_controller && m_controller->MarkOutputs(mark)) {
        constexpr int kLookMs = 5;
        if (!Windows::RunMessagesUntilPolled([this, &mark] { return m_controller->DriveOutputsUntilCaughtUp(mark); },
                                             IEditorSnapshot::kWaitLimitMs, kLookMs))
            return false;
    }
    // The skin reads what was published now, not at its timers' next ticks.
    m_gui->RefreshSkinValues();
    return true;
}

int32 CVST3PlugEditor::getLoggedErrorCount()
try {
    return m_gui ? m_gui->GetLoggedErrorCount() - m_errorsBefore : 0;
} catch (...) {
    ReportEntryException("IEditorErrors::getLoggedErrorCount");
    return 0;
}

tresult CVST3PlugEditor::saveSnapshot(const char* pngPath)
try {
    if (pngPath == nullptr || *pngPath == '\0')
        return kInvalidArgument;
    // What the editor tells the host meanwhile waits for the idle tick.
    const CViewHostCall hostCall(m_controller);
    if (!EnsureOpen())
        return kResultFalse;
    Windows::WindowHandle window = Windows::GetTopLevelWindow(m_gui->GetWindowHandle());
    // The table paints shown windows only; the null window is shown on no screen anyway.
    const bool hidden = !Windows::IsWindowVisible(window);
    if (hidden)
        Windows::ShowWindow(window, true);
    // What the open queued (a build finished later) runs first; bounded, as a skin's timers may
    // keep the queue busy. Values its skin set as it opened are among those the instance runs on.
    for (int round = 0; round < 50 && Windows::ProcessMessages() > 0; ++round) {
    }
    const bool caughtUp = CatchUp();
    bool written = false;
    if (caughtUp) {
        Windows::InvalidateRectangle(window, nullptr);
        Windows::UpdateWindow(window);
        written = Windows::WriteSnapshot(window, pngPath);
    }
    if (hidden)
        Windows::ShowWindow(window, false);
    if (!caughtUp)
        return IEditorSnapshot::kNotCaughtUp;
    return written ? kResultOk : kResultFalse;
} catch (...) {
    return ReportEntryException("IEditorSnapshot::saveSnapshot");
}

} // namespace CorvelExt::VST3Plugin
