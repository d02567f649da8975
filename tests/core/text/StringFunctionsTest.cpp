/*
 * Checks the free string helpers mostly through tables of inputs and expected results, with null,
 * empty and out-of-range arguments next to ordinary ones. The wildcard matcher is also compared
 * with a simple recursive matcher on thousands of generated pairs. Number parsing and formatting
 * run once more while the thread uses a decimal-comma locale, which a helper finds or builds; that
 * test is skipped when there is none.
 */
#include "core/text/CharString.h"
#include "core/text/StringFunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <random>
#include <string>

namespace Core = Corvel::Core;
using Core::CCharString;

TEST(StringFunctions, LengthEqualityAndCopies)
{
    EXPECT_EQ(Core::GetStringLength(nullptr), 0);
    EXPECT_EQ(Core::GetStringLength("abc"), 3);
    EXPECT_TRUE(Core::IsStringEmpty(nullptr));
    EXPECT_TRUE(Core::IsStringEmpty(""));
    EXPECT_FALSE(Core::IsStringEmpty(" "));
    EXPECT_TRUE(Core::AreStringsEqual(nullptr, nullptr));
    // Null equals null but differs from the empty string in both argument orders, although
    // IsStringEmpty accepts both.
    EXPECT_FALSE(Core::AreStringsEqual(nullptr, ""));
    EXPECT_FALSE(Core::AreStringsEqual("", nullptr));
    EXPECT_TRUE(Core::AreStringsEqual("a", "a"));
    EXPECT_FALSE(Core::AreStringsEqual("a", "A"));
    EXPECT_EQ(Core::DuplicateString(nullptr), nullptr);

    char* owned = nullptr;
    Core::SetOwnedString(owned, "first");
    EXPECT_STREQ(owned, "first");
    // Here the new text is the old buffer itself, so the text must survive the release or reuse of
    // that buffer.
    Core::SetOwnedString(owned, owned);
    EXPECT_STREQ(owned, "first");
    Core::SetOwnedString(owned, owned + 2); // a tail of the old text
    EXPECT_STREQ(owned, "rst");
    // Setting null leaves the pointer null, so the test ends without a string to free.
    Core::SetOwnedString(owned, nullptr);
    EXPECT_EQ(owned, nullptr);
}

TEST(StringFunctions, Searches)
{
    EXPECT_EQ(Core::FindString("abcabc", "ca", 0), 2);
    EXPECT_EQ(Core::FindString("abcabc", "ab", 1), 3);
    // A start equal to the length finds nothing, while a negative start, as in the -5 case below,
    // searches from index 0.
    EXPECT_EQ(Core::FindString("abc", "a", 3), -1);
    EXPECT_EQ(Core::FindString(nullptr, "a", 0), -1);
    EXPECT_EQ(Core::FindString("abc", nullptr, 0), -1);
    EXPECT_EQ(Core::FindString("abc", "c", -5), 2);

    EXPECT_EQ(Core::FindChar("a/b/c", '/', 0), 1);
    EXPECT_EQ(Core::FindChar("a/b/c", '/', 2), 3);
    // The terminator counts as a findable character, so looking for it yields the length, 3.
    EXPECT_EQ(Core::FindChar("abc", '\0', 0), 3);
    EXPECT_EQ(Core::FindChar("abc", 'x', 0), -1);
    EXPECT_EQ(Core::FindChar("abc", 'a', 9), -1);
    EXPECT_EQ(Core::FindChar(nullptr, 'a', 0), -1);

    EXPECT_EQ(Core::ReverseFindChar("a/b/c", '/', 0), 3);
    // The third argument is where the backward search begins: from index 2 the slash at 3 is out
    // of reach and the one at 1 is found. The values 0 and 99 both search from the end and give 3.
    EXPECT_EQ(Core::ReverseFindChar("a/b/c", '/', 2), 1);
    EXPECT_EQ(Core::ReverseFindChar("a/b/c", '/', 99), 3);
    EXPECT_EQ(Core::ReverseFindChar("abc", 'x', -1), -1);
    EXPECT_EQ(Core::ReverseFindChar(nullptr, 'x', -1), -1);

    EXPECT_EQ(Core::FindFirstOf("path/to\\file", "/\\", 0), 4);
    EXPECT_EQ(Core::FindFirstOf("path/to\\file", "/\\", 5), 7);
    // No match gives the text's length, 3, rather than -1; -1 is for a null text or a start at the
    // end, as the next two lines show.
    EXPECT_EQ(Core::FindFirstOf("abc", "xy", 1), 3);
    EXPECT_EQ(Core::FindFirstOf("abc", "a", 3), -1);
    EXPECT_EQ(Core::FindFirstOf(nullptr, "a", 0), -1);

    EXPECT_EQ(Core::GetCommonPrefixLength("folder/a", "folder/b"), 7);
    EXPECT_EQ(Core::GetCommonPrefixLength("abc", "abc"), 3);
    EXPECT_EQ(Core::GetCommonPrefixLength("", "abc"), 0);
    EXPECT_EQ(Core::GetCommonPrefixLength(nullptr, "abc"), 0);
    EXPECT_EQ(Core::GetCommonPrefixLength("abc", nullptr), 0);
}

TEST(StringFunctions, IsInList)
{
    struct Case {
        const char* item;
        const char* list;
        char separator;
        bool expected;
    };
    // Items match whole and by exact case. "aa" in "aaa;aa" needs the search to go on after the
    // first entry merely starts with it, and an empty item is not found even between two adjacent
    // separators. With the wrong separator, "a;b;c" is one single entry.
    const Case cases[] = {
        {"b", "a;b;c", ';', true},     {"b", "b", ';', true},      {"b", "a;bd", ';', false},
        {"b", "ab;c", ';', false},     {"Preset", "Init;Preset", ';', true},
        {"", "a;;b", ';', false},      {"a", nullptr, ';', false}, {nullptr, "a", ';', false},
        {"abc", "ab", ';', false},     {"aa", "aaa;aa", ';', true}, {"c", "a,b,c", ',', true},
        {"c", "a;b;c", ',', false},    {"init", "Init;Preset", ';', false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Core::IsInList(c.item, c.list, c.separator), c.expected)
            << (c.item ? c.item : "(null)") << " in " << (c.list ? c.list : "(null)");
    }
}

namespace {

// The obvious recursive definition, over the NUL-terminated texts.
bool ReferenceMatch(const char* text, const char* pattern, bool caseSensitive)
{
    // Folds ASCII capitals alone, and is applied to both sides below, so the pattern's case is
    // ignored as well.
    auto fold = [caseSensitive](char c) {
        return (!caseSensitive && c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (!*pattern)
        return !*text;
    // A star either matches nothing, which drops it from the pattern, or takes one character and
    // stays. Each call shortens the text or the pattern, so the recursion ends.
    if (*pattern == '*')
        return ReferenceMatch(text, pattern + 1, caseSensitive) || (*text && ReferenceMatch(text + 1, pattern, caseSensitive));
    // This has to follow the star case, because a star can still match an empty text while a
    // literal or a question mark needs a character.
    if (!*text)
        return false;
    return (*pattern == '?' || fold(*pattern) == fold(*text)) && ReferenceMatch(text + 1, pattern + 1, caseSensitive);
}

} // namespace

TEST(StringFunctions, MatchWildcardExamples)
{
    EXPECT_TRUE(Core::HasWildcards("a*"));
    EXPECT_TRUE(Core::HasWildcards("?"));
    EXPECT_FALSE(Core::HasWildcards("abc"));
    EXPECT_FALSE(Core::HasWildcards(nullptr));

    EXPECT_TRUE(Core::MatchWildcard("Default.preset", "*.preset", true, 0));
    EXPECT_FALSE(Core::MatchWildcard("Default.presets", "*.preset", true, 0));
    EXPECT_TRUE(Core::MatchWildcard("abc", "a?c", true, 0));
    EXPECT_FALSE(Core::MatchWildcard("ac", "a?c", true, 0));
    EXPECT_TRUE(Core::MatchWildcard("", "*", true, 0));
    EXPECT_FALSE(Core::MatchWildcard("", "?", true, 0));
    EXPECT_TRUE(Core::MatchWildcard("ABC", "a*", false, 0));
    EXPECT_FALSE(Core::MatchWildcard("ABC", "a*", true, 0));
    EXPECT_TRUE(Core::MatchWildcard("aaaa", "*?", true, 0));
    // The star may have to take more than its first try: with nothing taken, ? uses a and b uses
    // the first b, leaving one over. With a taken, both b's are used up.
    EXPECT_TRUE(Core::MatchWildcard("abb", "*?b", true, 0));
    // Text and pattern end at the terminator as at their NUL.
    EXPECT_TRUE(Core::MatchWildcard("abc;rest", "a*c;other", true, ';'));
    EXPECT_FALSE(Core::MatchWildcard("abd;rest", "a*c;other", true, ';'));
    // A null text matches nothing, not even a lone star, unlike the empty text above.
    EXPECT_FALSE(Core::MatchWildcard(nullptr, "*", true, 0));
}

TEST(StringFunctions, MatchWildcardAgreesWithReference)
{
    // The fixed seed repeats the same sequence on every run, so a reported mismatch can be
    // reproduced.
    std::mt19937 random(20240611);
    // Few letters in both cases make matches and near misses frequent. The moduli 4 and 5 below
    // must equal the number of letters, or the arrays' terminating NUL could be picked or a letter
    // left out.
    const char textAlphabet[] = "abAB";
    const char patternAlphabet[] = "aAb*?";
    int mismatches = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text, pattern;
        // Texts have 0 to 8 characters and patterns 0 to 6, so empty ones occur, and the branching
        // reference matcher stays cheap.
        const int textLength = static_cast<int>(random() % 9);
        const int patternLength = static_cast<int>(random() % 7);
        for (int i = 0; i < textLength; ++i)
            text += textAlphabet[random() % 4];
        for (int i = 0; i < patternLength; ++i)
            pattern += patternAlphabet[random() % 5];
        for (bool caseSensitive : {true, false}) {
            const bool expected = ReferenceMatch(text.c_str(), pattern.c_str(), caseSensitive);
            const bool actual = Core::MatchWildcard(text.c_str(), pattern.c_str(), caseSensitive, 0);
            // The counter moves on a mismatch alone, because && skips the increment otherwise. It
            // goes on counting after ten, when the printing stops.
            if (expected != actual && ++mismatches <= 10) {
                ADD_FAILURE() << "text '" << text << "' pattern '" << pattern << "' case-sensitive "
                              << caseSensitive << ": expected " << expected;
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(StringFunctions, ParseNumbers)
{
    struct IntCase {
        const char* text;
        int base;
        int consumed;
        int value;
    };
    // The consumed count includes leading blanks and the sign, so "  -17x" gives 5. Base 0 follows
    // the prefix: 0x1F is 31 and 017 is octal, 8 + 7 = 15. Overflow still consumes all digits and
    // clamps to the int limits; the lowest is written as a subtraction because 2147483648 does not
    // fit an int.
    const IntCase ints[] = {
        {"42", 10, 2, 42},         {"  -17x", 10, 5, -17}, {"+8", 10, 2, 8},
        {"0x1F", 0, 4, 31},        {"017", 0, 3, 15},      {"1F", 16, 2, 31},
        {"abc", 10, 0, 0},         {"", 10, 0, 0},
        {"99999999999", 10, 11, 2147483647}, {"-99999999999", 10, 12, -2147483647 - 1},
    };
    for (const IntCase& c : ints) {
        // The odd start value shows that a text without digits still stores 0, whereas a null
        // text, tested after the loop, leaves the variable alone.
        int value = 12345;
        EXPECT_EQ(Core::ParseInt(c.text, value, c.base), c.consumed) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    int untouched = 7;
    EXPECT_EQ(Core::ParseInt(nullptr, untouched, 10), 0);
    EXPECT_EQ(untouched, 7);

    struct DoubleCase {
        const char* text;
        int consumed;
        double value;
    };
    // " -2.5e2z" consumes 7 characters, blank and exponent included, and stops at z. 0x1p4 is a
    // hexadecimal float, 1 times 2 to the 4th, or 16. The comma ends "1,5" after one character.
    const DoubleCase doubles[] = {
        {"1.5", 3, 1.5}, {" -2.5e2z", 7, -250.0}, {"0x1p4", 5, 16.0}, {"1,5", 1, 1.0}, {"x", 0, 0.0},
    };
    for (const DoubleCase& c : doubles) {
        double value = 99;
        EXPECT_EQ(Core::ParseDouble(c.text, value), c.consumed) << c.text;
        EXPECT_DOUBLE_EQ(value, c.value) << c.text;
    }
    double d = 0;
    EXPECT_EQ(Core::ParseDouble("inf", d), 3);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(Core::ParseDouble("nan", d), 3);
    EXPECT_TRUE(std::isnan(d));
    // Replaces the NaN, which compares unequal even to itself and would fail the check below
    // although untouched.
    d = 3;
    EXPECT_EQ(Core::ParseDouble(nullptr, d), 0);
    EXPECT_EQ(d, 3);
}

TEST(StringFunctions, CaseHelpersAndIntToString)
{
    // A writable array, since the helpers change the text in place. The hex escapes end properly
    // because t is not a hex digit.
    char word[] = "hello \xc3\xa9t\xc3\xa9";
    Core::CapitalizeFirstLetter(word);
    EXPECT_STREQ(word, "Hello \xc3\xa9t\xc3\xa9");
    Core::MakeUpper(word);
    EXPECT_STREQ(word, "HELLO \xc3\xa9T\xc3\xa9"); // UTF-8 bytes untouched
    // The empty and null calls have no result to compare except by not crashing.
    char empty[] = "";
    Core::CapitalizeFirstLetter(empty);
    Core::CapitalizeFirstLetter(nullptr);
    Core::MakeUpper(nullptr);

    CCharString text("old");
    const int values[] = {0, -1, 123456, 2147483647, -2147483647 - 1};
    const char* expected[] = {"0", "-1", "123456", "2147483647", "-2147483648"};
    for (int i = 0; i < 5; ++i) {
        // The same string is reused, starting from "old", so every conversion must replace the
        // earlier text and not append to it.
        Core::IntToString(values[i], text, false, 0);
        EXPECT_STREQ(text.GetString(), expected[i]);
    }
}

namespace {

// A locale whose decimal separator is a comma: an installed one, else one compiled with
// localedef into a temporary folder. Null when neither is possible.
locale_t OpenDecimalCommaLocale()
{
    // The caller owns the returned locale and has to release it with freelocale.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "de_DE", "fr_FR"}) {
        if (locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr)))
            return l;
    }
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "corvel-locales";
    if (error)
        return nullptr;
    std::filesystem::create_directories(folder, error);
    const char* previous = std::getenv("LOCPATH");
    // Copied because setenv may invalidate the text that getenv returned; afterwards previous
    // serves just to tell whether the variable was set.
    const std::string saved = previous ? previous : "";
    setenv("LOCPATH", folder.c_str(), 1);
    // glibc looks for locales in LOCPATH, so one compiled there by an earlier run is found without
    // running localedef again.
    locale_t l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) {
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (folder / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0)
            l = newlocale(LC_ALL_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
    }
    // An unset variable is removed again instead of being left as an empty one, so later locale
    // lookups see the original environment.
    if (previous)
        setenv("LOCPATH", saved.c_str(), 1);
    else
        unsetenv("LOCPATH");
    return l;
}

} // namespace

TEST(StringFunctions, NumbersIgnoreTheThreadLocale)
{
    locale_t comma = OpenDecimalCommaLocale();
    if (!comma)
        GTEST_SKIP() << "no decimal-comma locale available";
    // Switches the calling thread alone. Until the switch back, results are merely collected and
    // the checks wait, so no early return can leave the comma locale active.
    const locale_t previous = uselocale(comma);
    char check[16];
    // Proves that the locale really changes C formatting; otherwise the test could pass without
    // testing anything.
    std::snprintf(check, sizeof(check), "%.1f", 1.5);
    const bool isComma = std::string(check) == "1,5";

    double d = 0;
    // A parser that obeyed this locale would stop at the dot and report 1 character and the value
    // 1.
    const int consumed = Core::ParseDouble("1.25", d);
    int i = 0;
    const int intConsumed = Core::ParseInt("-1234", i, 10);
    CCharString formatted;
    formatted.Format("%.2f|%d", 2.5, 1234567);
    CCharString intText;
    Core::IntToString(-1234567, intText, false, 0);
    double viaString = 0;
    const bool converted = CCharString("3.75").ToDouble(viaString);
    // uselocale returns the locale that was active until now, which shows whether the calls above
    // put it back. The switch must come before freelocale, as a locale in use may not be freed.
    locale_t stillComma = uselocale(previous);
    freelocale(comma);

    ASSERT_TRUE(isComma) << "the locale does not use a decimal comma";
    EXPECT_EQ(stillComma, comma); // the formatting restored the thread's locale
    EXPECT_EQ(consumed, 4);
    EXPECT_DOUBLE_EQ(d, 1.25);
    EXPECT_EQ(intConsumed, 5);
    EXPECT_EQ(i, -1234);
    EXPECT_STREQ(formatted.GetString(), "2.50|1234567");
    EXPECT_STREQ(intText.GetString(), "-1234567");
    EXPECT_TRUE(converted);
    EXPECT_DOUBLE_EQ(viaString, 3.75);
}
