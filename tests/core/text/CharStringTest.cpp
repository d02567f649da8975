/*
 * Checks the text, size, length and buffer of CCharString after each of its operations. The string
 * is a growing char vector whose size normally counts the closing NUL, while its length does not;
 * a string without a buffer has size 0 and still reads as empty text. Many cases pass a pointer
 * into the string's own buffer, because an operation that reallocates or shifts the text must not
 * lose its source. Others pin down how null pointers and out-of-range positions are treated and
 * when a buffer is kept, handed over or replaced.
 */
#include "core/text/CharString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using Corvel::Core::CCharString;
using Corvel::Core::CExpGrowthStrategy;
using Corvel::Core::TNCDynamicVector;

namespace {

// Bytes allocated, as the vector sees them (GetCapacity of the string leaves out the NUL).
int RawCapacity(const CCharString& s)
{
    // The cast selects the vector's GetCapacity, which the string's own version hides. With 8
    // bytes allocated this gives 8 and the string's gives 7.
    return static_cast<const TNCDynamicVector<char, CExpGrowthStrategy>&>(s).GetCapacity();
}

// Allocates with new[] because the string that takes the buffer over frees it as an array.
char* NewText(const char* text)
{
    char* buffer = new char[std::strlen(text) + 1];
    std::strcpy(buffer, text);
    return buffer;
}

} // namespace

// There are two forms of empty: no bytes at all, size 0, and a lone NUL, size 1. Copying turns the
// first into the second. They compare equal, so code should test the length rather than the size.
TEST(CharString, EmptyStringsFromNullAndFromCopyReadTheSame)
{
    const CCharString fromNull(static_cast<const char*>(nullptr));
    const CCharString copy(fromNull);
    EXPECT_EQ(fromNull.GetSize(), 0);
    EXPECT_EQ(copy.GetSize(), 1);
    EXPECT_STREQ(fromNull.GetString(), "");
    EXPECT_STREQ(copy.GetString(), "");
    EXPECT_EQ(fromNull.GetLength(), 0);
    EXPECT_EQ(copy.GetLength(), 0);
    EXPECT_TRUE(fromNull == copy);
    EXPECT_TRUE(fromNull == nullptr);
    EXPECT_TRUE(copy == "");
    // A default string allocates nothing.
    EXPECT_EQ(CCharString().GetData(), nullptr);
}

TEST(CharString, AppendingOneCharacterAtATimeGrowsExponentially)
{
    CCharString s;
    // The bytes needed are the characters plus the NUL: 2, 3 and 4 fit in 4, while 5 and 6 need 8.
    // The capacity doubles instead of following the text.
    const int expected[] = {4, 4, 4, 8, 8};
    const char letters[] = "abcde";
    for (int i = 0; i < 5; ++i) {
        const char one[2] = {letters[i], 0};
        s.Append(one);
        EXPECT_EQ(RawCapacity(s), expected[i]) << "after " << i + 1 << " characters";
    }
    EXPECT_STREQ(s.GetString(), "abcde");
    EXPECT_EQ(s.GetLength(), 5);
    EXPECT_EQ(s.GetCapacity(), 7);
}

TEST(CharString, ManyAppendsKeepTheText)
{
    CCharString s;
    std::string reference;
    for (int i = 0; i < 500; ++i) {
        // Cycles through a to z; the std::string built alongside is the reference for the final
        // text.
        const char piece[] = {static_cast<char>('a' + i % 26), 0};
        s.Append(piece);
        reference += piece;
    }
    EXPECT_EQ(reference, s.GetString());
    EXPECT_EQ(s.GetLength(), 500);
}

TEST(CharString, AttachedBufferOfOddCapacityGrowsOnASmallerSize)
{
    CCharString s;
    s.Attach(NewText("ab")); // capacity 3
    EXPECT_EQ(RawCapacity(s), 3);
    // One byte would fit into the 3 already there, yet the resize moves to 4: an attached capacity
    // that is not one of the growth steps is replaced at the next resize, even a shrinking one.
    s.Resize(1, false);
    EXPECT_EQ(RawCapacity(s), 4);
}

TEST(CharString, AssignmentsAndConstructors)
{
    CCharString a("hello");
    EXPECT_EQ(a.GetSize(), 6);
    CCharString b;
    b = a;
    EXPECT_STREQ(b.GetString(), "hello");
    EXPECT_NE(b.GetData(), a.GetData()); // deep copy
    b = "x";
    EXPECT_STREQ(b.GetString(), "x");
    // Assigning null drops the text completely, size 0 and not 1.
    b = static_cast<const char*>(nullptr);
    EXPECT_EQ(b.GetSize(), 0);
    b = b; // self-assignment keeps the text
    a = a;
    EXPECT_STREQ(a.GetString(), "hello");

    char* owned = NewText("owned");
    // With true the string takes over the very buffer it is given and frees it later, so owned
    // must not be deleted here.
    CCharString taken(owned, true);
    EXPECT_EQ(taken.GetData(), owned);
    char text[] = "copied";
    // With false the text is copied. That is required here, since the source is an array on the
    // stack.
    CCharString copied(text, false);
    EXPECT_NE(copied.GetData(), text);
    EXPECT_STREQ(copied.GetString(), "copied");
}

TEST(CharString, AssignFromATailOfItself)
{
    CCharString s("hello world");
    // The source lies inside the string's own buffer, at offset 6. It has to be copied out before
    // that buffer is freed or overwritten.
    s.Assign(s.GetStringAt(6), true);
    EXPECT_STREQ(s.GetString(), "world");
    EXPECT_EQ(s.GetLength(), 5);
}

TEST(CharString, SubStrings)
{
    struct Case {
        int first, last;
        const char* text;
        int length;
    };
    // Both positions are inclusive, and -1 as last means up to the end. With {3, -1} the bytes l,
    // o and NUL are taken, so the length is 3 though the text reads as two characters; {2, 99} is
    // cut to the same end and gives 4. A start at or behind the end, or a last before the first as
    // in {3, 1}, gives length 0.
    const Case cases[] = {
        {1, 2, "el", 2},  {3, -1, "lo", 3}, // up to the end: the NUL is a counted byte
        {0, 4, "hello", 5}, {5, -1, "", 0},  {9, 10, "", 0}, {3, 1, "", 0}, {2, 99, "llo", 4},
    };
    const CCharString source("hello");
    for (const Case& c : cases) {
        // Starts with other text so that leftovers from a previous value would be noticed.
        CCharString out("previous");
        out.AssignSubString(source, c.first, c.last);
        EXPECT_STREQ(out.GetString(), c.text) << c.first << ".." << c.last;
        EXPECT_EQ(out.GetLength(), c.length) << c.first << ".." << c.last;
    }
    CCharString out;
    source.GetSubString(1, 3, out);
    EXPECT_STREQ(out.GetString(), "ell");
    // Taking a sub-string of itself.
    CCharString self("abcdef");
    // Source and target are the same object, so the range must be read before the target changes.
    self.AssignSubString(self, 2, 3);
    EXPECT_STREQ(self.GetString(), "cd");
}

TEST(CharString, AssignLeft)
{
    CCharString s;
    s.AssignLeft("hello", 2);
    EXPECT_STREQ(s.GetString(), "he");
    // A count of 0 and a null source both leave the string without bytes, size 0, instead of a
    // lone NUL.
    s.AssignLeft("hello", 0);
    EXPECT_EQ(s.GetSize(), 0);
    s.AssignLeft("hi", 10); // limited to the NUL
    EXPECT_STREQ(s.GetString(), "hi");
    s.AssignLeft(static_cast<const char*>(nullptr), 3);
    EXPECT_EQ(s.GetSize(), 0);
}

TEST(CharString, AttachDetachDuplicate)
{
    CCharString s("text");
    // Detach hands the buffer to the caller and leaves the string without one; a second call has
    // nothing to give and returns null.
    char* buffer = s.Detach();
    EXPECT_STREQ(buffer, "text");
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetData(), nullptr);
    EXPECT_EQ(s.Detach(), nullptr);
    // The string owns the buffer again. Its capacity is measured from the text: 4 characters + NUL
    // = 5.
    s.Attach(buffer);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(RawCapacity(s), 5);
    s.Attach(nullptr);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(RawCapacity(s), 0);

    // Duplicate returns a new array even for a string without a buffer. The caller must free it
    // with delete[].
    char* empty = CCharString().Duplicate();
    EXPECT_STREQ(empty, "");
    delete[] empty;
    char* copy = CCharString("abc").Duplicate();
    EXPECT_STREQ(copy, "abc");
    delete[] copy;
}

TEST(CharString, ClearReserveTruncate)
{
    CCharString s("hello world");
    const char* buffer = s.GetData();
    // The argument decides about the memory: false empties the text and keeps the buffer, true
    // frees it.
    s.Clear(false);
    EXPECT_STREQ(s.GetString(), "");
    EXPECT_EQ(s.GetData(), buffer); // kept for refilling
    s.Clear(true);
    EXPECT_EQ(s.GetData(), nullptr);

    // Reserving on a string without a buffer also writes the NUL, so the size goes from 0 to 1 and
    // the text can be read at once.
    s.Reserve(50);
    EXPECT_EQ(s.GetSize(), 1);
    EXPECT_GE(s.GetCapacity(), 50);
    EXPECT_STREQ(s.GetString(), "");

    s = "abc";
    s.Reserve(40);
    EXPECT_STREQ(s.GetString(), "abc");
    EXPECT_GE(s.GetCapacity(), 40);
    s.Reserve(1, true); // room below the text never cuts it
    EXPECT_STREQ(s.GetString(), "abc");

    s = "abcdef";
    s.Truncate(3);
    EXPECT_STREQ(s.GetString(), "abc");
    // Truncate only shortens: a length beyond the text changes nothing, and a negative one counts
    // as 0 and leaves just the NUL.
    s.Truncate(10);
    EXPECT_STREQ(s.GetString(), "abc");
    s.Truncate(-4);
    EXPECT_STREQ(s.GetString(), "");
    EXPECT_EQ(s.GetSize(), 1);
}

TEST(CharString, AppendVariants)
{
    CCharString s;
    // Appending nothing must not allocate; the size stays 0.
    s.Append(static_cast<const char*>(nullptr));
    s.Append("");
    EXPECT_EQ(s.GetSize(), 0);
    // The count limits how much of the source is taken, and a negative count appends nothing.
    s.Append("abc", 2);
    EXPECT_STREQ(s.GetString(), "ab");
    s.Append("zzz", -1);
    EXPECT_STREQ(s.GetString(), "ab");
    s.Append(CCharString());
    EXPECT_STREQ(s.GetString(), "ab");
    // The source is the string itself. Growing may move the buffer, and the old NUL is
    // overwritten, so neither the old address nor the terminator can be relied on while copying.
    s.Append(s);
    EXPECT_STREQ(s.GetString(), "abab");
    for (int i = 0; i < 6; ++i)
        s.Append(s); // doubles across reallocations
    // Six doublings of 4 characters give 4 * 64 = 256. The pattern is 4 characters long and
    // matches do not overlap, hence 64 of them.
    EXPECT_EQ(s.GetLength(), 4 * 64);
    EXPECT_EQ(s.CountOccurrences("abab"), 64);
    s = "xy";
    s.Append(s.GetStringAt(1));
    EXPECT_STREQ(s.GetString(), "xyy");
}

TEST(CharString, Insert)
{
    CCharString s("ace");
    s.Insert("b", 1);
    EXPECT_STREQ(s.GetString(), "abce");
    // The length itself is a valid position and means append. The calls after it, one past that,
    // at -1 and with null, are ignored.
    s.Insert("!", s.GetLength());
    EXPECT_STREQ(s.GetString(), "abce!");
    s.Insert("?", s.GetLength() + 1);
    s.Insert("?", -1);
    s.Insert(nullptr, 0);
    EXPECT_STREQ(s.GetString(), "abce!");
    // Inserts the string's own tail "e!" in front. Making room shifts exactly those bytes, so they
    // must be saved or their new place worked out first.
    s.Insert(s.GetStringAt(3), 0);
    EXPECT_STREQ(s.GetString(), "e!abce!");
    CCharString empty;
    empty.Insert("new", 0);
    EXPECT_STREQ(empty.GetString(), "new");
}

TEST(CharString, Searches)
{
    const CCharString s("abcabc");
    EXPECT_EQ(s.Find("bc"), 1);
    // The start position is included in the search and the result counts from the beginning of the
    // string, not from the start position.
    EXPECT_EQ(s.Find("bc", 2), 4);
    EXPECT_EQ(s.Find("x"), -1);
    EXPECT_EQ(s.Find("a", 6), -1);
    EXPECT_EQ(CCharString().Find(""), -1);
    EXPECT_EQ(s.FindChar('c'), 2);
    EXPECT_EQ(s.FindChar('c', 3), 5);
    // The closing NUL can be found too, at the position equal to the length.
    EXPECT_EQ(s.FindChar('\0'), 6);
    EXPECT_EQ(s.FindChar('z'), -1);
    EXPECT_EQ(s.ReverseFindChar('a'), 3);
    // Searches backwards from the given position, so from 2 it finds the a at 0 and not the one at
    // 3. A position behind the end is cut back to it.
    EXPECT_EQ(s.ReverseFindChar('a', 2), 0);
    EXPECT_EQ(s.ReverseFindChar('a', 100), 3);
    EXPECT_EQ(s.ReverseFindChar('z'), -1);
    EXPECT_STREQ(s.GetStringAt(4), "bc");
    EXPECT_STREQ(s.GetStringAt(6), "");
    // Positions outside the text give readable empty text instead of null, so the result can
    // always be printed or compared.
    EXPECT_STREQ(s.GetStringAt(7), "");
    EXPECT_STREQ(s.GetStringAt(-1), "");
}

TEST(CharString, CountAndReplace)
{
    struct Case {
        const char* text;
        const char* pattern;
        const char* replacement;
        int count;
        const char* result;
    };
    // Matches are counted from left to right without overlap: "aaaa" holds "aa" twice, not three
    // times. Inserted text is not searched again, otherwise replacing "ab" by "abab" would never
    // end. A null replacement deletes the match.
    const Case cases[] = {
        {"aaaa", "aa", "b", 2, "bb"},
        {"a.b.c", ".", "::", 2, "a::b::c"},
        {"abc", "abc", "", 1, ""},
        {"abc", "b", nullptr, 1, "ac"},
        {"xyz", "q", "r", 0, "xyz"},
        {"abab", "ab", "abab", 2, "abababab"},
    };
    for (const Case& c : cases) {
        CCharString s(c.text);
        EXPECT_EQ(s.CountOccurrences(c.pattern), c.count) << c.text;
        EXPECT_EQ(s.Replace(c.pattern, c.replacement), c.count) << c.text;
        EXPECT_STREQ(s.GetString(), c.result) << c.text;
    }
    CCharString s("xyz");
    const char* buffer = s.GetData();
    EXPECT_EQ(s.Replace("q", "r"), 0);
    // Without a match the buffer is left as it was, so pointers into it stay valid.
    EXPECT_EQ(s.GetData(), buffer);
    EXPECT_EQ(s.CountOccurrences(""), 0);
    EXPECT_EQ(s.CountOccurrences(nullptr), 0);
    CCharString all("aa");
    all.Replace("aa", "");
    EXPECT_EQ(all.GetSize(), 0);
}

TEST(CharString, ComparisonsAndCase)
{
    EXPECT_TRUE(CCharString("abc") == CCharString("abc"));
    EXPECT_TRUE(CCharString("abc") != "abd");
    EXPECT_TRUE(CCharString("abc") < CCharString("abd"));
    // Comparison is by byte value and case matters: Z is 0x5A and a is 0x61.
    EXPECT_TRUE(CCharString("Z") < CCharString("a"));
    // Bytes compare unsigned: UTF-8 lead bytes sort after ASCII.
    EXPECT_TRUE(CCharString("z") < CCharString("\xc3\xa9"));
    EXPECT_FALSE(CCharString("") < CCharString());
    CCharString s("MiXed 1\xc3\x89");
    s.MakeLower();
    // Only ASCII letters are lowered. The two bytes at the end form one UTF-8 character and must
    // pass unchanged, or the text would be damaged.
    EXPECT_STREQ(s.GetString(), "mixed 1\xc3\x89");
}

TEST(CharString, FormatGrowsTheBuffer)
{
    CCharString s;
    s.Format("%d-%s", 42, "x");
    EXPECT_STREQ(s.GetString(), "42-x");
    EXPECT_EQ(s.GetLength(), 4);

    const std::string longText(5000, 'q');
    s.Format("<%s>", longText.c_str());
    // 5000 characters plus the two brackets, far more than the buffer held before, so Format has
    // to find the needed size and grow.
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(std::string(s.GetString()), "<" + longText + ">");

    // An argument may be the string's own text, small or large.
    s.Format("[%s]", s.GetString());
    EXPECT_EQ(s.GetLength(), 5004);
    CCharString small("ab");
    small.Format("%s%s", small.GetString(), small.GetString());
    EXPECT_STREQ(small.GetString(), "abab");

    CCharString shorter("a much longer previous text");
    shorter.Format("%d", 7);
    EXPECT_STREQ(shorter.GetString(), "7");
    // The size follows the new text, one digit and the NUL, and not the longer text before it.
    EXPECT_EQ(shorter.GetSize(), 2);
}

TEST(CharString, NumberConversions)
{
    int i = -1;
    // Leading digits are enough and the rest is ignored. When no number can be read the call
    // returns false and sets the output to 0, so the previous value is lost.
    EXPECT_TRUE(CCharString("12abc").ToInt(i));
    EXPECT_EQ(i, 12);
    EXPECT_FALSE(CCharString("abc").ToInt(i));
    EXPECT_EQ(i, 0);
    EXPECT_FALSE(CCharString().ToInt(i));
    EXPECT_TRUE(CCharString("ff").ToInt(i, 16));
    EXPECT_EQ(i, 255);
    // Base 0 takes the base from the prefix, so 0x10 is read as hexadecimal 16.
    EXPECT_TRUE(CCharString("0x10").ToInt(i, 0));
    EXPECT_EQ(i, 16);
    double d = -1;
    // Leading blanks and an exponent are accepted: 2.5 * 10 = 25. A lone dot has no digits and
    // fails with 0.
    EXPECT_TRUE(CCharString(" 2.5e1").ToDouble(d));
    EXPECT_DOUBLE_EQ(d, 25.0);
    EXPECT_FALSE(CCharString(".").ToDouble(d));
    EXPECT_EQ(d, 0.0);
}
