/*
 * Loads the target once, then logs through that same pointer or, when it is null, writes to
 * standard error.
 */
#include "audio/plugin/PluginMessageLog.h"

#include <cstdio>

namespace Corvel::Audio::Plugin {

void CPluginMessageLog::Log(int type, const char* text) const
{
    if (Core::IMessageLog* log = m_log.load(std::memory_order_acquire))
        log->LogMessage(type, text, 0);
    else
        std::fprintf(stderr, "%s\n", text);
}

} // namespace Corvel::Audio::Plugin
