// The package description: its document, its encrypted file, and what an untrusted file does.

#include "packager/PackageWriter.h"
#include "player/Package.h"
#include "player/PackageKey.h"
#include "serialization/XmlDataObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace PluginsFilters;
namespace fs = std::filesystem;

namespace {

// 32 hexadecimal digits make the 16 bytes of an AES-128 key. FileEncryptedByOpenSSLLoads passes
// the same text to the openssl command.
constexpr const char* kKey = "00112233445566778899aabbccddeeff";

// The pieces join into one line without any break, so the spaces at their starts are needed to
// separate the attributes. Other tests edit this text by searching for exact parts of it, spaces
// included; changing an entry here means changing those searches.
const char* const kDocument =
    R"(<Root default_output_data_rate="25" use_custom_parameters="1" hide_unused_parameters="1" enable_meters="0")"
    R"( cypherKey128="FEDCBA9876543210FEDCBA9876543210">)"
    R"(<package manufacturer="Maker" name="Pack" component_name="Comp"/>)"
    R"(<plugin name="Tone" short_name="Tn" manufacturer="Maker Inc" version="1.2.3" copyright="(c) Maker")"
    R"( description="A tone" category="Delay"/>)"
    R"(<identifiers identifier="Abcd" guid="0123456789ABCDEF0123456789ABCDEF" manufacturer_appleID="Mkr1")"
    R"( manufacturer_avidID="Mkr2" manufacturer_reverse_id="com.maker"/>)"
    R"(</Root>)";

// Replaces the first occurrence. A search text that is not found counts as a failure, because the
// test would otherwise go on with the unchanged document and prove nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A package folder on disk with the layout the player expects, for the lifetime of one test. Its
// name is fixed, so it is emptied on construction in case an earlier run left something behind.
class CFolder {
public:
    CFolder() : m_path(fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "package-test")
    {
        fs::remove_all(m_path);
        fs::create_directories(m_path / "Resources" / "dsp-scripts");
    }
    ~CFolder()
    {
        // The form of remove_all that takes an error code reports failure without throwing, and an
        // exception must not leave a destructor.
        std::error_code ignored;
        fs::remove_all(m_path, ignored);
    }
    std::string Path() const { return m_path.string(); }
    std::string PackageFile() const { return (m_path / "Resources" / "plugin.dat").string(); }
    void WritePackage(const std::string& bytes) const
    {
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // when a test loads it. An earlier package is replaced, not extended.
        std::ofstream(PackageFile(), std::ios::binary | std::ios::trunc) << bytes;
    }
    void WriteEncrypted(const std::string& text, const char* key = kKey) const
    {
        std::string cipher;
        // A failed assertion leaves just this helper; the test that called it goes on and then
        // finds no new package.
        ASSERT_TRUE(Packager::Encrypt(text, key, cipher));
        WritePackage(cipher);
    }
    std::string ReadPackage() const
    {
        std::ifstream file(PackageFile(), std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

private:
    fs::path m_path;
};

// Reads the file with the key it is given. LoadPackage, by contrast, takes the build's key and
// finds the file through the data folder.
bool Load(CTavPlayerProject& project, const CFolder& folder, const char* key = kKey)
{
    return project.LoadPackageFile(folder.PackageFile().c_str(), key);
}

} // namespace

TEST(Package, ReadsEveryEntryOfTheDocument)
{
    CTavPlayerProject project;
    ASSERT_TRUE(project.LoadPackageText(kDocument, static_cast<int>(std::strlen(kDocument))));
    const auto& product = project.metadata.productInfo;
    EXPECT_STREQ(product.GetName(), "Tone");
    EXPECT_STREQ(product.GetShortName(), "Tn");
    EXPECT_STREQ(product.GetManufacturer(), "Maker Inc");
    EXPECT_STREQ(product.GetVersion(), "1.2.3");
    EXPECT_STREQ(product.GetCopyright(), "(c) Maker");
    EXPECT_STREQ(product.GetComment(), "A tone");
    // Categories are stored as numbers; "Delay" stands for 8 in the table of names.
    EXPECT_EQ(product.GetCategory(), 8);
    EXPECT_STREQ(project.metadata.packageInfo.GetManufacturer(), "Maker");
    EXPECT_STREQ(project.metadata.packageInfo.GetName(), "Pack");
    EXPECT_STREQ(project.metadata.packageInfo.GetComponentName(), "Comp");
    const auto& ids = project.metadata.identifiers;
    EXPECT_EQ(ids.identifier, 0x41626364u); // 'A' 'b' 'c' 'd' from the most significant byte down
    // The 32 digits are divided 8, 4, 4 and 16. The first three groups are numbers with their most
    // significant digit first, and the last is eight bytes in the order of the text.
    EXPECT_EQ(ids.classId.data1, 0x01234567u);
    EXPECT_EQ(ids.classId.data2, 0x89ABu);
    EXPECT_EQ(ids.classId.data3, 0xCDEFu);
    const std::uint8_t tail[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(std::memcmp(ids.classId.data4, tail, 8), 0);
    EXPECT_EQ(FourCharCodeToText(ids.appleManufacturerID), "Mkr1");
    EXPECT_EQ(FourCharCodeToText(ids.avidManufacturerID), "Mkr2");
    EXPECT_STREQ(ids.manufacturerReverseID.GetString(), "com.maker");
    const auto& config = project.configuration;
    // All four values differ from the defaults checked in the next test, so an entry that was
    // skipped in reading would show here.
    EXPECT_EQ(config.defaultOutputDataRate, 25.0);
    EXPECT_TRUE(config.useCustomParameters);
    EXPECT_TRUE(config.hideUnusedParameters);
    EXPECT_FALSE(config.enableMeters);
    // One more character than the key text, for the zero that ends it.
    char key[kPackageKeyText128Length + 1];
    config.GetKeyText(key);
    // A shorter key text is filled with '0' up to 128 characters.
    EXPECT_EQ(std::string(key), std::string("FEDCBA9876543210FEDCBA9876543210") + std::string(96, '0'));
}

TEST(Package, DefaultsOfMissingConfigurationEntries)
{
    // Removes the configuration entries and leaves the identity ones, since a missing identity
    // entry makes the read fail while a missing configuration entry takes its default.
    const std::string document =
        Replace(Replace(kDocument, R"( default_output_data_rate="25" use_custom_parameters="1" hide_unused_parameters="1" enable_meters="0")", ""),
                R"( cypherKey128="FEDCBA9876543210FEDCBA9876543210")", "");
    CTavPlayerProject project;
    ASSERT_TRUE(project.LoadPackageText(document.c_str(), static_cast<int>(document.size())));
    const auto& config = project.configuration;
    EXPECT_EQ(config.defaultOutputDataRate, 50.0);
    EXPECT_FALSE(config.useCustomParameters);
    EXPECT_FALSE(config.hideUnusedParameters);
    EXPECT_TRUE(config.enableMeters);
    EXPECT_EQ(std::string(config.keyText, kPackageKeyText128Length), std::string(kPackageKeyText128Length, '\0'));
    // 8 x 8, with the eight symmetric configurations.
    EXPECT_EQ(config.audioConfiguration.GetInputs().GetCount(), 8);
    EXPECT_EQ(config.audioConfiguration.GetOutputs().GetCount(), 8);
    ASSERT_EQ(config.audioConfiguration.GetIOConfigurations().GetCount(), 8);
    // The configuration at index i has i + 1 channels each way, so index 2 has three inputs.
    EXPECT_EQ(config.audioConfiguration.GetIOConfigurations().GetItem(2)->GetInputs().GetCount(), 3);
    EXPECT_EQ(config.audioConfiguration.GetDefaultIOConfigurationIndex(), -1);
}

TEST(Package, WriterAndReaderAgree)
{
    CTavPlayerProject project;
    ASSERT_TRUE(project.LoadPackageText(kDocument, static_cast<int>(std::strlen(kDocument))));
    // Differs from the default of 8 by 8. If the writer or the reader dropped the audio
    // configuration, the copy below would have 8 inputs instead of 2.
    project.configuration.audioConfiguration = Corvel::Audio::DSP::CProcessInfo(2, 2);
    std::string text;
    ASSERT_TRUE(Packager::WriteDescriptionText(project, text));

    CTavPlayerProject copy;
    ASSERT_TRUE(copy.LoadPackageText(text.c_str(), static_cast<int>(text.size()))) << text;
    std::string again;
    ASSERT_TRUE(Packager::WriteDescriptionText(copy, again));
    // Comparing the two texts covers each entry the writer knows, including those not checked one
    // by one here.
    EXPECT_EQ(text, again);
    EXPECT_EQ(copy.configuration.audioConfiguration.GetInputs().GetCount(), 2);
    EXPECT_EQ(copy.metadata.identifiers.classId, project.metadata.identifiers.classId);
}

// Entries whose text is malformed fail the read and leave their field as it was.
TEST(Package, MalformedIdentityEntries)
{
    struct Case {
        const char* from;
        const char* to;
    };
    // A GUID must have 32 digits without dashes, a code exactly four characters, and a category
    // name must match to the letter, so a lower-case initial or a trailing space is refused. The
    // last three cases remove an entry altogether.
    const Case cases[] = {
        {R"(guid="0123456789ABCDEF0123456789ABCDEF")", R"(guid="0123456789ABCDEF0123456789ABCDE")"},
        {R"(guid="0123456789ABCDEF0123456789ABCDEF")", R"(guid="01234567-89AB-CDEF-0123-456789ABCDEF")"},
        {R"(identifier="Abcd")", R"(identifier="Abc")"},
        {R"(manufacturer_avidID="Mkr2")", R"(manufacturer_avidID="Mkr22")"},
        {R"(category="Delay")", R"(category="delay")"},
        {R"(category="Delay")", R"(category="Undefined ")"},
        {R"( manufacturer_reverse_id="com.maker")", ""},
        {R"( component_name="Comp")", ""},
        {R"( short_name="Tn")", ""},
    };
    for (const Case& c : cases) {
        const std::string document = Replace(kDocument, c.from, c.to);
        CTavPlayerProject project;
        EXPECT_FALSE(project.LoadPackageText(document.c_str(), static_cast<int>(document.size()))) << c.to;
        // What could be read is in the project.
        EXPECT_STREQ(project.metadata.productInfo.GetName(), "Tone") << c.to;
        // The replacement text tells which entry a case damaged. An untouched GUID is the
        // value-initialised one, and an untouched category is 13.
        if (std::strstr(c.to, "guid")) {
            EXPECT_EQ(project.metadata.identifiers.classId, CTavGuid{}) << c.to;
        }
        if (std::strstr(c.to, "category")) {
            EXPECT_EQ(project.metadata.productInfo.GetCategory(), 13) << c.to;
        }
    }
}

TEST(Package, GuidAndCodeTexts)
{
    CTavGuid upper;
    CTavGuid lower;
    ASSERT_TRUE(GuidFromText("0123456789ABCDEF0123456789ABCDEF", upper));
    ASSERT_TRUE(GuidFromText("0123456789abcdef0123456789abcdef", lower));
    EXPECT_EQ(upper, lower);
    // Lower-case digits are accepted in reading, but written text is in upper case.
    EXPECT_EQ(GuidToText(lower), "0123456789ABCDEF0123456789ABCDEF");
    // Each pair is read as "%2x" reads it: an unreadable pair gives 0, a half-readable one its digit.
    CTavGuid odd;
    ASSERT_TRUE(GuidFromText("ZZ1G" "0000000000000000000000000000", odd));
    // "ZZ" gives 00 and "1G" gives 01, so the upper half of data1 is 0x0001. Only the length of
    // the text is a reason for refusal here, not its digits.
    EXPECT_EQ(odd.data1 >> 16, 0x0001u);

    std::uint32_t code = 0;
    ASSERT_TRUE(FourCharCodeFromText("Abcd", code));
    EXPECT_EQ(FourCharCodeToText(code), "Abcd");
    // A zero byte ends the written text, which then no longer reads back.
    EXPECT_EQ(FourCharCodeToText(0x41004243u), "A");
    EXPECT_FALSE(FourCharCodeFromText("A", code));
}

TEST(Package, CategoryOutsideTheTableIsNotWritten)
{
    CTavPlayerProject project;
    // 14 is the last number that has a name. From 15 on there is nothing to write, and the writer
    // reports failure instead of producing a document the reader would refuse.
    project.metadata.productInfo.SetCategory(14);
    std::string text;
    ASSERT_TRUE(Packager::WriteDescriptionText(project, text));
    EXPECT_NE(text.find(R"(category="Other")"), std::string::npos);
    project.metadata.productInfo.SetCategory(15);
    EXPECT_FALSE(Packager::WriteDescriptionText(project, text));
}

TEST(Package, EncryptedFileLoads)
{
    CFolder folder;
    folder.WriteEncrypted(kDocument);
    CTavPlayerProject project;
    ASSERT_TRUE(Load(project, folder));
    EXPECT_STREQ(project.metadata.productInfo.GetName(), "Tone");
}

// The build's own key, the data folder's own file.
TEST(Package, LoadPackageUsesTheBuildKeyAndTheDataFolder)
{
    char key[kPackageKeyTextLength + 1];
    ASSERT_TRUE(GetPackageKeyText(key));
    CFolder folder;
    // Encrypted with the build's key, because LoadPackage takes no key from the caller.
    folder.WriteEncrypted(kDocument, key);
    CTavPlayerProject project;
    // The paths of the package file and of the scripts are built from this folder, so it has to be
    // set before LoadPackage.
    project.SetDataFolder(folder.Path().c_str());
    EXPECT_EQ(project.GetPackageFilePath(), folder.PackageFile());
    EXPECT_EQ(project.GetScriptsFolder(), folder.Path() + "/Resources/dsp-scripts");
    ASSERT_TRUE(project.LoadPackage());
    EXPECT_STREQ(project.metadata.packageInfo.GetName(), "Pack");
}

TEST(Package, FileEncryptedByOpenSSLLoads)
{
    // The command's output is discarded; just its exit status decides whether the test can run on
    // this machine.
    if (std::system("openssl version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "openssl is not installed";
    CFolder folder;
    const std::string plain = folder.Path() + "/plain.xml";
    std::ofstream(plain, std::ios::binary) << kDocument;
    // The package file is plain AES-128 in CBC mode with an initialisation vector of zeros and the
    // padding openssl adds by default. Giving the key with -K means no password and no salt
    // header, so the output is cipher text from the first byte. The paths are quoted for the shell
    // in case the temporary folder's name has spaces.
    const std::string command = std::string("openssl enc -aes-128-cbc -K ") + kKey +
                                " -iv 00000000000000000000000000000000 -in '" + plain + "' -out '" +
                                folder.PackageFile() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    CTavPlayerProject project;
    ASSERT_TRUE(Load(project, folder));
    EXPECT_STREQ(project.metadata.productInfo.GetManufacturer(), "Maker Inc");
    EXPECT_EQ(project.metadata.identifiers.classId.data1, 0x01234567u);
}

// An untrusted file fails without touching the project.
TEST(Package, DamagedFilesFailAndLeaveTheProject)
{
    CFolder folder;
    std::string good;
    ASSERT_TRUE(Packager::Encrypt(kDocument, kKey, good));
    std::string malformed;
    // Encrypted correctly but cut off inside an element, so decryption succeeds and the failure
    // comes from parsing the XML.
    ASSERT_TRUE(Packager::Encrypt("<Root><package manufacturer=\"x\"", kKey, malformed));
    std::string onlyPadding;
    // Padding always adds at least one byte, so an empty text still becomes one whole block, which
    // decrypts to no document at all.
    ASSERT_TRUE(Packager::Encrypt("", kKey, onlyPadding));
    std::string badPadding = good;
    // XOR with a nonzero value is sure to change the byte. In CBC mode a change in the last cipher
    // block garbles the last plain block, the one that holds the padding.
    badPadding.back() = static_cast<char>(badPadding.back() ^ 0x5A);
    // 4096 bytes are exactly 256 blocks, so the length alone gives no reason to refuse it.
    std::string garbage(4096, '\x7f');
    struct Case {
        const char* what;
        std::string bytes;
        const char* key;
    };
    const Case cases[] = {
        {"wrong key", good, "ffeeddccbbaa99887766554433221100"},
        {"truncated to a block boundary", good.substr(0, good.size() - 16), kKey},
        {"truncated inside a block", good.substr(0, good.size() - 5), kKey},
        {"empty", std::string(), kKey},
        {"malformed XML", malformed, kKey},
        {"one block of padding", onlyPadding, kKey},
        {"bad padding", badPadding, kKey},
        {"garbage", garbage, kKey},
        {"key text not hexadecimal", good, "00112233445566778899aabbccddeefg"},
    };
    for (const Case& c : cases) {
        folder.WritePackage(c.bytes);
        CTavPlayerProject project;
        // The project is filled with known values first. Without that, the checks after the failed
        // load could not tell a project left alone from one that was reset.
        ASSERT_TRUE(project.LoadPackageText(kDocument, static_cast<int>(std::strlen(kDocument))));
        EXPECT_FALSE(Load(project, folder, c.key)) << c.what;
        EXPECT_STREQ(project.metadata.productInfo.GetName(), "Tone") << c.what;
        EXPECT_EQ(project.configuration.defaultOutputDataRate, 25.0) << c.what;
    }
    std::filesystem::remove(folder.PackageFile());
    CTavPlayerProject project;
    EXPECT_FALSE(Load(project, folder)) << "missing file";
}

TEST(Package, DefaultScriptChoice)
{
    CFolder folder;
    CTavPlayerProject project;
    project.SetDataFolder(folder.Path().c_str());
    const std::string scripts = folder.Path() + "/Resources/dsp-scripts";
    // With no script present the name is still given, so a caller cannot take it as a sign that
    // the file exists.
    EXPECT_EQ(project.GetDefaultScriptName(), "default.x64");
    EXPECT_EQ(project.GetDefaultScriptPath(), scripts + "/default.x64");
    // The files are added from the less preferred to the more preferred, and none is removed, so
    // each check shows the new one winning: .czz over the .x64 fallback, then .cxx over .czz.
    std::ofstream(scripts + "/default.czz") << "x";
    EXPECT_EQ(project.GetDefaultScriptName(), "default.czz");
    std::ofstream(scripts + "/default.cxx") << "x";
    EXPECT_EQ(project.GetDefaultScriptName(), "default.cxx");
    EXPECT_EQ(project.GetDefaultScriptPath(), scripts + "/default.cxx");
}

// The name of the author's script file and the digest of its text: an optional entry that players
// knowing nothing of it read past.
TEST(Package, ScriptSourceIsReadWhenPresentAndOlderReadersReadTheRestAlike)
{
    const std::string digest = DigestScriptSource("void reset() {}\n");
    // Inserted before the closing tag, so the rest of the document stays as it was.
    const std::string document =
        Replace(kDocument, "</Root>", R"(<script_source file_name="Crusher.cxx" md5=")" + digest + R"("/></Root>)");
    CTavPlayerProject project;
    ASSERT_TRUE(project.LoadPackageText(document.c_str(), static_cast<int>(document.size())));
    EXPECT_EQ(project.scriptSource.fileName, "Crusher.cxx");
    EXPECT_EQ(project.scriptSource.digest, digest);

    // What a player that does not know the entry reads: the same as from the package without it.
    auto readAsBefore = [](const std::string& text, std::string& written) {
        // Reads the metadata and the configuration from the parsed document without asking for the
        // script source, then writes them out again. Equal texts from both documents mean that the
        // additional entry disturbed nothing.
        Corvel::Serialization::CXmlDataObject parsed("Root", Corvel::Serialization::kXmlAttributeMode);
        CTavPlayerProject older;
        const bool read = parsed.Parse(text.c_str(), static_cast<int>(text.size())) &&
                          older.metadata.DeSerializeFrom(parsed) && older.configuration.DeSerializeFrom(parsed);
        return read && Packager::WriteDescriptionText(older, written);
    };
    std::string withEntry;
    std::string without;
    ASSERT_TRUE(readAsBefore(document, withEntry));
    ASSERT_TRUE(readAsBefore(kDocument, without));
    EXPECT_EQ(withEntry, without);

    // Written only when known, so a package without a script of its own is what it always was.
    std::string text;
    ASSERT_TRUE(Packager::WriteDescriptionText(project, text));
    EXPECT_NE(text.find("file_name=\"Crusher.cxx\""), std::string::npos) << text;
    // A default-constructed source is not known, and the writer leaves out the whole entry for it.
    project.scriptSource = CTavScriptSource();
    ASSERT_TRUE(Packager::WriteDescriptionText(project, text));
    EXPECT_EQ(text.find("script_source"), std::string::npos) << text;
    EXPECT_EQ(text, without);
}

// An entry unfit for messages is ignored with a warning; the package still reads.
TEST(Package, MalformedScriptSourceIsIgnored)
{
    const std::string digest = DigestScriptSource("x");
    // The file name must be a bare one: no separator of either kind, not "..", not empty, without
    // a line break, and 256 characters are too many. The digest must be 32 hexadecimal digits; the
    // cases shorten it by one, put "ZZ" at its start, or leave it out.
    const std::string cases[] = {
        R"(<script_source file_name="dsp/Crusher.cxx" md5=")" + digest + R"("/>)",
        R"(<script_source file_name="C:\dsp\Crusher.cxx" md5=")" + digest + R"("/>)",
        R"(<script_source file_name=".." md5=")" + digest + R"("/>)",
        R"(<script_source file_name="" md5=")" + digest + R"("/>)",
        R"(<script_source file_name="Crusher.cxx&#10;Script successfully loaded" md5=")" + digest + R"("/>)",
        R"(<script_source file_name=")" + std::string(256, 'a') + R"(" md5=")" + digest + R"("/>)",
        R"(<script_source file_name="Crusher.cxx" md5=")" + digest.substr(1) + R"("/>)",
        R"(<script_source file_name="Crusher.cxx" md5="ZZ)" + digest.substr(2) + R"("/>)",
        R"(<script_source file_name="Crusher.cxx"/>)",
    };
    for (const std::string& entry : cases) {
        SCOPED_TRACE(entry);
        const std::string document = Replace(kDocument, "</Root>", entry + "</Root>");
        CTavPlayerProject project;
        // A valid source from before, which the malformed entry must clear. Starting from an empty
        // project, the check of IsKnown would also pass if the reader had done nothing.
        project.scriptSource = {"Old.cxx", digest};
        // The warning goes to standard error. Capturing has to begin before the load and is ended
        // by GetCapturedStderr, which returns what was written in between.
        testing::internal::CaptureStderr();
        // Unlike a malformed identity entry, this one does not make the read fail.
        EXPECT_TRUE(project.LoadPackageText(document.c_str(), static_cast<int>(document.size())));
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(project.scriptSource.IsKnown()) << project.scriptSource.fileName;
        EXPECT_NE(told.find("<script_source> is malformed and ignored"), std::string::npos) << told;
        EXPECT_STREQ(project.metadata.productInfo.GetName(), "Tone");
    }
}

TEST(Package, ScriptSourceOfAFileIsItsNameAndTheDigestOfItsText)
{
    const struct {
        const char* path;
        const char* name; // "": unknown
    } cases[] = {
        {"/home/ann/dsp/Crusher.cxx", "Crusher.cxx"},
        {"Crusher.cxx", "Crusher.cxx"},
        {"C:\\dsp\\Crusher v2.cxx", "Crusher v2.cxx"},
        {"/home/ann/dsp/Cru\nsher.cxx", ""},
        {"/home/ann/dsp/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Both kinds of slash end a folder name, whatever the platform. A line break in the name,
        // or no name after the last slash, makes the source unknown.
        const CTavScriptSource source = DescribeScriptSource(c.path, "abc");
        EXPECT_EQ(source.fileName, c.name);
        // An empty expected name has a zero as its first character, which selects the empty
        // digest: an unknown source has neither name nor digest. The other value is the well-known
        // MD5 of "abc".
        EXPECT_EQ(source.digest, *c.name ? "900150983cd24fb0d6963f7d28e17f72" : "");
    }
    // An empty script still has a digest, the MD5 of no bytes, so it is not the same as an unknown
    // source.
    EXPECT_EQ(DigestScriptSource(""), "d41d8cd98f00b204e9800998ecf8427e");
}

// The packager stores the source it placed, plain or encrypted; a native module or no script names
// none, whatever the description said.
TEST(Package, PackagerStoresTheSourceOfTheScriptItPlaced)
{
    CFolder folder;
    const fs::path authors = fs::path(folder.Path()) / "authors";
    fs::create_directories(authors);
    const std::string text = "void processSample(array<double>& ioSample) {}\n";
    std::ofstream(authors / "Crusher.cxx") << text;
    // Not a real module. The packager places it all the same, without trying to load it.
    std::ofstream(authors / "Crusher.x64") << "not loaded here";
    const struct {
        const char* script; // in authors; "": none
        bool encrypt;
        const char* name;
    } cases[] = {
        {"Crusher.cxx", false, "Crusher.cxx"},
        {"Crusher.cxx", true, "Crusher.cxx"},
        {"Crusher.x64", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.encrypt ? " encrypted" : ""));
        // A new job for each case, so that nothing set for one script carries over to the next.
        Packager::CPackageJob job;
        std::string error;
        const std::string description = std::string(CORVEL_EXAMPLE_PACKAGE_DIR) + "/description.xml";
        ASSERT_TRUE(Packager::ReadDescriptionFile(description.c_str(), job.project, error)) << error;
        // Set after the description is read, as if the description had named another script. The
        // packager must replace it, or clear it for a module or no script; "Stale.cxx" in the
        // result would mean it was passed through.
        job.project.scriptSource = {"Stale.cxx", DigestScriptSource("stale")};
        job.project.configuration.SetKeyText(kKey);
        job.scriptPath = *c.script ? (authors / c.script).string() : std::string();
        job.encryptScript = c.encrypt;
        // All cases write to the same folder, each over the package of the one before, so the
        // result is loaded within the same round.
        job.outputFolder = (fs::path(folder.Path()) / "out").string();
        job.packageKey = kKey;
        ASSERT_TRUE(Packager::WritePackage(job, error)) << error;
        CTavPlayerProject project;
        ASSERT_TRUE(project.LoadPackageFile((fs::path(job.outputFolder) / "Resources" / "plugin.dat").c_str(), kKey));
        EXPECT_EQ(project.scriptSource.fileName, c.name);
        // The digest is that of the plain text in both script cases, so encrypting the script does
        // not change it.
        EXPECT_EQ(project.scriptSource.digest, *c.name ? DigestScriptSource(text) : "");
    }
}
