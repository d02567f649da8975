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

// How many times part is in text, none overlapping.
inline std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Whether text holds one of the parts of alternatives separated by '|'.
inline bool ContainsOneOf(const std::string& text, const std::string& alternatives)
{
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t bar = alternatives.find('|', at);
        if (text.find(alternatives.substr(at, bar == std::string::npos ? bar : bar - at)) != std::string::npos)
            return true;
        at = bar == std::string::npos ? bar : bar + 1;
    }
    return false;
}

} // namespace TestSupport
