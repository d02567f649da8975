#pragma once

// What a filter says about its product (name, short name, manufacturer, version, copyright,
// description and category), the identity of the package that a player build runs, and the
// options a product gives each plug-in instance it makes.

#include "core/text/CharString.h"
#include "datamodel/descriptors/ProductInfo.h"

#include <cstdint>
#include <string>

namespace Corvel::Audio::DSP {

// Category indexes; kFilterCategoryTexts gives the text of each where categories are stored as
// text. Descriptors keep any int.
enum EFilterCategory {
    kFilterCategoryEffect = 0,
    kFilterCategoryInstrument,
    kFilterCategoryMIDIEffect,
    kFilterCategoryAnalysis,
    kFilterCategoryDynamics,
    kFilterCategoryEQ,
    kFilterCategoryFilter,
    kFilterCategoryDistortion,
    kFilterCategoryDelay,
    kFilterCategoryReverb,
    kFilterCategoryModulation,
    kFilterCategoryUtility,
    kFilterCategoryGenerator,
    kFilterCategoryUndefined,
    kFilterCategoryOther,
    kFilterCategoriesCount
};

inline constexpr const char* kFilterCategoryTexts[kFilterCategoriesCount] = {
    "Effect", "Instrument", "MIDI Effect", "Analysis", "Dynamics", "EQ", "Filter", "Distortion",
    "Delay", "Reverb", "Modulation", "Utility", "Generator", "Undefined", "Other"};

// The text of a category index; null outside the table.
const char* GetFilterCategoryText(int category);
// The index of a category text (exact); -1 when it is none of the table's.
int GetFilterCategoryFromText(const char* text);

class IConstFilterProductInfo : public virtual DataModel::Objects::IConstProductInfo {
public:
    virtual int GetCategory() const = 0;
};

// The texts are never null. The change event (GetInfoChangedEventProvider) is the product's own:
// renaming through the object-info setters does not notify it.
class CFilterProductInfo : public DataModel::CObjectInfo, public virtual IConstFilterProductInfo {
public:
    explicit CFilterProductInfo(const char* manufacturer = nullptr, const char* name = nullptr,
                                const char* version = nullptr, const char* copyright = nullptr,
                                const char* description = nullptr, int category = kFilterCategoryEffect,
                                const char* shortName = nullptr);
    CFilterProductInfo(const CFilterProductInfo& other);
    explicit CFilterProductInfo(const IConstFilterProductInfo* source);
    CFilterProductInfo& operator=(const CFilterProductInfo& other);
    ~CFilterProductInfo() override = default;

    const char* GetManufacturer() const override { return m_manufacturer.GetString(); }
    const char* GetShortName() const override;
    const char* GetVersion() const override { return m_version.GetString(); }
    const char* GetCopyright() const override { return m_copyright.GetString(); }
    int GetCategory() const override { return m_category; }
    Core::IEventProvider& GetInfoChangedEventProvider() const override { return m_changed; }

    void SetManufacturer(const char* manufacturer);
    void SetVersion(const char* version);
    void SetCopyright(const char* copyright);
    void SetCategory(int category);

    using DataModel::CObjectInfo::CopyFrom;
    using DataModel::CObjectInfo::Assign;
    void CopyFrom(const IConstFilterProductInfo* source);
    void Assign(const CFilterProductInfo* source);

private:
    bool StoreText(Core::CCharString& field, const char* text);

    Core::CCharString m_manufacturer;
    Core::CCharString m_shortName;
    Core::CCharString m_version;
    Core::CCharString m_copyright;
    int m_category;
    mutable Core::CEventProvider m_changed;
};

} // namespace Corvel::Audio::DSP

namespace Corvel::Audio::Plugin {

// The identity of the package that a player build runs.
class IPackageInfo {
public:
    virtual const char* GetManufacturer() const = 0;
    virtual const char* GetName() const = 0;
    virtual const char* GetComponentName() const = 0;
    virtual ~IPackageInfo() = default;
};

// One text per package identity (null: the empty identity), for keeping what belongs to a package.
std::string PackageIdentityKey(const IPackageInfo* package);

// A copy of a package identity. Texts are never null.
class CPackageInfo : public virtual IPackageInfo {
public:
    explicit CPackageInfo(const char* manufacturer = nullptr, const char* name = nullptr,
                          const char* componentName = nullptr);
    CPackageInfo(const CPackageInfo& other) = default;
    CPackageInfo& operator=(const CPackageInfo& other) = default;

    void SetFrom(const IPackageInfo& source);
    void SetManufacturer(const char* text) { m_manufacturer = text; }
    void SetName(const char* text) { m_name = text; }
    void SetComponentName(const char* text) { m_componentName = text; }

    const char* GetManufacturer() const override { return m_manufacturer.GetString(); }
    const char* GetName() const override { return m_name.GetString(); }
    const char* GetComponentName() const override { return m_componentName.GetString(); }

private:
    Core::CCharString m_manufacturer;
    Core::CCharString m_name;
    Core::CCharString m_componentName;
};

// Behaviour switches of one instance; fields the internals do not read are passed to the GUI.
struct CPluginOptions {
    std::int32_t historySize = 128;
    bool guiOption1 = true;
    // 0 none, 1 the factory preset "Default", 2 decided at construction.
    std::int32_t defaultPresetMode = 2;
    bool cpuMeter = false;
    bool guiOptions[5] = {true, false, true, false, false};
    bool ownerThreadCustomProperties = false;
    bool idleAppliesPendingChanges = false;
};

} // namespace Corvel::Audio::Plugin
