/*
 * Turns a plug-in description and an optional script into the files of a package folder, and reads
 * and checks the author's description beforehand. ReadDescriptionFile takes XML text through
 * well-formedness, entry by entry checks and deserialisation into a project. WritePackage takes a
 * project the other way: serialised to XML, encrypted with the package key into
 * Resources/plugin.dat, with the script stored beside it in dsp-scripts. The helpers report
 * failure by returning false, and those with an error parameter put the author's message there.
 * Two keys are in play: the job's package key for plugin.dat, and the key in the description for
 * an encrypted script.
 */
#include "packager/PackageWriter.h"

#include "core/diagnostics/MessageLog.h"
#include "player/ASBackend.h"
#include "serialization/XmlDataObject.h"

#include <openssl/evp.h>
#include <tinyxml2.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <vector>

namespace PluginsFilters::Packager {

namespace {

// Packs hexadecimal text into 16 key bytes, two digits to a byte with the high digit first. A text
// that is too short fails at its terminator, which is no hexadecimal digit, so nothing past its
// end is read. On failure key may be partly filled, so callers must not use it.
bool KeyFromText(const char* text, unsigned char (&key)[16])
{
    if (!text)
        return false;
    for (int i = 0; i < 16; ++i) {
        unsigned value = 0;
        for (int d = 0; d < 2; ++d) {
            const char c = text[2 * i + d];
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
            // Shifts the digit before it up by four bits and adds this one: "3F" gives 3, then 3 *
            // 16 + 15 = 63. The tolower makes 'f' and 'F' count alike.
            value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                           ? c - '0'
                                                           : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        }
        key[i] = static_cast<unsigned char>(value);
    }
    return true;
}

// Reads in binary mode so that content holds the file's exact bytes; the same bytes are later
// described, encrypted or stored.
bool ReadWholeFile(const std::string& path, std::string& content)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return !file.bad();
}

bool WriteWholeFile(const std::filesystem::path& path, const std::string& content)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes what is still buffered, so a full disk shows in the state tested next. A
    // failed open is caught there too, since it leaves the stream failed.
    file.close();
    return !file.fail();
}

// Each entry the player needs, checked on its own so that the author learns which one is wrong.
bool CheckDescriptionEntries(const std::string& text, std::string& error)
{
    tinyxml2::XMLDocument document;
    if (document.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !document.RootElement())
        return true; // reported as not well-formed by the reader
    const tinyxml2::XMLElement* root = document.RootElement();
    // The elements are looked up as direct children of the root, and the attributes must be
    // present, though an empty value passes this table. The values with a fixed form are tested
    // after the loop.
    const struct {
        const char* element;
        std::vector<const char*> attributes;
    } required[] = {
        {"package", {"manufacturer", "name", "component_name"}},
        {"plugin", {"name", "short_name", "manufacturer", "version", "copyright", "description", "category"}},
        {"identifiers",
         {"identifier", "guid", "manufacturer_appleID", "manufacturer_avidID", "manufacturer_reverse_id"}},
    };
    for (const auto& entry : required) {
        const tinyxml2::XMLElement* element = root->FirstChildElement(entry.element);
        // Joined up front because both messages below quote the full list, such as "manufacturer,
        // name, component_name" for <package>.
        std::string names;
        for (const char* name : entry.attributes)
            names += std::string(names.empty() ? "" : ", ") + name;
        if (!element) {
            error = std::string("the description has no <") + entry.element + "> element (with the attributes " +
                    names + ")";
            return false;
        }
        for (const char* name : entry.attributes) {
            if (!element->Attribute(name)) {
                error = std::string("<") + entry.element + "> lacks the attribute \"" + name + "\" (it needs " + names +
                        ")";
                return false;
            }
        }
    }
    // The loop above has returned for a missing element or attribute, so these lookups cannot give
    // null. Dropping an entry from the table would break that.
    const char* category = root->FirstChildElement("plugin")->Attribute("category");
    if (Corvel::Audio::DSP::GetFilterCategoryFromText(category) < 0) {
        error = std::string("<plugin> category=\"") + category + "\" is not a category; the valid values are " +
                ListFilterCategories();
        return false;
    }
    const tinyxml2::XMLElement* identifiers = root->FirstChildElement("identifiers");
    for (const char* name : {"identifier", "manufacturer_appleID", "manufacturer_avidID"}) {
        const char* value = identifiers->Attribute(name);
        // Counts bytes, not letters: a character outside ASCII takes two or more in UTF-8, so
        // "Abcé" is five long and refused.
        if (std::strlen(value) != 4) {
            error = std::string("<identifiers> ") + name + "=\"" + value +
                    "\" must be a four-character code, exactly 4 characters such as \"Abcd\"";
            return false;
        }
    }
    const char* guid = identifiers->Attribute("guid");
    if (!IsHexText(guid, 32)) {
        error = std::string("<identifiers> guid=\"") + guid +
                "\" must be 32 hexadecimal digits (0-9, A-F) without braces or dashes";
        return false;
    }
    return true;
}

} // namespace

// Tests the length first, so the loop stays inside the text; null is refused as well.
bool IsHexText(const char* text, std::size_t length)
{
    if (!text || std::strlen(text) != length)
        return false;
    for (std::size_t i = 0; i < length; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

std::string ListFilterCategories()
{
    std::string list;
    for (int i = 0; i < Corvel::Audio::DSP::kFilterCategoriesCount; ++i) {
        // An index without a text is skipped, and the separator depends on what is already in the
        // list, so a gap leaves no stray comma.
        if (const char* text = Corvel::Audio::DSP::GetFilterCategoryText(i))
            list += std::string(list.empty() ? "" : ", ") + text;
    }
    return list;
}

// AES-128 in CBC mode with OpenSSL's default padding, which adds 1 to 16 bytes so that the result
// fills whole blocks. cipherText is assigned only once everything has succeeded and keeps its old
// value otherwise.
bool Encrypt(const std::string& plainText, const char* keyText, std::string& cipherText)
{
    unsigned char key[16];
    if (!KeyFromText(keyText, key))
        return false;
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!context || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1)
        return false;
    // Room for the largest padding. For 20 bytes of text the buffer is 36: the update writes 16,
    // the final call 16 more, and the resize below cuts it to 32. A text of exactly 32 bytes grows
    // to 48.
    std::string output(plainText.size() + 16, '\0');
    int written = 0;
    int last = 0;
    auto* out = reinterpret_cast<unsigned char*>(output.data());
    if (EVP_EncryptUpdate(context.get(), out, &written, reinterpret_cast<const unsigned char*>(plainText.data()),
                          static_cast<int>(plainText.size())) != 1 ||
        EVP_EncryptFinal_ex(context.get(), out + written, &last) != 1)
        return false;
    output.resize(static_cast<std::size_t>(written + last));
    cipherText = std::move(output);
    return true;
}

bool WriteDescriptionText(const CTavPlayerProject& project, std::string& text)
{
    // Attribute mode matches the reader in ReadDescriptionFile and the attributes
    // CheckDescriptionEntries looks for.
    Corvel::Serialization::CXmlDataObject document("Root", Corvel::Serialization::kXmlAttributeMode);
    if (!project.SerializeTo(document))
        return false;
    char* printed = nullptr;
    if (!document.PrintToString(printed) || !printed)
        return false;
    text = printed;
    // PrintToString hands over an array that belongs to the caller, so it is released once text
    // has its copy.
    delete[] printed;
    return true;
}

bool ReadDescriptionFile(const char* path, CTavPlayerProject& project, std::string& error)
{
    std::string text;
    if (!path || !ReadWholeFile(path, text)) {
        error = std::string("cannot read the description ") + (path ? path : "");
        return false;
    }
    Corvel::Serialization::CXmlDataObject document("Root", Corvel::Serialization::kXmlAttributeMode);
    if (!document.Parse(text.c_str(), static_cast<int>(text.size()))) {
        error = "the description is not well-formed XML";
        return false;
    }
    // Comes after the parse, which has already reported malformed XML, and before deserialising,
    // whose failure can only give the general message below. This check names the exact entry.
    if (!CheckDescriptionEntries(text, error))
        return false;
    if (!project.DeSerializeFrom(document)) {
        error = "the description lacks an entry of \"package\", \"plugin\" or \"identifiers\", or one is malformed "
                "(four-character codes, a 32-digit GUID, a category name)";
        return false;
    }
    return true;
}

bool CheckScriptCompiles(const std::string& path, std::string& error)
{
    // Collects the compiler's messages, which then follow the headline in error, each indented on
    // a line of its own.
    Corvel::CoreUtilities::CMemMessageLog log;
    if (CompileScriptSource(path.c_str(), &log))
        return true;
    error = "the script " + path + " does not compile:";
    for (const auto& message : log.GetMessages())
        error += std::string("\n  ") + message.text.GetString();
    return false;
}

bool WritePackage(const CPackageJob& job, std::string& error)
{
    namespace fs = std::filesystem;
    // The extension alone decides, and its case counts: ".X64" is treated as script source. A
    // native module skips the compile check and gets an empty source record.
    const bool native = !job.scriptPath.empty() && fs::path(job.scriptPath).extension() == ".x64";
    // A script that the player cannot build is refused before anything is written.
    if (!job.scriptPath.empty() && !native && !CheckScriptCompiles(job.scriptPath, error))
        return false;
    std::string content;
    if (!job.scriptPath.empty() && !ReadWholeFile(job.scriptPath, content)) {
        error = "cannot read the script " + job.scriptPath;
        return false;
    }
    // Refused here, ahead of creating folders or writing plugin.dat, so an existing package stays
    // as it was.
    if (native && job.encryptScript) {
        error = "native modules are not encrypted";
        return false;
    }
    // The player's messages name the author's file, not the installed copy, while the copy holds
    // this text; a package without a script of its own names none.
    CTavPlayerProject project = job.project;
    project.scriptSource = job.scriptPath.empty() || native ? CTavScriptSource()
                                                             : DescribeScriptSource(job.scriptPath, content);
    std::string document;
    if (!WriteDescriptionText(project, document)) {
        error = "the description cannot be written (is the category one of the 15 names?)";
        return false;
    }
    std::string cipherText;
    if (!Encrypt(document, job.packageKey.c_str(), cipherText)) {
        error = "the package key must be 32 hexadecimal digits";
        return false;
    }
    const fs::path resources = fs::path(job.outputFolder) / "Resources";
    const fs::path scripts = resources / "dsp-scripts";
    std::error_code failure;
    // Creates Resources along the way as the parent of dsp-scripts. Folders that exist already are
    // no error, so packaging again into the same folder works.
    fs::create_directories(scripts, failure);
    if (failure) {
        error = "cannot create " + scripts.string() + ": " + failure.message();
        return false;
    }
    if (!WriteWholeFile(resources / "plugin.dat", cipherText)) {
        error = "cannot write " + (resources / "plugin.dat").string();
        return false;
    }

    // Without a script in the job, this whole step is skipped and scripts already in the folder
    // stay. The removals ignore their result, as most of the three names are normally absent.
    if (!job.scriptPath.empty()) {
        // The player picks "default.cxx", then "default.czz", then "default.x64": only one stays.
        for (const char* name : {"default.cxx", "default.czz", "default.x64"})
            fs::remove(scripts / name, failure);
        std::string stored = content;
        const char* name = native ? "default.x64" : "default.cxx";
        if (job.encryptScript) {
            // The script is encrypted with the key from the project's configuration, not with
            // job.packageKey. The extra element holds the terminator that KeyFromText relies on to
            // stop at a short key.
            char key[kPackageKeyText128Length + 1];
            project.configuration.GetKeyText(key);
            if (!Encrypt(content, key, stored)) {
                error = "encrypting the script needs a \"cypherKey128\" of hexadecimal digits in the description";
                return false;
            }
            name = "default.czz";
        }
        if (!WriteWholeFile(scripts / name, stored)) {
            error = "cannot write " + (scripts / name).string();
            return false;
        }
    }

    // What the player will see.
    CTavPlayerProject check;
    // Loads plugin.dat from disk with the same key, so a file that cannot be decrypted or parsed
    // fails here and not in a host. The stored script is not read again.
    if (!check.LoadPackageFile((resources / "plugin.dat").string().c_str(), job.packageKey.c_str())) {
        error = "the written package does not read back";
        return false;
    }
    return true;
}

} // namespace PluginsFilters::Packager
