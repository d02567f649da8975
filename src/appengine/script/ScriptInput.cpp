/*
 * Gives skin scripts the keyboard, mouse and cursor functions by registering plain C++ functions
 * with an AngelScript engine. A static object hands RegisterGUIBinding to the engine host under
 * "Zq::GUI" at start-up; for an engine, that function picks the native or generic convention once
 * and registers tables that hold both forms. Key and button calls go straight to the desktop
 * services. A loaded cursor travels as a counted wrapper, whose count script handles and SetCursor
 * change, and the wrapper deletes the cursor when the count reaches zero. The Cursor type has to
 * exist before the functions that name it.
 */
#include "appengine/script/ScriptInput.h"

#include "appengine/script/ScriptModelTypes.h"
#include "core/desktop/Desktop.h"
#include "graphics/Cursors.h"
#include "gui/windows/WindowTable.h"
#include "scripting/engine/ASEngine.h"

#include <iterator>
#include <string_view>

namespace Corvel::AppEngine {

using namespace AngelScript;

namespace ScriptInput {

namespace {

constexpr std::string_view kSystemPrefix = "system::";

struct CSystemCursorName {
    std::string_view name;
    int kind;
};

constexpr CSystemCursorName kSystemCursors[] = {
    {"normal", Platform::kCursorArrow},
    {"hand", Platform::kCursorHand},
    {"cross", Platform::kCursorCross},
    {"size", Platform::kCursorSizeAll},
    {"size_h", Platform::kCursorSizeWE},
    {"size_v", Platform::kCursorSizeNS},
    {"size_up_left", Platform::kCursorSizeNWSE},
    {"size_up_right", Platform::kCursorSizeNESW},
    {"wait", Platform::kCursorWait},
    {"no", Platform::kCursorNo},
    {"Ibeam", Platform::kCursorIBeam},
    {"working", Platform::kCursorAppStarting},
    {"up", Platform::kCursorUpArrow},
    {"open_hand", Platform::kCursorOpenHand},
};

// Keys as System::IsKeyDown numbers them.
constexpr int kAltKey = 0;
constexpr int kShiftKey = 1;
constexpr int kCmdKey = 2;
constexpr int kCtrlKey = 3;
constexpr unsigned kMouseButtonCount = 5;

bool IsAltKeyDown() { return System::IsKeyDown(kAltKey); }
bool IsShiftKeyDown() { return System::IsKeyDown(kShiftKey); }
bool IsCmdKeyDown() { return System::IsKeyDown(kCmdKey); }
bool IsCtrlKeyDown() { return System::IsKeyDown(kCtrlKey); }

bool IsButtonDown(unsigned index)
{
    // The range test comes before the cast: a script's -1 arrives as 4294967295, fails it and
    // reads as up, so only 0 to 4 reach the desktop call.
    return index < kMouseButtonCount && System::IsMouseButtonDown(static_cast<int>(index));
}

Core::C2DPoint CursorPosition()
{
    Core::C2DPoint point;
    return System::GetCursorPosition(point);
}

int GetXPosition() { return CursorPosition().x; }
int GetYPosition() { return CursorPosition().y; }

// The declaration takes the name by value, as the native convention passes it.
CCursorWrapper* LoadCursor(std::string name)
{
    Graphics::ICursor* cursor = LoadCursorByName(name);
    return cursor ? new CCursorWrapper(cursor) : nullptr;
}

// Takes the reference the handle came with.
void SetCursor(CCursorWrapper* cursor)
{
    Graphics::ICursor* shown = cursor ? cursor->GetCursor() : nullptr;
    GUI::Windows::SetCurrentCursor(shown ? shown->GetHandle() : nullptr);
    // Released only after the handle was read, since this may be the last reference and would
    // delete the cursor with the wrapper.
    if (cursor)
        cursor->Release();
}

// The generic forms: the same operations, arguments and results through the call record.
template <bool (*Function)()>
void GenericKey(asIScriptGeneric* call)
{
    call->SetReturnByte(Function() ? 1 : 0);
}

template <int (*Function)()>
void GenericPosition(asIScriptGeneric* call)
{
    // A position left of or above the origin keeps its bits: -5 travels as 0xFFFFFFFB and the
    // script reads it back as int -5.
    call->SetReturnDWord(static_cast<asDWORD>(Function()));
}

void GenericIsButtonDown(asIScriptGeneric* call) { call->SetReturnByte(IsButtonDown(call->GetArgDWord(0)) ? 1 : 0); }

void GenericLoadCursor(asIScriptGeneric* call)
{
    // The new cursor's one reference goes to the script.
    call->SetReturnAddress(LoadCursor(*static_cast<const std::string*>(call->GetArgObject(0))));
}

void GenericSetCursor(asIScriptGeneric* call) { SetCursor(static_cast<CCursorWrapper*>(call->GetArgAddress(0))); }

void GenericAddRef(asIScriptGeneric* call) { static_cast<CCursorWrapper*>(call->GetObject())->AddRef(); }
void GenericRelease(asIScriptGeneric* call) { static_cast<CCursorWrapper*>(call->GetObject())->Release(); }

struct CFunctionForms {
    const char* declaration;
    asSFuncPtr native;
    asSFuncPtr generic;
};

// One flag picks both the pointer and the convention, because a native function called through the
// generic convention, or the reverse, would misread its arguments.
void RegisterFunctions(asIScriptEngine* engine, const CFunctionForms* functions, std::size_t count, bool generic)
{
    for (std::size_t i = 0; i < count; ++i)
        engine->RegisterGlobalFunction(functions[i].declaration, generic ? functions[i].generic : functions[i].native,
                                       generic ? asCALL_GENERIC : asCALL_CDECL);
}

// Every engine host of the process serves "Zq::GUI" from here on.
struct CGUIRegistration {
    CGUIRegistration() { AngelScriptEngine::SetNamespaceRegistrar("Zq::GUI", &RegisterGUIBinding); }
} g_guiRegistration;

} // namespace

CCursorWrapper::~CCursorWrapper()
{
    delete m_cursor;
}

void CCursorWrapper::Release()
{
    // Two handles on one cursor make the count 2; the first release leaves 1, the second deletes
    // the object, so nothing may touch a member after this.
    if (--m_count == 0)
        delete this;
}

Graphics::ICursor* LoadCursorByName(const std::string& name)
{
    // Searching back from position 0 can only match at the very start, so "skins/system::hand"
    // counts as a file path.
    if (name.rfind(kSystemPrefix, 0) != 0)
        return name.empty() ? nullptr : Graphics::GetResourcesManager().GetCursor(name.c_str());
    // "system::hand" leaves "hand"; "system::" alone leaves an empty name, which no entry has. An
    // unknown name ends in null and is never tried as a file.
    const std::string_view kindName = std::string_view(name).substr(kSystemPrefix.size());
    for (const CSystemCursorName& entry : kSystemCursors) {
        if (entry.name == kindName)
            return Graphics::CreateSystemCursor(entry.kind);
    }
    return nullptr;
}

} // namespace ScriptInput

void RegisterGUIBinding(asIScriptEngine* engine)
{
    using namespace ScriptInput;
    if (!engine)
        return;
    const bool generic = UsesGenericScriptCalls();
    const CFunctionForms keyboard[] = {
        {"bool IsAltKeyDown()", asFUNCTION(IsAltKeyDown), asFUNCTION(GenericKey<IsAltKeyDown>)},
        {"bool IsShiftKeyDown()", asFUNCTION(IsShiftKeyDown), asFUNCTION(GenericKey<IsShiftKeyDown>)},
        {"bool IsCmdKeyDown()", asFUNCTION(IsCmdKeyDown), asFUNCTION(GenericKey<IsCmdKeyDown>)},
        {"bool IsCtrlKeyDown()", asFUNCTION(IsCtrlKeyDown), asFUNCTION(GenericKey<IsCtrlKeyDown>)},
    };
    const CFunctionForms mouse[] = {
        {"bool IsButtonDown(uint index)", asFUNCTION(IsButtonDown), asFUNCTION(GenericIsButtonDown)},
        {"int GetXPosition()", asFUNCTION(GetXPosition), asFUNCTION(GenericPosition<GetXPosition>)},
        {"int GetYPosition()", asFUNCTION(GetYPosition), asFUNCTION(GenericPosition<GetYPosition>)},
    };
    const CFunctionForms cursors[] = {
        {"Cursor@ LoadCursor(string cursor)", asFUNCTION(LoadCursor), asFUNCTION(GenericLoadCursor)},
        {"void SetCursor(Cursor@ cursor)", asFUNCTION(SetCursor), asFUNCTION(GenericSetCursor)},
    };
    engine->SetDefaultNamespace("Zq::Keyboard");
    RegisterFunctions(engine, keyboard, std::size(keyboard), generic);
    engine->SetDefaultNamespace("Zq::Mouse");
    RegisterFunctions(engine, mouse, std::size(mouse), generic);
    // Registered while "Zq::Mouse" is the default namespace, which places the type there, and
    // ahead of the cursor functions, whose declarations cannot be parsed without it. It has no
    // factory, so scripts get cursors from LoadCursor.
    engine->RegisterObjectType("Cursor", 0, asOBJ_REF);
    if (generic) {
        engine->RegisterObjectBehaviour("Cursor", asBEHAVE_ADDREF, "void f()", asFUNCTION(GenericAddRef), asCALL_GENERIC);
        engine->RegisterObjectBehaviour("Cursor", asBEHAVE_RELEASE, "void f()", asFUNCTION(GenericRelease), asCALL_GENERIC);
    } else {
        engine->RegisterObjectBehaviour("Cursor", asBEHAVE_ADDREF, "void f()", asMETHOD(CCursorWrapper, AddRef),
                                        asCALL_THISCALL);
        engine->RegisterObjectBehaviour("Cursor", asBEHAVE_RELEASE, "void f()", asMETHOD(CCursorWrapper, Release),
                                        asCALL_THISCALL);
    }
    // These declarations also name string, so the engine needs its string type before this runs.
    RegisterFunctions(engine, cursors, std::size(cursors), generic);
    engine->SetDefaultNamespace("");
}

} // namespace Corvel::AppEngine
