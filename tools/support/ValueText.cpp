#include "support/ValueText.h"

#include <charconv>
#include <cmath>

namespace CorvelTools {

namespace {

// As a list's own reading compares texts when it ignores case: ASCII letters only.
bool EqualIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z')
            x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = static_cast<char>(y - 'a' + 'A');
        if (x != y)
            return false;
    }
    return true;
}

} // namespace

bool ReadNumber(std::string_view text, double& number)
{
    if (text.empty())
        return false;
    double read = 0;
    const char* end = text.data() + text.size();
    const auto [after, failure] = std::from_chars(text.data(), end, read);
    if (failure != std::errc() || after != end || !std::isfinite(read))
        return false;
    number = read;
    return true;
}

bool ReadNumberWithUnits(std::string_view text, std::string_view units, double& number)
{
    if (units.empty() || text.size() <= units.size() || text.substr(text.size() - units.size()) != units)
        return false;
    text.remove_suffix(units.size());
    if (text.back() == ' ')
        text.remove_suffix(1);
    return ReadNumber(text, number);
}

SValueText ReadValueText(const IValueTextParameter& parameter, const std::string& text)
{
    SValueText read;
    double value = 0;
    const std::vector<std::string> entries = parameter.EntryTexts();
    // A list's entry by its text comes before a number, as the plug-in reads a value's text: of a
    // list "1;2;4;8", "4" is the entry "4", not the fifth entry.
    if (!entries.empty()) {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == text) {
                read.kind = SValueText::kEntry;
                read.entry = static_cast<int>(i);
                return read;
            }
        }
        // The parameter's reading says whether case counts; it alone may read a number's start as
        // an entry ("2x" as the third), so its entry must also be the text in another case.
        const int entry = parameter.ReadText(text, value) ? parameter.EntryOf(value) : -1;
        if (entry >= 0 && static_cast<std::size_t>(entry) < entries.size() && EqualIgnoringCase(entries[entry], text)) {
            read.kind = SValueText::kEntry;
            read.entry = entry;
            return read;
        }
    }
    if (ReadNumber(text, read.number) || ReadNumberWithUnits(text, parameter.Units(), read.number)) {
        read.kind = SValueText::kNumber;
        return read;
    }
    if (!entries.empty())
        return read;
    // A reading that only starts as the text does ("2" of "2x", " 2") shows another text.
    if (parameter.ReadText(text, value) && parameter.ShownText(value) == text) {
        read.kind = SValueText::kShown;
        read.number = value;
    }
    return read;
}

} // namespace CorvelTools
