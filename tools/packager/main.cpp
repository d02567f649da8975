// corvel-packager: writes a player package folder (Resources/plugin.dat and the DSP script) from a
// plain XML description in the package format and a script.

#include "packager/DescriptionCheck.h"
#include "packager/NewPlugin.h"
#include "packager/PackageWriter.h"
#include "player/PackageKey.h"

#include "audio/dsp/ProductInfo.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void PrintUsage()
{
    std::fprintf(stderr,
                 "usage: corvel-packager --description FILE --output FOLDER [--script FILE] [--encrypt-script]\n"
                 "                       [--name TEXT] [--vendor TEXT] [--version TEXT] [--category NAME]\n"
                 "                       [--guid 32HEX] [--key 32HEX]\n"
                 "       corvel-packager --new-plugin FOLDER\n"
                 "  --description  the package description (XML, root \"Root\", unencrypted)\n"
                 "  --output       the plug-in's data folder to fill (Resources/plugin.dat, Resources/dsp-scripts/)\n"
                 "  --script       an AngelScript source or a native module (.x64), stored as default.cxx/.czz/.x64\n"
                 "  --encrypt-script  store the source encrypted (default.czz) with the description's cypherKey128\n"
                 "  --name, --vendor, --version, --category, --guid  override the description's plug-in identity\n"
                 "  --key          the package key (default: the key of this build)\n"
                 "  --new-plugin   writes a new plug-in project named after FOLDER into it: description.xml\n"
                 "                 (with a class identifier of its own), default.cxx (one parameter in, one\n"
                 "                 out) and skins/default.xml, ready to package as they stand\n");
}

// Every mistake the author can mend at once, before anything is written: the description's and
// those of the script's parameter arrays. False when there was one; each went to stderr.
bool CheckSources(const std::string& description, const std::string& script)
{
    using namespace PluginsFilters::Packager;
    std::vector<std::string> problems;
    std::ifstream file(description, std::ios::binary);
    if (file) {
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        CheckDescriptionText(text, problems);
    }
    // Native modules declare their parameters in code of their own.
    if (!script.empty() && std::filesystem::path(script).extension() != ".x64")
        CheckScriptParameterArrays(script, problems);
    for (const std::string& problem : problems)
        std::fprintf(stderr, "corvel-packager: %s\n", problem.c_str());
    return problems.empty();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace PluginsFilters;
    std::string description;
    Packager::CPackageJob job;
    const char* name = nullptr;
    const char* vendor = nullptr;
    const char* version = nullptr;
    const char* category = nullptr;
    const char* guid = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* argument = nullptr;
        if (option == "--encrypt-script") {
            job.encryptScript = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            PrintUsage();
            return 0;
        }
        if (!(argument = value())) {
            std::fprintf(stderr, "corvel-packager: %s needs a value\n", option.c_str());
            PrintUsage();
            return 2;
        }
        if (option == "--new-plugin") {
            std::string error;
            if (!Packager::WriteNewPluginProject(argument, error)) {
                std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
                return 1;
            }
            const std::string folder = argument;
            std::printf("corvel-packager: wrote a new plug-in into %s; package it with\n"
                        "  corvel-packager --description '%s/description.xml' --script '%s/default.cxx' --output '<data folder>'\n"
                        "and copy '%s/skins' to '<data folder>/Skins'\n",
                        folder.c_str(), folder.c_str(), folder.c_str(), folder.c_str());
            return 0;
        }
        if (option == "--description")
            description = argument;
        else if (option == "--output")
            job.outputFolder = argument;
        else if (option == "--script")
            job.scriptPath = argument;
        else if (option == "--key")
            job.packageKey = argument;
        else if (option == "--name")
            name = argument;
        else if (option == "--vendor")
            vendor = argument;
        else if (option == "--version")
            version = argument;
        else if (option == "--category")
            category = argument;
        else if (option == "--guid")
            guid = argument;
        else {
            std::fprintf(stderr, "corvel-packager: unknown option %s\n", option.c_str());
            PrintUsage();
            return 2;
        }
    }
    if (description.empty() || job.outputFolder.empty()) {
        PrintUsage();
        return 2;
    }

    if (!CheckSources(description, job.scriptPath))
        return 1;
    std::string error;
    if (!Packager::ReadDescriptionFile(description.c_str(), job.project, error)) {
        std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
        return 1;
    }
    Corvel::Audio::DSP::CFilterProductInfo& product = job.project.metadata.productInfo;
    if (name)
        product.SetName(name);
    if (vendor)
        product.SetManufacturer(vendor);
    if (version)
        product.SetVersion(version);
    if (category) {
        const int index = Corvel::Audio::DSP::GetFilterCategoryFromText(category);
        if (index < 0) {
            std::fprintf(stderr, "corvel-packager: --category \"%s\" is not a category; the valid values are %s\n",
                         category, Packager::ListFilterCategories().c_str());
            return 2;
        }
        product.SetCategory(index);
    }
    if (guid && !GuidFromText(guid, job.project.metadata.identifiers.classId)) {
        std::fprintf(stderr, "corvel-packager: a GUID is 32 hexadecimal digits\n");
        return 2;
    }
    if (job.packageKey.empty()) {
        char key[kPackageKeyTextLength + 1];
        if (!GetPackageKeyText(key)) {
            std::fprintf(stderr, "corvel-packager: this build has no package key\n");
            return 1;
        }
        job.packageKey = key;
    }

    if (!Packager::WritePackage(job, error)) {
        std::fprintf(stderr, "corvel-packager: %s\n", error.c_str());
        return 1;
    }
    std::printf("corvel-packager: wrote %s/Resources/plugin.dat for \"%s\" by \"%s\"\n", job.outputFolder.c_str(),
                product.GetName(), product.GetManufacturer());
    return 0;
}
