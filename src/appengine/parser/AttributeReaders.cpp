/*
 * Turns the text of element attributes into paths, flags, numbers and colours, and rewrites
 * attribute sets. The readers keep no state and look their attribute up by name on each call;
 * those for int, double and float all end in ReadLeadingNumber. The functions that change a set
 * first gather the new pairs in a vector through ForEachAttribute and call SetAttribute only after
 * the walk.
 */
#include "appengine/parser/AttributeReaders.h"

#include "core/files/FilePath.h"
#include "core/text/StringFunctions.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Corvel::AppEngine {

char* GetPathAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, const char* baseFolder)
{
    const char* value = attributes.GetAttribute(name);
    if (!value)
        return nullptr;
    System::CFilePath path(value);
    path.Normalize();
    if (!path.IsAbsolute() && !Core::IsStringEmpty(baseFolder)) {
        System::CFilePath joined(baseFolder);
        joined.Append(path.GetString());
        // Normalised once more, because baseFolder comes in as the caller wrote it.
        joined.Normalize();
        return joined.Duplicate();
    }
    return path.Duplicate();
}

bool IsAttributeEqual(const Containers::IConstNamedAttributes& attributes, const char* name, const char* text)
{
    return Core::AreStringsEqual(attributes.GetAttribute(name), text);
}

// The match is exact: "True" or "yes" is not true. IsAttributeFalse rejects them as well, so a
// caller that asks both can tell an absent or unknown value from a clear answer.
bool IsAttributeTrue(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetAttribute(name);
    return value && (std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0);
}

bool IsAttributeFalse(const Containers::IConstNamedAttributes& attributes, const char* name)
{
    const char* value = attributes.GetAttribute(name);
    return value && (std::strcmp(value, "false") == 0 || std::strcmp(value, "0") == 0);
}

namespace {

// The leading number of the value when parse consumes a character of it; else 1 for "true", 0 for
// "false", else defaultValue.
template <class T, class Parse>
T ReadLeadingNumber(const Containers::IConstNamedAttributes& attributes, const char* name, T defaultValue, Parse parse)
{
    const char* value = attributes.GetAttribute(name);
    if (!value)
        return defaultValue;
    T number = 0;
    // Whatever follows the number is ignored, so "12px" gives 12. The words are compared only when
    // the parser consumed nothing.
    if (parse(value, number) > 0)
        return number;
    if (std::strcmp(value, "true") == 0)
        return 1;
    if (std::strcmp(value, "false") == 0)
        return 0;
    return defaultValue;
}

} // namespace

int GetIntAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, int defaultValue)
{
    return ReadLeadingNumber(attributes, name, defaultValue,
                             [](const char* text, int& number) { return Core::ParseInt(text, number); });
}

double GetDoubleAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, double defaultValue)
{
    return ReadLeadingNumber(attributes, name, defaultValue,
                             [](const char* text, double& number) { return Core::ParseDouble(text, number); });
}

float GetFloatAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, float defaultValue)
{
    // The default survives the trip through double unchanged, as a double holds every float value
    // exactly.
    return static_cast<float>(GetDoubleAttribute(attributes, name, defaultValue));
}

CColor GetColorAttribute(const Containers::IConstNamedAttributes& attributes, const char* name, CColor defaultValue)
{
    const char* value = attributes.GetAttribute(name);
    const char* hash = value ? std::strchr(value, '#') : nullptr;
    if (!hash)
        return defaultValue;
    // Text before the '#' is skipped. "#FF8000" reads as 0xFF8000, which splits into red 255,
    // green 128 and blue 0; the masks drop whatever lies above the lowest 24 bits.
    const unsigned long bits = strtoul_l(hash + 1, nullptr, 16, Core::GetClassicLocale());
    CColor color;
    color.red = static_cast<std::uint8_t>((bits >> 16) & 0xFF);
    color.green = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
    color.blue = static_cast<std::uint8_t>(bits & 0xFF);
    return color;
}

bool ReplaceVariables(const Containers::IConstNamedAttributes& lookup, Core::CCharString& text, char delimiter,
                      bool* tooLong)
{
    const char* source = text.GetString();
    const char* b = std::strchr(source, delimiter);
    if (!b)
        return false;
    std::string output;
    const char* copy = source;
    bool changed = false;
    std::string name;
    // b is the delimiter that may open a reference, c the next one, and copy the first source
    // character not yet written. Take "50% of %w%" with '%' as delimiter and only w known, as
    // "80": the pair around " of " names nothing, so its closing '%' opens the next try. That one
    // finds w, and "50% of " and then "80" are written.
    for (;;) {
        const char* c = std::strchr(b + 1, delimiter);
        if (!c)
            break;
        name.assign(b + 1, c);
        if (const char* value = lookup.GetAttribute(name.c_str())) {
            // The closing delimiter of the previous reference may open this one.
            const std::size_t added = (copy < b ? static_cast<std::size_t>(b - copy) : 0) + std::strlen(value);
            if (output.size() + added > kMaxReplacedTextLength) {
                if (tooLong)
                    *tooLong = true;
                // text is assigned only after the loop, so giving up here leaves it as it was,
                // even if earlier references were already replaced in output.
                return false;
            }
            // copy lies past b when the previous reference ended at b: in "%a%b%" the middle '%'
            // closes a and opens b, with no text between the two to write.
            if (copy < b)
                output.append(copy, b);
            output.append(value);
            copy = c + 1;
            changed = true;
        }
        b = c;
    }
    if (!changed)
        return false;
    output.append(copy);
    text.Assign(output.c_str());
    return true;
}

bool ReplaceVariablesInAttributes(const Containers::IConstNamedAttributes& lookup,
                                  Containers::INamedAttributes& attributes, char delimiter, bool* tooLong)
{
    // Collected first: setting a value while iterating the set is not allowed.
    std::vector<std::pair<std::string, Core::CCharString>> changes;
    ForEachAttribute(attributes, [&](const char* name, const char* value) {
        if (!value || !std::strchr(value, delimiter))
            return;
        Core::CCharString text(value);
        if (ReplaceVariables(lookup, text, delimiter, tooLong))
            changes.emplace_back(name, text);
    });
    for (const auto& [name, value] : changes)
        attributes.SetAttribute(name.c_str(), value.GetString());
    return !changes.empty();
}

void CopyPrefixedAttributes(const Containers::IConstNamedAttributes& source, Containers::INamedAttributes& target,
                            const char* prefix)
{
    const std::size_t length = prefix ? std::strlen(prefix) : 0;
    std::vector<std::pair<std::string, std::string>> copies;
    ForEachAttribute(source, [&](const char* name, const char* value) {
        // With prefix "on_" the attribute "on_click" is copied as "click". A null or empty prefix
        // has length 0 and takes every attribute under its full name.
        if (length == 0 || std::strncmp(name, prefix, length) == 0)
            copies.emplace_back(name + length, value ? value : "");
    });
    for (const auto& [name, value] : copies)
        target.SetAttribute(name.c_str(), value.c_str());
}

Core::CCharString DoubleToText(double value)
{
    char buffer[64];
    // One byte is held back for the terminator, which to_chars does not write. Twenty significant
    // digits with sign, point, leading zeros and exponent fit well within the other 63.
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof(buffer) - 1, value, std::chars_format::general, 20);
    *result.ptr = 0;
    return Core::CCharString(buffer);
}

std::vector<std::string> SplitListKeepingEmpty(std::string_view text)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        // A ';' at the end still opens one more piece: "a;;b;" gives "a", "", "b" and "".
        const std::size_t end = text.find(';', start);
        pieces.emplace_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return pieces;
        start = end + 1;
    }
}

} // namespace Corvel::AppEngine
