/*
 * Walks separated text with the tokenizer in both directions and compares the tokens with tables.
 * First or Last sets the position, Next and Previous move it, and IsDone tells when it has run off
 * either end. Further tests turn around midway and restart after a stop.
 */
#include "core/text/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Corvel::Core::CCharString;
using Corvel::Core::CStringTokenizer;

namespace {

std::vector<std::string> Forward(const char* text, char separator)
{
    const CCharString source(text);
    CStringTokenizer tokens(source, separator);
    std::vector<std::string> result;
    // Tokens are copied into std::string, so moving on cannot change those already collected.
    for (tokens.First(); !tokens.IsDone(); tokens.Next())
        result.emplace_back(tokens.GetString());
    return result;
}

std::vector<std::string> Backward(const char* text, char separator)
{
    const CCharString source(text);
    CStringTokenizer tokens(source, separator);
    std::vector<std::string> result;
    for (tokens.Last(); !tokens.IsDone(); tokens.Previous())
        result.emplace_back(tokens.GetString());
    return result;
}

using Tokens = std::vector<std::string>;

} // namespace

TEST(StringTokenizer, SplitsBothWays)
{
    struct Case {
        const char* text;
        Tokens tokens;
    };
    // Empty tokens count at the start, middle and end, so ";" gives two, yet an empty text gives
    // none at all.
    const Case cases[] = {
        {"a;b;c", {"a", "b", "c"}},
        {"a;;b", {"a", "", "b"}},
        {";a", {"", "a"}},
        {"a;", {"a", ""}},
        {";", {"", ""}},
        {"whole text", {"whole text"}},
        {"", {}},
        {"dsp.sample_rate;x", {"dsp.sample_rate", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Forward(c.text, ';'), c.tokens) << "'" << c.text << "'";
        // Walking back from the end must yield the same tokens in reverse, empty ones included:
        // "a;" gives "" and then "a".
        const Tokens reversed(c.tokens.rbegin(), c.tokens.rend());
        EXPECT_EQ(Backward(c.text, ';'), reversed) << "'" << c.text << "'";
    }
}

TEST(StringTokenizer, ChangesDirection)
{
    const CCharString source("a;b;c");
    CStringTokenizer tokens(source, ';');
    tokens.First();
    tokens.Next();
    EXPECT_STREQ(tokens.GetString(), "b");
    tokens.Previous();
    EXPECT_STREQ(tokens.GetString(), "a");
    tokens.Previous();
    EXPECT_TRUE(tokens.IsDone());

    tokens.Last();
    EXPECT_STREQ(tokens.GetString(), "c");
    tokens.Previous();
    EXPECT_STREQ(tokens.GetString(), "b");
    tokens.Next();
    EXPECT_STREQ(tokens.GetString(), "c");
    tokens.Next();
    EXPECT_TRUE(tokens.IsDone());
    // A finished tokenizer reads as an empty string, not as null.
    EXPECT_STREQ(tokens.GetString(), "");

    const CCharString single("x");
    CStringTokenizer one(single, ';');
    // A single token is both first and last, so one step forward from Last finishes.
    one.Last();
    EXPECT_STREQ(one.GetString(), "x");
    one.Next();
    EXPECT_TRUE(one.IsDone());
}

TEST(StringTokenizer, StopAndRestart)
{
    const CCharString source("a;b");
    CStringTokenizer tokens(source, ';');
    tokens.First();
    tokens.Stop();
    EXPECT_TRUE(tokens.IsDone());
    EXPECT_EQ(tokens.GetLength(), 0);
    // Moving on does not revive a stopped tokenizer; it takes First, as below.
    tokens.Next(); // stays done
    EXPECT_TRUE(tokens.IsDone());
    tokens.First();
    EXPECT_FALSE(tokens.IsDone());
    EXPECT_STREQ(tokens.GetString(), "a");
    // The token is an ordinary string.
    CCharString copy(tokens);
    // The copy has to keep "a" while the tokenizer goes on to "b".
    tokens.Next();
    EXPECT_STREQ(copy.GetString(), "a");
    EXPECT_STREQ(tokens.GetString(), "b");
}
