// The creatable windows: classes and styles of the generic window's flags, owners, creation
// again and refused, keys handed to the owner, Tab between controls, the default button manager
// and the child widgets of a window.

#include "gui/TopLevelWindowSupport.h"
#include "platform/windowing/X11Input.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace S = Corvel::GUI::Windows::Styles;
namespace VK = Corvel::Platform::VirtualKeys;
namespace Msg = Corvel::Platform::Messages;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;
using Corvel::Platform::MessageLParam;
using Corvel::Platform::MessageParam;
using Corvel::Platform::MessageResult;
using Corvel::Platform::WindowHandle;
using CorvelTest::CFunctionCommand;
using CorvelTest::CLoggedButton;
using CorvelTest::CLoggedFrameWindow;

// Builds windows through the framework's classes and checks the results with window table queries
// and with logs that the windows, buttons and a window procedure write. Most tests create a
// window, act on it or its handle, then compare handles, styles, focus or log entries in exact
// order. The key test shares one global pointer between its body and the owner's window procedure,
// so that pointer must be set before keys are injected and cleared before the vector behind it
// goes.
bool EndsWith(const std::string& text, const std::string& end)
{
    // The size check comes first because the subtraction is unsigned: for a text shorter than the
    // ending it would wrap to a huge position and compare would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(Window, GenericFlagsChooseClassStyleAndExtendedStyle)
{
    struct CCase {
        std::uint32_t flags;
        const char* classEnd;
        unsigned classStyle;
        unsigned style;
        unsigned exStyle;
    };
    // Against the first row, the three named flags of the last one together drop the no-close
    // class and the popup style and add the tool window style. With all eight low bits set, the
    // border gives way to the thick frame.
    const CCase cases[] = {
        {0x00, "_Corvel_GUI_GenericWindowClass_NoClose", W::ClassStyles::kNoClose, S::kClipChildren | S::kBorder | S::kPopup, 0},
        {0xFF, "_Corvel_GUI_GenericWindowClass_", 0,
         S::kClipChildren | S::kSysMenu | S::kMinimizeBox | S::kMaximizeBox | S::kThickFrame, W::ExStyles::kToolWindow},
        {CGenericWindow::kEnableClose | CGenericWindow::kEnableTitleBar | CGenericWindow::kFloating,
         "_Corvel_GUI_GenericWindowClass_", 0, S::kClipChildren | S::kBorder, W::ExStyles::kToolWindow},
    };
    for (const CCase& c : cases) {
        // All rows share the same assertions, so a failure needs the flags printed to tell which
        // row it came from.
        SCOPED_TRACE(c.flags);
        CGenericWindow window;
        window.SetFlags(c.flags);
        window.SetSize(C2DSize(40, 30));
        ASSERT_TRUE(window.Create(nullptr));
        // Only the end of the name is compared, whatever stands before it. The ending with the
        // bare underscore still tells the two classes apart, since a name ending in NoClose does
        // not match it.
        EXPECT_TRUE(EndsWith(W::GetClassName(window.GetHandle()), c.classEnd)) << W::GetClassName(window.GetHandle());
        EXPECT_EQ(c.classStyle, W::GetClassStyle(window.GetHandle()));
        // The table leaves out kVisible because it is common to all rows: a window that nobody hid
        // before Create comes up visible.
        EXPECT_EQ(c.style | S::kVisible, W::GetStyle(window.GetHandle()));
        EXPECT_EQ(c.exStyle, W::GetExStyle(window.GetHandle()));
    }
    // Both calls come before there is a handle, so the window has to remember them until Create.
    // The result is the style of the row without flags, plus kDisabled and without kVisible.
    CGenericWindow hidden;
    hidden.Show(false);
    hidden.SetEnabled(false);
    ASSERT_TRUE(hidden.Create(nullptr));
    EXPECT_EQ(S::kClipChildren | S::kBorder | S::kPopup | S::kDisabled, W::GetStyle(hidden.GetHandle()));
}

TEST(Window, OwnersCreationAgainAndRefusal)
{
    CLoggedFrameWindow owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CLoggedFrameWindow owned;
    ASSERT_TRUE(owned.CreateInWindow(owner));
    EXPECT_EQ(owner.GetHandle(), owned.GetParentWindowHandle());

    // Creating again replaces the old window.
    const WindowHandle first = owned.GetHandle();
    ASSERT_TRUE(owned.Create(nullptr));
    EXPECT_FALSE(W::IsWindow(first));
    EXPECT_NE(first, owned.GetHandle());
    // Exactly one entry: the replaced window reported its end once, and the log holds nothing else
    // from either creation.
    EXPECT_EQ(std::vector<std::string>{"destroy"}, owned.log);

    // A message-only window owns nothing; a window marked null refuses to own.
    W::CWindowClass messageClass;
    messageClass.name = "Message";
    messageClass.procedure = &W::DefaultWindowProcedure;
    W::RegisterWindowClass(messageClass);
    const WindowHandle messageWindow = W::CreateWindow("Message", 0, C2DRectangle(0, 0, 1, 1), nullptr, nullptr);
    CLoggedFrameWindow unowned;
    // A message-only owner is dropped, not refused: Create succeeds and the new window simply has
    // no owner.
    ASSERT_TRUE(unowned.Create(messageWindow));
    EXPECT_EQ(nullptr, W::GetOwner(unowned.GetHandle()));
    // Owners are set later too, but never in a circle.
    unowned.SetOwnerHandle(owner.GetHandle());
    EXPECT_EQ(owner.GetHandle(), unowned.GetParentWindowHandle());
    // At this point owner already owns unowned, so the reverse link would close a circle. The call
    // is ignored and owner stays without an owner.
    owner.SetOwnerHandle(unowned.GetHandle());
    EXPECT_EQ(nullptr, owner.GetParentWindowHandle());
    // The mark changes the outcome for the same handle: Create went through with it above and
    // fails with it below.
    WindowLinks::MarkNullWindow(messageWindow, true);
    CLoggedFrameWindow refused;
    EXPECT_FALSE(refused.Create(messageWindow));
    W::DestroyWindow(messageWindow);
}

class CRefusingTarget : public CWidgetEventsTarget {
public:
    // The return value decides the creation: false makes Create fail. The flag lets a test refuse
    // first and then allow it on the same object.
    bool OnCreate(const IWindowCreateEvent&) override { return !refuse; }
    bool refuse = true;
};

class CRefusingWindow : public CFrameWindow {
public:
    IWidgetEventsTarget& GetEventsTarget() override { return target; }
    CRefusingTarget target;
};

TEST(Window, AnEventsTargetCanRefuseTheCreation)
{
    CRefusingWindow window;
    // Set while no window exists and followed by a refused creation, the title must survive both
    // to become the text of the window created later.
    window.SetTitle("kept");
    EXPECT_FALSE(window.Create(nullptr));
    EXPECT_FALSE(window.IsCreated());
    window.target.refuse = false;
    ASSERT_TRUE(window.Create(nullptr));
    EXPECT_EQ("kept", W::GetWindowText(window.GetHandle()));
}

// A keyboard target that takes typed characters only, as an edit box would.
class CCharacterTarget : public CKeyboardTarget {
public:
    // Printable characters, as a text field takes them; Enter's carriage return is refused.
    bool AcceptsKey(const IKeyEvent& event) override
    {
        // Plain char may be signed, so without the cast a byte such as 0xE9 would compare as -23
        // and be refused. Carriage return is 13, below 0x20.
        return event.GetKeyCode() == Keys::kCharacter && static_cast<unsigned char>(event.GetCharacter()) >= 0x20;
    }
};

class CTypingWindow : public CFrameWindow {
public:
    IKeyboardTarget& GetKeyboardTarget() override { return target; }
    CCharacterTarget target;
};

// The window procedure is a plain function and cannot capture a test's locals, so it reaches the
// list through this pointer. Null means nothing is recorded.
std::vector<std::pair<unsigned, MessageParam>>* g_ownerKeys = nullptr;

// Records key presses and releases but no characters, and still passes every message on to the
// default processing.
MessageResult OwnerProcedure(WindowHandle window, unsigned message, MessageParam wParam, MessageLParam lParam)
{
    if (g_ownerKeys != nullptr && (message == Msg::kKeyDown || message == Msg::kKeyUp))
        g_ownerKeys->emplace_back(message, wParam);
    return W::DefaultWindowProcedure(window, message, wParam, lParam);
}

TEST(Window, KeysTheWindowDoesNotWantGoToTheOwner)
{
    std::vector<std::pair<unsigned, MessageParam>> ownerKeys;
    g_ownerKeys = &ownerKeys;
    const WindowHandle owner = W::CreateWindow(CorvelTest::TestWindowClass("CorvelTest::KeyOwner", &OwnerProcedure),
                                               S::kVisible, C2DRectangle(0, 0, 100, 100), nullptr, nullptr);
    CTypingWindow window;
    ASSERT_TRUE(window.Create(owner));
    // Enter: no default button, refused by the target: the owner gets it.
    CorvelTest::PressKey(window.GetHandle(), VK::kReturn);
    W::InjectKey(Msg::kKeyUp, VK::kReturn);
    // A letter types a character the target takes: it stays.
    W::InjectKey(Msg::kKeyDown, 'A');
    // F1 types nothing.
    W::InjectKey(Msg::kKeyDown, VK::kF1);
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return ownerKeys.size() >= 3; }, TestSupport::kHangLimitMs));
    using Key = std::pair<unsigned, MessageParam>;
    // F1 comes last on purpose: had the letter been handed on too, it would stand before F1 and
    // the lists would differ. The extra parentheses keep the macro from splitting the braced list
    // at its commas.
    EXPECT_EQ((std::vector<Key>{{Msg::kKeyDown, VK::kReturn}, {Msg::kKeyUp, VK::kReturn}, {Msg::kKeyDown, VK::kF1}}), ownerKeys);

    // Without an owner the key goes to default processing and nowhere else.
    CTypingWindow alone;
    ASSERT_TRUE(alone.Create(nullptr));
    // Recording stays on and the old owner still exists, so a key that wrongly reached it would
    // show up in the emptied list.
    ownerKeys.clear();
    CorvelTest::PressKey(alone.GetHandle(), VK::kReturn);
    W::ProcessMessages();
    EXPECT_TRUE(ownerKeys.empty());
    g_ownerKeys = nullptr;
    W::DestroyWindow(owner);
}

TEST(Window, TabWalksTheEnabledTabStopsAndWraps)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(100, 100));
    ASSERT_TRUE(window.Create(nullptr));
    std::vector<std::unique_ptr<CWidget>> controls;
    for (int i = 0; i < 3; ++i) {
        controls.push_back(std::make_unique<CWidget>());
        controls.back()->SetSize(C2DSize(10, 10));
        ASSERT_TRUE(controls.back()->CreateInWidget(*CWidgetAdapter::FromHandle(window.GetHandle())));
        controls.back()->SetTabStop(true);
    }
    const WindowHandle a = controls[0]->GetHandle(), b = controls[1]->GetHandle(), c = controls[2]->GetHandle();
    // Z order, bottom first: a, b, c. From the window itself Tab goes to the top-most child.
    CorvelTest::PressKey(window.GetHandle(), VK::kTab);
    EXPECT_EQ(c, W::GetFocus());
    // Forward goes up the Z order and wraps to the bottom.
    window.MoveFocusToNextControl();
    EXPECT_EQ(a, W::GetFocus());
    window.MoveFocusToNextControl();
    EXPECT_EQ(b, W::GetFocus());
    // Disabled controls are skipped.
    W::EnableWindow(c, false);
    // The focus is on b and the next one up, c, is disabled, so the walk wraps round to a.
    window.MoveFocusToNextControl();
    EXPECT_EQ(a, W::GetFocus());
    // Backward with Shift.
    Corvel::Platform::SetThreadModifiers(Corvel::Platform::Modifiers::kShift);
    // Backward from a, the bottom one, the walk wraps to the top, passes over the disabled c and
    // lands on b.
    window.MoveFocusToNextControl();
    EXPECT_EQ(b, W::GetFocus());
    // The modifiers belong to the thread, not to the window: left set, they would turn later moves
    // backward, in other tests too.
    Corvel::Platform::SetThreadModifiers(0);
    // Nothing to go to: the focus goes to the first candidate.
    W::EnableWindow(a, false);
    W::EnableWindow(b, false);
    W::SetFocus(b);
    // All three are disabled now, c since the earlier step. The walk finds no enabled stop and
    // still moves the focus, from b to c.
    window.MoveFocusToNextControl();
    EXPECT_EQ(c, W::GetFocus());
}

TEST(DefaultButtonManager, LastButtonToChangeFocusIsTheDefault)
{
    // Declared first so that it outlives the buttons, which write to it through a pointer.
    std::vector<std::string> log;
    CDefaultButtonManager manager;
    CLoggedButton first("first", &log);
    CLoggedButton second("second", &log);
    manager.SetDefaultButton(&first);
    manager.SetDefaultButton(&second);
    EXPECT_EQ((std::vector<std::string>{"first default", "first not default", "second default"}), log);
    log.clear();
    // Nobody calls SetDefaultButton here: the manager listens to the buttons it was given and
    // makes the one that reports a focus change the default, telling the old one first.
    first.NotifyFocusChanged();
    EXPECT_EQ(&first, manager.GetDefaultButton());
    EXPECT_EQ((std::vector<std::string>{"second not default", "first default"}), log);
    // Null forgets the default without calling it.
    log.clear();
    manager.SetDefaultButton(nullptr);
    EXPECT_EQ(nullptr, manager.GetDefaultButton());
    EXPECT_TRUE(log.empty());

    // A button deleted before the manager is forgotten, never called.
    auto third = std::make_unique<CLoggedButton>("third", &log);
    manager.SetDefaultButton(third.get());
    // Forgetting the default did not remove any button: first and second are still known, and
    // third makes three.
    EXPECT_EQ(3u, manager.CountButtons());
    third.reset();
    EXPECT_EQ(nullptr, manager.GetDefaultButton());
    EXPECT_EQ(2u, manager.CountButtons());
    manager.Clear();
    // After Clear the manager no longer hears the button, so a focus change that made it the
    // default before now has no effect.
    first.NotifyFocusChanged();
    EXPECT_EQ(nullptr, manager.GetDefaultButton());
}

TEST(Window, DefaultButtonIsAppliedAgainAtCreation)
{
    std::vector<std::string> log;
    CLoggedButton ok("ok", &log);
    CLoggedFrameWindow window;
    window.GetDefaultButtonManager().SetDefaultButton(&ok);
    // SetDefaultButton already called the button once; dropping that entry leaves only the call
    // made by Create.
    log.clear();
    ASSERT_TRUE(window.Create(nullptr));
    EXPECT_EQ(std::vector<std::string>{"ok default"}, log);
}

TEST(WidgetChildren, IteratorVisitsFrameworkWidgetsBottomFirst)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(100, 100));
    ASSERT_TRUE(window.Create(nullptr));
    IWidget& own = *CWidgetAdapter::FromHandle(window.GetHandle());
    CWidget first;
    first.SetSize(C2DSize(10, 10));
    ASSERT_TRUE(first.CreateInWidget(own));
    // A child window no framework object drives, between the two.
    const WindowHandle foreign = W::CreateWindow(CorvelTest::PlainWindowClass(), S::kChild | S::kVisible,
                                                 C2DRectangle(0, 0, 5, 5), window.GetHandle(), nullptr);
    CWidget second;
    second.SetSize(C2DSize(10, 10));
    ASSERT_TRUE(second.CreateInWidget(own));

    // The caller owns the iterator it gets. The argument says whether child windows without a
    // framework object are visited as well.
    std::unique_ptr<Corvel::Containers::IIterator<IWidget>> frameworkOnly(own.CreateChildrenIterator(false));
    std::vector<IWidget*> visited;
    for (frameworkOnly->First(); !frameworkOnly->IsDone(); frameworkOnly->Next())
        visited.push_back(frameworkOnly->GetValue());
    EXPECT_EQ((std::vector<IWidget*>{&first, &second}), visited);

    // Walking down from the top is reached through the concrete iterator class. The same iterator
    // is used again after a finished pass, since FirstFromTop starts over.
    auto* walker = dynamic_cast<CWidgetIterator*>(frameworkOnly.get());
    ASSERT_NE(nullptr, walker);
    visited.clear();
    for (walker->FirstFromTop(); !walker->IsDone(); walker->NextDown())
        visited.push_back(walker->GetValue());
    EXPECT_EQ((std::vector<IWidget*>{&second, &first}), visited);

    std::unique_ptr<Corvel::Containers::IIterator<IWidget>> all(own.CreateChildrenIterator(true));
    std::vector<WindowHandle> handles;
    for (all->First(); !all->IsDone(); all->Next())
        handles.push_back(all->GetValue()->GetHandle());
    // The foreign window has no widget of the test's own to compare with, so handles are compared.
    // The order is that of creation, as each new child lies above the earlier ones.
    EXPECT_EQ((std::vector<WindowHandle>{first.GetHandle(), foreign, second.GetHandle()}), handles);

    // A widget without children gives an iterator that is done right after First; its siblings are
    // not visited.
    std::unique_ptr<Corvel::Containers::IIterator<IWidget>> none(first.CreateChildrenIterator(true));
    none->First();
    EXPECT_TRUE(none->IsDone());
}

} // namespace
