#pragma once

// Writing a player package folder: "Resources/plugin.dat" (the package description, encrypted
// with the package key) and the DSP script in "Resources/dsp-scripts/".

#include "player/Package.h"

#include <string>

namespace PluginsFilters::Packager {

// AES-128-CBC with a zero initialisation vector and PKCS#7 padding; the key is the first 32
// characters of keyText, hexadecimal. False for a bad key text.
bool Encrypt(const std::string& plainText, const char* keyText, std::string& cipherText);

// The description as the player reads it: the framework's XML data format, root "Root".
bool WriteDescriptionText(const CTavPlayerProject& project, std::string& text);

// Whether text is exactly length hexadecimal digits (a class identifier, a package key).
bool IsHexText(const char* text, std::size_t length);

// The category names a description may use, comma-separated.
std::string ListFilterCategories();

// Reads a plain (unencrypted) description in the same format; error names the wrong entry and,
// where there is a list of them, its valid values.
bool ReadDescriptionFile(const char* path, CTavPlayerProject& project, std::string& error);

struct CPackageJob {
    CTavPlayerProject project;
    // An AngelScript source (".cxx", or any other extension except ".x64") or a native module
    // (".x64"); empty: no script is placed.
    std::string scriptPath;
    // AngelScript sources only: stored as "default.czz", encrypted with the project's key text.
    bool encryptScript = false;
    // The plug-in's data folder to fill.
    std::string outputFolder;
    // 32 hexadecimal characters.
    std::string packageKey;
};

// Compiles an AngelScript source as the player would; error holds the compiler's messages.
bool CheckScriptCompiles(const std::string& path, std::string& error);

// Refuses an AngelScript source that does not compile. Writes the package and reads it back with
// the player's reader; error tells what failed. The package names an AngelScript source's file
// (without its folder) and the digest of its text, which the player's messages name it by.
bool WritePackage(const CPackageJob& job, std::string& error);

} // namespace PluginsFilters::Packager
