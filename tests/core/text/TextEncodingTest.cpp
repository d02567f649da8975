/*
 * Checks the UTF-8 and UTF-16 converter against fixed texts and against glibc's iconv on generated
 * input. The helpers turn both converters' results into optionals, empty on failure, so that one
 * comparison covers rejection and output alike. Other tests cover the converter's buffers: results
 * stay in its own storage and are overwritten by later calls, unless a Detach call hands the
 * buffer to the caller. A last group puts truncated text against an unreadable page.
 */
#include "core/text/TextEncoding.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

using Corvel::System::CUTF8Converter;

namespace {

// The system's converter as the reference: glibc iconv, UTF-8 to UTF-16 in host byte order.
std::optional<std::u16string> IconvToUTF16(const std::string& text, const char* from = "UTF-8", const char* to = "UTF-16LE")
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string input = text;
    // Room for the worst case: one UTF-8 byte becomes at most two bytes of UTF-16, so iconv cannot
    // fail for lack of space.
    std::string output(text.size() * 4 + 8, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    // iconv moves the pointers and lowers the remaining counts as it goes. It returns -1 for
    // invalid input and also for a sequence cut off at the end. The descriptor is closed before
    // the test so that both exits release it.
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        return std::nullopt;
    // What is left of the output space gives the bytes written, two per UTF-16 unit. Naming the
    // little-endian form keeps iconv from putting a byte order mark in front.
    const size_t bytes = output.size() - outLeft;
    std::u16string wide(bytes / 2, u'\0');
    std::memcpy(wide.data(), output.data(), bytes);
    return wide;
}

std::optional<std::string> IconvToUTF8(const std::u16string& wide)
{
    iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string input(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
    // A UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two units,
    // so this is ample.
    std::string output(wide.size() * 4 + 8, '\0');
    char* in = input.data();
    size_t inLeft = input.size();
    char* out = output.data();
    size_t outLeft = output.size();
    const size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<size_t>(-1))
        return std::nullopt;
    return output.substr(0, output.size() - outLeft);
}

// Copies the result out of the converter's buffer, so it outlives the next conversion.
std::optional<std::u16string> Converted(CUTF8Converter& converter, const std::string& text)
{
    const char16_t* wide = converter.ToWide(text.c_str());
    if (wide == nullptr)
        return std::nullopt;
    return std::u16string(wide);
}

} // namespace

TEST(TextEncoding, NullAndEmpty)
{
    CUTF8Converter converter;
    EXPECT_EQ(converter.ToWide(nullptr), nullptr);
    EXPECT_EQ(converter.ToUTF8(nullptr), nullptr);
    const char16_t* wide = converter.ToWide("");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], u'\0');
    const char* narrow = converter.ToUTF8(u"");
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow, "");
}

TEST(TextEncoding, RoundTrip)
{
    CUTF8Converter converter;
    const char16_t* wide = converter.ToWide("\xC3\xA9");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"\u00E9");
    // The input here still lies in the converter's wide buffer, so the narrow result needs a
    // buffer of its own.
    EXPECT_STREQ(converter.ToUTF8(wide), "\xC3\xA9");

    const std::string mixed = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB9 \xE6\x97\xA5\xE6\x9C\xAC"; // A é € 🎹 日本
    const char16_t* converted = converter.ToWide(mixed.c_str());
    ASSERT_NE(converted, nullptr);
    // The keyboard character lies above U+FFFF: its four UTF-8 bytes become the surrogate pair
    // D83C DFB9.
    EXPECT_EQ(std::u16string(converted), u"A\u00E9\u20AC\U0001F3B9 \u65E5\u672C");
    EXPECT_EQ(std::string(converter.ToUTF8(converted)), mixed);
}

TEST(TextEncoding, BuffersAreReusedAndTerminated)
{
    CUTF8Converter converter;
    const std::string longText(1000, 'x');
    const char16_t* first = converter.ToWide(longText.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), std::u16string(1000, u'x'));
    const char16_t* second = converter.ToWide("ab");
    EXPECT_EQ(second, first) << "the larger buffer is kept";
    // Without a fresh terminator after "ab", the x characters of the longer text would show
    // through.
    EXPECT_EQ(std::u16string(second), u"ab");
    const char* narrowLong = converter.ToUTF8(std::u16string(500, u'y').c_str());
    EXPECT_EQ(std::string(narrowLong), std::string(500, 'y'));
    EXPECT_STREQ(converter.ToUTF8(u"z"), "z");
}

TEST(TextEncoding, DetachHandsOverTheBuffer)
{
    CUTF8Converter converter;
    const char16_t* kept = converter.ToWide("kept");
    // The unique_ptr frees with delete[], so the detached buffer must come from new[].
    std::unique_ptr<char16_t[]> wide(converter.DetachWide("mine"));
    ASSERT_NE(wide, nullptr);
    // The same address as before shows that the existing buffer is handed over, not a copy.
    EXPECT_EQ(wide.get(), kept);
    EXPECT_EQ(std::u16string(wide.get()), u"mine");
    // The converter must now allocate anew; writing into the old buffer would overwrite "mine",
    // which the caller owns.
    const char16_t* next = converter.ToWide("next");
    EXPECT_NE(next, wide.get());
    EXPECT_EQ(std::u16string(wide.get()), u"mine");

    std::unique_ptr<char[]> narrow(converter.DetachUTF8(u"\u00E9t\u00E9"));
    ASSERT_NE(narrow, nullptr);
    EXPECT_STREQ(narrow.get(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(converter.DetachUTF8(nullptr), nullptr);
    EXPECT_EQ(converter.DetachWide("\xFF"), nullptr);
}

TEST(TextEncoding, InvalidInputGivesNull)
{
    const char* cases[] = {
        "\x80",             // lone continuation byte
        "a\xC3",            // truncated at the end
        "\xC3(",            // bad continuation
        "\xC0\xAF",         // overlong '/'
        "\xE0\x80\xAF",     // overlong
        "\xED\xA0\x80",     // encoded surrogate
        "\xF4\x90\x80\x80", // above U+10FFFF
        "\xF8\x88\x80\x80\x80",
        "\xFE",
        "\xE2\x82",         // truncated three-byte sequence
    };
    CUTF8Converter converter;
    for (const char* text : cases) {
        EXPECT_EQ(converter.ToWide(text), nullptr) << "input bytes: " << ::testing::PrintToString(std::string(text));
        EXPECT_FALSE(IconvToUTF16(text).has_value()) << "iconv agrees that it is invalid";
    }
    EXPECT_EQ(converter.ToUTF8(u"a\xD800"), nullptr) << "unpaired high surrogate";
    EXPECT_EQ(converter.ToUTF8(u"\xDC00z"), nullptr) << "unpaired low surrogate";
    EXPECT_EQ(converter.ToUTF8(u"\xD800\xD800"), nullptr);
}

TEST(TextEncoding, CodePages)
{
    CUTF8Converter converter;
    // Code pages 0 and 65001 are both read as UTF-8. Code page 1252 is refused in both directions,
    // even for plain ASCII.
    ASSERT_NE(converter.ToWideFromCodePage(0, "\xC3\xA9"), nullptr);
    EXPECT_EQ(std::u16string(converter.ToWideFromCodePage(65001, "\xC3\xA9")), u"\u00E9");
    EXPECT_EQ(converter.ToWideFromCodePage(1252, "abc"), nullptr);
    EXPECT_EQ(converter.ToCodePage(1252, u"abc"), nullptr);
}

// A truncated sequence right before the end of readable memory: the converter must stop at the
// terminator and never touch the guard page behind it.
TEST(TextEncoding, NeverReadsPastTheTerminator)
{
    const long page = sysconf(_SC_PAGESIZE);
    void* mapping = mmap(nullptr, static_cast<size_t>(page) * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    char* base = static_cast<char*>(mapping);
    // The second page becomes unreadable, so a read one byte past the first page ends the test
    // with a fault.
    ASSERT_EQ(mprotect(base + page, static_cast<size_t>(page), PROT_NONE), 0);
    CUTF8Converter converter;
    for (const char* tail : {"\xF0", "\xF0\x9F", "\xF0\x9F\x8E", "\xE2", "\xE2\x82", "\xC3"}) {
        const size_t length = std::strlen(tail);
        // Puts the terminator on the last readable byte: with 4096-byte pages and a two-byte tail,
        // the text starts at 4093 and its NUL is at 4095.
        char* text = base + page - static_cast<long>(length) - 1;
        std::memcpy(text, tail, length + 1);
        EXPECT_EQ(converter.ToWide(text), nullptr);
    }
    munmap(mapping, static_cast<size_t>(page) * 2);
}

TEST(TextEncoding, AgreesWithIconv)
{
    ASSERT_TRUE(IconvToUTF16("a").has_value()) << "glibc iconv must know UTF-16LE";
    std::mt19937 random(1234);
    CUTF8Converter converter;
    // Random code points over every encoded length, surrogates left out.
    for (int round = 0; round < 2000; ++round) {
        std::u32string points;
        const int count = 1 + static_cast<int>(random() % 12);
        for (int i = 0; i < count; ++i) {
            char32_t cp;
            // The four ranges need one, two, three and four UTF-8 bytes, so all lengths come up
            // about equally often. The first starts at 1 because a NUL would end the text early.
            switch (random() % 4) {
            case 0: cp = 1 + random() % 0x7F; break;
            case 1: cp = 0x80 + random() % (0x800 - 0x80); break;
            case 2: cp = 0x800 + random() % (0x10000 - 0x800); break;
            default: cp = 0x10000 + random() % (0x110000 - 0x10000); break;
            }
            // U+E000 is the first code point after the surrogates and also takes three bytes, so
            // the replacement keeps the length class.
            if (cp >= 0xD800 && cp <= 0xDFFF)
                cp = 0xE000;
            points += cp;
        }
        iconv_t cd = iconv_open("UTF-8", "UTF-32LE");
        ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
        std::string input(reinterpret_cast<const char*>(points.data()), points.size() * 4);
        // Four bytes per code point is UTF-8's maximum; the unused rest is cut off after the
        // conversion.
        std::string utf8(points.size() * 4, '\0');
        char* in = input.data();
        size_t inLeft = input.size();
        char* out = utf8.data();
        size_t outLeft = utf8.size();
        ASSERT_NE(iconv(cd, &in, &inLeft, &out, &outLeft), static_cast<size_t>(-1));
        iconv_close(cd);
        utf8.resize(utf8.size() - outLeft);

        const std::optional<std::u16string> expected = IconvToUTF16(utf8);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(Converted(converter, utf8), expected);
        const char* back = converter.ToUTF8(expected->c_str());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::string(back), IconvToUTF8(*expected).value());
        // Valid UTF-8 has a single encoding for a code point, so the round trip must restore the
        // exact bytes.
        EXPECT_EQ(std::string(back), utf8);
    }
}

TEST(TextEncoding, RandomBytesAgreeWithIconv)
{
    std::mt19937 random(99);
    CUTF8Converter converter;
    for (int round = 0; round < 5000; ++round) {
        std::string bytes;
        const int count = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) {
            char c = static_cast<char>(random() % 256);
            // A NUL would end the text for the converter, while iconv is given the full length,
            // and the two would then see different input.
            bytes += c == '\0' ? 'a' : c;
        }
        const std::optional<std::u16string> expected = IconvToUTF16(bytes);
        // Two empty optionals are equal, so the converter must refuse exactly the inputs iconv
        // refuses, and match its output on the others.
        EXPECT_EQ(Converted(converter, bytes), expected) << ::testing::PrintToString(bytes);
    }
}
