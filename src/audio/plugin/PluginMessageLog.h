#pragma once

// Where the parts of one plug-in instance report refused presets and states. Any thread; the
// target is swapped atomically.

#include "core/diagnostics/MessageLog.h"

#include <atomic>

namespace Corvel::Audio::Plugin {

class CPluginMessageLog {
public:
    // Null: standard error.
    void SetTarget(Core::IMessageLog* log) { m_log.store(log, std::memory_order_release); }
    void Log(int type, const char* text) const;

private:
    std::atomic<Core::IMessageLog*> m_log{nullptr};
};

} // namespace Corvel::Audio::Plugin
