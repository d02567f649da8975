/*
 * Copies what a plug-in factory says about itself and its classes into plain strings, then picks
 * one class from that copy. DescribeFactory stops at the first answer that fails, with the reason
 * in error and the description filled only so far. SelectClass returns a pointer into the
 * description it was given, so the caller must keep that description unchanged while using the
 * pointer.
 */
#include "vst3host/FactoryInfo.h"

#include "vst3/interfaces/String128.h"

#include <charconv>
#include <cstring>

namespace Corvel::Tools::VST3Host {

using namespace CorvelExt::VST3Interfaces;

namespace {

// A fixed char8 field that a faulty module may have left unterminated.
std::string FieldText(const char8* field, std::size_t size)
{
    // A 64-byte field without a terminator gives 64 characters and no read beyond them.
    return std::string(field, strnlen(field, size));
}

template <std::size_t N>
std::string FieldText(const char8 (&field)[N])
{
    return FieldText(field, N);
}

template <std::size_t N>
std::string FieldText(const char16 (&field)[N])
{
    // N bounds the conversion for a wide field as strnlen does for a narrow one.
    Corvel::Core::CCharString text;
    UTF16ToUTF8(field, static_cast<int>(N), text);
    return text.GetString();
}

// Most factories hold a few classes; a count beyond this is a broken module.
constexpr int32 kMaxClasses = 4096;

} // namespace

bool DescribeFactory(IPluginFactory* factory, SFactoryDescription& description, std::string& error)
{
    // Clears what an earlier call left, so classes do not pile up when the same description is
    // used again.
    description = SFactoryDescription();
    if (!factory) {
        error = "no factory";
        return false;
    }
    PFactoryInfo info{};
    const tresult infoResult = factory->getFactoryInfo(&info);
    if (infoResult != kResultOk) {
        error = "the factory gives no factory information (result " + std::to_string(infoResult) + ")";
        return false;
    }
    description.vendor = FieldText(info.vendor);
    description.url = FieldText(info.url);
    description.email = FieldText(info.email);
    description.flags = info.flags;

    const int32 count = factory->countClasses();
    // Checked before the loop, so a wild count causes no calls; 4096 itself still passes.
    if (count < 0 || count > kMaxClasses) {
        error = "the factory reports " + std::to_string(count) + " classes";
        return false;
    }

    // The newer interfaces are optional: a factory without them leaves these null, and the basic
    // information has to do.
    TInterfacePtr<IPluginFactory2> factory2 = TInterfacePtr<IPluginFactory2>::Query(factory);
    TInterfacePtr<IPluginFactory3> factory3 = TInterfacePtr<IPluginFactory3>::Query(factory);
    for (int32 index = 0; index < count; ++index) {
        SClassDescription cls;
        cls.index = index;
        // Zeroed for each class, so a field the factory does not fill reads as empty rather than
        // as the previous class's text.
        PClassInfo basic{};
        const tresult result = factory->getClassInfo(index, &basic);
        if (result != kResultOk) {
            error = "the factory gives no information on class " + std::to_string(index) + " (result " +
                    std::to_string(result) + ")";
            return false;
        }
        // The id, cardinality and category are taken from the basic information alone. The richer
        // answers below replace the name and add the rest.
        cls.classId = CUniqueID::FromTUID(basic.cid);
        cls.cardinality = basic.cardinality;
        cls.category = FieldText(basic.category);
        cls.name = FieldText(basic.name);

        PClassInfoW wide{};
        PClassInfo2 info2{};
        // Asked per class, richest first: if the Unicode call fails for this class the second
        // interface is tried, and if that fails too the basic name stays.
        if (factory3 && factory3->getClassInfoUnicode(index, &wide) == kResultOk) {
            cls.hasExtendedInfo = true;
            cls.name = FieldText(wide.name);
            cls.classFlags = wide.classFlags;
            cls.subCategories = FieldText(wide.subCategories);
            cls.vendor = FieldText(wide.vendor);
            cls.version = FieldText(wide.version);
            cls.sdkVersion = FieldText(wide.sdkVersion);
        } else if (factory2 && factory2->getClassInfo2(index, &info2) == kResultOk) {
            cls.hasExtendedInfo = true;
            cls.name = FieldText(info2.name);
            cls.classFlags = info2.classFlags;
            cls.subCategories = FieldText(info2.subCategories);
            cls.vendor = FieldText(info2.vendor);
            cls.version = FieldText(info2.version);
            cls.sdkVersion = FieldText(info2.sdkVersion);
        }
        // Since any failure returns, a class's place in the vector equals its factory index, which
        // SelectClass relies on.
        description.classes.push_back(std::move(cls));
    }
    return true;
}

const SClassDescription* SelectClass(const SFactoryDescription& description, const std::string& selector,
                                     std::string& error)
{
    if (selector.empty()) {
        for (const SClassDescription& cls : description.classes) {
            // With several audio effects in the factory, the first in its order is taken.
            if (cls.category == kVstAudioEffectClass)
                return &cls;
        }
        error = "the factory has no class of category \"" + std::string(kVstAudioEffectClass) + "\"";
        return nullptr;
    }

    int index = -1;
    const char* end = selector.data() + selector.size();
    auto [last, failure] = std::from_chars(selector.data(), end, index);
    // Only a selector that is a number from end to end counts as an index. "2" is one and hides a
    // class named "2"; "303 Bass" stops after the digits and is looked up as a name. "-1" parses
    // and fails the range test, and a number too large for int is also tried as a name.
    if (failure == std::errc() && last == end) {
        if (index >= 0 && index < static_cast<int>(description.classes.size()))
            return &description.classes[static_cast<std::size_t>(index)];
        error = "no class of index " + selector;
        return nullptr;
    }
    CUniqueID classId;
    const bool isClassId = CUniqueID::FromString(selector.c_str(), classId);
    for (const SClassDescription& cls : description.classes) {
        // The id and the exact name are tried on each class in turn, so the first class to match
        // either is returned, also when two share a name. classId counts only if the selector
        // parsed as one.
        if ((isClassId && cls.classId == classId) || cls.name == selector)
            return &cls;
    }
    error = "no class named \"" + selector + "\"";
    return nullptr;
}

} // namespace Corvel::Tools::VST3Host
