/*
 * Translates the package's product information into the fixed-size structures the factory
 * publishes. Each structure is zeroed first and then filled field by field. The class identifier
 * comes either from the package's GUID, reordered into interface words, or, for a damaged package,
 * from a digest of the module's file name. The damaged variant starts from the normal description
 * and then replaces its name.
 */
#include "vst3/VST3FactoryInfo.h"

#include "core/crypto/Digest.h"
#include "vst3/interfaces/String128.h"

#include <cstring>
#include <new>
#include <string>

namespace CorvelExt::VST3Plugin {

using namespace VST3Interfaces;

namespace {

// Indexed by the filter category.
constexpr const char* kSubCategories[] = {
    "Fx",            // Effect
    "Instrument",    // Instrument
    "",              // MIDI Effect
    "Fx|Analyzer",   // Analysis
    "Fx|Dynamics",   // Dynamics
    "Fx|EQ",         // EQ
    "Fx|Filter",     // Filter
    "Fx|Distortion", // Distortion
    "Fx|Delay",      // Delay
    "Fx|Reverb",     // Reverb
    "Fx|Modulation", // Modulation
    "Fx",            // Utility
    "Fx|Generator",  // Generator
    "Fx",            // Undefined
    "Fx",            // Other
};

// Starts at the last byte, which is the most significant: 78 56 34 12 gives 0x12345678. A count
// above 4 would shift the upper bytes out.
uint32 ReadLittleEndian(const std::uint8_t* bytes, int count)
{
    uint32 value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

uint32 ReadBigEndian(const std::uint8_t* bytes)
{
    return (uint32(bytes[0]) << 24) | (uint32(bytes[1]) << 16) | (uint32(bytes[2]) << 8) | uint32(bytes[3]);
}

} // namespace

const char* GetVST3SubCategories(int category)
{
    constexpr int count = static_cast<int>(sizeof kSubCategories / sizeof kSubCategories[0]);
    // The table's order is the category numbering, so a new category needs its entry at the
    // matching position.
    return category >= 0 && category < count ? kSubCategories[category] : "";
}

CUniqueID VST3ClassIDFromGuidBytes(const std::uint8_t (&guid)[16])
{
    // x86-64 stores the GUID's first three fields little-endian.
    const uint32 data1 = ReadLittleEndian(guid, 4);
    const uint32 data2 = ReadLittleEndian(guid + 4, 2);
    const uint32 data3 = ReadLittleEndian(guid + 6, 2);
    // The second word joins two 16-bit fields: bytes CD AB 34 12 read as 0xABCD and 0x1234 and
    // give 0xABCD1234. The last eight bytes are no integers in the GUID, so reading them
    // big-endian keeps their order.
    return CUniqueID::FromWords(data1, (data2 << 16) | data3, ReadBigEndian(guid + 8), ReadBigEndian(guid + 12));
}

PFactoryInfo MakeVST3FactoryInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product)
{
    PFactoryInfo info;
    // Fields not set below stay zero, which leaves the remaining texts empty.
    std::memset(&info, 0, sizeof info);
    CopyUTF8ToField(product.GetManufacturer(), info.vendor, PFactoryInfo::kNameSize);
    info.flags = PFactoryInfo::kUnicode;
    return info;
}

PClassInfo2 MakeVST3ClassInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product, const CUniqueID& classId)
{
    PClassInfo2 info;
    std::memset(&info, 0, sizeof info);
    classId.CopyTo(info.cid);
    info.cardinality = kManyInstances;
    CopyUTF8ToField(kVstAudioEffectClass, info.category, PClassInfo2::kCategorySize);
    CopyUTF8ToField(product.GetName(), info.name, PClassInfo2::kNameSize);
    info.classFlags = 0;
    CopyUTF8ToField(GetVST3SubCategories(product.GetCategory()), info.subCategories, PClassInfo2::kSubCategoriesSize);
    CopyUTF8ToField(product.GetManufacturer(), info.vendor, PClassInfo2::kVendorSize);
    CopyUTF8ToField(product.GetVersion(), info.version, PClassInfo2::kVersionSize);
    CopyUTF8ToField(kVstVersionString, info.sdkVersion, PClassInfo2::kVersionSize);
    return info;
}

PClassInfo2 MakeVST3DamagedClassInfo(const Corvel::Audio::DSP::IConstFilterProductInfo& product, const char* moduleFileName)
{
    const std::string file = moduleFileName ? moduleFileName : "";
    std::uint8_t digest[Corvel::System::kMD5Size];
    // Only a library without memory fails here: no identity is made up meanwhile.
    if (!Corvel::System::CalculateMD5(file.data(), file.size(), digest))
        throw std::bad_alloc();
    // The digest is used as identifier bytes directly, without the GUID reordering. The product
    // name set by this call is replaced below.
    PClassInfo2 info = MakeVST3ClassInfo(product, CUniqueID::FromTUID(digest));

    const std::size_t dot = file.rfind('.');
    // Only the last extension goes: "a.b.so" becomes "a.b". A name whose only dot comes first,
    // such as ".so", is kept whole, as the stem would otherwise be empty.
    std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    // The mark goes last: a long module name is cut, between characters, to leave room for it.
    const std::size_t room = PClassInfo2::kNameSize - 1 - std::strlen(kDamagedPackageSuffix);
    // The suffix takes 18 bytes and the terminator one, so a stem of up to kNameSize - 19 bytes
    // stays uncut.
    if (stem.size() > room) {
        std::size_t cut = room;
        // UTF-8 continuation bytes have the form 10xxxxxx. If the first byte to be dropped is one,
        // the cut moves back to the character's lead byte, so the whole character goes: with room
        // in the middle of a three-byte character, one or two more bytes are lost. Reading
        // stem[cut] is valid because the stem is longer than room.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    // The field still holds the product name; clearing it keeps the tail of a longer one from
    // staying behind the new text.
    std::memset(info.name, 0, sizeof info.name);
    CopyUTF8ToField((stem + kDamagedPackageSuffix).c_str(), info.name, PClassInfo2::kNameSize);
    return info;
}

} // namespace CorvelExt::VST3Plugin
