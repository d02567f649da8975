#include "core/text/TextAbbreviation.h"

#include <gtest/gtest.h>

#include <string>

using Corvel::Core::CCharString;
using Corvel::Core::AbbreviateText;

namespace {

std::string Abbreviate(const char* text, int maxLength, bool removePunctuation)
{
    return AbbreviateText(CCharString(text), maxLength, removePunctuation).GetString();
}

} // namespace

TEST(TextAbbreviation, Examples)
{
    const struct {
        const char* text;
        int maxLength;
        bool removePunctuation;
        const char* expected;
    } cases[] = {
        {"Output Gain", 12, false, "Output Gain"},   // shorter than the maximum
        {"Output Gain", 11, false, "Output Gain"},   // exactly the maximum
        {"Output Gain", 10, false, "OutputGain"},    // blanks go first
        {"Output Gain", 8, false, "OutputGn"},       // then vowels of the last word, from its end
        {"Low Cut Freq.", 8, true, "LowCtFrq"},      // punctuation before vowels
        {"Low Cut Freq.", 8, false, "LwCtFrq."},     // punctuation kept
        {"Volume", 3, false, "Vlm"},
        {"Mix Level", 5, false, "MxLvl"},            // words are visited from the last
        {"Pitch", 2, false, "Ph"},                   // lowercase from the second-to-last back
        {"A (left)", 6, true, "A(lft)"},             // parentheses stay
        {"Mxss", 3, false, "Mxs"},                   // one of a doubled pair goes
        {"Bzzz", 2, false, "Bz"},                    // two of three
        {"a b c", 4, false, "a bc"},                 // the last blanks go first
        {"Hi  there", 8, false, "Hi there"},         // a run of blanks is several blanks
        {"ABCDEF", 3, false, "ABC"},                 // nothing removable: the end is cut
        {"abc", 0, false, ""},
        {"abc", -4, false, ""},
        {"", 5, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.maxLength));
        EXPECT_EQ(Abbreviate(c.text, c.maxLength, c.removePunctuation), c.expected);
    }
}

TEST(TextAbbreviation, ResultIsNeverLongerThanTheMaximum)
{
    const char* texts[] = {"Output Gain", "Low Cut Freq. (Hz)", "   ", "a  b  c  d", "MIDI CC #74 Level",
                           "Reverb Pre-Delay [ms]", "\xC3\xA9t\xC3\xA9 \xC3\xA0 Paris"};
    for (const char* text : texts) {
        const int length = static_cast<int>(std::string(text).size());
        for (int maxLength = 0; maxLength <= length + 1; ++maxLength) {
            for (bool punctuation : {false, true}) {
                const std::string result = Abbreviate(text, maxLength, punctuation);
                EXPECT_EQ(static_cast<int>(result.size()), std::min(length, maxLength))
                    << text << " / " << maxLength << " / " << punctuation;
            }
        }
    }
}

TEST(TextAbbreviation, BytesAbove127AreNeverRemovedAsLetters)
{
    // "été": only the ASCII t is a letter; after it goes, the end is cut, even inside a character.
    EXPECT_EQ(Abbreviate("\xC3\xA9t\xC3\xA9", 3, false), "\xC3\xA9\xC3");
}

TEST(TextAbbreviation, RepeatedShorteningAsTextWidgetsDo)
{
    std::string text = "Filter Cutoff Frequency";
    std::string previous = text;
    for (int maxLength = static_cast<int>(text.size()) - 1; maxLength > 0; --maxLength) {
        const std::string shorter = Abbreviate(previous.c_str(), maxLength, true);
        ASSERT_EQ(static_cast<int>(shorter.size()), maxLength);
        EXPECT_EQ(shorter[0], 'F') << "the first letter always stays";
        previous = shorter;
    }
}
