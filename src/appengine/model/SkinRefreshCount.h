#pragma once

// Counts how often the values a skin shows were read again: the refresh timers of its objects run
// on the model's timer provider, each at its own period, and a timer of the count's own runs there
// at the slowest of them. Once it ran twice after the count was made, each of them ran since.

#include "appengine/model/SkinModel.h"
#include "core/events/Command.h"
#include "core/threads/ThreadInvoker.h"

#include <memory>

namespace Corvel::AppEngine {

class CSkinRefreshCount : private Core::ICommand {
public:
    // On the model's thread; null when the model has no timer provider.
    static std::unique_ptr<CSkinRefreshCount> Start(const ISkinModel& model);
    ~CSkinRefreshCount() override;
    CSkinRefreshCount(const CSkinRefreshCount&) = delete;
    CSkinRefreshCount& operator=(const CSkinRefreshCount&) = delete;

    // Every refresh timer of the skin ran since the count began.
    bool HasRefreshed() const { return m_ticks >= 2; }

private:
    CSkinRefreshCount(System::ITimerProvider& timers, int periodMs);
    void Execute() override { ++m_ticks; }

    System::ITimerProvider& m_timers;
    int m_ticks = 0;
};

} // namespace Corvel::AppEngine
