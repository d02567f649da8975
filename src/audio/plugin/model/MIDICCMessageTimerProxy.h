#pragma once

// The last MIDI control change as seen on the model's thread: the source (written by the audio
// thread or the MIDI learn machinery) only raises flags; the timer turns them into at most one
// received and then one changed notification per tick. Reads go to the source, which keeps plain
// ints.

#include "audio/dsp/MIDICCMessage.h"
#include "core/events/Command.h"
#include "core/events/Events.h"
#include "core/threads/ThreadInvoker.h"
#include "datamodel/proxies/TimerProxy.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

class CConstMIDICCMessageTimerProxy : public virtual IConstMIDICCMessage, public virtual System::IRefreshTime {
public:
    // Both must outlive the proxy.
    CConstMIDICCMessageTimerProxy(const IConstMIDICCMessage& source, System::ITimerProvider& timers);
    ~CConstMIDICCMessageTimerProxy() override;
    CConstMIDICCMessageTimerProxy(const CConstMIDICCMessageTimerProxy&) = delete;
    CConstMIDICCMessageTimerProxy& operator=(const CConstMIDICCMessageTimerProxy&) = delete;

    int GetChannel() const override { return m_source.GetChannel(); }
    int GetControlNumber() const override { return m_source.GetControlNumber(); }
    int GetValue() const override { return m_source.GetValue(); }
    Core::IEventProvider& GetChangedEventProvider() const override { return m_changed; }
    Core::IEventProvider& GetReceivedEventProvider() const override { return m_received; }

    // Periods below 10 ms are raised to 10 ms.
    void SetRefreshTime(int milliseconds) override;
    int GetRefreshTime() const override { return m_refreshTime; }

    void OnTimer();

private:
    void OnSourceChanged() { m_changedFlag.store(true, std::memory_order_release); }
    void OnSourceReceived() { m_receivedFlag.store(true, std::memory_order_release); }
    // A new timer command at the refresh time; none is left behind when that fails.
    void StartTimer();

    const IConstMIDICCMessage& m_source;
    System::ITimerProvider& m_timers;
    mutable Core::CEventProvider m_changed;
    mutable Core::CEventProvider m_received;
    std::atomic<bool> m_changedFlag{false};
    std::atomic<bool> m_receivedFlag{false};
    Core::TCommand<CConstMIDICCMessageTimerProxy> m_onChanged;
    Core::TCommand<CConstMIDICCMessageTimerProxy> m_onReceived;
    Core::ICommand* m_timerCommand = nullptr;
    int m_refreshTime = 50;
    DataModel::Detail::CRefreshPacer m_pacer;
};

} // namespace Corvel::Audio::Plugin
