#pragma once

// Parameter types, the converters between parameter values and display texts, and the mappers
// between values and normalised positions (0 to 1) that knobs, sliders and hosts move.

#include "core/text/CharString.h"
#include "core/containers/DynamicVector.h"
#include "core/events/Events.h"
#include "math/ResponseCurves.h"

#include <cstddef>

namespace Corvel::DataModel {

// Parameter types: they decide rounding, the default text format and parsing. Any value other
// than the four below behaves as a real. (Boolean 0 and integer 1 come with the response curves.)
using EParamType = int;
inline constexpr EParamType kParamTypeReal = 2;
inline constexpr EParamType kParamTypeTrigger = 3;

double RoundParamValue(double value, double min, double max, EParamType type);
// value printed with "%.0f" (boolean, integer, trigger) or "%.2f"; *text is array-new.
void ParamValueToText(double value, char** text, EParamType type);
// Integers (and, for boolean and trigger, "true", "yes", "false", "no") or reals by type; only the
// beginning of the text has to be a number. Classic "C" locale.
bool ParamTextToValue(const char* text, double* value, EParamType type);
double RoundToSignificantDigits(double value, int digits);

// A value format is what stands between "%" and "f" in a printf format (".2", "+08.3", "#"). Empty
// and null are valid (they select the default); otherwise "%<text>f" must be a valid number format.
bool IsValidValueFormat(const char* text);

// A printf format that prints one number: any literal text ("%%" for a percent sign) and exactly
// one conversion made of flags, width, precision (digits only, at most 3 of them), a length
// modifier that fits the conversion (none or "l" for f F e E g G a A; none, "hh", "h", "l" or "ll"
// for d i u o x X) and the conversion character.
bool IsValidNumberFormat(const char* format);
// Prints value with a valid number format in the classic "C" locale: a double for floating
// conversions, the value converted to the integer type of the length modifier for the others
// (toward zero, saturated, NaN as 0). Prints "%.1f" when the format is not valid. Truncates to
// size - 1 characters; returns the length written.
int FormatNumber(char* buffer, std::size_t size, const char* format, double value);

namespace Objects {

class IParamValueToText {
public:
    // *text: a new array-new text for the caller.
    virtual void ValueToText(double value, char** text) const = 0;
    // True when a value was read into *value.
    virtual bool TextToValue(const char* text, double* value) const = 0;
    virtual IParamValueToText* Clone() const = 0;
    virtual ~IParamValueToText() = default;
};

class IParamPositionMapper {
public:
    virtual double ValueToPosition(double value) const = 0;
    virtual double PositionToValue(double position) const = 0;
    virtual IParamPositionMapper* Clone() const = 0;
    virtual ~IParamPositionMapper() = default;
};

// The general converter: a template in which "{value}" stands for the formatted number ("{{" is a
// literal "{"), with a printf format, significant digits, removal of trailing zeros, a space after
// the number and an SI-prefix mode ("k", "M", "m" ...).
class CParamValueToText : public IParamValueToText {
public:
    // An invalid format is replaced by "%.1f".
    CParamValueToText(const char* format, bool valueSuffix, const char* content);
    CParamValueToText(const CParamValueToText& other);
    CParamValueToText& operator=(const CParamValueToText&) = delete;

    void ValueToText(double value, char** text) const override;
    bool TextToValue(const char* text, double* value) const override;
    IParamValueToText* Clone() const override { return new CParamValueToText(*this); }

    void SetContent(const char* content);
    const char* GetContent() const { return m_content.GetString(); }
    void SetValueFormat(const char* valueFormat);
    void SetFormat(const char* format);
    void SetValueSuffix(bool valueSuffix);
    void SetSignificantDigits(int digits);
    void SetDropTrailingZeros(bool drop);
    void SetAddSpaceAfterValue(bool add);

    const char* GetFormat() const { return m_format.GetString(); }
    const char* GetValueFormat() const { return m_valueFormat.GetString(); }
    bool GetValueSuffix() const { return m_valueSuffix; }
    int GetSignificantDigits() const { return m_significantDigits; }
    bool GetDropTrailingZeros() const { return m_dropTrailingZeros; }
    bool GetAddSpaceAfterValue() const { return m_addSpaceAfterValue; }

    Core::IEventProvider& GetFormatChangedEventProvider() const { return m_formatChanged; }

    // The number as "{value}" shows it, appended to out.
    void AppendFormattedValue(double value, Core::CCharString& out) const;

protected:
    // Appends what a placeholder of the content ("{...}", braces included, length characters)
    // stands for: "{value}" here, anything else as it stands.
    virtual void AppendPlaceholder(const char* placeholder, int length, double value, Core::CCharString& out) const;
    void NotifyFormatChanged() { m_formatChanged.Notify(); }

private:
    Core::CCharString m_content;
    Core::CCharString m_format;
    Core::CCharString m_valueFormat;
    bool m_valueSuffix;
    mutable Core::CEventProvider m_formatChanged;
    int m_significantDigits = -1;
    bool m_dropTrailingZeros = false;
    bool m_addSpaceAfterValue = false;
};

// The converter of enumerations: one text per whole value from the first value on.
class CEnumToText : public IParamValueToText {
public:
    // values: ";"-separated texts; adjacent separators give empty entries.
    CEnumToText(const char* values, int firstValue);
    CEnumToText(const CEnumToText& other);
    CEnumToText& operator=(const CEnumToText&) = delete;

    void ValueToText(double value, char** text) const override;
    bool TextToValue(const char* text, double* value) const override;
    IParamValueToText* Clone() const override { return new CEnumToText(*this); }

    void SetValues(const char* values, int firstValue);
    void SetCaseSensitive(bool caseSensitive) { m_caseSensitive = caseSensitive; }
    bool IsCaseSensitive() const { return m_caseSensitive; }
    int GetFirstValue() const { return m_firstValue; }
    int GetCount() const { return m_entries.GetCount(); }
    const char* GetEntry(int index) const { return m_entries.GetData()[index].GetString(); }

private:
    Core::TDynamicVector<Core::CCharString, Core::CStepGrowthStrategy, Core::TEqualOperatorCopier> m_entries;
    int m_firstValue = 0;
    bool m_caseSensitive = false;
};

// Positions proportional to the value within [min, max], values rounded by type.
class CLinearPositionMapper : public IParamPositionMapper {
public:
    CLinearPositionMapper(EParamType type, double min, double max);
    CLinearPositionMapper(const CLinearPositionMapper&) = default;
    CLinearPositionMapper& operator=(const CLinearPositionMapper&) = default;

    double ValueToPosition(double value) const override;
    double PositionToValue(double position) const override;
    IParamPositionMapper* Clone() const override { return new CLinearPositionMapper(*this); }

    void SetMin(double min);
    void SetMax(double max);
    void SetType(EParamType type) { m_type = type; }
    EParamType GetType() const { return m_type; }
    double GetMin() const { return m_min; }
    double GetMax() const { return m_max; }
    double GetInverseRange() const { return m_inverseRange; }

private:
    void UpdateInverseRange();

    EParamType m_type;
    double m_min;
    double m_max;
    double m_inverseRange = 1.0;
};

} // namespace Objects
} // namespace Corvel::DataModel
