// The audio I/O routing window on the window table without a display: the entries of its lists, the
// panes that follow the counts, each choice written at once into the routing it edits, and the
// modal showing that returns at once and answers whether "Ok" closed it when it closes.

#include "../FakeAudioPlugin.h"

#include "audio/pluginhost/windows/AudioPluginIOWindow.h"
#include "gui/ControlKitSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using Audio::DSP::CProcessorIOMap;
using Audio::PluginHost::CAudioPluginIOWindow;
using PluginHostTesting::CFakeProcessor;
using Texts = std::vector<std::string>;

Texts IOListItems(GUI::Widgets::CDropDownListWidgetBase& list)
{
    Texts items;
    for (int i = 0; i < list.GetCount(); ++i) {
        std::string text(static_cast<std::size_t>(W::SendMessage(list.GetHandle(), Ctl::kComboGetItemTextLength, i, 0)), '\0');
        W::SendMessage(list.GetHandle(), Ctl::kComboGetItemText, i, reinterpret_cast<Platform::MessageLParam>(text.data()));
        items.push_back(text);
    }
    return items;
}

// Opens the list with a click and clicks the entry, as a user does (entries are rows of 22 pixels
// below the list).
void ChooseIOListEntry(GUI::Widgets::CDropDownListWidgetBase& list, int index)
{
    const Platform::WindowHandle top = W::GetTopLevelWindow(list.GetHandle());
    const Core::C2DRectangle r = W::GetWindowRectangle(list.GetHandle());
    const Core::C2DPoint origin = W::ScreenToClient(top, W::ClientToScreen(list.GetHandle(), Core::C2DPoint(0, 0)));
    const auto click = [top](Core::C2DPoint at) {
        W::InjectMouse(top, M::kLButtonDown, at, Platform::MouseFlags::kLeftButton);
        W::InjectMouse(top, M::kLButtonUp, at);
        W::ProcessMessages();
    };
    click(Core::C2DPoint(origin.x + r.size.width / 2, origin.y + r.size.height / 2));
    ASSERT_EQ(W::SendMessage(list.GetHandle(), Ctl::kComboGetDroppedState, 0, 0), 1) << "the list did not open";
    click(Core::C2DPoint(origin.x + r.size.width / 2, origin.y + r.size.height + 1 + index * 22 + 11));
    ASSERT_EQ(list.GetSelectedIndex(), index);
}

// A click at the centre of a widget of the window, as the user makes it.
void ClickIOWidget(CAudioPluginIOWindow& window, GUI::IWidget& widget)
{
    const Core::C2DRectangle r = W::GetWindowRectangle(widget.GetHandle());
    const Core::C2DPoint at = W::ScreenToClient(window.GetHandle(), W::ClientToScreen(widget.GetHandle(), Core::C2DPoint(r.size.width / 2, r.size.height / 2)));
    W::InjectMouse(window.GetHandle(), M::kLButtonDown, at, Platform::MouseFlags::kLeftButton);
    W::InjectMouse(window.GetHandle(), M::kLButtonUp, at);
    W::ProcessMessages();
}

void SnapshotIOWindow(CAudioPluginIOWindow& window, const char* name)
{
    W::ProcessMessages();
    if (const char* folder = std::getenv("CORVEL_TEST_SNAPSHOTS"); folder != nullptr && *folder != '\0')
        W::WriteSnapshot(window.GetHandle(), (std::string(folder) + "/" + name + ".png").c_str());
}

// A stereo plug-in routed on a host with two channels each way, its window made (not run).
struct CRoutingFixture {
    explicit CRoutingFixture(int pluginInputs = 2, int pluginOutputs = 2, int hostChannels = 2)
        : processor(pluginInputs, pluginOutputs, 0), window(routing, processor, hostChannels, hostChannels)
    {
    }
    void Make()
    {
        ASSERT_TRUE(window.Create(nullptr));
        window.Show(true);
        W::ProcessMessages();
    }
    std::vector<int> InputMap() const
    {
        std::vector<int> map;
        for (int i = 0; i < routing.GetInputsCount(); ++i)
            map.push_back(routing.GetInputMap(i));
        return map;
    }

    CProcessorIOMap routing;
    CFakeProcessor processor;
    CAudioPluginIOWindow window;
};

TEST(AudioPluginIOWindow, CountListsOfferAutomaticThenEveryCount)
{
    CRoutingFixture automatic;
    automatic.Make();
    EXPECT_EQ(IOListItems(automatic.window.GetInputsCountList()), (Texts{"Automatic (2)", "0 Inputs", "1 Input", "2 Inputs"}));
    EXPECT_EQ(IOListItems(automatic.window.GetOutputsCountList()), (Texts{"Automatic (2)", "0 Outputs", "1 Output", "2 Outputs"}));
    EXPECT_EQ(automatic.window.GetInputsCountList().GetSelectedIndex(), 0);
    EXPECT_FALSE(automatic.window.IsInputPaneDisplayed());
    EXPECT_FALSE(automatic.window.IsOutputPaneDisplayed());
    SnapshotIOWindow(automatic.window, "audio-io-window-automatic");

    // An explicit count: its Automatic entry tells no number.
    CRoutingFixture explicitInputs;
    explicitInputs.routing.SetInputsCount(1);
    explicitInputs.Make();
    EXPECT_EQ(IOListItems(explicitInputs.window.GetInputsCountList()).front(), "Automatic");
    EXPECT_EQ(explicitInputs.window.GetInputsCountList().GetSelectedIndex(), 2);
    EXPECT_TRUE(explicitInputs.window.IsInputPaneDisplayed());
    EXPECT_EQ(IOListItems(explicitInputs.window.GetOutputsCountList()).front(), "Automatic (2)");

    // A plug-in without inputs: Automatic and 0 only, and no rows.
    CRoutingFixture noInputs(0, 2);
    noInputs.Make();
    EXPECT_EQ(IOListItems(noInputs.window.GetInputsCountList()), (Texts{"Automatic (0)", "0 Inputs"}));
    EXPECT_EQ(noInputs.window.GetPluginInputsCount(), 0);
}

TEST(AudioPluginIOWindow, ChoicesChangeTheRoutingAtOnce)
{
    CRoutingFixture f(2, 2, 3);
    f.Make();
    // From Automatic to 2 inputs: the identity, shown in two rows.
    ChooseIOListEntry(f.window.GetInputsCountList(), 3);
    EXPECT_EQ(f.routing.GetInputsCount(), 2);
    EXPECT_EQ(f.InputMap(), (std::vector<int>{0, 1}));
    EXPECT_TRUE(f.window.IsInputPaneDisplayed());
    EXPECT_EQ(IOListItems(f.window.GetInputList(0)), (Texts{"None", "Channel 1", "Channel 2", "Channel 3"}));
    EXPECT_EQ(f.window.GetInputList(0).GetSelectedIndex(), 1);
    EXPECT_EQ(f.window.GetInputList(1).GetSelectedIndex(), 2);
    EXPECT_TRUE(f.window.GetInputList(1).IsVisible());
    SnapshotIOWindow(f.window, "audio-io-window-two-inputs");

    // Input 1 from channel 3, input 0 from none.
    ChooseIOListEntry(f.window.GetInputList(1), 3);
    ChooseIOListEntry(f.window.GetInputList(0), 0);
    EXPECT_EQ(f.InputMap(), (std::vector<int>{-1, 2}));

    // One input: the second row goes; 0 inputs: the pane goes.
    ChooseIOListEntry(f.window.GetInputsCountList(), 2);
    EXPECT_EQ(f.routing.GetInputsCount(), 1);
    EXPECT_FALSE(f.window.GetInputList(1).IsVisible());
    ChooseIOListEntry(f.window.GetInputsCountList(), 1);
    EXPECT_EQ(f.routing.GetInputsCount(), 0);
    EXPECT_FALSE(f.window.IsInputPaneDisplayed());

    // Outputs the same way; the mute box sets the routing's option.
    ChooseIOListEntry(f.window.GetOutputsCountList(), 3);
    ChooseIOListEntry(f.window.GetOutputList(0), 2);
    EXPECT_EQ(f.routing.GetOutputMap(0), 1);
    EXPECT_EQ(f.routing.GetOutputMap(1), 1);
    EXPECT_FALSE(f.routing.GetMuteUnusedChannels());
    ClickIOWidget(f.window, f.window.GetMuteBox());
    EXPECT_TRUE(f.routing.GetMuteUnusedChannels());
    ChooseIOListEntry(f.window.GetInputsCountList(), 2);
    SnapshotIOWindow(f.window, "audio-io-window-both-sides");
}

TEST(AudioPluginIOWindow, AHostChannelNotOfferedShowsAsNoneAndIsKept)
{
    CRoutingFixture f(2, 2, 2);
    f.routing.SetInputsCount(2);
    f.routing.SetInputMap(1, 5);
    f.Make();
    EXPECT_EQ(f.window.GetInputList(1).GetSelectedIndex(), 0);
    EXPECT_EQ(f.routing.GetInputMap(1), 5);
}

TEST(AudioPluginIOWindow, ManyChannelsWrapIntoColumnsOfLimitedHeight)
{
    CRoutingFixture f(24, 2, 24);
    f.routing.SetInputsCount(24);
    f.Make();
    SnapshotIOWindow(f.window, "audio-io-window-many-inputs");
    const auto bottomOf = [&](GUI::IWidget& widget) {
        return W::ScreenToClient(f.window.GetHandle(), W::ClientToScreen(widget.GetHandle(), Core::C2DPoint(0, 0))).y +
               widget.GetSize().height;
    };
    const int top = bottomOf(f.window.GetOutputsCountList());
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(f.window.GetInputList(i).IsVisible());
        EXPECT_LE(bottomOf(f.window.GetInputList(i)) - top, CAudioPluginIOWindow::kMaxPaneHeight + 40);
    }
}

TEST(AudioPluginIOWindow, RunReturnsAtOnceAndAnswersWhetherOkClosedItWhenItCloses)
{
    enum class EClose { kOk, kCancel, kEscape, kCloseBox };
    struct SCase {
        const char* name;
        EClose close;
        bool confirmed;
    };
    const SCase cases[] = {
        {"Ok", EClose::kOk, true},
        {"Cancel", EClose::kCancel, false},
        {"Escape", EClose::kEscape, false},
        {"close box", EClose::kCloseBox, false},
    };
    CorvelTest::CControlWindow owner(300, 200);
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRoutingFixture f;
        std::optional<bool> answer;
        ASSERT_TRUE(f.window.Run(owner.host.get(), [&answer](bool confirmed) { answer = confirmed; }));
        // Back before the user did anything: the window is up and modal over its owner.
        EXPECT_FALSE(answer.has_value());
        EXPECT_NE(f.window.GetHandle(), nullptr);
        EXPECT_FALSE(W::IsWindowEnabled(owner.top)) << "the window is modal over its owner";
        W::ProcessMessages();
        ChooseIOListEntry(f.window.GetInputsCountList(), 3);
        switch (c.close) {
        case EClose::kOk:
            ClickIOWidget(f.window, f.window.GetOkButton());
            break;
        case EClose::kCancel:
            ClickIOWidget(f.window, f.window.GetCancelButton());
            break;
        case EClose::kEscape:
            W::SetFocus(f.window.GetHandle());
            W::InjectKeyPress(Platform::VirtualKeys::kEscape);
            break;
        case EClose::kCloseBox:
            W::SendMessage(f.window.GetHandle(), W::Messages::kSysCommand, W::kSysCommandClose, 0);
            break;
        }
        W::ProcessMessages();
        ASSERT_TRUE(answer.has_value()) << "the close answers";
        EXPECT_EQ(*answer, c.confirmed);
        EXPECT_EQ(f.window.GetHandle(), nullptr);
        EXPECT_TRUE(W::IsWindowEnabled(owner.top));
        // The routing was edited either way: the caller decides.
        EXPECT_EQ(f.routing.GetInputsCount(), 2);
    }
}

} // namespace
