#pragma once

// The log a script's engine writes to, which names the installed copy of a packaged script by the
// author's file name: a message placed in the copy ("<installed path>:<line>:<column>: ...") is
// handed on as "<name>:<line>:<column>: ...". The engine still compiles the copy under its own
// path, which includes are found from; only the texts change.

#include "core/diagnostics/MessageLog.h"

#include <cstddef>
#include <string>

namespace PluginsFilters {

class CSourceNameLog final : public Corvel::Core::IMessageLog {
public:
    // Longer messages keep the installed path: renaming never allocates, as the audio thread logs
    // a script's exceptions.
    static constexpr std::size_t kMaxRenamedLength = 4096;

    // Where messages go (null: nowhere).
    void SetTarget(Corvel::Core::IMessageLog* log) { m_log = log; }
    // From now on, places in section are given as name; an empty name renames nothing. Not while
    // messages may arrive.
    void Rename(const std::string& section, const std::string& name);

    void LogMessage(int type, const char* text, int level) override;

private:
    Corvel::Core::IMessageLog* m_log = nullptr;
    std::string m_section;
    std::string m_name;
};

} // namespace PluginsFilters
