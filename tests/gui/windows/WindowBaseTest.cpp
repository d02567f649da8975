// Top-level window objects on the window table: state kept before creation, opacity, the close
// sequence (hide on close, close on Escape, closed by the user), the modal showing and the content
// widget kept at the size of the client area.

#include "gui/TopLevelWindowSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Corvel::GUI;
namespace W = Corvel::GUI::Windows;
namespace VK = Corvel::Platform::VirtualKeys;
using Corvel::Core::C2DPoint;
using Corvel::Core::C2DRectangle;
using Corvel::Core::C2DSize;
using Corvel::Platform::WindowHandle;
using CorvelTest::CFunctionCommand;
using CorvelTest::CLoggedFrameWindow;

TEST(WindowBase, StateSetBeforeCreationIsStoredAndUsedByIt)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(30, 40));
    window.SetPosition(C2DPoint(5, 6));
    window.Move(C2DPoint(3, 4));
    window.SetTitle("Réglages");
    EXPECT_EQ(C2DSize(0, 0), window.GetSize());
    EXPECT_EQ(C2DPoint(8, 10), window.GetPosition());
    EXPECT_EQ(C2DSize(0, 0), window.GetClientSize());
    EXPECT_EQ(C2DRectangle(), window.GetClientRectangle());

    ASSERT_TRUE(window.Create(nullptr));
    EXPECT_EQ(C2DRectangle(8, 10, 30, 40), W::GetWindowRectangle(window.GetHandle()));
    EXPECT_EQ(C2DSize(30, 40), window.GetSize());
    EXPECT_STREQ("Réglages", window.GetTitle());
    EXPECT_EQ("Réglages", W::GetWindowText(window.GetHandle()));

    // Once created, geometry goes to the window.
    window.Move(C2DPoint(2, 0));
    EXPECT_EQ(C2DPoint(10, 10), W::GetWindowRectangle(window.GetHandle()).origin);
    window.SetSize(C2DSize(50, 20));
    EXPECT_EQ(C2DSize(50, 20), W::GetWindowRectangle(window.GetHandle()).size);
}

TEST(WindowBase, OpacityBelowOneMakesTheWindowLayered)
{
    struct CCase {
        float opacity;
        float stored;
        bool layered;
        int alpha;
    };
    const CCase cases[] = {
        {0.999f, 0.999f, true, 254}, {1.0f, 1.0f, false, 255}, {0.5f, 0.5f, true, 127},
        {1.7f, 1.0f, false, 255},    {-0.2f, 0.0f, true, 0},
    };
    CLoggedFrameWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    int notified = 0;
    CFunctionCommand listener([&] { ++notified; });
    window.GetOpacityChangedEventProvider().AddListener(listener);
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.opacity);
        window.SetOpacity(0.25f);
        notified = 0;
        window.SetOpacity(c.opacity);
        EXPECT_EQ(c.stored, window.GetOpacity());
        EXPECT_EQ(c.layered, window.IsTransparent());
        EXPECT_EQ(c.alpha, W::GetLayeredAlpha(window.GetHandle()));
        EXPECT_EQ(1, notified);
        window.SetOpacity(c.opacity); // the same value again tells nobody
        EXPECT_EQ(1, notified);
    }
    window.GetOpacityChangedEventProvider().RemoveListener(&listener);

    CLoggedFrameWindow early;
    early.SetOpacity(0.5f);
    ASSERT_TRUE(early.Create(nullptr));
    EXPECT_TRUE(early.IsTransparent());
    EXPECT_EQ(127, W::GetLayeredAlpha(early.GetHandle()));
}

TEST(WindowBase, HideOnCloseKeepsTheWindowAndEndsTheModalShowing)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(60, 40));
    ASSERT_TRUE(window.Create(nullptr));
    window.SetHideOnClose(true);
    bool ended = false;
    ASSERT_TRUE(window.ShowModal([&ended] { ended = true; }));
    // The close button, as the X back end delivers it.
    W::PostMessage(window.GetHandle(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
    W::ProcessMessages();
    EXPECT_TRUE(window.IsCreated());
    EXPECT_FALSE(window.IsShown());
    EXPECT_FALSE(W::IsWindowVisible(window.GetHandle()));
    EXPECT_FALSE(window.IsShownModal());
    EXPECT_TRUE(ended);
    EXPECT_TRUE(window.log.empty());

    // Closing by hiding was the user's close; the program's later Destroy is not.
    window.Destroy();
    EXPECT_EQ(std::vector<std::string>{"destroy"}, window.log);
    EXPECT_FALSE(window.IsCreated());
}

TEST(WindowBase, EscapeClosesAsTheUserOnlyWhenAsked)
{
    CLoggedFrameWindow plain;
    ASSERT_TRUE(plain.Create(nullptr));
    CorvelTest::PressKey(plain.GetHandle(), VK::kEscape);
    EXPECT_TRUE(plain.IsCreated());
    EXPECT_EQ(std::vector<unsigned>{VK::kEscape}, plain.keysSeen);

    CLoggedFrameWindow closing;
    closing.SetCloseOnEscape(true);
    ASSERT_TRUE(closing.Create(nullptr));
    CorvelTest::PressKey(closing.GetHandle(), VK::kEscape);
    EXPECT_FALSE(closing.IsCreated());
    EXPECT_TRUE(closing.keysSeen.empty());
    EXPECT_EQ((std::vector<std::string>{"closed-by-user", "destroy"}), closing.log);
}

// Deletes its window when the window is destroyed, as owners of dialogs often do.
class CSelfDeletingWindow : public CFrameWindow {
public:
    CSelfDeletingWindow() : m_target(*this) {}
    IWidgetEventsTarget& GetEventsTarget() override { return m_target; }

private:
    class CTarget : public CWidgetEventsTarget {
    public:
        explicit CTarget(CSelfDeletingWindow& window) : m_window(window) {}
        void OnDestroy(const IEvent&) override { delete &m_window; }

    private:
        CSelfDeletingWindow& m_window;
    };
    CTarget m_target;
};

TEST(WindowBase, AWindowDeletedWhileHandlingItsDestructionIsNotTouchedAgain)
{
    auto* window = new CSelfDeletingWindow;
    window->SetCloseOnEscape(true);
    ASSERT_TRUE(window->Create(nullptr));
    const WindowHandle handle = window->GetHandle();
    CorvelTest::PressKey(handle, VK::kEscape); // ASan reports any later use
    EXPECT_FALSE(W::IsWindow(handle));

    // The same shown modal, closed by the close button.
    window = new CSelfDeletingWindow;
    ASSERT_TRUE(window->Create(nullptr));
    ASSERT_TRUE(window->ShowModal({}));
    W::PostMessage(window->GetHandle(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
    W::ProcessMessages();
}

TEST(WindowBase, CloseAnsweredWithoutDestroyingIsNoUserClose)
{
    CLoggedFrameWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    window.keepOpenOnClose = true;
    W::SendMessage(window.GetHandle(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
    EXPECT_TRUE(window.IsCreated());
    window.Destroy();
    EXPECT_EQ(std::vector<std::string>{"destroy"}, window.log);

    // Without an answer the close button destroys the window as a user close.
    CLoggedFrameWindow closing;
    ASSERT_TRUE(closing.Create(nullptr));
    W::SendMessage(closing.GetHandle(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
    EXPECT_EQ((std::vector<std::string>{"closed-by-user", "destroy"}), closing.log);
}

TEST(WindowBase, EnterClicksTheDefaultButton)
{
    CLoggedFrameWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    CorvelTest::PressKey(window.GetHandle(), VK::kReturn);
    EXPECT_EQ(std::vector<unsigned>{VK::kReturn}, window.keysSeen);

    CorvelTest::CLoggedButton ok("ok");
    window.GetDefaultButtonManager().SetDefaultButton(&ok);
    window.keysSeen.clear();
    CorvelTest::PressKey(window.GetHandle(), VK::kReturn);
    EXPECT_EQ(1, ok.clicks);
    EXPECT_TRUE(window.keysSeen.empty());
    window.GetDefaultButtonManager().Clear();
}

TEST(WindowBase, ShownModalTheOwnerIsDisabledAndGetsItsStateBack)
{
    CLoggedFrameWindow owner;
    ASSERT_TRUE(owner.Create(nullptr));
    for (const bool ownerEnabled : {true, false}) {
        SCOPED_TRACE(ownerEnabled);
        W::EnableWindow(owner.GetHandle(), ownerEnabled);
        CLoggedFrameWindow dialog;
        ASSERT_TRUE(dialog.Create(owner.GetHandle()));
        ASSERT_TRUE(dialog.ShowModal({}));
        EXPECT_FALSE(W::IsWindowEnabled(owner.GetHandle()));
        dialog.EndModal();
        EXPECT_EQ(ownerEnabled, W::IsWindowEnabled(owner.GetHandle()));
    }

    CLoggedFrameWindow modal;
    ASSERT_TRUE(modal.Create(owner.GetHandle()));
    W::EnableWindow(owner.GetHandle(), true);
    modal.SetModal(true);
    EXPECT_FALSE(W::IsWindowEnabled(owner.GetHandle()));
    // A modal window that goes gives its owner back.
    modal.Destroy();
    EXPECT_TRUE(W::IsWindowEnabled(owner.GetHandle()));
}

// Shown modal without a loop of its own: the call returns at once, the owner's whole top-level
// window (not only the widget that opened it) takes no input until the last modal window over it
// goes, and the opener hears of the end from the queue, not from inside the closing window.
TEST(WindowBase, ShownModalTheOwnerWaitsWithoutALoopAndTheOpenerHearsOfTheEnd)
{
    CLoggedFrameWindow owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CWidget opener;
    opener.SetSize(C2DSize(20, 20));
    ASSERT_TRUE(opener.CreateInWindow(owner));
    CLoggedFrameWindow dialog;
    CLoggedFrameWindow box;
    dialog.Show(false);
    box.Show(false);
    ASSERT_TRUE(dialog.Create(opener.GetHandle()));
    int ended = 0;
    ASSERT_TRUE(dialog.ShowModal([&] { ++ended; }));
    EXPECT_TRUE(dialog.IsVisible());
    EXPECT_FALSE(W::IsWindowEnabled(owner.GetHandle()));
    ASSERT_TRUE(box.Create(dialog.GetHandle()));
    ASSERT_TRUE(box.ShowModal({}));
    EXPECT_FALSE(W::IsWindowEnabled(dialog.GetHandle()));

    // Escape leaves a window that is not made to close on it (its owner notwithstanding), and
    // closes one that is as its close button would.
    W::SetFocus(box.GetHandle());
    CorvelTest::PressKey(box.GetHandle(), VK::kEscape);
    EXPECT_NE(nullptr, box.GetHandle()) << "Escape closed a window without close on Escape";
    box.SetCloseOnEscape(true);
    CorvelTest::PressKey(box.GetHandle(), VK::kEscape);
    EXPECT_EQ(nullptr, box.GetHandle());
    EXPECT_TRUE(W::IsWindowEnabled(dialog.GetHandle()));
    EXPECT_FALSE(W::IsWindowEnabled(owner.GetHandle())) << "the dialog is still up";
    dialog.Destroy();
    EXPECT_TRUE(W::IsWindowEnabled(owner.GetHandle()));
    EXPECT_EQ(0, ended) << "told from the queue, after the window's own messages";
    W::ProcessMessages();
    EXPECT_EQ(1, ended);

    // Hiding ends it too; a window deleted by its opener tells nobody.
    auto hidden = std::make_unique<CLoggedFrameWindow>();
    hidden->Show(false);
    ASSERT_TRUE(hidden->Create(owner.GetHandle()));
    ASSERT_TRUE(hidden->ShowModal([&] { ++ended; }));
    hidden->Show(false);
    EXPECT_TRUE(W::IsWindowEnabled(owner.GetHandle()));
    ASSERT_TRUE(hidden->ShowModal([&] { ended += 10; }));
    hidden.reset();
    EXPECT_TRUE(W::IsWindowEnabled(owner.GetHandle()));
    W::ProcessMessages();
    EXPECT_EQ(2, ended);
}

// Where windows reach a screen, one that gets no native window is never waited for: ShowModal
// refuses it with a log line.
TEST(WindowBase, AWindowThatReachesNoScreenIsNeverWaitedFor)
{
    struct CRefusingPresenter : W::ITopLevelPresenter {
        void OnTopLevelShown(WindowHandle) override {}
        bool Present(WindowHandle) override { return false; }
    } refusing;
    W::ITopLevelPresenter* previous = W::SetTopLevelPresenter(&refusing);
    CLoggedFrameWindow owner;
    ASSERT_TRUE(owner.Create(nullptr));
    CLoggedFrameWindow dialog;
    dialog.Show(false);
    ASSERT_TRUE(dialog.Create(owner.GetHandle()));
    testing::internal::CaptureStderr();
    bool ended = false;
    EXPECT_FALSE(dialog.ShowModal([&] { ended = true; }));
    const std::string log = testing::internal::GetCapturedStderr();
    W::SetTopLevelPresenter(previous);
    EXPECT_NE(log.find("is on no screen"), std::string::npos) << log;
    EXPECT_TRUE(W::IsWindowEnabled(owner.GetHandle()));
    W::ProcessMessages();
    EXPECT_FALSE(ended);
}

TEST(WindowBase, ContentWidgetAndClientAreaKeepTheSameSize)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(50, 50));
    ASSERT_TRUE(window.Create(nullptr));
    // The window's own widget stands in until content is set.
    ASSERT_NE(nullptr, window.GetWidget());
    EXPECT_EQ(window.GetHandle(), window.GetWidget()->GetHandle());

    auto* content = new CWidget;
    content->SetSize(C2DSize(200, 100));
    ASSERT_TRUE(content->CreateInWindow(window));
    EXPECT_EQ(content, window.GetWidget());
    window.SetWidget(content, true);
    EXPECT_EQ(C2DSize(200, 100), window.GetClientSize());
    EXPECT_EQ(window.GetHandle(), W::GetParent(content->GetHandle()));

    // The frame resized (by the window manager or the user) resizes the content.
    W::MoveWindow(window.GetHandle(), C2DRectangle(W::GetWindowRectangle(window.GetHandle()).origin, C2DSize(300, 150)));
    EXPECT_EQ(C2DSize(300, 150), content->GetSize());
    // And the content resized resizes the frame.
    content->SetSize(C2DSize(120, 80));
    EXPECT_EQ(C2DSize(120, 80), window.GetClientSize());
}

TEST(WindowBase, ContentItDoesNotOwnMayGoFirst)
{
    CLoggedFrameWindow window;
    window.SetSize(C2DSize(50, 50));
    ASSERT_TRUE(window.Create(nullptr));
    {
        CWidget content;
        content.SetSize(C2DSize(80, 60));
        ASSERT_TRUE(content.CreateInWindow(window));
        EXPECT_EQ(C2DSize(80, 60), window.GetClientSize());
    }
    EXPECT_EQ(nullptr, window.GetWidget());
    // Resizing and destroying reach no deleted widget (ASan would say).
    W::MoveWindow(window.GetHandle(), C2DRectangle(0, 0, 70, 70));
    window.Destroy();

    // The same before the window exists.
    CLoggedFrameWindow later;
    {
        CWidget content;
        later.SetWidget(&content, false);
    }
    EXPECT_EQ(nullptr, later.GetWidget());
}

TEST(WindowBase, TimersAddedBeforeCreationStartWithTheWindow)
{
    CLoggedFrameWindow window;
    int ticks = 0;
    CFunctionCommand tick([&] { ++ticks; });
    window.GetTimerProvider().AddTimer(5, &tick);
    EXPECT_FALSE(CorvelTest::PumpUntil([&] { return ticks > 0; }, 20));
    ASSERT_TRUE(window.Create(nullptr));
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return ticks >= 2; }));
    window.GetTimerProvider().RemoveTimer(&tick, false);

    // A window that does not exist is not shown modal.
    CLoggedFrameWindow notCreated;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(notCreated.ShowModal({}));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot be shown modal"), std::string::npos);
    EXPECT_FALSE(notCreated.IsShownModal());
}

TEST(WindowBaseThreads, ShowAndEnableFromAnotherThreadNotifyOnTheWindowThread)
{
    CLoggedFrameWindow window;
    ASSERT_TRUE(window.Create(nullptr));
    const Corvel::Platform::ThreadId gui = Corvel::Platform::GetCurrentThreadId();
    std::vector<Corvel::Platform::ThreadId> notified;
    CFunctionCommand listener([&] { notified.push_back(Corvel::Platform::GetCurrentThreadId()); });
    window.GetVisibilityChangedEventProvider().AddListener(listener);
    window.GetEnabledChangedEventProvider().AddListener(listener);
    W::SetQueueServed(true);
    std::thread([&] {
        window.Show(false);
        window.SetEnabled(false);
    }).join();
    EXPECT_TRUE(CorvelTest::PumpUntil([&] { return notified.size() == 2; }));
    W::SetQueueServed(false);
    EXPECT_EQ((std::vector<Corvel::Platform::ThreadId>{gui, gui}), notified);
    EXPECT_FALSE(W::IsWindowVisible(window.GetHandle()));
    EXPECT_FALSE(W::IsWindowEnabled(window.GetHandle()));
    window.GetVisibilityChangedEventProvider().RemoveListener(&listener);
    window.GetEnabledChangedEventProvider().RemoveListener(&listener);
}

} // namespace
