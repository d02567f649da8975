/*
 * Declares how a module describes its classes and creates objects of them. A host looks up the
 * exported entry points by name, gets an IPluginFactory, reads the class records by index from 0
 * to countClasses() - 1, and passes a record's cid to createInstance. The later factory
 * generations derive from the first and add richer records for the same classes. Objects built on
 * IPluginBase are bracketed by initialize and terminate.
 */
#pragma once

// Plug-in base, class factory (three generations) with its information records, and the
// module's exported entry points on Linux.

#include "vst3/interfaces/FUnknown.h"

namespace CorvelExt::VST3Interfaces {

class IPluginBase : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API initialize(FUnknown* context) = 0;
    virtual tresult CORVEL_VST3_API terminate() = 0;

    CORVEL_VST3_DECLARE_IID(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
};

struct PFactoryInfo {
    enum FactoryFlags : int32 {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        // Bit 2 has no name here, so the values step from 2 to 8.
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    enum { kURLSize = 256, kEmailSize = 128, kNameSize = 64 };

    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

// Cardinality of a class that may be instantiated any number of times.
inline constexpr int32 kManyInstances = 0x7FFFFFFF;

struct PClassInfo {
    enum { kCategorySize = 32, kNameSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

enum ComponentFlags : uint32 {
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// The first four fields repeat PClassInfo at the same offsets; the new ones start at 116, where
// PClassInfo ends.
struct PClassInfo2 {
    enum { kCategorySize = 32, kNameSize = 64, kSubCategoriesSize = 128, kVendorSize = 64, kVersionSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Same field order as PClassInfo2, but name, vendor and both versions are char16 while the two
// category fields stay char8. The sizes count code units, so name takes 128 bytes instead of 64
// and every field after it lies at another offset.
struct PClassInfoW {
    enum { kCategorySize = 32, kNameSize = 64, kSubCategoriesSize = 128, kVendorSize = 64, kVersionSize = 64 };

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

class IPluginFactory : public FUnknown {
public:
    virtual tresult CORVEL_VST3_API getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 CORVEL_VST3_API countClasses() = 0;
    virtual tresult CORVEL_VST3_API getClassInfo(int32 index, PClassInfo* info) = 0;
    virtual tresult CORVEL_VST3_API createInstance(FIDString cid, FIDString _iid, void** obj) = 0;

    CORVEL_VST3_DECLARE_IID(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
};

class IPluginFactory2 : public IPluginFactory {
public:
    virtual tresult CORVEL_VST3_API getClassInfo2(int32 index, PClassInfo2* info) = 0;

    CORVEL_VST3_DECLARE_IID(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
};

// Single inheritance appends the new methods after the inherited ones in the virtual table, so a
// pointer to this interface also serves callers that know only the older two. New or reordered
// methods in a base would shift these slots.
class IPluginFactory3 : public IPluginFactory2 {
public:
    virtual tresult CORVEL_VST3_API getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult CORVEL_VST3_API setHostContext(FUnknown* context) = 0;

    CORVEL_VST3_DECLARE_IID(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
};

// Class categories and the SDK version text a factory reports.
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";
// Has to fit the 32-byte category field with its terminator: 26 characters plus one.
inline constexpr const char* kVstComponentControllerClass = "Component Controller Class";
inline constexpr const char* kVstVersionString = "VST 3.7.1";

// Exported entry points of a Linux module: names and signatures.
inline constexpr const char* kGetPluginFactoryName = "GetPluginFactory";
// Symbol lookup compares names exactly, so these strings must equal the exported function names;
// the matching signatures are the aliases below.
inline constexpr const char* kModuleEntryName = "ModuleEntry";
inline constexpr const char* kModuleExitName = "ModuleExit";
using GetFactoryProc = IPluginFactory* (CORVEL_VST3_API*)();
using ModuleEntryFunc = bool (CORVEL_VST3_API*)(void* sharedLibraryHandle);
using ModuleExitFunc = bool (CORVEL_VST3_API*)();

} // namespace CorvelExt::VST3Interfaces
