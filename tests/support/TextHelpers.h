#pragma once

// Text helpers shared by the test programs.

#include "core/diagnostics/MessageLog.h"

#include <cstddef>
#include <string>

namespace TestSupport {

// part, count times over.
inline std::string Repeat(const std::string& part, std::size_t count)
{
    std::string text;
    text.reserve(part.size() * count);
    for (std::size_t i = 0; i < count; ++i)
        text += part;
    return text;
}

// Every message of the log, one a line.
inline std::string AllMessages(const Corvel::CoreUtilities::CMemMessageLog& log)
{
    std::string text;
    for (const auto& m : log.GetMessages()) {
        text += m.text.GetString();
        text += "\n";
    }
    return text;
}

} // namespace TestSupport
