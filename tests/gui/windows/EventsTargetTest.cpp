/*
 * Follows structural window events through chains of event targets. One test links targets by hand
 * down to a recording window procedure and compares the messages that arrive. The other gives real
 * widgets a target that logs and can veto creation before it hands on to the widget's standard
 * target.
 */
#include "gui/widgets/NativeWidget.h"
#include "gui/WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Corvel;
using namespace Corvel::GUI;
namespace Msg = Corvel::Platform::Messages;
namespace WinMsg = Corvel::GUI::Windows::Messages;
using Corvel::Core::C2DSize;

namespace {

// The show-window message of the native form.
constexpr unsigned kShowMessage = 0x0018;

// A default window procedure that records the messages handed to it.
class CRecordingWindowProc : public IWindowProc {
public:
    void CallDefaultWindowProc(const INativeEvent& event) override
    {
        messages.push_back(event.GetMessage());
        // An arbitrary value that the test reads back from the original size event, to show that a
        // result set at the end of the chain reaches the event inside the form.
        event.SetResult(11);
    }
    std::vector<unsigned> messages;
};

// Intercepts creation and sizes, then hands on.
class CInterceptingTarget : public CWidgetEventsTarget {
public:
    using CWidgetEventsTarget::CWidgetEventsTarget;
    bool OnCreate(const IWindowCreateEvent& event) override
    {
        log.push_back("create");
        // A refusal short-circuits, so the base target and whatever follows it never see the
        // creation.
        return acceptCreation && CWidgetEventsTarget::OnCreate(event);
    }
    void OnSize(const ISizeEvent& event) override
    {
        log.push_back("size " + std::to_string(event.GetSize().width) + "x" + std::to_string(event.GetSize().height));
        CWidgetEventsTarget::OnSize(event);
    }
    bool acceptCreation = true;
    std::vector<std::string> log;
};

class CInterceptedWidget : public CWidget {
public:
    // The qualified call is needed: a plain GetEventsTarget() would dispatch to the override
    // below, which returns the member being constructed, and the target would be chained to
    // itself.
    CInterceptedWidget() : target(&CWidgetBase::GetEventsTarget()) {}
    IWidgetEventsTarget& GetEventsTarget() override { return target; }
    CInterceptingTarget target;
};

} // namespace

// A chain ending at the default handler: structural events reach the window procedure as their
// native messages, in order; creation is accepted there and a top-level change goes nowhere.
TEST(EventsTarget, ChainEndsInTheDefaultWindowProcedure)
{
    CRecordingWindowProc proc;
    CNativeWidgetEventsHandler handler(proc);
    // Events run from chain to first to handler to proc. Each object is declared after the one it
    // points to, so it is destroyed earlier and no link dangles.
    CWidgetEventsTarget first(&handler);
    CWidgetEventsTarget chain(&first);
    int window = 0;
    const CWin32NativeEvent size(&window, Msg::kSize, 0, 0);
    const CWin32NativeEvent move(&window, Msg::kMove, 0, 0);
    const CWin32NativeEvent enable(&window, Msg::kEnable, 1, 0);
    const CWin32NativeEvent show(&window, kShowMessage, 1, 0);
    const CWin32NativeEvent destroy(&window, WinMsg::kDestroy, 0, 0);
    const CWin32NativeEvent create(&window, Msg::kCreate, 0, 0);
    chain.OnSize(CWin32SizeEvent(size));
    chain.OnMove(CWin32PositionEvent(move));
    chain.OnEnable(CWin32EnableEvent(enable));
    chain.OnShow(CWin32NativeEvent(show));
    chain.OnTopLevelWindowChanged(CWin32NativeEvent(show));
    EXPECT_TRUE(chain.OnCreate(CWin32OpenEvent(create)));
    chain.OnDestroy(CWin32NativeEvent(destroy));
    // Five messages for seven calls: neither the creation nor the top-level change shows up.
    EXPECT_EQ((std::vector<unsigned>{Msg::kSize, Msg::kMove, Msg::kEnable, kShowMessage, WinMsg::kDestroy}),
              proc.messages);
    EXPECT_EQ(11, size.GetResult());

    // With no next target, creation is still accepted and destruction is simply ignored.
    CWidgetEventsTarget alone;
    EXPECT_TRUE(alone.OnCreate(CWin32OpenEvent(create)));
    alone.OnDestroy(CWin32NativeEvent(destroy));
}

TEST(EventsTarget, WidgetTargetSeesItsWindowsEventsAndCanRefuseCreation)
{
    const WindowHandle top = CorvelTest::NewTopLevelWindow(50, 50);
    IWidget* host = CWidgetAdapter::FromHandle(top);

    CInterceptedWidget refused;
    refused.target.acceptCreation = false;
    refused.SetSize(C2DSize(10, 10));
    EXPECT_FALSE(refused.CreateInWidget(*host));
    EXPECT_FALSE(refused.IsCreated());
    // The only entry is the creation, so a refused widget gets no size event.
    EXPECT_EQ(std::vector<std::string>{"create"}, refused.target.log);

    CInterceptedWidget accepted;
    accepted.SetSize(C2DSize(10, 10));
    ASSERT_TRUE(accepted.CreateInWidget(*host));
    // Creation has already written to the log; clearing it lets the next check demand exactly one
    // size event.
    accepted.target.log.clear();
    accepted.SetSize(C2DSize(20, 15));
    EXPECT_EQ(std::vector<std::string>{"size 20x15"}, accepted.target.log);
    EXPECT_EQ(C2DSize(20, 15), accepted.GetClientSize());
    accepted.Destroy();
    Windows::DestroyWindow(top);
}
