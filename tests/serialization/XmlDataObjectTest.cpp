/*
 * Exercises XML data objects, Base64 coding, XML escaping and stored elements by writing values,
 * printing or saving the document, and comparing the text and the values read back. Expected
 * results come from literal strings or from independent judges: tinyxml2's own parser and, where
 * installed, the xmllint and base64 programs. The small helpers turn buffers handed out by the
 * library into std::string and free them, so most tests compare plain strings. Each test builds
 * its own documents; what outlives a test is a file of fixed name in the temporary directory.
 */
#include "serialization/Base64.h"
#include "serialization/MemDataObject.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <locale.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Corvel::Serialization;

namespace {

// The name is used as it stands, so a second run writes over the file of the first, and two tests
// must not pick the same name if they may run at once.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / name).string();
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The shell's "command -v" exits with 0 when it finds the program. Its output is discarded, so
// only the exit status counts.
bool HasProgram(const char* name)
{
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Runs a shell command and gives its standard output.
std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    // A pipe that cannot be opened gives the same empty string as a command that prints nothing.
    if (!pipe)
        return output;
    std::array<char, 256> chunk;
    // fgets takes at most 255 characters at a time and keeps the line break, so appending the
    // chunks restores longer lines unbroken.
    while (std::fgets(chunk.data(), chunk.size(), pipe))
        output += chunk.data();
    pclose(pipe);
    return output;
}

// PrintToString hands over an array that the caller must free with delete[]. A failed print is
// recorded as a test failure but does not stop the test; the null check then lets the comparison
// go on with an empty string.
std::string Print(const CXmlDataObject& document)
{
    char* text = nullptr;
    EXPECT_TRUE(document.PrintToString(text));
    std::string result = text ? text : "";
    delete[] text;
    return result;
}

// A failed read gives "<missing>", which keeps an absent entry apart from one that is present with
// empty text. The text read belongs to the caller and is freed here.
std::string ReadText(const CXmlBaseDataObject& stream, const char* name)
{
    char* text = nullptr;
    if (!stream.ReadString(name, text))
        return "<missing>";
    std::string result = text;
    delete[] text;
    return result;
}

// The order of the writes matters: gain, name and on become id0, id1 and id2 in the document that
// the first test checks.
CMemDataObject MakeWorkedExample()
{
    CMemDataObject object;
    object.WriteDouble("gain", 0.5);
    object.WriteString("name", "Lead");
    object.WriteBool("on", true);
    return object;
}

// Sets a decimal-comma locale for this thread while alive, when one is installed.
class CDecimalCommaLocale {
public:
    CDecimalCommaLocale()
    {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"}) {
            // newlocale returns null for a locale that is not installed, so the loop moves on to
            // the next name and m_locale stays null if none of them exists.
            m_locale = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
            if (m_locale)
                break;
        }
        if (m_locale)
            m_previous = uselocale(m_locale);
    }
    ~CDecimalCommaLocale()
    {
        if (m_locale) {
            // The earlier locale goes back first, because a locale must not be freed while the
            // thread still uses it.
            uselocale(m_previous);
            freelocale(m_locale);
        }
    }
    bool IsActive() const { return m_locale != nullptr; }

private:
    locale_t m_locale = nullptr;
    locale_t m_previous = nullptr;
};

} // namespace

// Checks the saved file twice: the layout by plain text search, then the content through xmllint,
// which does not depend on the library's own reader.
TEST(XmlDataObject, WorkedExampleDocument)
{
    CXmlDataObject document("Root", kXmlAttributeMode);
    ASSERT_TRUE(MakeWorkedExample().SerializeTo(document));
    const std::string path = TempPath("worked-example.xml");
    ASSERT_TRUE(document.SaveFile(path.c_str()));

    const std::string text = ReadFile(path);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // that the file begins with this text.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Root>\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n    <ids idCount=\"3\" id0=\"gain\" id1=\"name\" id2=\"on\"/>\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    <data>\n        <"), std::string::npos) << text;

    // The skip leaves the test here, but the text checks above have already run and still count.
    if (!HasProgram("xmllint"))
        GTEST_SKIP() << "xmllint is not installed";
    struct {
        const char* xpath;
        const char* expected;
    } cases[] = {
        {"string(/Root/ids/@idCount)", "3"},       {"string(/Root/ids/@id0)", "gain"},
        {"string(/Root/ids/@id1)", "name"},        {"string(/Root/ids/@id2)", "on"},
        {"string(/Root/data/gain/@type)", "Float64"}, {"string(/Root/data/gain/@value)", "0.5"},
        {"string(/Root/data/name/@type)", "String"}, {"string(/Root/data/name/@value)", "Lead"},
        {"string(/Root/data/on/@type)", "Bool"},   {"string(/Root/data/on/@value)", "1"},
        {"count(/Root/data/*)", "3"},              {"count(/Root/ids/*)", "0"},
    };
    for (const auto& c : cases) {
        // Error output is joined to the normal output, so a complaint from xmllint shows up in the
        // failed comparison instead of being lost.
        std::string output = RunCommand("xmllint --xpath '" + std::string(c.xpath) + "' " + path + " 2>&1");
        // Only one final line break is taken off, as the expected strings have none.
        if (!output.empty() && output.back() == '\n')
            output.pop_back();
        EXPECT_EQ(output, c.expected) << c.xpath;
    }
}

TEST(XmlDataObject, WorkedExampleInTypedElementMode)
{
    CXmlDataObject document("Root", kXmlTypedElementMode);
    ASSERT_TRUE(MakeWorkedExample().SerializeTo(document));
    const std::string text = Print(document);
    EXPECT_NE(text.find("<OBJECT name=\"gain\"><STRING name=\"type\">Float64</STRING><DOUBLE name=\"value\">0.5</DOUBLE></OBJECT>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<INTEGER name=\"idCount\">3</INTEGER>"), std::string::npos) << text;

    CMemDataObject back;
    // This reads from the live document and not from the printed text, so it checks the typed
    // mode's reader separately from its printer.
    ASSERT_TRUE(back.DeSerializeFrom(document));
    double gain = 0;
    ASSERT_TRUE(back.ReadDouble("gain", gain));
    EXPECT_EQ(gain, 0.5);
}

TEST(XmlDataObject, NumberTexts)
{
    CXmlDataObject document("Root");
    document.WriteDouble("d1", 0.1);
    document.WriteDouble("d2", 0.5);
    document.WriteDouble("d3", 1e20);
    document.WriteFloat("f", 0.1f);
    document.WriteInt("i", -12);
    document.WriteInt64("l", -9000000000LL);
    document.WriteBool("t", true);
    document.WriteBool("b", false);
    EXPECT_EQ(Print(document),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root d1=\"0.10000000000000000555\" d2=\"0.5\" d3=\"1e+20\" "
              "f=\"0.10000000149\" i=\"-12\" l=\"-9000000000\" t=\"1\" b=\"0\"/>");
}

TEST(XmlDataObject, NumbersRoundTripExactly)
{
    CXmlDataObject document("Root");
    // The list includes the largest finite double and the smallest one above zero, where a loss of
    // digits would show as overflow or as zero. Each write replaces the last value of "d". The
    // comparison is exact, with no tolerance.
    for (double value : {0.1, 1.0 / 3.0, -2.5e-300, 1.7976931348623157e308, 5e-324}) {
        document.WriteDouble("d", value);
        double back = 0;
        ASSERT_TRUE(document.ReadDouble("d", back));
        EXPECT_EQ(back, value);
    }
    // The same limits for float: 3.4028235e38 is the largest finite value and 1e-45 rounds to the
    // smallest one above zero.
    for (float value : {0.1f, 3.4028235e38f, 1e-45f}) {
        document.WriteFloat("f", value);
        float back = 0;
        ASSERT_TRUE(document.ReadFloat("f", back));
        EXPECT_EQ(back, value);
    }
}

// Numbers must be written and read with a decimal point even while the thread's locale uses a
// comma, or documents could not be exchanged between machines with different settings.
TEST(XmlDataObject, NumbersIgnoreTheThreadLocale)
{
    CDecimalCommaLocale locale;
    if (!locale.IsActive())
        GTEST_SKIP() << "no decimal-comma locale is installed";
    char probe[16];
    // snprintf follows the thread's locale, so "0,5" proves that the comma is really in force.
    // Without this probe the test could pass without testing anything.
    std::snprintf(probe, sizeof(probe), "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale does not use a decimal comma";

    CXmlDataObject document("Root");
    document.WriteDouble("d", 0.5);
    document.WriteFloat("f", 1.25f);
    EXPECT_EQ(ReadText(document, "d"), "0.5");
    EXPECT_EQ(ReadText(document, "f"), "1.25");
    // A reader that followed the locale would stop at the point and give 2 instead of 2.75.
    ASSERT_TRUE(document.Parse("<Root d=\"2.75\"/>"));
    double value = 0;
    ASSERT_TRUE(document.ReadDouble("d", value));
    EXPECT_EQ(value, 2.75);
}

TEST(XmlDataObject, NumbersReadAsStreamExtractionDoes)
{
    CXmlDataObject document("Root");
    ASSERT_TRUE(document.Parse("<Root a=\"abc\" b=\"12abc\" c=\"\" d=\"99999999999\" e=\" 42 \" f=\"+7\" g=\"2\" h=\"1e999\" "
                               "i=\"0x10\" j=\"-1e999\" k=\"0\"/>"));
    // Any text reads; the value is what extraction makes of it (nothing from an empty text). Only a
    // missing entry fails.
    struct {
        const char* name;
        bool ok;
        int expected;
    } ints[] = {{"a", true, 0},  {"b", true, 12}, {"c", true, -5},  {"d", true, INT_MAX}, {"e", true, 42},
                {"f", true, 7},  {"i", true, 0},  {"h", true, 1},  {"missing", false, -5}};
    for (const auto& c : ints) {
        // The start value -5 shows which reads leave the variable alone: the empty text "c"
        // succeeds but stores nothing, and "missing" fails and stores nothing. The others are
        // overwritten: "abc" gives 0, "0x10" stops at the x and gives 0, "1e999" stops at the e
        // and gives 1, and "99999999999" is held at INT_MAX.
        int value = -5;
        EXPECT_EQ(document.ReadInt(c.name, value), c.ok) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
    }
    struct {
        const char* name;
        bool expected;
    } flags[] = {{"g", true}, {"k", false}, {"a", false}, {"f", true}};
    for (const auto& c : flags) {
        // Starting from the opposite of the expected flag catches a read that reports success
        // without storing a value. A number other than 0 is true, as "2" shows, and text without a
        // number is false.
        bool flag = !c.expected;
        EXPECT_TRUE(document.ReadBool(c.name, flag)) << c.name;
        EXPECT_EQ(flag, c.expected) << c.name;
    }
    double real = 3;
    EXPECT_TRUE(document.ReadDouble("h", real));
    // A number too large for the type becomes the largest finite value, not infinity. Only the
    // spelled-out "inf", checked further down, gives infinity.
    EXPECT_EQ(real, std::numeric_limits<double>::max());
    EXPECT_TRUE(document.ReadDouble("j", real));
    EXPECT_EQ(real, -std::numeric_limits<double>::max());
    EXPECT_TRUE(document.ReadDouble("b", real));
    EXPECT_EQ(real, 12);
    float single = 3;
    EXPECT_TRUE(document.ReadFloat("h", single));
    EXPECT_EQ(single, std::numeric_limits<float>::max());
    real = 3;
    EXPECT_FALSE(document.ReadDouble("missing", real));
    EXPECT_EQ(real, 3);
    std::int64_t wide = 1;
    // The text that was held at INT_MAX as an int fits into 64 bits and arrives unchanged.
    EXPECT_TRUE(document.ReadInt64("d", wide));
    EXPECT_EQ(wide, 99999999999LL);

    // Non-finite values as the writer spells them stay non-finite, for the readers' checks.
    ASSERT_TRUE(document.Parse("<Root n=\"nan\" p=\"inf\" m=\"-inf\" i=\"nan\"/>"));
    EXPECT_TRUE(document.ReadDouble("n", real));
    EXPECT_TRUE(std::isnan(real));
    EXPECT_TRUE(document.ReadDouble("p", real));
    EXPECT_EQ(real, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(document.ReadFloat("m", single));
    EXPECT_EQ(single, -std::numeric_limits<float>::infinity());
    int whole = 7;
    EXPECT_TRUE(document.ReadInt("i", whole));
    // "nan" holds no digits, so as an integer it reads as 0, as "abc" does, and the call still
    // succeeds.
    EXPECT_EQ(whole, 0);
}

TEST(XmlDataObject, AttributeModeEntries)
{
    CXmlDataObject document("Root");
    struct CEmpty : ISerialize {
        // Nothing is written into the stream, so the object leaves just an empty child element
        // behind.
        bool SerializeTo(IWriteDataStream&) const override { return true; }
    };
    ASSERT_TRUE(document.WriteObject("x", CEmpty()));
    // In attribute mode values are stored as attributes and objects as child elements;
    // HasAttribute finds both.
    EXPECT_TRUE(document.HasAttribute("x"));
    // Only a child element: the string reads as "".
    EXPECT_EQ(ReadText(document, "x"), "");

    // A name stands for one entry across both kinds: writing the string removes the child element
    // x, and the print shows only the attribute.
    ASSERT_TRUE(document.WriteString("x", "v"));
    EXPECT_EQ(Print(document), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root x=\"v\"/>");

    // An empty block is a real entry. It reads back as a pointer that is not null with size 0,
    // which keeps it apart from text that cannot be decoded, where the pointer is null.
    ASSERT_TRUE(document.WriteData("blob", nullptr, 0));
    EXPECT_NE(Print(document).find("blob=\"\""), std::string::npos);
    char* block = nullptr;
    // The 7 only shows that the read overwrites the size.
    std::uint64_t size = 7;
    ASSERT_TRUE(document.ReadData("blob", block, size));
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(size, 0u);
    delete[] block;

    const char bytes[] = "\x01\x02\xff";
    document.WriteData("blob", bytes, 3);
    size = 0;
    // A null buffer asks for the size alone, so a caller can allocate first and read afterwards.
    ASSERT_TRUE(document.ReadDataToBuffer("blob", nullptr, size));
    EXPECT_EQ(size, 3u);
    char small[2];
    size = sizeof(small);
    // With room for 2 of the 3 bytes the read fails, but size is still set to the 3 bytes needed.
    EXPECT_FALSE(document.ReadDataToBuffer("blob", small, size));
    EXPECT_EQ(size, 3u);
    char exact[3];
    size = sizeof(exact);
    ASSERT_TRUE(document.ReadDataToBuffer("blob", exact, size));
    EXPECT_EQ(0, std::memcmp(exact, bytes, 3));

    EXPECT_TRUE(document.RemoveAttribute("blob"));
    EXPECT_FALSE(document.HasAttribute("blob"));
    // Clear drops the entries and keeps the root element with its name.
    document.Clear();
    EXPECT_EQ(Print(document), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root/>");
}

// The four texts break the form in different ways: a length that is not a multiple of four, a
// character outside the alphabet, three padding signs, and padding before the end. The reads still
// return true, because the entry exists; the null block or zero size tells the caller that there
// is no data.
TEST(XmlDataObject, TextThatIsNotBase64ReadsAsANullBlock)
{
    CXmlDataObject document("Root");
    ASSERT_TRUE(document.Parse("<Root a=\"QUJ\" b=\"QU*D\" c=\"Q===\" d=\"QQ==QUJD\"/>"));
    for (const char* name : {"a", "b", "c", "d"}) {
        // The address only serves as a value that is not null, so that the check below proves the
        // pointer was reset. It is never read through.
        char* block = reinterpret_cast<char*>(&document);
        int size = 5;
        EXPECT_TRUE(document.ReadData(name, block, size)) << name;
        EXPECT_EQ(block, nullptr) << name;
        EXPECT_EQ(size, 0) << name;
        block = reinterpret_cast<char*>(&document);
        std::uint64_t wideSize = 5;
        EXPECT_TRUE(document.ReadData(name, block, wideSize)) << name;
        EXPECT_EQ(block, nullptr) << name;
        // The two overloads differ here: the int form sets the size to 0, while the 64-bit form
        // leaves it as it was. Callers of the latter must look at the pointer.
        EXPECT_EQ(wideSize, 5u) << name;
        char buffer[2] = {'x', 'y'};
        std::uint64_t bufferSize = sizeof(buffer);
        EXPECT_TRUE(document.ReadDataToBuffer(name, buffer, bufferSize)) << name;
        EXPECT_EQ(bufferSize, 0u) << name;
        // The caller's buffer is not touched when nothing could be decoded.
        EXPECT_EQ(buffer[0], 'x') << name;
    }
}

TEST(XmlDataObject, ElementModesRoundTrip)
{
    for (int mode : {kXmlElementMode, kXmlTypedElementMode}) {
        CXmlDataObject document("Root", mode);
        document.WriteInt("i", 3);
        // Contains characters that must be escaped in XML, so the value survives only if printing
        // and parsing agree.
        document.WriteString("s", "a < b & \"c\"");
        document.WriteString("empty", "");
        // The leading zero byte would cut the block to nothing if it were treated as a C string.
        const char bytes[] = {0, 1, 2, 3, 4};
        document.WriteData("d", bytes, 5);
        document.WriteInt("i", 4); // replaces
        // The checks below use the copy, so they cover copying as well as writing.
        CXmlDataObject copy(document);
        const std::string text = Print(copy);

        int i = 0;
        ASSERT_TRUE(copy.ReadInt("i", i)) << mode;
        EXPECT_EQ(i, 4);
        EXPECT_EQ(ReadText(copy, "s"), "a < b & \"c\"");
        EXPECT_EQ(ReadText(copy, "empty"), "");
        char* block = nullptr;
        int size = 0;
        ASSERT_TRUE(copy.ReadData("d", block, size));
        ASSERT_EQ(size, 5);
        EXPECT_EQ(0, std::memcmp(block, bytes, 5));
        delete[] block;
        const std::string kind = mode == kXmlElementMode ? "<i>4</i>" : "<INTEGER name=\"i\">4</INTEGER>";
        EXPECT_NE(text.find(kind), std::string::npos) << text;
        // No trace of the old 3 may remain, which shows that the second write replaced the entry
        // and did not add another beside it.
        EXPECT_EQ(text.find(">3<"), std::string::npos) << text;
    }
}

// Elements of many entries are searched through an index: reads, replacements and removals see
// what a search in document order sees (the first of a name given twice, then the next), in every
// mode, and the document prints as it always did.
TEST(XmlDataObject, ManyEntriesAreFoundAsASearchInOrderFindsThem)
{
    struct CValue : ISerializable {
        int v = -1;
        bool SerializeTo(IWriteDataStream& stream) const override { return stream.WriteInt("v", v); }
        bool DeSerializeFrom(const IReadDataStream& stream) override { return stream.ReadInt("v", v); }
    };
    // Spells out one entry as each mode prints it, so the same text serves both as input to Parse
    // and as the expected output.
    const auto entry = [](int mode, const std::string& name, int v) {
        const std::string value = std::to_string(v);
        switch (mode) {
        case kXmlAttributeMode: return "<" + name + " v=\"" + value + "\"/>";
        case kXmlElementMode: return "<" + name + "><v>" + value + "</v></" + name + ">";
        default: return "<OBJECT name=\"" + name + "\"><INTEGER name=\"v\">" + value + "</INTEGER></OBJECT>";
        }
    };
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    for (int mode : {kXmlAttributeMode, kXmlElementMode, kXmlTypedElementMode}) {
        std::string text = declaration + "<Root>";
        for (int i = 0; i < 40; ++i)
            text += entry(mode, "a" + std::to_string(i), i);
        // The name a3 is given a second time at the very end, with 300, to tell the first match
        // from a later one.
        text += entry(mode, "a3", 300) + "</Root>";
        CXmlDataObject document("Root", mode);
        ASSERT_TRUE(document.Parse(text.c_str()));
        // Gives -1 for a missing entry. No stored value is negative, so the two cannot be
        // confused.
        const auto read = [&](const char* name) {
            CValue value;
            return document.ReadObject(name, value) ? value.v : -1;
        };
        EXPECT_EQ(read("a3"), 3) << mode;
        EXPECT_EQ(read("a39"), 39) << mode;
        EXPECT_EQ(read("a40"), -1) << mode;
        // Removes only the first a3. The one with 300 must then be found, so the index may not
        // simply forget the name.
        document.RemoveAttribute("a3");
        EXPECT_EQ(read("a3"), 300) << mode << ": the second of the name comes forward";
        document.RemoveAttribute("a3");
        EXPECT_FALSE(document.HasAttribute("a3")) << mode;
        CValue value;
        value.v = 33;
        ASSERT_TRUE(document.WriteObject("a3", value));
        value.v = 1010;
        // Writing over an entry that exists takes the old one out and appends the new one, so a10
        // moves behind a3 in the expected text.
        ASSERT_TRUE(document.WriteObject("a10", value));
        EXPECT_EQ(read("a3"), 33) << mode;
        EXPECT_EQ(read("a10"), 1010) << mode;
        std::string expected = declaration + "<Root>";
        for (int i = 0; i < 40; ++i)
            if (i != 3 && i != 10)
                expected += entry(mode, "a" + std::to_string(i), i);
        expected += entry(mode, "a3", 33) + entry(mode, "a10", 1010) + "</Root>";
        EXPECT_EQ(Print(document), expected) << mode;
        document.Clear();
        // After Clear the index must not lead to an element that is gone.
        EXPECT_EQ(read("a5"), -1) << mode;
    }
    // Values as attributes: the same for many of them.
    CXmlDataObject values("Root");
    for (int i = 0; i < 40; ++i)
        values.WriteInt(("v" + std::to_string(i)).c_str(), i);
    values.WriteInt("v7", 70);
    values.RemoveAttribute("v8");
    int seven = 0;
    EXPECT_TRUE(values.ReadInt("v7", seven));
    EXPECT_EQ(seven, 70);
    EXPECT_FALSE(values.HasAttribute("v8"));
    // v7 was rewritten, so it now stands after v39 at the end.
    EXPECT_NE(Print(values).find("v39=\"39\" v7=\"70\"/>"), std::string::npos) << Print(values);
}

namespace {

// "n0='v0&amp;' n1="v1&#x41;" ..." with line breaks, both quotes and references.
std::string CrowdedAttributes(int count)
{
    std::string text;
    // The remainders by 2, 3 and 7 mix quotes, references and line breaks in many combinations.
    // Entry 0 follows a line break, stands in double quotes and ends in the reference for A, so it
    // reads "v0A"; entry 98 ends in an escaped ampersand and reads "v98&".
    for (int i = 0; i < count; ++i) {
        const char quote = i % 2 ? '\'' : '"';
        text += (i % 7 == 0 ? "\n " : " ") + ("n" + std::to_string(i)) + "=" + quote + "v" + std::to_string(i) +
                (i % 3 ? "&amp;" : "&#x41;") + quote;
    }
    return text;
}

// What tinyxml2's own parser makes of the text: null when it refuses it, else the compact print.
std::unique_ptr<std::string> ParsedByTinyXml(const std::string& text)
{
    tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS)
        return nullptr;
    // Without a file the printer writes to memory, and the second argument selects compact output.
    // Its text belongs to the printer, so it is copied into the result before the printer goes
    // away.
    tinyxml2::XMLPrinter printer(nullptr, true);
    document.Print(&printer);
    return std::make_unique<std::string>(printer.CStr());
}

} // namespace

// The data object must accept, refuse and read these texts just as tinyxml2 does by itself. The
// table therefore gives no verdicts: whether a text is valid is decided by the plain parser at run
// time.
TEST(XmlDataObject, ElementsOfManyAttributesReadAsTheParserReadsThem)
{
    const std::string many = CrowdedAttributes(100);
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"crowded elements among markup that only looks like them",
         "<?xml version=\"1.0\"?><!-- <c" + many + "/> --><Root" + many + ">text corvel-attributes<Child" + many +
             "/><![CDATA[<d" + many + "/>]]><?pi <e" + many + "/>?><Small a=\"1\"/></Root>"},
        {"a name twice, chunks apart", "<Root" + many + " n3=\"again\"/>"},
        {"a name twice, side by side", "<Root" + many + " m=\"1\" m=\"2\"/>"},
        {"a value without its closing quote", "<Root" + many + " m=\"1/>"},
        {"a value without quotes", "<Root" + many + " m=1/>"},
        {"an attribute without a value", "<Root" + many + " m n=\"1\"/>"},
        {"an element left open", "<Root" + many + ">"},
    };
    for (const auto& c : cases) {
        const std::unique_ptr<std::string> expected = ParsedByTinyXml(c.text);
        CXmlDataObject document("Root");
        const bool parsed = document.Parse(c.text.c_str());
        ASSERT_EQ(parsed, expected != nullptr) << c.what;
        // For a text that both sides refuse, the matching refusal is all there is to check.
        if (!parsed)
            continue;
        EXPECT_EQ(Print(document), *expected) << c.what;
        EXPECT_EQ(ReadText(document, "n0"), "v0A") << c.what;
        EXPECT_EQ(ReadText(document, "n98"), "v98&") << c.what;
        // The names run from n0 to n99, so n100 is the first that must not be found.
        EXPECT_EQ(ReadText(document, "n100"), "<missing>") << c.what;
        // A copy parses the printed document again.
        const CXmlDataObject copy(document);
        EXPECT_EQ(Print(copy), *expected) << c.what;
    }
}

TEST(XmlDataObject, ValuesOfALargeElementKeepTheirOrder)
{
    CXmlDataObject values("Root");
    std::vector<std::string> order;
    for (int i = 0; i < 1000; ++i) {
        order.push_back("v" + std::to_string(i));
        ASSERT_TRUE(values.WriteInt(order.back().c_str(), i));
    }
    // The last one goes, then an early one is written again: it goes last, after a new one.
    values.RemoveAttribute("v999");
    order.pop_back();
    ASSERT_TRUE(values.WriteInt("added", -1));
    order.push_back("added");
    ASSERT_TRUE(values.WriteInt("v5", 55));
    // Only the last name has been taken off so far, so index 5 still holds v5.
    order.erase(order.begin() + 5);
    order.push_back("v5");

    std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Root";
    // For the untouched names the value is the number in the name, so cutting off the "v" gives
    // the expected text.
    for (const std::string& name : order)
        expected += " " + name + "=\"" + (name == "v5" ? "55" : name == "added" ? "-1" : name.substr(1)) + "\"";
    EXPECT_EQ(Print(values), expected + "/>");
    int value = 0;
    EXPECT_TRUE(values.ReadInt("v998", value));
    EXPECT_EQ(value, 998);
    EXPECT_FALSE(values.HasAttribute("v999"));
}

// A large element whose values are removed and written again while its index grows: each name
// reads what was last written under it, a removed one is gone, and the names of places removed
// earlier are found again once written anew.
TEST(XmlDataObject, ALargeElementFindsItsValuesThroughRemovalsAndGrowth)
{
    CXmlDataObject values("Root");
    std::vector<int> expected(6000, -1); // -1: not there
    const auto name = [](int i) { return "n" + std::to_string(i); };
    for (int round = 0; round < 3; ++round)
        for (int i = 0; i < 6000; ++i) {
            // The rounds remove every second, third and then fourth name that is present, and
            // otherwise write the first 2000, 4000 and 6000 names. Name 12 is written as 120,
            // removed in round 1 and written again as 122; name 4 is written as 40, then as 41,
            // and is removed in round 2. The last digit of a value tells its round, so a stale one
            // can be recognised.
            if (i % (round + 2) == 0 && expected[static_cast<std::size_t>(i)] >= 0) {
                values.RemoveAttribute(name(i).c_str());
                expected[static_cast<std::size_t>(i)] = -1;
            } else if (i < 2000 * (round + 1)) {
                ASSERT_TRUE(values.WriteInt(name(i).c_str(), i * 10 + round));
                expected[static_cast<std::size_t>(i)] = i * 10 + round;
            }
        }
    for (int i = 0; i < 6000; ++i) {
        int value = -1;
        const bool found = values.ReadInt(name(i).c_str(), value);
        EXPECT_EQ(found, expected[static_cast<std::size_t>(i)] >= 0) << name(i);
        if (found) {
            EXPECT_EQ(value, expected[static_cast<std::size_t>(i)]) << name(i);
        }
    }
}

// In attribute mode the entry's name becomes an XML name, so a leading digit, a space or an empty
// name is refused at the write, and no document that cannot be parsed again comes about.
TEST(XmlDataObject, NamesThatAreNotXmlNamesAreRefused)
{
    CXmlDataObject document("Root");
    EXPECT_FALSE(document.WriteInt("1abc", 1));
    EXPECT_FALSE(document.WriteString("a b", "x"));
    EXPECT_FALSE(document.WriteInt("", 1));
    EXPECT_TRUE(document.WriteInt("dsp.sample_rate", 1));
    CXmlDataObject copy(document);
    EXPECT_TRUE(copy.HasAttribute("dsp.sample_rate"));

    CXmlDataObject typed("Root", kXmlTypedElementMode);
    // In typed mode the name is the value of an attribute and is escaped like other text, so it
    // need not be an XML name.
    EXPECT_TRUE(typed.WriteInt("1 a<b", 1));
    int value = 0;
    EXPECT_TRUE(typed.ReadInt("1 a<b", value));
    EXPECT_EQ(value, 1);
}

TEST(XmlDataObject, LoadTakesAnyRoot)
{
    const std::string path = TempPath("preset.xml");
    {
        // The enclosing block closes the stream, so the text is on disk before LoadFile reads it.
        std::ofstream out(path);
        out << "<?xml version=\"1.0\"?>\n<Preset version=\"5\"><Program n=\"1\"/></Preset>\n";
    }
    CXmlDataObject document("Root");
    // The root name given to the constructor does not have to match the file: a document made for
    // Root takes the Preset element as its root.
    ASSERT_TRUE(document.LoadFile(path.c_str()));
    int version = 0;
    EXPECT_TRUE(document.ReadInt("version", version));
    EXPECT_EQ(version, 5);
    EXPECT_TRUE(document.HasAttribute("Program"));

    EXPECT_FALSE(document.LoadFile(TempPath("missing.xml").c_str()));
    // A failed load does not bring back the earlier content. The document has no element to work
    // on, so reads, writes and removals all fail.
    EXPECT_FALSE(document.ReadInt("version", version));
    EXPECT_FALSE(document.WriteInt("version", 1));
    EXPECT_FALSE(document.RemoveAttribute("version"));
}

TEST(XmlDataObject, MalformedAndDeepDocumentsFailCleanly)
{
    CXmlDataObject document("Root");
    for (const char* text : {"", "<Root", "<a></b>", "text only", "<?xml version=\"1.0\"?>"})
        EXPECT_FALSE(document.Parse(text)) << text;

    std::string deep;
    // None of these 5000 elements is closed, so the text is malformed as well as deep. The 20
    // further down are closed and must parse.
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    EXPECT_FALSE(document.Parse(deep.c_str()));
    int ignored = 0;
    EXPECT_FALSE(document.ReadInt("x", ignored));

    std::string shallow;
    for (int i = 0; i < 20; ++i)
        shallow += "<a>";
    for (int i = 0; i < 20; ++i)
        shallow += "</a>";
    EXPECT_TRUE(document.Parse(shallow.c_str()));
    // The length of 13 ends right after the root element, so the text behind it is never looked
    // at.
    EXPECT_TRUE(document.Parse("<Root x=\"1\"/>garbage", 13));
}

TEST(Base64, MatchesTheBase64Tool)
{
    std::string bytes;
    // Because 37 is odd, the first 256 steps run through all byte values once, zero included: 11,
    // 48, 85 and so on.
    for (int i = 0; i < 300; ++i)
        bytes += static_cast<char>((i * 37 + 11) & 0xFF);
    // The lengths cover each remainder by three, which decides the padding, as well as empty input
    // and a long block.
    for (std::size_t length : {0u, 1u, 2u, 3u, 4u, 5u, 299u, 300u}) {
        char* encoded = Base64Encode(bytes.data(), length);
        ASSERT_NE(encoded, nullptr);
        // Every started group of three bytes takes four characters: 4 bytes give 6 / 3 * 4 = 8.
        // Length 0 gives an empty string, not null.
        EXPECT_EQ(std::strlen(encoded), (length + 2) / 3 * 4);
        std::uint64_t size = 0;
        char* decoded = Base64Decode(encoded, size);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(size, length);
        // The size is passed along because the bytes contain zeros, which would end a C string
        // early.
        EXPECT_EQ(std::string(decoded, size), bytes.substr(0, length));
        EXPECT_EQ(Base64DecodedSize(encoded, std::strlen(encoded)), length);

        if (HasProgram("base64")) {
            const std::string path = TempPath("bytes.bin");
            // The stream is a temporary and closes at the end of this statement, so the file is
            // complete when the base64 tool reads it.
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(length));
            // The option -w0 turns off line wrapping, which would put breaks into the longer
            // results.
            EXPECT_EQ(RunCommand("base64 -w0 " + path), encoded) << length;
        }
        delete[] encoded;
        delete[] decoded;
    }
}

TEST(Base64, NameSafeForm)
{
    // The bits of "ab" split into the indexes 24, 22 and 8, which are Y, W and I. This form leaves
    // out the padding sign that standard Base64 would add.
    char* ab = NameSafeBase64Encode("ab", 2);
    EXPECT_STREQ(ab, "YWI");
    delete[] ab;
    // Index 62 and 63 are "." and "_" where standard base64 has "+" and "/".
    const unsigned char high[] = {0xFB, 0xFF};
    // The bytes FB FF split into 62, 63 and 60, so both characters that differ between the two
    // alphabets appear.
    char* safe = NameSafeBase64Encode(high, 2);
    char* standard = Base64Encode(high, 2);
    EXPECT_STREQ(standard, "+/8=");
    EXPECT_STREQ(safe, "._8");
    delete[] safe;
    delete[] standard;
}

TEST(XmlEscape, Table)
{
    // A complete character reference stays as it is, while a bare "&#" has its ampersand escaped.
    // A tab becomes a reference, and bytes beyond ASCII pass through unchanged.
    struct {
        const char* text;
        const char* escaped;
    } cases[] = {
        {"a<b", "a&lt;b"},
        {"x & y", "x &amp; y"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's >", "it&apos;s &gt;"},
        {"&#x41;", "&#x41;"},
        {"tab\there", "tab&#x09;here"},
        {"\xc3\xa9", "\xc3\xa9"},
        {"&#", "&amp;#"},
    };
    for (const auto& c : cases) {
        char* escaped = EscapeXmlString(c.text);
        EXPECT_STREQ(escaped, c.escaped) << c.text;
        delete[] escaped;
    }
    // Empty and null input both give null, so a caller must not take null as a sign of an error.
    EXPECT_EQ(EscapeXmlString(""), nullptr);
    EXPECT_EQ(EscapeXmlString(nullptr), nullptr);
}

namespace {

// Copies the element inner from a document, restores it into another and checks every way back.
void AStoredElementGoesBackWholeFrom(const std::string& inner)
{
    CXmlDataObject source("root");
    ASSERT_TRUE(source.Parse(("<root>" + inner + "</root>").c_str()));
    struct Reader : IDeSerialize {
        std::shared_ptr<const CXmlStoredElement> kept;
        bool DeSerializeFrom(const IReadDataStream& stream) override
        {
            // Copy works on the stream that ReadObject hands in for the child element, so the copy
            // covers that element and not the whole document.
            kept = CXmlStoredElement::Copy(stream);
            return kept != nullptr;
        }
    } reader;
    ASSERT_TRUE(source.ReadObject("kept", reader));
    EXPECT_EQ(reader.kept->Print(), inner);
    // A second copy is made from the printed text, so the loop below checks restoring from a live
    // element and from stored text alike.
    const std::shared_ptr<const CXmlStoredElement> reparsed = CXmlStoredElement::Parse(reader.kept->Print());
    ASSERT_NE(reparsed, nullptr);

    struct Writer : ISerialize {
        const CXmlStoredElement* kept = nullptr;
        // SerializeTo is const, so the result can only be noted in a mutable field.
        mutable bool restored = false;
        bool SerializeTo(IWriteDataStream& stream) const override
        {
            // This entry must be gone from the output, which proves that Restore replaces what the
            // element already held and does not add to it.
            stream.WriteString("old", "gone");
            restored = kept->Restore(stream);
            return restored;
        }
    } writer;
    for (const CXmlStoredElement* kept : {reader.kept.get(), reparsed.get()}) {
        writer.kept = kept;
        CXmlDataObject target("root");
        ASSERT_TRUE(target.WriteObject("kept", writer));
        // The search skips the XML declaration, so only the root element is compared.
        EXPECT_EQ(Print(target).substr(Print(target).find("<root>")), "<root>" + inner + "</root>");
        CMemDataObject memory;
        memory.WriteObject("kept", writer);
        // The flag was true after the XML target, so false here means that Restore ran again and
        // refused the memory stream. The typed-mode document below is refused too.
        EXPECT_FALSE(writer.restored);
        CXmlDataObject typed("root", kXmlTypedElementMode);
        typed.WriteObject("kept", writer);
        EXPECT_FALSE(writer.restored);
    }
}

} // namespace

// A stored element goes back whole where another element stood: attributes in their order and
// spelling, repeated children, text, CDATA, comments and nesting; through its text as well, and
// with as many attributes as a plug-in's stored values, on the element and on a child. A stream of
// another kind or mode takes nothing.
TEST(XmlDataObject, AStoredElementGoesBackWhole)
{
    std::string many;
    for (int i = 0; i < 40000; ++i)
        many += " p" + std::to_string(i) + "=\"" + std::to_string(i % 7) + ".5\"";
    for (const std::string& attributes : {std::string(), many}) {
        // The trace shows only the length, as the attribute text itself is far too long for a
        // failure message.
        SCOPED_TRACE(attributes.size());
        // The spellings 0.50 and 1e999 would change if the values passed through a number on the
        // way, so they show that the text is kept as written.
        const std::string inner = R"(<kept b="0.50" a="abc" b2="1e999")" + attributes + R"(>note<x n="1")" + attributes +
                                  R"(/><x n="2">more<y><z/></y>tail</x><![CDATA[a<b]]><!--why--><w><v/></w></kept>)";
        AStoredElementGoesBackWholeFrom(inner);
    }
    // A stored element is exactly one complete element: two side by side or one left open give
    // null.
    EXPECT_EQ(CXmlStoredElement::Parse("<a/><b/>"), nullptr);
    EXPECT_EQ(CXmlStoredElement::Parse("<a>"), nullptr);
}
