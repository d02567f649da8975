#pragma once

// How every tool reads the text of a value given for a parameter on its command line, so that a
// text one tool takes, every tool takes, and a text one refuses, every one refuses.

#include <string>
#include <string_view>
#include <vector>

namespace CorvelTools {

// A number: the whole text as std::from_chars reads it in the "C" locale, finite. No space before
// or after it, no '+', no hexadecimal, no "inf" or "nan"; a point and an exponent as a C literal
// writes them ("-0.5", ".5", "2.", "1e3").
bool ReadNumber(std::string_view text, double& number);

// A number followed by units, with one space between them or none ("-3 dB", "25%"); false for
// empty units.
bool ReadNumberWithUnits(std::string_view text, std::string_view units, double& number);

// What a tool knows of a parameter to read a text for it. Values are in the tool's own measure
// (plain in the skin tools, normalized in the host).
class IValueTextParameter {
public:
    // What may follow a number; empty for none.
    virtual std::string Units() const = 0;
    // A list's entries as its control shows them, lowest first; none for a parameter that is no
    // list.
    virtual std::vector<std::string> EntryTexts() const = 0;
    // The parameter's own reading of a text, which may be lenient (" 2" and "2x" as 2); false when
    // it reads none.
    virtual bool ReadText(const std::string& text, double& value) const = 0;
    // The entry of the list a value is, -1 for none.
    virtual int EntryOf(double value) const = 0;
    // The text the parameter's control shows for a value.
    virtual std::string ShownText(double value) const = 0;

protected:
    ~IValueTextParameter() = default;
};

struct SValueText {
    enum EKind {
        kNone, // the text is none of the others: the command line's mistake
        kNumber, // a number, with or without the units: number is the plain value
        kEntry, // a list's entry by its text: entry is its index
        kShown, // another parameter's value by the text its control shows: number, in the tool's measure
    };
    EKind kind = kNone;
    double number = 0;
    int entry = -1;
};

// Reads text for parameter: of a list, first an entry by its text, exactly, or in other letter case
// where the parameter's own reading takes it as that entry (a list that ignores case, as a skin's
// PARAM does unless its case_sensitive is true), and only then a number (the entry's); of any
// parameter a number, or one with the parameter's units; of another parameter, a text exactly as
// its control shows the value the parameter reads from it. A list's entry by its number, and
// whether a number lies in the range, is the caller's to check.
SValueText ReadValueText(const IValueTextParameter& parameter, const std::string& text);

} // namespace CorvelTools
