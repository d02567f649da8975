#pragma once

// Text helpers shared by the test programs.

#include "core/diagnostics/MessageLog.h"

#include <cstddef>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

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

// The text of a file, empty when it cannot be read.
inline std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// text with the first place of each pair's first part changed into its second (the constants of a
// fixture script, say); a part text lacks is an error, so that a fixture that changed is noticed.
inline std::string WithChanges(std::string text, std::initializer_list<std::pair<std::string, std::string>> changes)
{
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        if (at == std::string::npos)
            throw std::invalid_argument("no '" + from + "' in the text");
        text.replace(at, from.size(), to);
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

// How many times part stands in text, none overlapping the one before.
inline std::size_t CountOf(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace TestSupport
