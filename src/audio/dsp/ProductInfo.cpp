/*
 * Holds a product's descriptive texts and category, and the identity of a package. In
 * CFilterProductInfo the text setters go through StoreText, which notifies only on a real change,
 * while copy construction, assignment and copying from an interface lead to CopyFrom. Name and
 * description live in the base class and are copied separately, so CopyFrom adds a notification of
 * its own at the end. CPackageInfo keeps copies of three texts, which PackageIdentityKey joins
 * into one key.
 */
#include "audio/dsp/ProductInfo.h"

#include "core/text/StringFunctions.h"

#include <cstring>

namespace Corvel::Audio::DSP {

const char* GetFilterCategoryText(int category)
{
    if (category < 0 || category >= kFilterCategoriesCount)
        return nullptr;
    return kFilterCategoryTexts[category];
}

int GetFilterCategoryFromText(const char* text)
{
    if (!text)
        return -1;
    // The comparison is case-sensitive: "EQ" gives 5, "eq" gives -1.
    for (int i = 0; i < kFilterCategoriesCount; ++i)
        if (std::strcmp(text, kFilterCategoryTexts[i]) == 0)
            return i;
    return -1;
}

CFilterProductInfo::CFilterProductInfo(const char* manufacturer, const char* name, const char* version,
                                       const char* copyright, const char* description, int category,
                                       const char* shortName)
    : DataModel::CObjectInfo(name, description, nullptr),
      m_manufacturer(manufacturer),
      m_shortName(shortName),
      m_version(version),
      m_copyright(copyright),
      m_category(category)
{
}

// Listeners of other are not taken over, since m_changed starts fresh. The category needs a value
// before CopyFrom runs, because SetCategory compares against it.
CFilterProductInfo::CFilterProductInfo(const CFilterProductInfo& other)
    : DataModel::IConstObjectInfo(),
      DataModel::IObjectInfo(),
      DataModel::Objects::IConstProductInfo(),
      IConstFilterProductInfo(),
      DataModel::CObjectInfo(),
      m_category(kFilterCategoryEffect)
{
    CopyFrom(static_cast<const IConstFilterProductInfo*>(&other));
}

CFilterProductInfo::CFilterProductInfo(const IConstFilterProductInfo* source) : m_category(kFilterCategoryEffect)
{
    if (source)
        CopyFrom(source);
}

CFilterProductInfo& CFilterProductInfo::operator=(const CFilterProductInfo& other)
{
    // Assign leaves m_changed in place, so listeners stay attached to this object and are told of
    // the new contents.
    if (this != &other)
        Assign(&other);
    return *this;
}

const char* CFilterProductInfo::GetShortName() const
{
    return m_shortName.GetLength() > 0 ? m_shortName.GetString() : GetName();
}

bool CFilterProductInfo::StoreText(Core::CCharString& field, const char* text)
{
    // Null counts as an empty text, so storing null in an empty field changes nothing and notifies
    // nobody.
    if (field == (text ? text : ""))
        return false;
    // Through a copy: text may point into field itself.
    const Core::CCharString copy(text);
    field = copy;
    m_changed.Notify();
    return true;
}

void CFilterProductInfo::SetManufacturer(const char* manufacturer)
{
    StoreText(m_manufacturer, manufacturer);
}

void CFilterProductInfo::SetVersion(const char* version)
{
    StoreText(m_version, version);
}

void CFilterProductInfo::SetCopyright(const char* copyright)
{
    StoreText(m_copyright, copyright);
}

// There is no range check: an index outside the table is kept, and GetFilterCategoryText answers
// null for it.
void CFilterProductInfo::SetCategory(int category)
{
    if (category == m_category)
        return;
    m_category = category;
    m_changed.Notify();
}

void CFilterProductInfo::CopyFrom(const IConstFilterProductInfo* source)
{
    if (!source)
        return;
    CopyObjectInfo(*source);
    StoreText(m_copyright, source->GetCopyright());
    StoreText(m_manufacturer, source->GetManufacturer());
    StoreText(m_shortName, source->GetShortName());
    StoreText(m_version, source->GetVersion());
    SetCategory(source->GetCategory());
    // Sent even when no field differed, which also covers a change of name or description alone.
    // If only version and category differ, listeners are notified three times, and the first time
    // the category is still the old one.
    m_changed.Notify();
}

void CFilterProductInfo::Assign(const CFilterProductInfo* source)
{
    if (source)
        CopyFrom(static_cast<const IConstFilterProductInfo*>(source));
}

} // namespace Corvel::Audio::DSP

namespace Corvel::Audio::Plugin {

CPackageInfo::CPackageInfo(const char* manufacturer, const char* name, const char* componentName)
    : m_manufacturer(Core::OrEmpty(manufacturer)), m_name(Core::OrEmpty(name)), m_componentName(Core::OrEmpty(componentName))
{
}

std::string PackageIdentityKey(const IPackageInfo* package)
{
    // A null package gives an empty key, which no package object can give, since each of their
    // keys holds two separators.
    if (!package)
        return {};
    // A separator no name holds keeps ("a", "bc") and ("ab", "c") apart.
    std::string key = Core::OrEmpty(package->GetManufacturer());
    key += '\x1f';
    key += Core::OrEmpty(package->GetName());
    key += '\x1f';
    key += Core::OrEmpty(package->GetComponentName());
    return key;
}

void CPackageInfo::SetFrom(const IPackageInfo& source)
{
    // Through copies: source may be this object.
    const Core::CCharString manufacturer(Core::OrEmpty(source.GetManufacturer()));
    const Core::CCharString name(Core::OrEmpty(source.GetName()));
    const Core::CCharString componentName(Core::OrEmpty(source.GetComponentName()));
    m_manufacturer = manufacturer;
    m_name = name;
    m_componentName = componentName;
}

} // namespace Corvel::Audio::Plugin
