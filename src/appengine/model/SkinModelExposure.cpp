/*
 * Holds a set of identifiers in two parts: plain text goes to a hash set and is found by one
 * lookup, text with a wildcard goes to an ordered set that is tried pattern by pattern. Adding an
 * identifier adds its parents too, so a later question about a parent needs no walk through the
 * entries. The content can be replayed into another set through the interface, with a prefix
 * changed on the way.
 */
#include "appengine/model/SkinModelExposure.h"

#include "core/text/StringFunctions.h"

#include <cstring>
#include <vector>

namespace Corvel::AppEngine {

namespace {

bool IsPattern(const std::string& text)
{
    return text.find_first_of("*?") != std::string::npos;
}

// Every "[...]" emptied to "[]"; an unclosed '[' keeps the rest as it is.
std::string IndexFreeForm(const char* id)
{
    std::string out;
    const char* p = id;
    while (*p) {
        if (*p == '[') {
            const char* close = std::strchr(p, ']');
            if (!close) {
                out += p;
                break;
            }
            out += "[]";
            p = close + 1;
        } else {
            out += *p++;
        }
    }
    return out;
}

} // namespace

void CSkinModelExposure::Insert(const std::string& text)
{
    if (IsPattern(text))
        m_patterns.insert(Core::CCharString(text.c_str()));
    else
        m_exact.insert(text);
}

void CSkinModelExposure::AddExposedObject(const char* id)
{
    if (!id || !*id)
        return;
    std::string text(id);
    // Done before Insert tests for wildcards, or the '*' would make the entry a pattern.
    // "dsp.input[*].value" becomes "dsp.input[].value"; the loops below then add "dsp" and
    // "dsp.input[]" (points) and "dsp.input" (bracket).
    for (std::size_t at = text.find("[*]"); at != std::string::npos; at = text.find("[*]", at + 2))
        text.replace(at, 3, "[]");
    // Each run up to a point, then the whole identifier.
    for (std::size_t at = text.find('.'); at != std::string::npos; at = text.find('.', at + 1))
        Insert(text.substr(0, at));
    Insert(text);
    // Each run up to a '[' that has text before the next one.
    for (std::size_t at = text.find('['); at != std::string::npos; at = text.find('[', at + 1))
        Insert(text.substr(0, at));
}

bool CSkinModelExposure::Matches(const char* text) const
{
    if (m_exact.find(std::string(text)) != m_exact.end())
        return true;
    for (const Core::CCharString& pattern : m_patterns) {
        if (Core::MatchWildcard(text, pattern.GetString(), true, 0))
            return true;
    }
    return false;
}

bool CSkinModelExposure::IsExposed(const char* id) const
{
    if (!id)
        return false;
    if (std::strchr(id, '[')) {
        const std::string free = IndexFreeForm(id);
        // "dsp.input[3].value" is looked up as "dsp.input[].value", the form that stands for all
        // indices. An id already in that form is left to the lookup below, so it is not searched
        // twice.
        if (free != id && Matches(free.c_str()))
            return true;
    }
    return Matches(id);
}

void CSkinModelExposure::ForEachExposedObject(ISkinModelExposure* target, const char* prefix, const char* newPrefix) const
{
    if (!target)
        return;
    std::string p;
    if (prefix && *prefix) {
        p = prefix;
        p += '.';
    }
    auto hand = [&](const char* entry) {
        // The comparison includes the point: with prefix "a", the entry "ab.x" and the entry "a"
        // itself are handed over unchanged.
        if (p.empty() || std::strncmp(entry, p.c_str(), p.size()) != 0) {
            target->AddExposedObject(entry);
        } else if (newPrefix) {
            // The point that ends the prefix stays.
            std::string renamed(newPrefix);
            // With prefix "a" and newPrefix "b", p is "a." and "a.x" continues from its point: "b"
            // + ".x".
            renamed += entry + p.size() - 1;
            target->AddExposedObject(renamed.c_str());
        } else {
            target->AddExposedObject(entry + p.size());
        }
    };
    // Copies first: target may be this set.
    std::vector<std::string> entries(m_exact.begin(), m_exact.end());
    for (const Core::CCharString& pattern : m_patterns)
        entries.emplace_back(pattern.GetString());
    for (const std::string& entry : entries)
        hand(entry.c_str());
}

void CSkinModelExposure::Clear()
{
    m_exact.clear();
    m_patterns.clear();
}

} // namespace Corvel::AppEngine
