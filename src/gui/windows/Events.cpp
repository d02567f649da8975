/*
 * Turns raw window messages into the answers of the event interfaces, and hands key events to the
 * listeners whose filter takes them. The message forms hold a pointer to the native event and
 * unpack wParam and lParam again at each call. Modifier keys come from the keyboard state at that
 * moment, except in drag and drop, where they come from the stored key-state word. For keys,
 * CKeyListFilter compares a key's name with its list, and CKeyEventsManager asks such filters
 * before it notifies. The manager owns its providers but not the filters.
 */
#include "gui/windows/Events.h"

#include "core/text/StringFunctions.h"
#include "platform/windowing/X11Input.h"

#include <cstring>
#include <vector>

namespace Corvel::GUI {

using namespace Platform;

namespace {

// The cast to a signed 16-bit value keeps coordinates left of or above the origin negative: 0xFFFF
// becomes -1, not 65535.
std::int16_t LowWord(std::uint64_t value)
{
    return static_cast<std::int16_t>(value & 0xFFFF);
}

// With LowWord it splits a packed pair: 0xFFF60014 gives 20 from the low half and -10 from this
// one.
std::int16_t HighWord(std::uint64_t value)
{
    return static_cast<std::int16_t>((value >> 16) & 0xFFFF);
}

// Asks the platform for the key's state at the time of the call; the message itself is not
// consulted.
bool IsThreadModifierDown(int key)
{
    switch (key) {
    case kAltKey:
        return IsVirtualKeyDown(VirtualKeys::kMenu);
    case kShiftKey:
        return IsVirtualKeyDown(VirtualKeys::kShift);
    case kCtrlKey:
        return IsVirtualKeyDown(VirtualKeys::kControl);
    default:
        return false; // kCmdKey never reads as down
    }
}

bool IsButtonInFlags(std::uint64_t flags, int button)
{
    switch (button) {
    case kLeftButton:
        return (flags & MouseFlags::kLeftButton) != 0;
    case kRightButton:
        return (flags & MouseFlags::kRightButton) != 0;
    case kMiddleButton:
        return (flags & MouseFlags::kMiddleButton) != 0;
    // Both extra buttons share one code, so either bit is enough.
    case kExtraButton:
        return (flags & (MouseFlags::kExtraButton1 | MouseFlags::kExtraButton2)) != 0;
    default:
        return false;
    }
}

// Bits 0, 1, 4, 5 and 6. A word with other bits only, such as 0x000C, counts as no button down.
constexpr std::uint64_t kAnyButtonMask = 0x0073;

// UTF-8 of one code point into at least 5 bytes; empty for surrogates and values past U+10FFFF.
void EncodeUTF8(std::uint64_t codePoint, char* out)
{
    // Terminated first, so that a rejected code point leaves an empty string and not the previous
    // text. Code point 0 also reads as empty, its one byte being the terminator.
    out[0] = '\0';
    if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return;
    int length = 0;
    if (codePoint < 0x80) {
        out[length++] = static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        // U+00E9 becomes C3 A9: the upper bits go into the lead byte, the low six into the
        // continuation byte.
        out[length++] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        // U+20AC becomes E2 82 AC.
        out[length++] = static_cast<char>(0xE0 | (codePoint >> 12));
        out[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        // U+1F600 becomes F0 9F 98 80. With the terminator this is the five-byte case that sets
        // the size of CWin32KeyEvent's buffer.
        out[length++] = static_cast<char>(0xF0 | (codePoint >> 18));
        out[length++] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out[length++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[length++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    }
    out[length] = '\0';
}

} // namespace

namespace Keys {

EVirtualKey FromNativeVirtualKey(unsigned virtualKey)
{
    switch (virtualKey) {
    case VirtualKeys::kReturn:
        return kEnter;
    case VirtualKeys::kSpace:
        return kSpace;
    case VirtualKeys::kTab:
        return kTab;
    case VirtualKeys::kEscape:
        return kEscape;
    case VirtualKeys::kShift:
        return kShift;
    case VirtualKeys::kMenu:
        return kAlt;
    case VirtualKeys::kLWin:
    case VirtualKeys::kRWin:
        return kCmd;
    case VirtualKeys::kControl:
        return kCtrl;
    case VirtualKeys::kUp:
        return kArrowUp;
    case VirtualKeys::kDown:
        return kArrowDown;
    case VirtualKeys::kLeft:
        return kArrowLeft;
    case VirtualKeys::kRight:
        return kArrowRight;
    case VirtualKeys::kPrior:
        return kPageUp;
    case VirtualKeys::kNext:
        return kPageDown;
    case VirtualKeys::kInsert:
        return kInsert;
    case VirtualKeys::kDelete:
        return kDelete;
    case VirtualKeys::kBack:
        return kBackspace;
    default:
        break;
    }
    // Relies on the function keys being consecutive in both numberings: an offset of 0 gives kF1
    // (18), an offset of 19 gives kF20 (37).
    if (virtualKey >= VirtualKeys::kF1 && virtualKey < VirtualKeys::kF1 + 20)
        return static_cast<EVirtualKey>(kF1 + static_cast<int>(virtualKey - VirtualKeys::kF1));
    return kOther;
}

// The enumerator is the index into the table, so a new key needs its text at the same place.
// CKeyListFilter matches against these texts, so changing one changes which lists accept the key.
const char* GetKeyDisplayText(EVirtualKey key)
{
    static constexpr const char* kTexts[] = {
        "",        "Enter",   "Space",     "Tab",       "Esc",     "Shift",     "Alt",    "Cmd",
        "Ctrl",    "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight", "PgUp",   "PgDn",   "Insert",
        "Delete",  "Backspace", "F1",      "F2",        "F3",      "F4",        "F5",     "F6",
        "F7",      "F8",      "F9",        "F10",       "F11",     "F12",       "F13",    "F14",
        "F15",     "F16",     "F17",       "F18",       "F19",     "F20",       ""};
    // Checks the number of texts, not their order.
    static_assert(sizeof(kTexts) / sizeof(kTexts[0]) == kOther + 1);
    // An enum variable can hold a value outside the enumerators, which would index past the table.
    if (key < kCharacter || key > kOther)
        return "";
    return kTexts[key];
}

} // namespace Keys

C2DPoint CWin32PositionEvent::GetPosition() const
{
    const auto lParam = static_cast<std::uint64_t>(m_event->GetLParam());
    return C2DPoint(LowWord(lParam), HighWord(lParam));
}

C2DPoint CWin32MouseEvent::GetPosition() const
{
    const auto lParam = static_cast<std::uint64_t>(m_event->GetLParam());
    return C2DPoint(LowWord(lParam), HighWord(lParam));
}

bool CWin32MouseEvent::IsModifierKeyDown(int key) const
{
    return IsThreadModifierDown(key);
}

bool CWin32MouseEvent::IsButtonDown(int button) const
{
    return IsButtonInFlags(m_event->GetWParam(), button);
}

bool CWin32MouseEvent::IsAnyButtonDown() const
{
    return (m_event->GetWParam() & kAnyButtonMask) != 0;
}

int CWin32MouseWheelEvent::GetWheelDelta() const
{
    // Integer division drops the part of a notch towards zero: half a notch gives 0 in either
    // direction, two and a half give 2 or -2.
    return HighWord(m_event->GetWParam()) / kWheelDelta;
}

bool CWin32MouseWheelEvent::IsModifierKeyDown(int key) const
{
    return IsThreadModifierDown(key);
}

Keys::EVirtualKey CWin32KeyEvent::GetKeyCode() const
{
    // The parameter of a character message is a code point and must not be looked up as a virtual
    // key.
    if (m_event->GetMessage() == Messages::kChar)
        return Keys::kCharacter;
    return Keys::FromNativeVirtualKey(static_cast<unsigned>(m_event->GetWParam()));
}

char CWin32KeyEvent::GetCharacter() const
{
    // Just the low byte: U+0141 comes back as 0x41, while GetText encodes the whole code point.
    if (m_event->GetMessage() == Messages::kChar)
        return static_cast<char>(m_event->GetWParam() & 0xFF);
    return static_cast<char>(-1);
}

const char* CWin32KeyEvent::GetText() const
{
    if (m_event->GetMessage() != Messages::kChar)
        return nullptr;
    // The text lives in the event's own buffer, so the pointer is good no longer than the event; a
    // caller that keeps the text must copy it.
    EncodeUTF8(m_event->GetWParam(), m_text);
    return m_text;
}

bool CWin32KeyEvent::IsModifierKeyDown(int key) const
{
    return IsThreadModifierDown(key);
}

std::uint16_t CWin32KeyEvent::GetRepeatCount() const
{
    return static_cast<std::uint16_t>(m_event->GetLParam() & 0xFFFF);
}

std::uint16_t CWin32HotKeyEvent::GetVirtualKey() const
{
    // The key is in the high half and the modifiers in the low one: 0x00700002 means key 0x70 with
    // modifiers 2. Both are read unsigned, unlike coordinates.
    return static_cast<std::uint16_t>((static_cast<std::uint64_t>(m_event->GetLParam()) >> 16) & 0xFFFF);
}

std::uint16_t CWin32HotKeyEvent::GetModifiers() const
{
    return static_cast<std::uint16_t>(m_event->GetLParam() & 0xFFFF);
}

C2DSize CWin32SizeEvent::GetSize() const
{
    const auto lParam = static_cast<std::uint64_t>(m_event->GetLParam());
    // Width is the low half, height the high one: 0x01E00280 is 640 by 480.
    return C2DSize(LowWord(lParam), HighWord(lParam));
}

bool CWin32EnableEvent::IsEnabled() const
{
    return m_event->GetWParam() == 1;
}

C2DRectangle CWin32OpenEvent::GetRectangle() const
{
    const auto* data = reinterpret_cast<const CWindowCreateData*>(static_cast<std::uintptr_t>(m_event->GetLParam()));
    // Without creation data the answer is a default rectangle.
    if (data == nullptr)
        return C2DRectangle();
    return C2DRectangle(data->x, data->y, data->width, data->height);
}

// Reads the key state given to the constructor, so the answer stays the same for the life of the
// event even if the user lets go of the key. kCmdKey has no bit here and reads as up.
bool CDragDropMouseEvent::IsModifierKeyDown(int key) const
{
    switch (key) {
    case kAltKey:
        return (m_keyState & MouseFlags::kAlt) != 0;
    case kShiftKey:
        return (m_keyState & MouseFlags::kShift) != 0;
    case kCtrlKey:
        return (m_keyState & MouseFlags::kControl) != 0;
    default:
        return false;
    }
}

bool CDragDropMouseEvent::IsButtonDown(int button) const
{
    // The key-state word uses the same button bits as the wParam of a mouse message, hence the
    // shared helper.
    return IsButtonInFlags(m_keyState, button);
}

bool CDragDropMouseEvent::IsAnyButtonDown() const
{
    return (m_keyState & kAnyButtonMask) != 0;
}

namespace Private {

C2DPoint CTranslatedMouseEvent::GetPosition() const
{
    C2DPoint position = m_event.GetPosition();
    position += m_offset;
    return position;
}

} // namespace Private

// A null list becomes an empty one, since std::string must not be built from null.
CKeyListFilter::CKeyListFilter(const char* keys) : m_keys(keys ? keys : "") {}

bool CKeyListFilter::Accepts(const IKeyEvent& key) const
{
    // The whole string is compared: "all" inside a longer list is an ordinary name.
    if (m_keys == "all")
        return true;
    const char* name = key.GetKeyCode() == Keys::kCharacter ? key.GetText() : Keys::GetKeyDisplayText(key.GetKeyCode());
    // Keys that map to kOther and characters without an encoding have no name, so only "all"
    // accepts them.
    if (Core::IsStringEmpty(name))
        return false;
    return Core::IsInList(name, m_keys.c_str(), ';');
}

CKeyEventsManager::~CKeyEventsManager()
{
    for (auto& entry : m_providers)
        delete entry.second;
}

// Returns the filter's provider, making it at the first request. A provider without listeners is
// deleted by the next Accepts or Notify outside a notification, so the caller should add its
// listener at once and not keep the reference for later.
Core::TIArgEventProvider<const IKeyEvent&>& CKeyEventsManager::GetEventProvider(const IKeyEventFilter* filter)
{
    // The lookup inserts a null entry for a new filter; if the allocation below throws, that entry
    // stays, which is why the other methods check for null.
    Provider*& provider = m_providers[filter];
    if (provider == nullptr)
        provider = new Provider;
    return *provider;
}

void CKeyEventsManager::Prune() const
{
    // Notify is walking plain pointers to the providers, so deleting one now would leave it a
    // dangling pointer.
    if (m_notifying > 0)
        return;
    for (auto it = m_providers.begin(); it != m_providers.end();) {
        if (it->second == nullptr || it->second->GetListenersCount() == 0) {
            delete it->second;
            it = m_providers.erase(it);
        } else {
            ++it;
        }
    }
}

bool CKeyEventsManager::Accepts(const IKeyEvent& key) const
{
    Prune();
    // The listener count is tested again because Prune does nothing during a notification. It is
    // tested before the filter is called, so a filter nobody listens through is not asked.
    for (const auto& entry : m_providers)
        if (entry.second != nullptr && entry.second->GetListenersCount() > 0 &&
            (entry.first == nullptr || entry.first->Accepts(key)))
            return true;
    return false;
}

void CKeyEventsManager::Notify(const IKeyEvent& key)
{
    Prune();
    // Listeners may ask for new providers meanwhile: walk a copy.
    std::vector<Provider*> accepting;
    for (const auto& entry : m_providers)
        if (entry.second != nullptr && entry.second->GetListenersCount() > 0 &&
            (entry.first == nullptr || entry.first->Accepts(key)))
            accepting.push_back(entry.second);
    // A counter rather than a flag, since a listener may cause a nested Notify, whose end must not
    // allow pruning while the outer walk goes on.
    ++m_notifying;
    for (Provider* provider : accepting)
        provider->Notify(key);
    --m_notifying;
}

} // namespace Corvel::GUI
