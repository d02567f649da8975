#include "gui/x11/X11DragDrop.h"

#include "gui/dragdrop/ClipboardFormats.h"
#include "gui/dragdrop/DragDropLoop.h"
#include "gui/x11/X11Clipboard.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace Corvel::GUI {

namespace {

constexpr const char* kUriListType = "text/uri-list";
constexpr const char* kUtf8Types[] = {"UTF8_STRING", "text/plain;charset=utf-8"};

// The deepest visible, enabled window under a screen point, as the table's input finds it.
Windows::WindowHandle DeepestWindowAt(Windows::WindowHandle window, const C2DPoint& screen)
{
    if ((Windows::GetStyle(window) & (Windows::Styles::kVisible | Windows::Styles::kDisabled)) != Windows::Styles::kVisible)
        return nullptr;
    const C2DPoint local = Windows::ScreenToClient(window, screen);
    const Core::C2DSize size = Windows::GetWindowRectangle(window).size;
    if (local.x < 0 || local.y < 0 || local.x >= size.width || local.y >= size.height)
        return nullptr;
    const std::vector<Windows::WindowHandle> children = Windows::GetChildren(window);
    for (auto child = children.rbegin(); child != children.rend(); ++child)
        if (Windows::WindowHandle found = DeepestWindowAt(*child, screen))
            return found;
    if (Windows::SendMessage(window, Windows::Messages::kNcHitTest, 0, Platform::MakePositionLParam(screen.x, screen.y)) ==
        Windows::kHitTransparent)
        return nullptr;
    return window;
}

DragDropOperation ToOperation(int value)
{
    return value == kDragDropCopy || value == kDragDropMove || value == kDragDropLink ? static_cast<DragDropOperation>(value)
                                                                                      : kDragDropNone;
}

// The operation proposed to another program: as the keys ask, else a copy where allowed, as the
// desktop's file managers expect of a drag between programs.
int ProposedOperation(std::uint32_t keys, unsigned allowed)
{
    const auto allows = [&](int operation) { return (allowed & static_cast<unsigned>(operation)) != 0; };
    if ((keys & Platform::MouseFlags::kControl) != 0 && allows(kDragDropCopy))
        return kDragDropCopy;
    if ((keys & Platform::MouseFlags::kShift) != 0 && allows(kDragDropMove))
        return kDragDropMove;
    if ((keys & Platform::MouseFlags::kAlt) != 0 && allows(kDragDropLink))
        return kDragDropLink;
    for (const int operation : {kDragDropCopy, kDragDropMove, kDragDropLink})
        if (allows(operation))
            return operation;
    return kDragDropNone;
}

} // namespace

CX11DragDataClipboard::CX11DragDataClipboard(Platform::CX11Display& display, std::vector<std::string> xTypes)
    : m_display(display), m_xTypes(std::move(xTypes))
{
}

bool CX11DragDataClipboard::Offers(const char* xType) const
{
    return std::find(m_xTypes.begin(), m_xTypes.end(), xType) != m_xTypes.end();
}

bool CX11DragDataClipboard::HasData(const char* type)
{
    if (type == nullptr)
        return false;
    const std::string name = type;
    if (name == System::kClipboardFileListType)
        return Offers(kUriListType);
    if (name == System::kClipboardTextType)
        return Offers(kUtf8Types[0]) || Offers(kUtf8Types[1]);
    return Offers(type);
}

void CX11DragDataClipboard::Fetch(const std::string& type)
{
    if (!m_fetched.insert(type).second)
        return;
    std::string bytes;
    if (type == System::kClipboardFileListType) {
        if (!m_display.ReadDragData(kUriListType, m_time, bytes))
            return;
        std::vector<std::string> paths = Platform::DecodeFileUriList(bytes);
        if (paths.size() > kMaxFileListPaths) {
            std::fprintf(stderr, "Corvel: a dropped file list of %zu files was cut to %zu\n", paths.size(), kMaxFileListPaths);
            paths.resize(kMaxFileListPaths);
        }
        if (!paths.empty()) {
            const std::vector<char> block = MakeFileListBlock(paths);
            m_blocks.SetData(block.data(), static_cast<int>(block.size()), System::kClipboardFileListType);
        }
    } else if (type == System::kClipboardTextType) {
        for (const char* xType : kUtf8Types)
            if (Offers(xType) && m_display.ReadDragData(xType, m_time, bytes)) {
                System::ClipboardUtils::SetText(m_blocks, bytes.c_str());
                break;
            }
    } else if (Offers(type.c_str()) && m_display.ReadDragData(type.c_str(), m_time, bytes)) {
        m_blocks.SetData(bytes.data(), static_cast<int>(bytes.size()), type.c_str());
    }
}

Core::IConstBuffer* CX11DragDataClipboard::GetData(const char* type)
{
    if (!HasData(type))
        return nullptr;
    Fetch(type);
    return m_blocks.GetData(type);
}

Containers::IConstValueIterator<const char*>* CX11DragDataClipboard::CreateFormatsIterator()
{
    std::vector<std::string> names;
    for (const char* type : {System::kClipboardTextType, System::kClipboardFileListType})
        if (HasData(type))
            names.emplace_back(type);
    for (const std::string& xType : m_xTypes)
        names.push_back(xType);
    return NewTypeNameIterator(std::move(names));
}

struct CX11DropTarget::CDrag {
    Windows::WindowHandle window = nullptr;
    Platform::X11Window xWindow = 0;
    Platform::X11Window source = 0;
    std::unique_ptr<CX11DragDataClipboard> data;
    unsigned allowed = 0;
    C2DPoint root;             // the last position on the screen
    bool positioned = false;
    Windows::WindowHandle helperWindow = nullptr; // the window whose helper holds the target
    IDragDropTarget* target = nullptr;
};

CX11DropTarget::CX11DropTarget(Platform::CX11Display& display) : m_display(display) {}

CX11DropTarget::~CX11DropTarget()
{
    if (m_drag)
        Leave(*m_drag);
}

std::uint32_t CX11DropTarget::KeyState()
{
    // The drag's messages carry no keys: the pointer's state has them.
    int x = 0;
    int y = 0;
    unsigned state = 0;
    m_display.GetPointer(x, y, state);
    std::uint32_t keys = 0;
    if ((state & Platform::X11State::kShift) != 0)
        keys |= Platform::MouseFlags::kShift;
    if ((state & Platform::X11State::kControl) != 0)
        keys |= Platform::MouseFlags::kControl;
    if ((state & Platform::X11State::kMod1) != 0)
        keys |= Platform::MouseFlags::kAlt;
    if ((state & Platform::X11State::kButton1) != 0)
        keys |= Platform::MouseFlags::kLeftButton;
    return keys;
}

IDragDropTarget* CX11DropTarget::CurrentTarget(const CDrag& drag) const
{
    if (drag.target == nullptr)
        return nullptr;
    CDragDropHelper* helper = CDragDropHelper::FromWindow(drag.helperWindow);
    if (helper == nullptr)
        return nullptr;
    const auto& targets = helper->GetRegistry().GetTargets();
    return std::find(targets.begin(), targets.end(), drag.target) != targets.end() ? drag.target : nullptr;
}

IDragDropTarget* CX11DropTarget::FindTarget(CDrag& drag, Windows::WindowHandle& helperWindow, C2DPoint& local)
{
    helperWindow = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (!drag.positioned || !Windows::IsWindow(drag.window) || !m_display.GetGeometry(drag.xWindow, x, y, width, height))
        return nullptr;
    // The X window shows the table window's area: its place on the X screen may differ from the
    // table's (an embedded window), so the point goes through the window's own coordinates.
    const C2DPoint screen = Windows::ClientToScreen(drag.window, C2DPoint(drag.root.x - x, drag.root.y - y));
    for (Windows::WindowHandle window = DeepestWindowAt(drag.window, screen); window != nullptr;
         window = Windows::GetParent(window)) {
        if (CDragDropHelper* helper = CDragDropHelper::FromWindow(window)) {
            helperWindow = window;
            local = Windows::ScreenToClient(window, screen);
            return helper->GetRegistry().FindTargetAt(local);
        }
        if ((Windows::GetStyle(window) & Windows::Styles::kChild) == 0)
            break;
    }
    return nullptr;
}

bool CX11DropTarget::SwitchTo(CDrag& drag, Windows::WindowHandle helperWindow, IDragDropTarget* target,
                              const IMouseEvent& event, unsigned allowed, DragDropOperation& answer)
{
    IDragDropTarget* current = CurrentTarget(drag);
    if (current == target && current != nullptr && drag.helperWindow == helperWindow)
        return false;
    if (current != nullptr)
        current->DragLeave();
    drag.helperWindow = helperWindow;
    drag.target = target;
    answer = target != nullptr ? ToOperation(target->DragEnter(*drag.data, event, allowed)) : kDragDropNone;
    return true;
}

void CX11DropTarget::Move(CDrag& drag, const Platform::CX11Event& event)
{
    drag.root = C2DPoint(event.x, event.y);
    drag.positioned = true;
    drag.allowed = static_cast<unsigned>(event.dragOperation) & 7u;
    drag.data->SetTime(event.dragTime);
    Windows::WindowHandle helperWindow = nullptr;
    C2DPoint local;
    IDragDropTarget* target = FindTarget(drag, helperWindow, local);
    const CDragDropMouseEvent mouse(local, KeyState());
    DragDropOperation answer = kDragDropNone;
    if (!SwitchTo(drag, helperWindow, target, mouse, drag.allowed, answer))
        answer = ToOperation(target->DragOver(*drag.data, mouse, drag.allowed));
    m_display.SendDragStatus(drag.xWindow, drag.source, answer);
    m_display.Flush();
}

void CX11DropTarget::Leave(CDrag& drag)
{
    if (IDragDropTarget* current = CurrentTarget(drag))
        current->DragLeave();
    drag.target = nullptr;
}

void CX11DropTarget::Drop(CDrag& drag, const Platform::CX11Event& event)
{
    drag.data->SetTime(event.dragTime);
    Windows::WindowHandle helperWindow = nullptr;
    C2DPoint local;
    IDragDropTarget* target = FindTarget(drag, helperWindow, local);
    const std::uint32_t keys = KeyState();
    // As a drop between our own widgets: leave and enter as a move would, ask, then drop on the
    // target that got the last enter; a refusal still reaches Drop, after a new enter, with no
    // operation, so that the target's state ends.
    const CDragDropMouseEvent asked(local, keys);
    DragDropOperation answer = kDragDropNone;
    SwitchTo(drag, helperWindow, target, asked, drag.allowed, answer);
    answer = kDragDropNone;
    if (IDragDropTarget* current = CurrentTarget(drag))
        answer = ToOperation(current->QueryDrop(*drag.data, asked, drag.allowed));
    if (answer == kDragDropNone)
        drag.target = nullptr;
    const unsigned allowed = static_cast<unsigned>(answer);
    const CDragDropMouseEvent dropped(local, keys);
    DragDropOperation entered = kDragDropNone;
    SwitchTo(drag, helperWindow, target, dropped, allowed, entered);
    DragDropOperation result = kDragDropNone;
    if (IDragDropTarget* current = CurrentTarget(drag))
        result = ToOperation(current->Drop(*drag.data, dropped, allowed));
    drag.target = nullptr;
    m_display.SendDragFinished(drag.xWindow, drag.source, result);
    m_display.Flush();
}

void CX11DropTarget::Handle(Windows::WindowHandle window, Platform::X11Window xWindow, const Platform::CX11Event& event)
{
    // Held here as well: a target's call may run a loop that meets the next drag.
    const std::shared_ptr<CDrag> drag = m_drag;
    const bool ours = drag && drag->source == event.dragSource && drag->xWindow == xWindow;
    switch (event.kind) {
    case Platform::CX11Event::kDragEnter:
        // A new drag ends one whose source never said goodbye.
        m_drag.reset();
        if (drag)
            Leave(*drag);
        m_drag = std::make_shared<CDrag>();
        m_drag->window = window;
        m_drag->xWindow = xWindow;
        m_drag->source = event.dragSource;
        m_drag->data = std::make_unique<CX11DragDataClipboard>(m_display, event.dragTypes);
        break;
    case Platform::CX11Event::kDragPosition:
        if (ours)
            Move(*drag, event);
        else
            m_display.SendDragStatus(xWindow, event.dragSource, kDragDropNone);
        break;
    case Platform::CX11Event::kDragLeave:
        if (drag && drag->source == event.dragSource) {
            m_drag.reset();
            Leave(*drag);
        }
        break;
    case Platform::CX11Event::kDragDrop:
        if (ours) {
            m_drag.reset();
            Drop(*drag, event);
        } else {
            m_display.SendDragFinished(xWindow, event.dragSource, kDragDropNone);
        }
        break;
    default:
        break;
    }
}


CX11DragSource::CX11DragSource(Platform::CX11Display& display,
                               std::function<Platform::X11Window(Windows::WindowHandle)> xWindowOf)
    : m_display(display), m_xWindowOf(std::move(xWindowOf))
{
}

CX11DragSource::~CX11DragSource() { DragLeave(); }

bool CX11DragSource::MoveTo(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data,
                            Platform::X11Window& grabWindow, int& rootX, int& rootY)
{
    // The X window shows its table window's area: the point goes through the X window's place.
    const Windows::WindowHandle topLevel = Windows::GetTopLevelWindow(sourceWindow);
    grabWindow = topLevel != nullptr ? m_xWindowOf(topLevel) : 0;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Platform::CX11DragTarget target;
    if (grabWindow != 0 && m_display.GetGeometry(grabWindow, x, y, width, height)) {
        const C2DPoint inTopLevel = Windows::ScreenToClient(topLevel, Windows::ClientToScreen(sourceWindow, point));
        rootX = x + inTopLevel.x;
        rootY = y + inTopLevel.y;
        target = m_display.FindDragTargetAt(rootX, rootY);
    }
    if (target.window == m_target.window && target.proxy == m_target.proxy)
        return target.window != 0;
    if (m_target.window != 0)
        m_display.SendDragLeave(m_target);
    m_target = Platform::CX11DragTarget();
    if (target.window == 0) {
        m_display.Flush();
        return false;
    }
    if (!m_published && !m_nothingToOffer) {
        // Published once per drag, when it first reaches another program.
        const auto exported = ExportClipboardTargets(data);
        m_published = !exported.empty() && m_display.BeginDragOut(exported, grabWindow);
        m_nothingToOffer = !m_published;
        for (const auto& [type, bytes] : exported)
            m_types.push_back(type);
    }
    m_target = target;
    if (m_published)
        m_display.SendDragEnter(m_target, m_types);
    return true;
}

bool CX11DragSource::DragOver(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data,
                              unsigned allowed, std::uint32_t keyState, DragDropOperation& answer)
{
    answer = kDragDropNone;
    Platform::X11Window grabWindow = 0;
    int rootX = 0;
    int rootY = 0;
    if (!MoveTo(sourceWindow, point, data, grabWindow, rootX, rootY))
        return false;
    if (!m_published)
        return true; // nothing other programs know: over them the drag is refused
    m_display.SendDragPosition(m_target, rootX, rootY, ProposedOperation(keyState, allowed));
    m_display.Flush();
    // The answer to an earlier position: the target answers as it can, the drag does not wait.
    const Platform::CX11DragReply& reply = m_display.GetDragReply();
    answer = reply.accepted ? ToOperation(reply.operation & static_cast<int>(allowed)) : kDragDropNone;
    return true;
}

void CX11DragSource::DragLeave()
{
    if (m_target.window != 0)
        m_display.SendDragLeave(m_target);
    End();
}

void CX11DragSource::End()
{
    if (m_published)
        m_display.EndDragOut();
    m_display.Flush();
    m_target = Platform::CX11DragTarget();
    m_published = false;
    m_nothingToOffer = false;
    m_types.clear();
}

bool CX11DragSource::Drop(Windows::WindowHandle sourceWindow, const C2DPoint& point, System::IClipboard& data,
                          unsigned allowed, std::uint32_t keyState, DragDropOperation& result)
{
    result = kDragDropNone;
    Platform::X11Window grabWindow = 0;
    int rootX = 0;
    int rootY = 0;
    if (!MoveTo(sourceWindow, point, data, grabWindow, rootX, rootY)) {
        End();
        return false;
    }
    if (!m_published) {
        End();
        return true;
    }
    // The target's answer to the release point decides between drop and leave.
    const Platform::CX11DragTarget target = m_target;
    const Platform::CX11DragReply& reply = m_display.GetDragReply();
    m_display.SendDragPosition(target, rootX, rootY, ProposedOperation(keyState, allowed));
    m_display.Flush();
    Windows::RunMessagesUntil([&] { return !reply.awaitingStatus; }, Platform::CX11Display::kDragStatusWaitMs);
    if (reply.awaitingStatus || !reply.accepted) {
        if (reply.awaitingStatus)
            std::fprintf(stderr, "Corvel: the program under a drop did not answer; the drag left it\n");
        DragLeave();
        return true;
    }
    m_display.SendDragDrop(target);
    // The data is served while waiting; a program that never says it finished ends the drag
    // without an operation, so that a move deletes nothing it may not have taken.
    // A source whose window went meanwhile has no one left to tell.
    Windows::RunMessagesUntil([&] { return reply.finished || !Windows::IsWindow(sourceWindow); },
                              Platform::CX11Display::kDragFinishWaitMs);
    if (reply.finished)
        result = ToOperation(reply.finishedOperation & static_cast<int>(allowed));
    else if (Windows::IsWindow(sourceWindow))
        std::fprintf(stderr, "Corvel: the program a drag was dropped on did not say it finished; nothing was done\n");
    End();
    return true;
}

} // namespace Corvel::GUI
