#pragma once

// Readers of element attributes shared by the skin parser and the element handlers above it.
// Numbers are read in the classic "C" locale whatever the process locale.

#include "core/text/CharString.h"
#include "core/containers/NamedAttributes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Corvel::AppEngine {

struct CColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const CColor&) const = default;
};

// The value as a normalised path; a relative one is put after baseFolder (an empty base keeps it
// relative). new[] for the caller; null when the attribute is absent.
char* GetPathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, const char* baseFolder);
// The value equals text byte for byte; an absent attribute equals only a null text.
bool IsAttributeEqual(const Containers::IConstNamedAttributes& attributes, const char* name, const char* text);
bool IsAttributeTrue(const Containers::IConstNamedAttributes& attributes, const char* name);  // "true" or "1"
bool IsAttributeFalse(const Containers::IConstNamedAttributes& attributes, const char* name); // "false" or "0"
// The leading number of the value; else 1 for "true", 0 for "false", else defaultValue.
int GetIntAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultValue);
double GetDoubleAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, double defaultValue);
float GetFloatAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, float defaultValue);
// "#RRGGBB" (hexadecimal after the '#'); defaultValue without a '#' or when absent.
CColor GetColorAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, CColor defaultValue);

// Longest text a replacement may make; a longer result leaves the text as it was.
inline constexpr std::size_t kMaxReplacedTextLength = std::size_t{16} << 20;

// Replaces every reference (a name between two delimiters) that the lookup has a value for. The
// closing delimiter of a pair may open the next one; inserted values are not scanned again.
// True when the text changed. tooLong (when given) tells a result refused for its length.
bool ReplaceVariables(const Containers::IConstNamedAttributes& lookup, Core::CCharString& text, char delimiter,
                      bool* tooLong = nullptr);
// ReplaceVariables on every value; true when any changed.
bool ReplaceVariablesInAttributes(const Containers::IConstNamedAttributes& lookup,
                                  Containers::INamedAttributes& attributes, char delimiter, bool* tooLong = nullptr);
// Every attribute whose name begins with prefix goes to target under the rest of its name.
void CopyPrefixedAttributes(const Containers::IConstNamedAttributes& source, Containers::INamedAttributes& target,
                            const char* prefix);

// Calls visit(name, value) for each attribute in the set's iteration order.
template <class Visit>
void ForEachAttribute(const Containers::IConstNamedAttributes& attributes, Visit&& visit)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    if (!names || !values)
        return;
    for (names->First(), values->First(); !names->IsDone() && !values->IsDone(); names->Next(), values->Next())
        visit(names->GetValue(), values->GetValue());
}

// A number in the classic locale with 20 significant digits (general format).
Core::CCharString DoubleToText(double value);

// Every piece of a ';'-separated list, empty pieces included (an empty text gives one).
std::vector<std::string> SplitListKeepingEmpty(std::string_view text);

} // namespace Corvel::AppEngine
