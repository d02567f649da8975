// The bounded searches of script strings answer as std::string's do, on small texts of a few
// letters where every kind of overlap and start shows, and on texts of several work chunks with
// the pattern across a chunk's edge.

#include "scripting/limits/ScriptNativeWork.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Corvel::AngelScriptEngine;

namespace {

// Letters run from 'a' upward, so 3 gives 'a' to 'c'; letters must be at least 1 or the
// distribution's range is invalid. Each call advances the caller's generator, so the order of
// calls decides the later texts.
std::string RandomText(std::mt19937& random, std::size_t length, char letters)
{
    std::uniform_int_distribution<int> letter(0, letters - 1);
    std::string text(length, 'a');
    for (char& c : text)
        c = static_cast<char>('a' + letter(random));
    return text;
}

// Each search against its std::string twin.
void ExpectSearchesAsStdString(const std::string& text, const std::string& pattern, std::size_t start)
{
    // One work count runs through all six searches, so the check at the end covers each of them.
    CNativeWork work;
    EXPECT_EQ(FindText(text, pattern, start, work), text.find(pattern, start));
    EXPECT_EQ(FindTextBackward(text, pattern, start, work), text.rfind(pattern, start));
    // The flag picks the set's sense: true looks for a byte that is in pattern, false for one that
    // is not.
    EXPECT_EQ(FindByteOf(text, pattern, start, true, work), text.find_first_of(pattern, start));
    EXPECT_EQ(FindByteOf(text, pattern, start, false, work), text.find_first_not_of(pattern, start));
    EXPECT_EQ(FindByteOfBackward(text, pattern, start, true, work), text.find_last_of(pattern, start));
    EXPECT_EQ(FindByteOfBackward(text, pattern, start, false, work), text.find_last_not_of(pattern, start));
    EXPECT_FALSE(work.Stopped());
}

} // namespace

TEST(ScriptNativeSearch, SmallTextsAnswerAsStdString)
{
    std::mt19937 random(90210);
    for (int round = 0; round < 3000; ++round) {
        // Lengths of 0 to 23 and 0 to 4 bring in empty texts, empty patterns and patterns longer
        // than their text.
        const std::string text = RandomText(random, random() % 24, 3);
        const std::string pattern = RandomText(random, random() % 5, 3);
        // The drawn start goes up to 25, so it can lie past the end of even the longest text.
        for (const std::size_t start : {std::size_t{0}, std::size_t(random() % 26), std::string::npos}) {
            SCOPED_TRACE("\"" + text + "\" \"" + pattern + "\" from " + std::to_string(start));
            ExpectSearchesAsStdString(text, pattern, start);
        }
    }
}

// Long patterns in texts of a short period match at many overlapping places.
TEST(ScriptNativeSearch, LongPatternsInPeriodicTextsAnswerAsStdString)
{
    for (const char* period : {"ab", "aab", "abcabd"}) {
        std::string text;
        // Each period divides 3000, so every text is exactly 3000 bytes long.
        while (text.size() < 3000)
            text += period;
        for (const std::size_t length : {std::size_t{257}, std::size_t{300}, std::size_t{1024}}) {
            for (const std::size_t offset : {std::size_t{0}, std::size_t{1}}) {
                std::string pattern = text.substr(offset, length);
                for (const bool broken : {false, true}) {
                    // No text holds a 'z', so the pattern now fails only at its last byte,
                    // wherever the rest matches. The change stays in pattern, so the unbroken
                    // round has to come first.
                    if (broken)
                        pattern.back() = 'z';
                    // 2743 is the last place where 257 bytes fit in 3000; the pattern cut at
                    // offset 1 matches right there, while the longer ones no longer fit.
                    for (const std::size_t start : {std::size_t{0}, std::size_t{1000}, std::size_t{2743}, std::string::npos}) {
                        SCOPED_TRACE(std::string(period) + " " + std::to_string(length) + " from " + std::to_string(start));
                        CNativeWork work;
                        EXPECT_EQ(FindText(text, pattern, start, work), text.find(pattern, start));
                        EXPECT_EQ(FindTextBackward(text, pattern, start, work), text.rfind(pattern, start));
                    }
                }
            }
        }
    }
}

// The pattern's one 'b' makes its place the only match.
TEST(ScriptNativeSearch, PatternsAcrossChunkEdgesAreFound)
{
    constexpr std::size_t npos = std::string::npos;
    const std::size_t chunk = kNativeWorkChunkBytes;
    for (const std::size_t patternLength : {std::size_t{1}, std::size_t{2}, std::size_t{300}, chunk + 7}) {
        // In turn the pattern starts on the last byte before an edge, has its middle on one,
        // starts just past one, and ends exactly at one.
        for (const std::size_t place : {chunk - 1, chunk - patternLength / 2, 2 * chunk + 3, 3 * chunk - patternLength}) {
            SCOPED_TRACE(std::to_string(patternLength) + " at " + std::to_string(place));
            std::string text(4 * chunk, 'c');
            std::string pattern(patternLength, 'a');
            pattern.back() = 'b';
            text.replace(place, patternLength, pattern);
            // The offset of the only 'b': 300 bytes placed at chunk - 150 put it at chunk + 149.
            const std::size_t b = place + patternLength - 1;
            for (const std::size_t start : {std::size_t{0}, place, place + 1, npos}) {
                CNativeWork work;
                // A start is the lowest place allowed going forward and the highest going
                // backward. As npos is the largest size_t, it rules out every forward match and no
                // backward one.
                EXPECT_EQ(FindText(text, pattern, start, work), start <= place ? place : npos);
                EXPECT_EQ(FindTextBackward(text, pattern, start, work), start >= place ? place : npos);
                EXPECT_EQ(FindByteOf(text, "b", start, true, work), start <= b ? b : npos);
                EXPECT_EQ(FindByteOfBackward(text, "b", start, true, work), start >= b ? b : npos);
                // Only 'b' is outside "ac", so both directions must cross the filler and end on
                // it.
                EXPECT_EQ(FindByteOf(text, "ac", place, false, work), b);
                EXPECT_EQ(FindByteOfBackward(text, "ac", npos, false, work), b);
            }
        }
    }
}
