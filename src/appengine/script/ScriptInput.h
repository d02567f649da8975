#pragma once

// The keyboard, mouse and cursor interface of skin scripts: namespaces "Zq::Keyboard" (the
// modifier keys as the GUI thread's last input message left them) and "Zq::Mouse" (the buttons and
// the pointer's screen position now, and cursors a script loads and shows). The desktop services
// answer: X11 with a display, the window table's injected state without one. Extra mouse buttons
// and Cmd have no X11 counterpart there and read as up.

#include <angelscript.h>

#include <string>

namespace Corvel::Graphics {
class ICursor;
}

namespace Corvel::AppEngine {

// Registers both namespaces and the type Zq::Mouse::Cursor, natively or generically as
// UsesGenericScriptCalls says; the default namespace is the global one again afterwards. What an
// engine's request for "Zq::GUI" registers, once per engine.
void RegisterGUIBinding(AngelScript::asIScriptEngine* engine);

namespace ScriptInput {

// The cursor a script names: "system::" and a system cursor's name (exactly, case included), else
// the path of a cursor file as given. Null for a "system::" name outside the list, an empty path or
// a file that is no cursor. The caller owns the cursor.
Graphics::ICursor* LoadCursorByName(const std::string& name);

// The script type Zq::Mouse::Cursor: a counted owner of one cursor (or none). Counted on the GUI
// thread only.
class CCursorWrapper {
public:
    // Owns cursor; the count starts at one.
    explicit CCursorWrapper(Graphics::ICursor* cursor) : m_cursor(cursor) {}
    CCursorWrapper(const CCursorWrapper&) = delete;
    CCursorWrapper& operator=(const CCursorWrapper&) = delete;

    void AddRef() { ++m_count; }
    void Release();
    Graphics::ICursor* GetCursor() const { return m_cursor; }

private:
    ~CCursorWrapper();

    Graphics::ICursor* m_cursor;
    int m_count = 1;
};

} // namespace ScriptInput

} // namespace Corvel::AppEngine
