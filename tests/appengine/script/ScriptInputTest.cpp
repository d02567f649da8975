// The keyboard, mouse and cursor interface of skin scripts, headless: scripts read what the window
// table was last given (keys, buttons, pointer), and load and show cursors. Each case runs with
// native and with generic calls.

#include "appengine/script/ASAppScriptEngine.h"
#include "appengine/script/ScriptInput.h"
#include "appengine/script/ScriptModelTypes.h"
#include "graphics/Cursors.h"
#include "gui/windows/WindowTable.h"
#include "platform/windowing/NativeCursors.h"
#include "platform/windowing/WindowMessages.h"
#include "platform/windowing/X11Input.h"
#include "scripting/engine/ASEngine.h"

#include "support/TextHelpers.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace ScriptInputTest {

using namespace Corvel;
namespace W = GUI::Windows;

// Runs each case on a script engine of its own, built in SetUp and shut down in TearDown. The test
// parameter picks the calling convention: true forces generic calls, false leaves native ones.
// Tests change the input state from C++ and then ask a script what it sees.
class ScriptInput : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // This is set before Setup and ImportNamespace so that whatever they register already sees
        // the chosen call mode.
        AppEngine::SetGenericScriptCallsForced(GetParam());
        host.SetMessageLog(&log);
        ASSERT_TRUE(host.Setup());
        ASSERT_TRUE(host.ImportNamespace("Zq::GUI"));
    }

    // The call mode, modifiers, pointer state and current cursor live outside the fixture. Without
    // these resets the next test would start with the keys, buttons or cursor left by this one.
    void TearDown() override
    {
        host.Shutdown();
        AppEngine::SetGenericScriptCallsForced(false);
        Platform::SetThreadModifiers(0);
        Platform::SetThreadPointerState({});
        W::SetCurrentCursor(nullptr);
    }

    // T must be the C++ type that matches typeId, because the engine writes the result through the
    // address of value. If the script fails, the test is marked as failed but carries on with a
    // zero value, so a false or 0 seen after such a failure means nothing.
    template <class T>
    T Evaluate(const std::string& code, int typeId)
    {
        T value{};
        EXPECT_TRUE(host.Evaluate(code.c_str(), &value, typeId)) << code << "\n" << TestSupport::AllMessages(log);
        return value;
    }
    // Bool and Int put the text between "return " and ";", so they take a single expression. Code
    // with several statements goes to Evaluate directly and brings its own return.
    bool Bool(const std::string& expression) { return Evaluate<bool>("return " + expression + ";", AngelScript::asTYPEID_BOOL); }
    int Int(const std::string& expression) { return Evaluate<int>("return " + expression + ";", AngelScript::asTYPEID_INT32); }

    // Declared before host, which is given its address. Members are destroyed in reverse order, so
    // the log outlives the engine.
    CoreUtilities::CMemMessageLog log;
    AngelScriptEngine::CASEngine host;
};

// The modifier keys follow the thread's key state; Cmd has no key here.
TEST_P(ScriptInput, KeysFollowTheInjectedModifiers)
{
    // The expected values stand in the order alt, shift, ctrl. The last row holds Super together
    // with Shift: only Shift may be reported, and IsCmdKeyDown still reads false.
    struct CCase {
        unsigned modifiers;
        bool alt, shift, ctrl;
    } cases[] = {
        {0, false, false, false},
        {Platform::Modifiers::kShift, false, true, false},
        {Platform::Modifiers::kAlt | Platform::Modifiers::kControl, true, false, true},
        {Platform::Modifiers::kSuper | Platform::Modifiers::kShift, false, true, false},
    };
    for (const CCase& c : cases) {
        Platform::SetThreadModifiers(c.modifiers);
        EXPECT_EQ(Bool("Zq::Keyboard::IsAltKeyDown()"), c.alt) << c.modifiers;
        EXPECT_EQ(Bool("Zq::Keyboard::IsShiftKeyDown()"), c.shift) << c.modifiers;
        EXPECT_EQ(Bool("Zq::Keyboard::IsCtrlKeyDown()"), c.ctrl) << c.modifiers;
        EXPECT_FALSE(Bool("Zq::Keyboard::IsCmdKeyDown()")) << c.modifiers;
    }
}

// The buttons and the screen position are those of the last mouse message the table delivered.
TEST_P(ScriptInput, ButtonsAndPositionFollowTheInjectedPointer)
{
    namespace Msg = Platform::Messages;
    namespace Flags = Platform::MouseFlags;
    const W::WindowHandle top = CorvelTest::NewTopLevelWindow(100, 80);
    ASSERT_NE(top, nullptr);
    // The window's origin is moved away from 0, 0 so that window and screen coordinates differ.
    // The injected point (5, 6) must then read as 30 + 5 = 35 and 40 + 6 = 46.
    W::MoveWindow(top, Core::C2DRectangle(30, 40, 100, 80));
    W::InjectMouse(top, Msg::kRButtonDown, Core::C2DPoint(5, 6), Flags::kRightButton | Flags::kExtraButton2);
    EXPECT_EQ(Int("Zq::Mouse::GetXPosition()"), 35);
    EXPECT_EQ(Int("Zq::Mouse::GetYPosition()"), 46);
    // The array index is the script's button index. The flags above hold the right button, index
    // 1, and the second extra button, index 4; indexes 5 to 7 must read as not pressed.
    const bool expected[] = {false, true, false, false, true, false, false, false};
    for (unsigned index = 0; index < std::size(expected); ++index)
        EXPECT_EQ(Bool("Zq::Mouse::IsButtonDown(" + std::to_string(index) + ")"), expected[index]) << index;
    // An index far out of range must give false too, not wrap round to the bit of a real button.
    EXPECT_FALSE(Bool("Zq::Mouse::IsButtonDown(0xFFFFFFFF)"));

    // The new position is 30 + 70 = 100 across. The flags of 0 say that no button is held any
    // more, so button 1 must read as released.
    W::InjectMouse(top, Msg::kRButtonUp, Core::C2DPoint(70, 9), 0);
    EXPECT_EQ(Int("Zq::Mouse::GetXPosition()"), 100);
    EXPECT_FALSE(Bool("Zq::Mouse::IsButtonDown(1)"));
    W::DestroyWindow(top);
}

// System cursors by their exact names; other "system::" names give none without a file being
// tried; anything else is a cursor file.
TEST_P(ScriptInput, CursorsLoadByNameAndBecomeTheCurrentCursor)
{
    // Names must match in full, including case and spaces: "system::Ibeam" gives a cursor, while
    // "system::ibeam" and "system::normal " with its trailing space give none.
    struct CCase {
        const char* name;
        int kind; // -1: no cursor
    } cases[] = {
        {"system::normal", Platform::kCursorArrow},   {"system::Ibeam", Platform::kCursorIBeam},
        {"system::size_up_right", Platform::kCursorSizeNESW}, {"system::open_hand", Platform::kCursorOpenHand},
        {"system::working", Platform::kCursorAppStarting},    {"system::ibeam", -1},
        {"system::", -1},                             {"system::normal ", -1},
        {"", -1},                                     {"missing.cur", -1},
    };
    for (const CCase& c : cases) {
        // Each case starts from the wait cursor, which no row expects. A SetCursor that did
        // nothing would therefore be noticed, both for rows with a cursor and for those that
        // expect null.
        W::SetCurrentCursor(Platform::GetSystemCursor(Platform::kCursorWait));
        const std::string code = std::string("Zq::Mouse::Cursor@ c = Zq::Mouse::LoadCursor(\"") + c.name +
                                 "\"); Zq::Mouse::SetCursor(c); return c !is null;";
        EXPECT_EQ(Evaluate<bool>(code, AngelScript::asTYPEID_BOOL), c.kind >= 0) << c.name;
        // A null cursor removes the cursor image.
        EXPECT_EQ(W::GetCurrentCursor(), c.kind >= 0 ? Platform::GetSystemCursor(c.kind) : nullptr) << c.name;
    }
}

TEST_P(ScriptInput, ACursorFileIsLoadedFromItsPathAndLivesAsLongAsTheScriptHoldsIt)
{
    // A 2 x 2 cursor file of 32-bit pixels with its hot spot at (1, 1).
    const unsigned char kCursor[] = {
        0, 0, 2, 0, 1, 0,                                // cursor file, one picture
        2, 2, 0, 0, 1, 0, 1, 0, 64, 0, 0, 0, 22, 0, 0, 0, // 2 x 2, hot spot, 64 bytes at 22
        40, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 1, 0, 32, 0, // BITMAPINFOHEADER: 2 x (2 + 2), 32 bits
        0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
        0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, // red pixels
        0, 0, 0, 0, 0, 0, 0, 0};                         // the AND mask
    const std::string path = std::string(std::getenv("HOME")) + "/script-red.cur";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the script opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(kCursor), sizeof kCursor);

    // Two script handles share one cursor, and the first is cleared after the cursor is shown.
    // Dropping one handle must not take away the cursor that the other refers to.
    ASSERT_TRUE(host.Execute(("Zq::Mouse::Cursor@ c = Zq::Mouse::LoadCursor(\"" + path +
                              "\"); Zq::Mouse::Cursor@ d = c; Zq::Mouse::SetCursor(d); @c = null;")
                                 .c_str()))
        << TestSupport::AllMessages(log);
    const Platform::NativeCursor shown = W::GetCurrentCursor();
    ASSERT_NE(shown, nullptr);
    // Tells the loaded file apart from a system cursor put in its place; the file's one picture
    // must give one frame.
    EXPECT_FALSE(Platform::IsSystemCursor(shown));
    EXPECT_EQ(Platform::GetCursorFrames(shown).size(), 1u);

    // The same path also loads through the C++ function without a script. The caller owns the
    // returned cursor.
    std::unique_ptr<Graphics::ICursor> direct(AppEngine::ScriptInput::LoadCursorByName(path));
    ASSERT_NE(direct, nullptr);
}

// The binding is registered once per engine, and no name lives in a namespace "Zq::GUI".
TEST_P(ScriptInput, ASecondRequestRegistersNothing)
{
    // SetUp has already imported the namespace once, so this count includes the binding. The
    // second import must succeed and leave the count as it is.
    AngelScript::asIScriptEngine* engine = host.GetEngine();
    const AngelScript::asUINT functions = engine->GetGlobalFunctionCount();
    EXPECT_TRUE(host.ImportNamespace("Zq::GUI"));
    EXPECT_EQ(engine->GetGlobalFunctionCount(), functions);
    std::map<std::string, int> perNamespace;
    for (AngelScript::asUINT i = 0; i < functions; ++i)
        ++perNamespace[engine->GetGlobalFunctionByIndex(i)->GetNamespace()];
    EXPECT_EQ(perNamespace["Zq::Keyboard"], 4);
    EXPECT_EQ(perNamespace["Zq::Mouse"], 5);
    // Uses count because indexing the map would itself insert the missing key.
    EXPECT_EQ(perNamespace.count("Zq::GUI"), 0u);
    // Registration has to leave the engine's default namespace empty, or later unqualified
    // registrations would land in the wrong namespace.
    EXPECT_STREQ(engine->GetDefaultNamespace(), "");
    EXPECT_NE(engine->GetTypeInfoByDecl("Zq::Mouse::Cursor@"), nullptr);
}

// A skin's engine offers the interface to every script without being asked.
TEST(ScriptInputSkinEngine, SkinScriptsReadTheKeysWithoutAsking)
{
    std::unique_ptr<AppEngine::IAppScriptEngine> engine(
        AppEngineAngelScript::CASAppScriptEngineFactory::GetInstance().CreateScriptEngine());
    ASSERT_NE(engine, nullptr);
    CoreUtilities::CMemMessageLog log;
    ASSERT_TRUE(engine->AddScriptSection("s#1", "bool shift = false;", &log, 0));
    // The command is created before BuildScripts and refers to the global declared in the section
    // above; it is executed only after the build has succeeded.
    std::unique_ptr<Core::ICommand> read(
        engine->CreateScriptCommand("shift = Zq::Keyboard::IsShiftKeyDown();", nullptr, "skin.xml", 0, nullptr));
    ASSERT_TRUE(engine->BuildScripts(&log)) << TestSupport::AllMessages(log);
    // Shift is pressed only after the build. The global starts as false, so it can become true
    // only if the command reads the key state when it runs.
    Platform::SetThreadModifiers(Platform::Modifiers::kShift);
    read->Execute();
    Platform::SetThreadModifiers(0);
    auto& host = dynamic_cast<AppEngineAngelScript::CASAppScriptEngine&>(*engine).GetHost();
    AngelScript::asIScriptModule* module = host.GetModule();
    // The address comes back untyped; the cast to bool relies on the script declaring shift as
    // bool.
    EXPECT_TRUE(*static_cast<bool*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("shift"))));
    read.reset();
}

// Bool() supplies false and true, so each TEST_P case runs twice, with the suffix Native or
// Generic. The skin engine test is a plain TEST and runs once.
INSTANTIATE_TEST_SUITE_P(Calls, ScriptInput, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Generic" : "Native"; });

} // namespace ScriptInputTest
