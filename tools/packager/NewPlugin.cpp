#include "packager/NewPlugin.h"

#include "packager/PackageWriter.h"
#include "player/Package.h"

#include <tinyxml2.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

namespace PluginsFilters::Packager {

namespace {

namespace fs = std::filesystem;

const char* const kArchFolder = "x86_64-linux";
// In the data folder, where the author finds it beside the script and the skins; the player reads
// the encrypted copy in Resources/plugin.dat only.
const char* const kDescriptionFile = "description.xml";

std::string EscapeXml(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        switch (c) {
        case '&': escaped += "&amp;"; break;
        case '<': escaped += "&lt;"; break;
        case '>': escaped += "&gt;"; break;
        case '"': escaped += "&quot;"; break;
        default: escaped += c;
        }
    }
    return escaped;
}

// Two plug-ins with one class identifier collide in a host: every copy gets a random one.
CTavGuid NewGuid()
{
    std::random_device device;
    std::string text;
    for (int i = 0; i < 8; ++i) {
        char digits[5];
        std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(device() & 0xFFFFu));
        text += digits;
    }
    CTavGuid guid;
    GuidFromText(text.c_str(), guid);
    return guid;
}

// Four letters or digits of the name, padded with 'x': the plug-in's short identifier.
std::string FourCharacterCode(const std::string& name)
{
    std::string code;
    for (char c : name)
        if (code.size() < 4 && std::isalnum(static_cast<unsigned char>(c)))
            code += c;
    code.resize(4, 'x');
    return code;
}

} // namespace

// The name becomes a folder and a file name in the bundle and in the user's folders.
bool CheckNewPluginName(const std::string& name, std::string& error)
{
    if (name.empty() || name == "." || name == ".." || name.front() == '.' || name.front() == ' ' ||
        name.back() == ' ' || name.size() > 100) {
        error = "--new-plugin needs a name of 1 to 100 characters that neither starts with '.' nor starts or "
                "ends with a space";
        return false;
    }
    for (char c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            error = "--new-plugin \"" + name + "\": a name holds no '/', '\\' or control characters";
            return false;
        }
    return true;
}

namespace {

// The module of a bundle and the data folder named after it: the one "<stem>.so" with a
// "<stem> data" folder beside it, the bundle's own name first.
bool FindModule(const fs::path& bundle, fs::path& module, fs::path& data, std::string& error)
{
    std::error_code code;
    if (!fs::exists(bundle, code)) {
        error = "--from " + bundle.string() + ": no such bundle";
        return false;
    }
    const fs::path arch = bundle / "Contents" / kArchFolder;
    if (!fs::is_directory(bundle, code) || !fs::is_directory(arch, code)) {
        error = "--from " + bundle.string() + " is not a VST3 bundle: it has no folder Contents/" + kArchFolder;
        return false;
    }
    auto pick = [&](const std::string& stem) {
        module = arch / (stem + ".so");
        data = arch / (stem + " data");
        return fs::is_regular_file(module, code) && fs::is_directory(data, code);
    };
    if (pick(bundle.stem().string()))
        return true;
    for (const fs::directory_entry& entry : fs::directory_iterator(arch, code))
        if (entry.path().extension() == ".so" && pick(entry.path().stem().string()))
            return true;
    error = "--from " + bundle.string() + " is not a VST3 bundle of this player: Contents/" + kArchFolder +
            " holds no module \"<name>.so\" with its data folder \"<name> data\" beside it";
    return false;
}

bool WriteText(const fs::path& path, const std::string& text, std::string& error)
{
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) {
        error = "cannot write " + path.string();
        return false;
    }
    return true;
}

// The editor needs a factory skin: without the source's, one that shows the name and the script's
// status (dsp.output_string0), which any script has, until the author writes their own.
std::string StarterSkinText(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- A starting point: docs/skin-language.md lists the elements and the objects of the plug-in. -->\n"
           "<SKIN width=\"320\" height=\"80\" background_color=\"#1E2530\" text_color=\"#C8CDD7\" font_size=\"12\">\n"
           "  <COLUMN width=\"320\" height=\"80\" v_margin=\"10\" spacing=\"8\">\n"
           "    <TEXT value=\"" + EscapeXml(name) + "\" width=\"300\" font_size=\"17\" font_weight=\"bold\" "
           "text_color=\"#FFAA28\"/>\n"
           "    <TEXT string_id=\"dsp.output_string0\" width=\"300\" text_h_align=\"left\"/>\n"
           "  </COLUMN>\n"
           "</SKIN>\n";
}

// The About window's skin without the source's: its own name, no maker, the texts from the defines
// the plug-in gives it (docs/skin-language.md), until the author writes their own.
std::string StarterAboutText(const std::string& name)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- The About window: the plug-in hands it SOFTWARE_NAME, SOFTWARE_VERSION, SOFTWARE_COPYRIGHT,\n"
           "     SOFTWARE_COMMENT, SKIN_NAME, SKIN_AUTHOR and SKIN_ENGINE_VERSION, and the action CloseWindow. -->\n"
           "<SKIN name=\"" + EscapeXml(name) + " About\" width=\"340\" height=\"150\" background_color=\"#1E2530\" "
           "text_color=\"#C8CDD7\" font_size=\"12\">\n"
           "  <COLUMN width=\"340\" height=\"150\" v_margin=\"14\" spacing=\"6\">\n"
           "    <TEXT value=\"$SOFTWARE_NAME$\" width=\"316\" height=\"24\" font_size=\"17\" font_weight=\"bold\" "
           "text_color=\"#FFAA28\"/>\n"
           "    <TEXT value=\"Version $SOFTWARE_VERSION$\" width=\"316\" height=\"16\"/>\n"
           "    <TEXT value=\"$SOFTWARE_COPYRIGHT$\" width=\"316\" height=\"16\"/>\n"
           "    <LAYER_STACK width=\"72\" height=\"24\">\n"
           "      <WIDGET width=\"72\" height=\"24\" background_color=\"#34405A\"/>\n"
           "      <TEXT value=\"CLOSE\" width=\"72\" height=\"24\"/>\n"
           "      <INVISIBLE_ACTION_BUTTON action_id=\"CloseWindow\" width=\"72\" height=\"24\"/>\n"
           "    </LAYER_STACK>\n"
           "  </COLUMN>\n"
           "</SKIN>\n";
}

// The new plug-in's description as the author packages it again (--description), laid out to be
// read: what the package holds, but the record of the script packaged last, which the next
// packaging writes anew, and an empty script key.
bool DescriptionFileText(const CTavPlayerProject& project, std::string& text)
{
    CTavPlayerProject described(project);
    described.scriptSource = CTavScriptSource();
    std::string document;
    tinyxml2::XMLDocument xml;
    if (!WriteDescriptionText(described, document) ||
        xml.Parse(document.c_str(), document.size()) != tinyxml2::XML_SUCCESS || !xml.RootElement())
        return false;
    tinyxml2::XMLElement* root = xml.RootElement();
    if (const char* key = root->Attribute("cypherKey128"); key && !*key)
        root->DeleteAttribute("cypherKey128");
    const std::string comment = " The plug-in's description: edit it and package it into this folder with\n"
                                "     corvel-packager --description description.xml --script <script> --output <this folder>\n"
                                "     Keep its guid once the plug-in is out: hosts find it in saved projects by it. ";
    tinyxml2::XMLComment* note = xml.NewComment(comment.c_str());
    if (xml.FirstChild() && xml.FirstChild()->ToDeclaration())
        xml.InsertAfterChild(xml.FirstChild(), note);
    else
        xml.InsertFirstChild(note);
    tinyxml2::XMLPrinter printer;
    xml.Print(&printer);
    text = printer.CStr();
    return true;
}

// The package under the new identity; the manufacturer, the settings and the script stay. The
// source's description tells what the source does: the new plug-in's is empty until its author
// writes one.
void Rename(CTavPlayerProject& project, const std::string& name)
{
    const Corvel::Audio::DSP::CFilterProductInfo& product = project.metadata.productInfo;
    // The short name has no setter: the record is rebuilt, with the name as its short name.
    Corvel::Audio::DSP::CFilterProductInfo renamed(product.GetManufacturer(), name.c_str(), product.GetVersion(),
                                                   product.GetCopyright(), "", product.GetCategory(), "");
    project.metadata.productInfo = renamed;
    // The user's folders (presets, skins, settings) are named after the package.
    project.metadata.packageInfo.SetName(name.c_str());
    FourCharCodeFromText(FourCharacterCode(name).c_str(), project.metadata.identifiers.identifier);
    project.metadata.identifiers.classId = NewGuid();
}

bool CopyTree(const fs::path& from, const fs::path& to, std::string& error)
{
    std::error_code code;
    fs::copy(from, to, fs::copy_options::recursive, code);
    if (code) {
        error = "cannot copy " + from.string() + " to " + to.string() + ": " + code.message();
        return false;
    }
    return true;
}

bool BuildBundle(const CNewPluginJob& job, const CTavPlayerProject& project, const fs::path& module,
                 const fs::path& data, const fs::path& bundle, std::string& error)
{
    std::error_code code;
    const fs::path arch = bundle / "Contents" / kArchFolder;
    const fs::path newData = arch / (job.name + " data");
    fs::create_directories(newData, code);
    if (code) {
        error = "cannot create " + newData.string() + ": " + code.message();
        return false;
    }
    // Only the module and its data folder: anything else in Contents (a module description, other
    // architectures' modules) would still carry the source's name and class identifier.
    fs::copy_file(module, arch / (job.name + ".so"), code);
    if (code) {
        error = "cannot copy the module " + module.string() + ": " + code.message();
        return false;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(data, code)) {
        const fs::path leaf = entry.path().filename();
        if ((leaf == "Presets" && !job.copyPresets) || ((leaf == "Skins" || leaf == "About") && !job.copySkins) ||
            leaf == kDescriptionFile)
            continue;
        if (!CopyTree(entry.path(), newData / leaf, error))
            return false;
    }
    if (code) {
        error = "cannot list " + data.string() + ": " + code.message();
        return false;
    }
    if (!job.copySkins) {
        fs::create_directories(newData / "Skins", code);
        if (code || !WriteText(newData / "Skins" / "default.xml", StarterSkinText(job.name), error)) {
            if (error.empty())
                error = "cannot create " + (newData / "Skins").string() + ": " + code.message();
            return false;
        }
        fs::create_directories(newData / "About", code);
        if (code || !WriteText(newData / "About" / "about.xml", StarterAboutText(job.name), error)) {
            if (error.empty())
                error = "cannot create " + (newData / "About").string() + ": " + code.message();
            return false;
        }
    }
    std::string description;
    if (!DescriptionFileText(project, description)) {
        error = "the new plug-in's description cannot be written";
        return false;
    }
    if (!WriteText(newData / kDescriptionFile, description, error))
        return false;

    std::string document, cipherText;
    if (!WriteDescriptionText(project, document) || !Encrypt(document, job.packageKey.c_str(), cipherText)) {
        error = "the renamed package cannot be written (the package key must be 32 hexadecimal digits)";
        return false;
    }
    const fs::path package = newData / "Resources" / "plugin.dat";
    if (!WriteText(package, cipherText, error))
        return false;
    CTavPlayerProject check;
    if (!check.LoadPackageFile(package.string().c_str(), job.packageKey.c_str()) ||
        !(check.metadata.identifiers.classId == project.metadata.identifiers.classId)) {
        error = "the renamed package does not read back";
        return false;
    }
    return true;
}

} // namespace

bool CopyBundleAsNewPlugin(const CNewPluginJob& job, CNewPlugin& made, std::string& error)
{
    if (!CheckNewPluginName(job.name, error))
        return false;
    const fs::path from = fs::path(job.fromBundle).lexically_normal();
    fs::path module, data;
    if (!FindModule(from, module, data, error))
        return false;

    const fs::path packagePath = data / "Resources" / "plugin.dat";
    CTavPlayerProject project;
    if (!project.LoadPackageFile(packagePath.string().c_str(), job.packageKey.c_str())) {
        error = "the package " + packagePath.string() +
                " cannot be read: it is missing or damaged, or made with another package key";
        return false;
    }
    Rename(project, job.name);

    std::error_code code;
    fs::path output = job.outputFolder.empty() ? from.parent_path() : fs::path(job.outputFolder);
    if (output.empty())
        output = ".";
    if (!fs::is_directory(output, code)) {
        error = "the output folder " + output.string() + " does not exist";
        return false;
    }
    const fs::path target = output / (job.name + ".vst3");
    if (fs::exists(fs::symlink_status(target, code))) {
        error = target.string() + " exists already: remove it or choose another name";
        return false;
    }

    // Built under a hidden name and renamed at the end, so that a host scanning the folder never
    // sees half a bundle and a failure leaves nothing.
    std::string temporary = (output / ("." + job.name + ".vst3.new-XXXXXX")).string();
    if (!mkdtemp(temporary.data())) {
        error = "cannot create a folder in " + output.string();
        return false;
    }
    // mkdtemp makes it private; a bundle is read by whoever runs the host.
    fs::permissions(temporary,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    code);
    const bool built = BuildBundle(job, project, module, data, temporary, error);
    if (built)
        fs::rename(temporary, target, code);
    if (!built || code) {
        if (built)
            error = "cannot rename " + temporary + " to " + target.string() + ": " + code.message();
        std::error_code ignored;
        fs::remove_all(temporary, ignored);
        return false;
    }
    made.bundlePath = target.string();
    made.classId = GuidToText(project.metadata.identifiers.classId);
    made.descriptionPath = (target / "Contents" / kArchFolder / (job.name + " data") / kDescriptionFile).string();
    return true;
}

} // namespace PluginsFilters::Packager
