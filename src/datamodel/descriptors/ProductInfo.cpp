#include "datamodel/descriptors/ProductInfo.h"

#include "core/text/StringFunctions.h"

namespace Corvel::DataModel::Objects {

CProductInfo::CProductInfo(const char* manufacturer, const char* name, const char* version, const char* copyright,
                           const char* description)
    : CObjectInfo(name, description, nullptr),
      m_manufacturer(manufacturer),
      m_version(Core::DuplicateString(version)),
      m_copyright(Core::DuplicateString(copyright))
{
}

CProductInfo::CProductInfo(const IConstProductInfo& other)
    : CObjectInfo(static_cast<const IConstObjectInfo&>(other)),
      m_manufacturer(other.GetManufacturer()),
      m_version(Core::DuplicateString(other.GetVersion())),
      m_copyright(Core::DuplicateString(other.GetCopyright())),
      m_shortName(other.GetShortName())
{
}

CProductInfo::CProductInfo(const CProductInfo& other) : CProductInfo(static_cast<const IConstProductInfo&>(other)) {}

CProductInfo& CProductInfo::operator=(const CProductInfo& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CProductInfo::~CProductInfo()
{
    delete[] m_version;
    delete[] m_copyright;
}

const char* CProductInfo::GetShortName() const
{
    // An empty short name counts as none.
    return m_shortName.GetLength() > 0 ? m_shortName.GetString() : GetName();
}

void CProductInfo::SetVersion(const char* version)
{
    // Compares pointers, not text: handing back the stored string only notifies, while equal text
    // in another buffer is still copied.
    if (version != m_version)
        Core::SetOwnedString(m_version, version);
    NotifyInfoChanged();
}

void CProductInfo::SetCopyright(const char* copyright)
{
    if (copyright != m_copyright)
        Core::SetOwnedString(m_copyright, copyright);
    NotifyInfoChanged();
}

void CProductInfo::CopyFrom(const CProductInfo& other)
{
    // Self-copy changes nothing, but observers still get one notification.
    if (&other == this) {
        NotifyInfoChanged();
        return;
    }
    CopyObjectInfo(other);
    SetComment(other.GetComment());
    SetCopyright(other.GetCopyright());
    SetName(other.GetName());
    if (!(m_shortName == other.GetShortName())) {
        m_shortName = other.GetShortName();
        NotifyInfoChanged();
    }
    SetVersion(other.GetVersion());
    if (!(m_manufacturer == other.GetManufacturer())) {
        m_manufacturer = other.GetManufacturer();
        NotifyInfoChanged();
    }
    NotifyInfoChanged();
}

} // namespace Corvel::DataModel::Objects
