#pragma once

// The package description of the player edition: what the host shows for the plug-in class
// (product information and class identifier), the package identity, and the player settings. It
// is stored as "Resources/plugin.dat" in the plug-in's data folder, AES-128-CBC encrypted XML in
// the framework's XML data format (attribute mode, root element "Root").

#include "audio/dsp/ProcessInfo.h"
#include "audio/dsp/ProductInfo.h"
#include "core/text/CharString.h"
#include "serialization/DataStreams.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace PluginsFilters {

// A GUID in the Windows layout.
struct CTavGuid {
    std::uint32_t data1 = 0;
    std::uint16_t data2 = 0;
    std::uint16_t data3 = 0;
    std::uint8_t data4[8] = {};

    bool operator==(const CTavGuid&) const = default;
};

// "0000": four bytes of value 48.
inline constexpr std::uint32_t kDefaultFourCharCode = 0x30303030u;
// Length of the key text of encrypted script sources.
inline constexpr int kPackageKeyText128Length = 128;
// Larger package files are refused unread.
inline constexpr long kMaxPackageFileSize = 4L * 1024 * 1024;

class CTavPlayerMetadata : public virtual Corvel::Serialization::ISerializable {
public:
    struct Identification {
        std::uint32_t identifier = kDefaultFourCharCode;
        CTavGuid classId;
        std::uint32_t appleManufacturerID = kDefaultFourCharCode;
        std::uint32_t avidManufacturerID = kDefaultFourCharCode;
        Corvel::Core::CCharString manufacturerReverseID;
    };

    CTavPlayerMetadata();
    CTavPlayerMetadata(const CTavPlayerMetadata& other);
    CTavPlayerMetadata& operator=(const CTavPlayerMetadata& other);

    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override;
    void Reset();

    // All texts empty, category "Undefined".
    Corvel::Audio::DSP::CFilterProductInfo productInfo;
    Corvel::Audio::Plugin::CPackageInfo packageInfo;
    Identification identifiers;
};

class CTavPlayerConfig : public virtual Corvel::Serialization::ISerializable {
public:
    CTavPlayerConfig();
    CTavPlayerConfig(const CTavPlayerConfig& other);
    CTavPlayerConfig& operator=(const CTavPlayerConfig& other);

    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override;
    // Always succeeds: missing entries keep their defaults.
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override;
    void Reset();

    // The key text with a NUL after its 128 characters.
    void GetKeyText(char (&text)[kPackageKeyText128Length + 1]) const;
    // Up to 128 characters of text; the rest of the 128 positions become '0' (none for "").
    void SetKeyText(const char* text);

    double defaultOutputDataRate = 50.0;
    bool useCustomParameters = false;
    bool hideUnusedParameters = false;
    bool enableMeters = true;
    // "Main" with 8 inputs and 8 outputs; k x k for k = 1 to 8; no default index.
    Corvel::Audio::DSP::CProcessInfo audioConfiguration;
    // Not NUL-terminated; 128 zero bytes by default.
    char keyText[kPackageKeyText128Length] = {};
};

// The script the packager stored, as its author knows it: the file's name (never a folder: a
// package carries no user's paths) and the MD5 of the text stored under it. Messages about the
// installed copy name that file while the copy still holds that text. Unknown (both empty) in
// packages made before, for native modules and for a name unfit for messages.
struct CTavScriptSource {
    std::string fileName;
    // 32 lower-case hexadecimal digits.
    std::string digest;

    bool IsKnown() const { return !fileName.empty(); }
    bool operator==(const CTavScriptSource&) const = default;
};

// The digest a package stores for a script's text.
std::string DigestScriptSource(std::string_view text);
// A name messages may carry: a file name of 1 to 255 bytes without a separator or a control
// character, other than "." and "..".
bool IsScriptSourceName(std::string_view name);
// What a package stores for text read from the file at path; unknown when its name is unfit.
CTavScriptSource DescribeScriptSource(const std::string& path, std::string_view text);

class CTavPlayerProject : public virtual Corvel::Serialization::ISerializable {
public:
    CTavPlayerProject() = default;
    CTavPlayerProject(const CTavPlayerProject& other) = default;
    CTavPlayerProject& operator=(const CTavPlayerProject& other) = default;

    // The script's source is written only when known, and its absence or a malformed entry never
    // fails a read: players that do not know it read the same package.
    bool SerializeTo(Corvel::Serialization::IWriteDataStream& stream) const override;
    bool DeSerializeFrom(const Corvel::Serialization::IReadDataStream& stream) override;

    // Reads, decrypts with the package key of this build and parses "plugin.dat".
    bool LoadPackage();
    // The same from a file and a key text (the first 32 characters, hexadecimal, are the key).
    // A file that cannot be read, decrypted or parsed leaves the project untouched.
    bool LoadPackageFile(const char* path, const char* keyText);
    // The same from XML text already decrypted.
    bool LoadPackageText(const char* text, int length);

    // The plug-in's data folder: the module's own ("<module> data") unless set (tools, tests).
    void SetDataFolder(const char* folder) { m_dataFolder = folder; }
    std::string GetDataFolder() const;
    // "<data folder>/Resources/plugin.dat".
    std::string GetPackageFilePath() const;
    // "<data folder>/Resources/dsp-scripts", no final separator.
    std::string GetScriptsFolder() const;
    // "default.cxx" when it exists in the scripts folder, else "default.czz" when that exists,
    // else "default.x64".
    std::string GetDefaultScriptName() const;
    // The scripts folder joined with GetDefaultScriptName().
    std::string GetDefaultScriptPath() const;

    CTavPlayerMetadata metadata;
    CTavPlayerConfig configuration;
    CTavScriptSource scriptSource;

private:
    Corvel::Core::CCharString m_dataFolder;
};

// The metadata parts as named sub-objects of a stream.
bool ReadPackageInfo(const Corvel::Serialization::IReadDataStream& stream, const char* name,
                     Corvel::Audio::Plugin::CPackageInfo& info);
bool WritePackageInfo(Corvel::Serialization::IWriteDataStream& stream, const char* name,
                      const Corvel::Audio::Plugin::IPackageInfo& info);
bool ReadProductInfo(const Corvel::Serialization::IReadDataStream& stream, const char* name,
                     Corvel::Audio::DSP::CFilterProductInfo& info);
bool WriteProductInfo(Corvel::Serialization::IWriteDataStream& stream, const char* name,
                      const Corvel::Audio::DSP::IConstFilterProductInfo& info);
bool ReadIdentifiers(const Corvel::Serialization::IReadDataStream& stream, const char* name,
                     CTavPlayerMetadata::Identification& identifiers);
bool WriteIdentifiers(Corvel::Serialization::IWriteDataStream& stream, const char* name,
                      const CTavPlayerMetadata::Identification& identifiers);
// False (source unknown) when the entry is missing, incomplete or malformed; present tells whether
// there was one.
bool ReadScriptSource(const Corvel::Serialization::IReadDataStream& stream, const char* name, CTavScriptSource& source,
                      bool& present);
bool WriteScriptSource(Corvel::Serialization::IWriteDataStream& stream, const char* name,
                       const CTavScriptSource& source);

// GUID text: 32 upper-case hexadecimal digits in the GUID's textual order, no braces or hyphens.
std::string GuidToText(const CTavGuid& guid);
// Exactly 32 characters, each pair read as a hexadecimal byte (0 when unreadable); false for
// another length (guid untouched).
bool GuidFromText(const char* text, CTavGuid& guid);
// Four characters, the first in the most significant byte; a zero byte ends the text.
std::string FourCharCodeToText(std::uint32_t code);
// Exactly four bytes; false for another length (code untouched).
bool FourCharCodeFromText(const char* text, std::uint32_t& code);

} // namespace PluginsFilters
