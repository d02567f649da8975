#pragma once

// The parameter descriptor: type, unit, range, default value, the converter between values and
// texts, and the mapper between values and normalised positions.

#include "core/objects/ClassIds.h"
#include "datamodel/descriptors/ObjectInfo.h"
#include "datamodel/descriptors/ValueToText.h"

#include <memory>

namespace Corvel::DataModel::Objects {

class IConstParamInfo : public virtual IConstObjectInfo {
public:
    virtual EParamType GetType() const = 0;
    // Never null.
    virtual const char* GetUnit() const = 0;
    // Never null.
    virtual const IParamValueToText* GetValueToText() const = 0;
    // Never null.
    virtual const IParamPositionMapper* GetPositionMapper() const = 0;
    virtual double GetMin() const = 0;
    virtual double GetDefaultValue() const = 0;
    virtual double GetMax() const = 0;
};

class IParamInfo : public virtual IConstParamInfo, public virtual IObjectInfo {
public:
    using IObjectInfo::CopyFrom;
    virtual void SetType(EParamType type) = 0;
    virtual void SetUnit(const char* unit) = 0;
    virtual void SetMin(double min) = 0;
    virtual void SetDefaultValue(double value) = 0;
    virtual void SetMax(double max) = 0;
    virtual void SetValueToText(IParamValueToText* valueToText, bool owned) = 0;
    virtual void SetPositionMapper(IParamPositionMapper* mapper, bool owned) = 0;
    virtual void CopyFrom(const IConstParamInfo& other) = 0;
};

// Range and default are stored as given (no ordering, clamping or rounding here). Without a
// mapper of its own the descriptor maps linearly with an embedded mapper that follows its type
// and range; a copied descriptor maps with a clone of its source's mapper until
// ResetPositionMapper.
class CParamInfo : public CObjectInfo, public virtual IParamInfo {
public:
    // valueToText and positionMapper are taken over (owned); null gives the defaults.
    explicit CParamInfo(EParamType type = kParamTypeReal, double min = 0, double max = 0, double defaultValue = 0,
                        const char* name = nullptr, const char* unit = nullptr, const char* comment = nullptr,
                        IParamValueToText* valueToText = nullptr, IParamPositionMapper* positionMapper = nullptr,
                        const Runtime::IClonableNamedObjectsFactory* factory = nullptr);
    CParamInfo(const CParamInfo& other);
    explicit CParamInfo(const IConstParamInfo& other);
    CParamInfo& operator=(const CParamInfo& other);
    ~CParamInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    virtual void CopyParamFrom(const IConstParamInfo& other);
    void Assign(const CParamInfo* other);

    EParamType GetType() const override { return m_type; }
    const char* GetUnit() const override { return m_unit ? m_unit.get() : ""; }
    const IParamValueToText* GetValueToText() const override { return m_valueToText.Get(); }
    const IParamPositionMapper* GetPositionMapper() const override { return m_positionMapper.Get(); }
    double GetMin() const override { return m_min; }
    double GetDefaultValue() const override { return m_defaultValue; }
    double GetMax() const override { return m_max; }

    void SetType(EParamType type) override;
    void SetUnit(const char* unit) override;
    void SetMin(double min) override;
    void SetDefaultValue(double value) override;
    void SetMax(double max) override;
    void SetValueToText(IParamValueToText* valueToText, bool owned) override;
    void SetPositionMapper(IParamPositionMapper* mapper, bool owned) override;
    void CopyFrom(const IConstParamInfo& other) override;

    // Makes the embedded linear mapper the active one.
    void ResetPositionMapper();
    // The converter, writable by the descriptor's owner (a skin sets its options).
    IParamValueToText* GetValueToTextObject() const { return m_valueToText.Get(); }

private:
    void CopyParamPart(const IConstParamInfo& other);
    static IParamValueToText* NewDefaultValueToText(EParamType type);

    EParamType m_type;
    // Freed also when a constructor fails after making it.
    std::unique_ptr<char[]> m_unit;
    double m_min;
    double m_max;
    double m_defaultValue;
    CLinearPositionMapper m_linearMapper;
    Core::TOwnership<IParamValueToText> m_valueToText;
    Core::TOwnership<IParamPositionMapper> m_positionMapper;
};

} // namespace Corvel::DataModel::Objects

CORVEL_DECLARE_TYPE_INFO(Corvel::Guids::kIConstParamInfoName, Corvel::Guids::kIConstParamInfo,
                         Corvel::DataModel::Objects::IConstParamInfo);
