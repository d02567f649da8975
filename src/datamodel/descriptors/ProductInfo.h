#pragma once

// The observable description of a software product: name and description (the object info's name
// and comment), manufacturer, short name, version and copyright.

#include "core/text/CharString.h"
#include "datamodel/descriptors/ObjectInfo.h"

namespace Corvel::DataModel::Objects {

class IConstProductInfo : public virtual IConstObjectInfo {
public:
    virtual const char* GetManufacturer() const = 0;
    // The name when there is no short name.
    virtual const char* GetShortName() const = 0;
    // Null when the product has none.
    virtual const char* GetVersion() const = 0;
    virtual const char* GetCopyright() const = 0;
};

class CProductInfo : public CObjectInfo, public virtual IConstProductInfo {
public:
    explicit CProductInfo(const char* manufacturer = nullptr, const char* name = nullptr, const char* version = nullptr,
                          const char* copyright = nullptr, const char* description = nullptr);
    explicit CProductInfo(const IConstProductInfo& other);
    CProductInfo(const CProductInfo& other);
    CProductInfo& operator=(const CProductInfo& other);
    ~CProductInfo() override;

    using CObjectInfo::CopyFrom;
    // Notifies field by field as it copies, then once more.
    void CopyFrom(const CProductInfo& other);

    const char* GetManufacturer() const override { return m_manufacturer.GetString(); }
    const char* GetShortName() const override;
    const char* GetVersion() const override { return m_version; }
    const char* GetCopyright() const override { return m_copyright; }

    void SetVersion(const char* version);
    void SetCopyright(const char* copyright);

private:
    Core::CCharString m_manufacturer;
    char* m_version = nullptr;
    char* m_copyright = nullptr;
    Core::CCharString m_shortName;
};

} // namespace Corvel::DataModel::Objects
