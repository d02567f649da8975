/*
 * Pins down how parameter values become text and how text becomes a value again. It covers
 * printf-style formats, the template around the number, unit prefixes, enumerated names, rounding
 * by parameter type and the linear mapping between values and positions. Many expected texts come
 * from the C library under the classic locale, so the converter is compared with real printf
 * output and not with hand-written digits. Other tests hold a comma locale meanwhile, to show that
 * the thread's locale does not leak into the numbers.
 */
#include "datamodel/descriptors/ValueToText.h"

#include "core/text/StringFunctions.h"

#include "datamodel/ParamTestSupport.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <memory>
#include <string>
#include <tuple>

using namespace Corvel::DataModel;
using namespace Corvel::DataModel::Objects;

namespace {

using ParamTest::ToText;

// What the C library prints in the "C" locale, with the argument type the conversion expects.
template <class A>
std::string CPrintf(const char* format, A argument)
{
    // snprintf follows the thread's locale. Without this scope a test that holds a CCommaLocale
    // would get expected texts with a comma.
    Corvel::Core::CClassicLocaleScope classic;
    // Longer output is cut by snprintf to 511 characters plus the terminator. This happens for
    // finite values with "%.600f", so the converter's text must show the same cut.
    char buffer[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The format is known at run time only, so the compiler cannot check it. The caller has to
    // pass the type that the conversion reads, for instance 255u for "%x".
    std::snprintf(buffer, sizeof buffer, format, argument);
#pragma GCC diagnostic pop
    return buffer;
}

struct CCounter {
    int count = 0;
    void Hit() { ++count; }
};

// Switches this thread to a locale with a decimal comma, when the machine has one.
class CCommaLocale {
public:
    CCommaLocale()
    {
        // newlocale returns null when the locale is not installed. The object then changes nothing
        // and the tests run under the current locale.
        m_locale = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CCommaLocale()
    {
        if (m_locale) {
            // The previous locale goes back first, because freeing a locale that a thread still
            // uses is undefined.
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    bool IsActive() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

// Holds both zeros, values that need an exponent, and NaN and the infinities. Tiny negative values
// are left to a test of their own, since the C library prints them with a minus sign the converter
// drops.
const double kValues[] = {0.0, -0.0, 1.0, -1.0, 0.5, 2.5, -2.5, 440.0, 1234.5678, -98765.4321, 1e-7, 3.14159265358979,
                          1e20, -1e20, 123456789.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};

} // namespace

TEST(ValueToTextPrintf, FloatingFormatsPrintLikeTheCLibrary)
{
    const char* formats[] = {"%.2f", "%.0f", "%f", "%10.3f", "%-8.1f|", "%+.3e", "%E", "%g", "%#.3g", "%G",
                             "%a", "%.2A", "% .1f", "%08.2f", "%lf", "gain %.1f dB", "%.1f%%", "%.600f"};
    CCommaLocale comma; // whatever the thread's locale, numbers use "."
    if (comma.IsActive()) {
        char plain[16];
        // Proves that the comma locale is really in force here. Otherwise the comparisons below
        // would say nothing about locales.
        std::snprintf(plain, sizeof plain, "%.1f", 1.5);
        EXPECT_STREQ(plain, "1,5");
    }
    for (const char* format : formats) {
        CParamValueToText converter(format, false, "{value}");
        for (double value : kValues) {
            // Negative zero reads as zero does.
            std::string expected = CPrintf(format, value == 0 ? 0.0 : value);
            EXPECT_EQ(ToText(converter, value), expected) << format << " " << value;
        }
    }
}

// A negative value too small to show a digit reads as zero does, without a minus sign.
TEST(ValueToTextPrintf, NegativeValuesThatPrintAsZeroReadAsZero)
{
    const struct {
        const char* format;
        double value;
    } zeros[] = {
        {"%.0f", -0.0}, {"%.0f", -0.4}, {"%.1f", -0.0}, {"%.1f", -0.04}, {"%.2f", -0.004}, {"%5.1f|", -0.01},
        {"%+.1f", -0.01}, {"%g", -0.0}, {"%.2e", -0.0}, {"gain %.1f dB", -1e-300},
    };
    for (const auto& zero : zeros) {
        CParamValueToText converter(zero.format, false, "{value}");
        // The expected text is printed from 0.0, not from the value: C gives "-0.0" for -0.04
        // under "%.1f", and the converter must give "0.0". An explicit "+" flag still shows, as in
        // "+0.0".
        EXPECT_EQ(ToText(converter, zero.value), CPrintf(zero.format, 0.0)) << zero.format << " " << zero.value;
    }
    // Values that show a digit keep their sign.
    for (const auto& [format, value, text] : {std::tuple{"%.1f", -0.06, "-0.1"}, {"%.0f", -0.6, "-1"}, {"%g", -1e-300, "-1e-300"}}) {
        // -0.06 rounds to "-0.1" and keeps its sign, unlike -0.04 above. "%g" switches to an
        // exponent, so even -1e-300 shows a digit.
        CParamValueToText converter(format, false, "{value}");
        EXPECT_EQ(ToText(converter, value), text) << format;
    }
    // An integer parameter rounded from just below zero is zero itself, and its plain text reads "0".
    const double rounded = RoundParamValue(-0.3, -10, 10, kParamTypeInteger);
    EXPECT_EQ(rounded, 0);
    // -0.0 compares equal to 0, so the check above cannot tell them apart. Only the sign bit shows
    // that rounding did not leave a negative zero.
    EXPECT_FALSE(std::signbit(rounded));
    // ParamValueToText stores a newly allocated array here, which the caller releases with
    // delete[].
    char* text = nullptr;
    ParamValueToText(-0.0, &text, kParamTypeInteger);
    EXPECT_STREQ(text, "0");
    delete[] text;
}

TEST(ValueToTextPrintf, IntegerFormatsGetAProperlyConvertedInteger)
{
    struct Case {
        const char* format;
        double value;
        std::string expected;
    };
    // Fractions are cut towards zero: 42.9 gives 42 and -42.9 gives -42. Values beyond the int
    // range stop at INT_MAX or INT_MIN, and NaN becomes 0. The length modifier still narrows as in
    // C: 300 under "%hhd" prints 44, which is 300 - 256. The expected column passes the exact
    // argument type, such as long for "%ld".
    const Case cases[] = {
        {"%d", 42.9, CPrintf("%d", 42)},
        {"%d", -42.9, CPrintf("%d", -42)},
        {"%5i", 7, CPrintf("%5i", 7)},
        {"%x", 255, CPrintf("%x", 255u)},
        {"%#X", 255, CPrintf("%#X", 255u)},
        {"%o", 8, CPrintf("%o", 8u)},
        {"%u", -1, CPrintf("%u", static_cast<unsigned>(-1))},
        {"%ld", 1e12, CPrintf("%ld", 1000000000000L)},
        {"%lld", -1e15, CPrintf("%lld", -1000000000000000LL)},
        {"%hhd", 300, CPrintf("%hhd", 300)},
        {"%hd", 70000, CPrintf("%hd", 70000)},
        {"%d", 1e30, CPrintf("%d", INT_MAX)},
        {"%d", -1e30, CPrintf("%d", INT_MIN)},
        {"%d", std::nan(""), "0"},
        {"%+03d dB", 5, CPrintf("%+03d dB", 5)},
    };
    for (const Case& c : cases) {
        CParamValueToText converter(c.format, false, "{value}");
        EXPECT_EQ(ToText(converter, c.value), c.expected) << c.format << " " << c.value;
    }
}

TEST(ValueToTextPrintf, UnsafeFormatsFallBackToOneDecimal)
{
    // A usable format has exactly one conversion that takes a plain number. "%s" and "%n" would
    // treat the argument as a pointer, "%f %f" and "*" would read arguments that are not passed,
    // and "%Lf" expects a long double. "%" and "%.2" lack a conversion letter. Precision is
    // limited too: "%.1234f" is refused although "%.600f" is accepted.
    const char* formats[] = {"%n", "%s", "%p", "%c", "%.2f%n", "%f %f", "%*f", "%.*f", "%Lf", "%hf", "%jd",
                             "%zd", "%'f", "%1$f", "abc", "", "%", "%.2", "%.1234f", "%99999f", "%lc", "%ls", "%C"};
    for (const char* format : formats) {
        EXPECT_FALSE(IsValidNumberFormat(format)) << format;
        CParamValueToText converter(format, false, "{value}");
        EXPECT_STREQ(converter.GetFormat(), "%.1f") << format;
        // 2.25 is stored exactly, so it is a true tie and printf rounds it to the even digit:
        // "2.2".
        EXPECT_EQ(ToText(converter, 2.25), "2.2") << format;
    }
    EXPECT_FALSE(IsValidNumberFormat(nullptr));
    // "%%" prints a percent sign and takes no argument, so this format still has a single
    // conversion.
    EXPECT_TRUE(IsValidNumberFormat("%%%.3f%%"));
}

TEST(ValueToTextPrintf, PrintedTextsParseBack)
{
    const char* formats[] = {"%.17g", "%.3f", "%e", "%a", "%d"};
    CCommaLocale comma;
    for (const char* format : formats) {
        CParamValueToText converter(format, true, "{value}");
        // The converter is built with prefixes on and switched here. Left on, 1234567 would be
        // printed scaled with a prefix.
        converter.SetValueSuffix(false);
        for (double value : {0.0, 1.5, -2.25, 440.0, 1234567.0, -0.001}) {
            const std::string text = ToText(converter, value);
            // None of the texts reads as -12345, so an output that was never written would be
            // noticed.
            double back = -12345;
            ASSERT_TRUE(converter.TextToValue(text.c_str(), &back)) << text;
            // The comparison is with the number the text shows, not with the original value,
            // because a format may drop digits: 1.5 under "%d" prints "1".
            double expected = 0;
            Corvel::Core::ParseDouble(text.c_str(), expected);
            EXPECT_EQ(back, expected) << text;
        }
    }
    // Seventeen significant digits are enough to identify a double, so here the original value
    // itself must come back.
    CParamValueToText exact("%.17g", false, "{value}");
    double back = 0;
    ASSERT_TRUE(exact.TextToValue(ToText(exact, 0.1).c_str(), &back));
    EXPECT_EQ(back, 0.1);
}

TEST(ValueToTextTemplate, ContentTokens)
{
    struct Case {
        const char* content;
        std::string expected;
    };
    // The template is read from left to right. "{{" yields one brace, and "{value}" is replaced
    // when spelled exactly so; other braces and names are copied as they are. In "{{value}" the
    // first two characters are used up as the escape, so the rest is plain text and no number
    // appears.
    const Case cases[] = {
        {"{value} Hz", "440.00 Hz"},
        {"a{{b", "a{b"},
        {"a{b", "a{b"},
        {"{x}{value}", "{x}440.00"},
        {"{{value}", "{value}"},
        {"{unit} {value}", "{unit} 440.00"},
        {"}{value}{", "}440.00{"},
        {"{Value}", "{Value}"},
        {"{value}{value}", "440.00440.00"},
        {"", ""},
        {"{", "{"},
        {"{{", "{"},
    };
    for (const Case& c : cases) {
        CParamValueToText converter("%.2f", false, c.content);
        EXPECT_EQ(ToText(converter, 440), c.expected) << c.content;
    }
}

TEST(ValueToTextOptions, DropTrailingZerosAndSignificantDigits)
{
    CParamValueToText converter("%.2f", false, "{value} Hz");
    converter.SetDropTrailingZeros(true);
    // When all the decimals are zeros the point goes with them, so "440." cannot appear.
    EXPECT_EQ(ToText(converter, 440), "440 Hz");
    EXPECT_EQ(ToText(converter, 0), "0 Hz");
    EXPECT_EQ(ToText(converter, 1.5), "1.5 Hz");
    EXPECT_EQ(ToText(converter, -0.5), "-0.5 Hz");

    CParamValueToText digits("%.2f", false, "{value}");
    digits.SetSignificantDigits(3);
    // Rounding to three digits turns 1234.5 into 1230, but the format still prints its two
    // decimals. Removing them is up to the other option.
    EXPECT_EQ(ToText(digits, 1234.5), "1230.00");
    digits.SetDropTrailingZeros(true);
    EXPECT_EQ(ToText(digits, 1234.5), "1230");

    CParamValueToText five("%.5f", false, "{value}");
    five.SetDropTrailingZeros(true);
    // With both options set, zeros that count as significant stay: 1.5 prints as "1.50000" and is
    // cut to three digits, "1.50". With one significant digit, "1.000" below is cut to "1".
    five.SetSignificantDigits(3);
    EXPECT_EQ(ToText(five, 1.5), "1.50");
    CParamValueToText three("%.3f", false, "{value}");
    three.SetDropTrailingZeros(true);
    three.SetSignificantDigits(1);
    EXPECT_EQ(ToText(three, 1), "1");

    // Zeros of an exponent are not decimals.
    CParamValueToText exponent("%.1e", false, "{value}");
    exponent.SetDropTrailingZeros(true);
    EXPECT_EQ(ToText(exponent, 1e10), "1.0e+10");
}

TEST(ValueToTextOptions, ValueSuffixPrefixes)
{
    struct Case {
        const char* format;
        bool space;
        double value;
        std::string expected;
    };
    // The prefix is chosen from the value before it is rounded: 999.9 stays without one and then
    // prints as "1000". Negative, zero, NaN and infinite values get no prefix, and neither does
    // 1e15. The optional space follows the number whether or not a prefix comes next, as in
    // "150.00 Hz".
    const Case cases[] = {
        {"%.2f", false, 1500, "1.50kHz"},
        {"%.2f", true, 1500, "1.50 kHz"},
        {"%.2f", true, 150, "150.00 Hz"},
        {"%.0f", false, 999.9, "1000Hz"},
        {"%.2f", false, 0.0005, "0.50mHz"},
        {"%.2f", false, 1e-10, "0.10pHz"},
        {"%.2f", false, 2.5e6, "2.50MHz"},
        {"%.2f", false, 3e9, "3.00GHz"},
        {"%.2f", false, 4e12, "4.00THz"},
        {"%.2f", false, 5e-6, "0.01mHz"},
        {"%.2f", false, 5e-7, "0.50uHz"},
        {"%.0f", false, 1e15, "1000000000000000Hz"},
        {"%.2f", false, -1500, "-1500.00Hz"},
        {"%.2f", false, 0, "0.00Hz"},
        {"%.2f", false, -0.0, "0.00Hz"},
        {"%.2f", false, std::nan(""), "nanHz"},
        {"%.2f", false, -std::numeric_limits<double>::infinity(), "-infHz"},
        {"%.2f", false, std::numeric_limits<double>::infinity(), "infHz"},
    };
    for (const Case& c : cases) {
        CParamValueToText converter(c.format, true, "{value}Hz");
        converter.SetAddSpaceAfterValue(c.space);
        EXPECT_EQ(ToText(converter, c.value), c.expected) << c.value;
    }
}

TEST(ValueToTextParse, SuffixesAndPlainNumbers)
{
    CParamValueToText suffix("%.2f", true, "{value}");
    struct Case {
        const char* text;
        double expected;
    };
    // The letter after the number scales it, with or without a space between, and the unit behind
    // it is ignored: "2.5 kHz" is 2500 and "10 ms" is 0.01. "H" is no prefix, so "3 Hz" is 3. In
    // "1e3k" the number already has an exponent, and the k does not scale it.
    const Case cases[] = {{"2.5k", 2500}, {"2.5 kHz", 2500}, {"10 ms", 0.01}, {"3 Hz", 3}, {"1e3k", 1000},
                          {"-4 M", -4e6}, {"7p", 7e-9}, {"1 T", 1e12}, {"5 G", 5e9}, {"2u", 2e-6}};
    for (const Case& c : cases) {
        double value = 0;
        ASSERT_TRUE(suffix.TextToValue(c.text, &value)) << c.text;
        EXPECT_DOUBLE_EQ(value, c.expected) << c.text;
    }
    // A failed parse must leave the output alone. The 77 is checked after three failures, null
    // among them.
    double value = 77;
    EXPECT_FALSE(suffix.TextToValue("abc", &value));
    EXPECT_FALSE(suffix.TextToValue("", &value));
    EXPECT_FALSE(suffix.TextToValue(nullptr, &value));
    EXPECT_EQ(value, 77);

    CParamValueToText plain("%.2f", false, "{value}");
    // With prefixes off the "k" is trailing text, which is ignored and does not make the parse
    // fail.
    ASSERT_TRUE(plain.TextToValue("2.5k", &value));
    EXPECT_EQ(value, 2.5);
}

TEST(ValueToTextFormats, SetValueFormatAndSetFormat)
{
    CParamValueToText converter("%.2f", false, "{value}");
    CCounter counter;
    Corvel::Core::TCommand<CCounter> count(&counter, &CCounter::Hit);
    converter.GetFormatChangedEventProvider().AddListener(count);
    // A reference to the running total, so the numbers checked below add up over the calls.
    const int& notified = counter.count;

    // The value format is the part between "%" and "f", so ".3" stands for "%.3f".
    converter.SetValueFormat(".3");
    EXPECT_STREQ(converter.GetFormat(), "%.3f");
    EXPECT_STREQ(converter.GetValueFormat(), ".3");
    EXPECT_EQ(notified, 1);
    // Setting the same value format again is no change and raises no event.
    converter.SetValueFormat(".3");
    EXPECT_EQ(notified, 1);
    // An unusable value format is replaced by the empty one, and the format falls back to "%.1f".
    // This is a real change from ".3", so listeners hear of it once more.
    converter.SetValueFormat("x");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");
    EXPECT_STREQ(converter.GetValueFormat(), "");
    EXPECT_EQ(notified, 2);
    // Already empty: nothing changes, the format included.
    converter.SetFormat("%.4f");
    EXPECT_STREQ(converter.GetValueFormat(), ".4");
    // Here the value format goes from ".4" to empty, which is a change, so the format is reset.
    converter.SetValueFormat("");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");
    converter.SetFormat("%e");
    // "%e" left the value format empty and "x" is reduced to empty as well. The two are equal, so
    // the call does nothing and "%e" survives.
    converter.SetValueFormat("x");
    EXPECT_STREQ(converter.GetFormat(), "%e");

    // A valid first character does not let a second conversion through.
    converter.SetValueFormat(".3");
    // Checking just the start would accept ".2" and build "%.2f%nf", so the whole text has to be
    // checked.
    converter.SetValueFormat(".2f%n");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");
    EXPECT_EQ(ToText(converter, 1.25), "1.2");
    converter.SetValueFormat("5.2f %s");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");

    converter.SetFormat("%.0f");
    EXPECT_STREQ(converter.GetValueFormat(), ".0");
    converter.SetFormat("%f");
    EXPECT_STREQ(converter.GetValueFormat(), "");
    converter.SetFormat("%s");
    EXPECT_STREQ(converter.GetFormat(), "%.1f");

    // Null and empty are valid and mean no extra flags, width or precision. Otherwise flags, width
    // and precision are accepted in printf order, but no conversion letter and no argument
    // position.
    EXPECT_TRUE(IsValidValueFormat(nullptr));
    EXPECT_TRUE(IsValidValueFormat(""));
    EXPECT_TRUE(IsValidValueFormat("+08.3"));
    EXPECT_TRUE(IsValidValueFormat("#"));
    EXPECT_FALSE(IsValidValueFormat("x"));
    EXPECT_FALSE(IsValidValueFormat(".2f%n"));
    EXPECT_FALSE(IsValidValueFormat("1$"));
    // The counter and the command are declared after the converter and so are destroyed before it.
    // The listener has to be removed while they still exist.
    converter.GetFormatChangedEventProvider().RemoveListener(&count);
}

TEST(ValueToTextOptions, CloneKeepsEveryOption)
{
    CParamValueToText converter("%.3f", true, "<{value}>");
    converter.SetSignificantDigits(2);
    converter.SetDropTrailingZeros(true);
    converter.SetAddSpaceAfterValue(true);
    std::unique_ptr<IParamValueToText> clone(converter.Clone());
    // Comparing texts instead of single settings makes an option lost in the copy show up as a
    // different string.
    for (double value : {1234.0, 0.0123, 5.0})
        EXPECT_EQ(ToText(*clone, value), ToText(converter, value));
}

TEST(EnumToText, ValuesAndParsing)
{
    CEnumToText onOff("Off;On", 0);
    // The value is rounded to the nearest index: 0.4 gives 0, 0.5 gives 1, and -0.6 gives -1,
    // which has no name.
    EXPECT_EQ(ToText(onOff, 0.4), "Off");
    EXPECT_EQ(ToText(onOff, 0.5), "On");
    EXPECT_EQ(ToText(onOff, -0.6), "Out Of Bounds");
    EXPECT_EQ(ToText(onOff, 2), "Out Of Bounds");
    // Converting NaN or 1e300 to an integer is undefined in C++, so such values have to be caught
    // before an index is formed.
    EXPECT_EQ(ToText(onOff, std::nan("")), "Out Of Bounds");
    EXPECT_EQ(ToText(onOff, 1e300), "Out Of Bounds");
    EXPECT_EQ(ToText(onOff, -1e300), "Out Of Bounds");
    double value = -1;
    // Names are matched without regard to case by default. Text that is not a name is then tried
    // as a number, so "1" is accepted and "x" is not.
    EXPECT_TRUE(onOff.TextToValue("ON", &value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(onOff.TextToValue("1", &value));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(onOff.TextToValue("x", &value));
    onOff.SetCaseSensitive(true);
    // "ON" no longer equals "On" and is not a number either, so both ways of reading it fail.
    EXPECT_TRUE(onOff.TextToValue("ON", &value) == false);

    // The second argument is the value of the first name, so "On" is 6. A number in the text is
    // the value itself and not an index: "1" gives 1, although no name belongs to it.
    CEnumToText shifted("Off;On", 5);
    EXPECT_TRUE(shifted.TextToValue("On", &value));
    EXPECT_EQ(value, 6);
    EXPECT_TRUE(shifted.TextToValue("1", &value));
    EXPECT_EQ(value, 1);
    EXPECT_EQ(ToText(shifted, 5), "Off");

    // An empty entry keeps its place, so "b" stays at index 2. An empty list has no entries at
    // all, not a single empty one.
    CEnumToText gaps("a;;b", 0);
    EXPECT_EQ(gaps.GetCount(), 3);
    EXPECT_EQ(ToText(gaps, 1), "");
    CEnumToText none("", 0);
    EXPECT_EQ(none.GetCount(), 0);
    EXPECT_EQ(ToText(none, 0), "Out Of Bounds");

    std::unique_ptr<IParamValueToText> clone(onOff.Clone());
    EXPECT_EQ(ToText(*clone, 1), "On");
    EXPECT_TRUE(static_cast<CEnumToText&>(*clone).IsCaseSensitive());
}

TEST(ParamTypes, RoundingAndTexts)
{
    // Integers round halves away from zero: 2.5 gives 3 and -2.5 gives -3. The limits do not
    // clamp, as -3 and 12 lie outside 0 to 10.
    EXPECT_EQ(RoundParamValue(2.5, 0, 10, kParamTypeInteger), 3);
    EXPECT_EQ(RoundParamValue(-2.5, 0, 10, kParamTypeInteger), -3);
    EXPECT_EQ(RoundParamValue(12.4, 0, 10, kParamTypeInteger), 12);
    EXPECT_TRUE(std::isnan(RoundParamValue(std::nan(""), 0, 10, kParamTypeInteger)));
    // A two-state value has to lie above the middle of the range to count as on, so exactly 0.5 is
    // off. NaN is off too, while the integer type passes NaN through. An unknown type such as 9
    // leaves the value as it is.
    EXPECT_EQ(RoundParamValue(0.5, 0, 1, kParamTypeBoolean), 0);
    EXPECT_EQ(RoundParamValue(0.51, 0, 1, kParamTypeBoolean), 1);
    EXPECT_EQ(RoundParamValue(std::nan(""), 0, 1, kParamTypeTrigger), 0);
    EXPECT_EQ(RoundParamValue(0.37, 0, 1, kParamTypeReal), 0.37);
    EXPECT_EQ(RoundParamValue(0.37, 0, 1, 9), 0.37);

    EXPECT_EQ(RoundToSignificantDigits(0.0123, 2), 0.01);
    EXPECT_DOUBLE_EQ(RoundToSignificantDigits(0.123, 2), 0.12);
    // Digits before the decimal point are rounded as well, so 1234.5 with three digits becomes
    // 1230. With zero digits, 2.6 is rounded to a whole number.
    EXPECT_EQ(RoundToSignificantDigits(1234.5, 3), 1230);
    EXPECT_EQ(RoundToSignificantDigits(-1234.5, 3), -1230);
    EXPECT_EQ(RoundToSignificantDigits(2.6, 0), 3);
    // Scaling 1e-310, or scaling for INT_MAX digits, would need a power of ten beyond the range of
    // a double. The value then comes back unchanged.
    EXPECT_EQ(RoundToSignificantDigits(1e-310, 5), 1e-310);
    EXPECT_EQ(RoundToSignificantDigits(1e300, INT_MAX), 1e300);
    EXPECT_TRUE(std::isinf(RoundToSignificantDigits(std::numeric_limits<double>::infinity(), 3)));

    struct Case {
        EParamType type;
        double value;
        const char* text;
    };
    // Integer text for 2.5 is "2", although RoundParamValue gives 3 for the same number, so the
    // two are not interchangeable. The unknown type 7 is printed like a real, with two decimals.
    for (const Case& c : {Case{kParamTypeBoolean, 1, "1"}, Case{kParamTypeInteger, 2.5, "2"}, Case{kParamTypeReal, 2.5, "2.50"},
                          Case{kParamTypeTrigger, 0.4, "0"}, Case{7, 1, "1.00"}}) {
        char* text = nullptr;
        ParamValueToText(c.value, &text, c.type);
        EXPECT_STREQ(text, c.text);
        delete[] text;
    }

    double value = -1;
    // The words count for boolean and trigger types only and are case sensitive: "True" fails. A
    // number may be followed by other text, so "12abc" is 12, but blanks alone are not a number.
    // For integers the fraction is cut off: "2.7" gives 2.
    EXPECT_TRUE(ParamTextToValue("yes", &value, kParamTypeBoolean));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(ParamTextToValue("false", &value, kParamTypeTrigger));
    EXPECT_EQ(value, 0);
    EXPECT_FALSE(ParamTextToValue("yes", &value, kParamTypeInteger));
    EXPECT_FALSE(ParamTextToValue("True", &value, kParamTypeBoolean));
    EXPECT_TRUE(ParamTextToValue("2.7", &value, kParamTypeInteger));
    EXPECT_EQ(value, 2);
    EXPECT_TRUE(ParamTextToValue("2.7", &value, kParamTypeReal));
    EXPECT_EQ(value, 2.7);
    EXPECT_TRUE(ParamTextToValue("12abc", &value, kParamTypeReal));
    EXPECT_EQ(value, 12);
    EXPECT_FALSE(ParamTextToValue(nullptr, &value, kParamTypeReal));
    EXPECT_FALSE(ParamTextToValue("  ", &value, kParamTypeInteger));
}

TEST(LinearPositionMapper, PositionsAndRounding)
{
    // An empty range has no inverse, so 1 takes its place and the position becomes the plain
    // distance: 12 - 10 = 2. A NaN limit is handled the same way below.
    CLinearPositionMapper flat(kParamTypeReal, 10, 10);
    EXPECT_EQ(flat.GetInverseRange(), 1);
    EXPECT_EQ(flat.ValueToPosition(12), 2);

    CLinearPositionMapper real(kParamTypeReal, -10, 10);
    EXPECT_EQ(real.ValueToPosition(0), 0.5);
    // Positions are not clamped to 0 to 1: -10 + 1.5 * 20 = 20, beyond the maximum.
    EXPECT_EQ(real.PositionToValue(1.5), 20);
    CLinearPositionMapper integer(kParamTypeInteger, 0, 10);
    // Rounding applies in both directions: 0.26 * 10 = 2.6 becomes 3, and the value 2.6 is first
    // rounded to 3, which gives position 0.3.
    EXPECT_EQ(integer.PositionToValue(0.26), 3);
    EXPECT_DOUBLE_EQ(integer.ValueToPosition(2.6), 0.3);
    CLinearPositionMapper boolean(kParamTypeBoolean, 0, 1);
    EXPECT_EQ(boolean.PositionToValue(0.7), 1);
    CLinearPositionMapper nan(kParamTypeReal, 0, std::nan(""));
    EXPECT_EQ(nan.GetInverseRange(), 1);

    // The new maximum widens the range to 40, so value 0 moves to 10 / 40 = 0.25. A stale inverse
    // range would show here.
    real.SetMax(30);
    EXPECT_EQ(real.ValueToPosition(0), 0.25);
    std::unique_ptr<IParamPositionMapper> clone(real.Clone());
    EXPECT_EQ(clone->ValueToPosition(0), 0.25);
}
