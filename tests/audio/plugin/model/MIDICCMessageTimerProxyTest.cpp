// The GUI side's view of the last MIDI control change: what a tick relays and in which order.

#include "audio/plugin/model/MIDICCMessageTimerProxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Corvel;
using Audio::Plugin::CConstMIDICCMessageTimerProxy;
using Audio::Plugin::CMIDICCMessage;
using Audio::Plugin::MIDICCMessageData;

// A timer provider whose one timer ticks when the test says so.
class CManualTimer : public System::ITimerProvider {
public:
    // Whatever command is still registered here is owned by the timer and goes with it.
    // RemoveTimer nulls the pointer, so a command it has deleted or handed back is not deleted
    // again.
    ~CManualTimer() override { delete command; }
    void AddTimer(int periodMs, Core::ICommand* added) override
    {
        period = periodMs;
        command = added;
    }
    void RemoveTimer(Core::ICommand* removed, bool destroy) override
    {
        // A command other than the registered one is left alone, even when destroy is true.
        if (removed != command)
            return;
        if (destroy)
            delete command;
        // Cleared in both cases: with destroy false the command lives on elsewhere, and a later
        // Tick must not reach it.
        command = nullptr;
    }
    void Tick() const
    {
        if (command != nullptr)
            command->Execute();
    }
    Core::ICommand* command = nullptr;
    int period = 0;
};

// A listener that runs a function.
class CProxyListener : public Core::ICommand {
public:
    explicit CProxyListener(std::function<void()> run) : m_run(std::move(run)) {}
    void Execute() override { m_run(); }

private:
    std::function<void()> m_run;
};

} // namespace

TEST(MIDICCMessageTimerProxy, ATickRelaysReceivedBeforeChangedOnceEach)
{
    // The source holds {1,1,1} before the proxy is built, so each case is judged against that.
    // Sending the same values again counts as received but not as changed, and three messages
    // before one tick collapse into the last, (4,9).
    const struct {
        const char* name;
        std::vector<MIDICCMessageData> messages;
        const char* relayed;
    } cases[] = {
        {"nothing sent", {}, ""},
        {"a new message", {{2, 7, 100}}, "received(2,7) changed(2,7) "},
        {"a burst", {{2, 7, 1}, {3, 8, 2}, {4, 9, 3}}, "received(4,9) changed(4,9) "},
        {"the previous values again", {{1, 1, 1}}, "received(1,1) "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMIDICCMessage source;
        source.SetMessage(MIDICCMessageData{1, 1, 1}, false);
        // Declared before the proxy, so it is destroyed after it.
        CManualTimer timer;
        CConstMIDICCMessageTimerProxy proxy(source, timer);
        // The proxy has registered its timer by the end of its constructor.
        EXPECT_EQ(timer.period, 50);
        std::string relayed;
        CProxyListener onReceived([&] {
            relayed += "received(" + std::to_string(proxy.GetChannel()) + "," + std::to_string(proxy.GetControlNumber()) + ") ";
        });
        CProxyListener onChanged([&] {
            relayed += "changed(" + std::to_string(proxy.GetChannel()) + "," + std::to_string(proxy.GetControlNumber()) + ") ";
        });
        proxy.GetReceivedEventProvider().AddListener(&onReceived);
        proxy.GetChangedEventProvider().AddListener(&onChanged);

        for (const MIDICCMessageData& message : c.messages)
            source.SetMessage(message, false);
        EXPECT_EQ(relayed, "") << "nothing is relayed before the tick";
        timer.Tick();
        EXPECT_EQ(relayed, c.relayed);
        relayed.clear();
        // No message came in between, so a second tick has nothing left to relay.
        timer.Tick();
        EXPECT_EQ(relayed, "") << "a tick relays each event once";

        // Both listeners are locals declared after the proxy and so die before it; they are
        // unregistered while all three still exist.
        proxy.GetReceivedEventProvider().RemoveListener(&onReceived);
        proxy.GetChangedEventProvider().RemoveListener(&onChanged);
    }
}
