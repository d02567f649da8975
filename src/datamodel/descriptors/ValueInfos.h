/*
 * Declares descriptors that each carry a default value, together with axes where the value is a
 * function. Each kind has a read-only IConst interface and a class that stores the data, and
 * texts, curves and surfaces add a writable interface between the two. The classes own their
 * defaults: a text as a character array, a function through TDefaultFunction, a custom value
 * through a plain pointer. References and pointers handed out by the getters therefore depend on
 * the descriptor that gave them. A constant built for a function descriptor reflects the axes at
 * that moment, so it has to be dropped when an axis changes. Axis setters copy into the held axis
 * objects and do not replace them.
 */
#pragma once

// Descriptors of texts, curves (functions of one variable), surfaces (functions of two) and
// custom property values.

#include "core/events/Command.h"
#include "datamodel/values/DynamicPropertyValue.h"
#include "datamodel/descriptors/ParamInfo.h"
#include "math/Function.h"

#include <memory>

namespace Corvel::DataModel::Detail {

// The default function of a curve or surface descriptor: the one set, else a constant made on
// demand and dropped when the axes change.
template <class TFunction>
class TDefaultFunction {
public:
    TDefaultFunction() = default;
    explicit TDefaultFunction(TFunction* initial) : m_default(initial) {}
    // Both pointers are owned, so a copied holder would delete the same functions a second time. A
    // class with such a member gets no implicit copy operations and must write its own.
    TDefaultFunction(const TDefaultFunction&) = delete;
    TDefaultFunction& operator=(const TDefaultFunction&) = delete;
    ~TDefaultFunction()
    {
        // Either pointer may be null, which delete ignores. Both deletes go through TFunction*, so
        // objects of derived types need a virtual destructor in TFunction.
        delete m_default;
        delete m_fallback;
    }

    // Calls makeFallback only when neither pointer is set; it must return an object made with new,
    // which this holder then owns. A reference to the fallback lasts at most until the next Set or
    // DropFallback, one to the set function at most until the next Set.
    template <class MakeFallback>
    const TFunction& Get(MakeFallback makeFallback) const
    {
        if (m_default)
            return *m_default;
        if (!m_fallback)
            m_fallback = makeFallback();
        return *m_fallback;
    }
    // Takes copy; made before the call, so it may come from the function held now.
    void Set(TFunction* copy)
    {
        // The fallback goes as well, so that after Set(nullptr) the next Get builds a fresh one
        // and does not serve a constant made earlier.
        DropFallback();
        delete m_default;
        m_default = copy;
    }
    void DropFallback()
    {
        delete m_fallback;
        // Null makes the next Get build again and keeps the destructor from deleting the same
        // object twice.
        m_fallback = nullptr;
    }

private:
    TFunction* m_default = nullptr;
    // Mutable because Get is const but fills this on first use, so a const call can write to the
    // holder.
    mutable TFunction* m_fallback = nullptr;
};

} // namespace Corvel::DataModel::Detail

namespace Corvel::DataModel::Objects {

// The virtual base lets a class that reaches IConstObjectInfo along several virtual paths hold a
// single copy of it, and convert to it without ambiguity.
class IConstStringInfo : public virtual IConstObjectInfo {
public:
    // Never null.
    virtual const char* GetDefaultValue() const = 0;
};

// Declaring CopyFrom for texts hides the overloads inherited under that name; the using
// declaration brings those of IObjectInfo back into view. The other descriptors here do the same.
class IStringInfo : public virtual IConstStringInfo, public virtual IObjectInfo {
public:
    using IObjectInfo::CopyFrom;
    virtual void SetDefaultValue(const char* text) = 0;
    virtual void CopyFrom(const IConstStringInfo& other) = 0;
};

class CStringInfo : public CObjectInfo, public virtual IStringInfo {
public:
    explicit CStringInfo(const char* name = nullptr, const char* comment = nullptr, const char* defaultValue = nullptr);
    // Has to be written out: m_defaultValue is a unique_ptr, which cannot be copied, so the
    // implicit copy constructor would be deleted.
    CStringInfo(const CStringInfo& other);
    CStringInfo& operator=(const CStringInfo& other);
    ~CStringInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    void Assign(const CStringInfo* other);

    // A null m_defaultValue is a legal state, and the literal then keeps the promise of the
    // interface. The pointer returned lasts only as long as the held array does.
    const char* GetDefaultValue() const override { return m_defaultValue ? m_defaultValue.get() : ""; }
    void SetDefaultValue(const char* text) override;
    void CopyFrom(const IConstStringInfo& other) override;

private:
    // Freed also when a constructor fails after making it.
    std::unique_ptr<char[]> m_defaultValue;
};

class IConstCurveInfo : public virtual IConstObjectInfo {
public:
    virtual const IConstParamInfo& GetXInfo() const = 0;
    // Returns the same read-only reference as the const overload, so even a non-const object
    // offers no way to change an axis through this getter.
    virtual const IConstParamInfo& GetXInfo() = 0;
    virtual const IConstParamInfo& GetYInfo() const = 0;
    virtual const IConstParamInfo& GetYInfo() = 0;
    // The default curve, or a constant at the y axis's default when none was set.
    virtual const Math::IFunction& GetDefaultValue() const = 0;
};

class ICurveInfo : public virtual IConstCurveInfo, public virtual IObjectInfo {
public:
    using IObjectInfo::CopyFrom;
    virtual void SetXInfo(const IConstParamInfo& info) = 0;
    virtual void SetYInfo(const IConstParamInfo& info) = 0;
    virtual void SetDefaultValue(const Math::IFunction& function) = 0;
    virtual void CopyFrom(const IConstCurveInfo& other) = 0;
};

class CCurveInfo : public CObjectInfo, public virtual ICurveInfo {
public:
    explicit CCurveInfo(const char* name = nullptr, const char* comment = nullptr);
    CCurveInfo(const CCurveInfo& other);
    CCurveInfo& operator=(const CCurveInfo& other);
    ~CCurveInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    void Assign(const CCurveInfo* other);

    const IConstParamInfo& GetXInfo() const override { return m_x; }
    const IConstParamInfo& GetXInfo() override { return m_x; }
    const IConstParamInfo& GetYInfo() const override { return m_y; }
    const IConstParamInfo& GetYInfo() override { return m_y; }
    const Math::IFunction& GetDefaultValue() const override;
    // The axes in place, for the code that sets the curve up (a skin's axis attributes).
    CParamInfo& GetWritableXInfo() { return m_x; }
    CParamInfo& GetWritableYInfo() { return m_y; }

    // Copies into m_x in place, so references handed out earlier by GetXInfo stay valid and show
    // the new content.
    void SetXInfo(const IConstParamInfo& info) override { m_x.CopyFrom(info); }
    void SetYInfo(const IConstParamInfo& info) override { m_y.CopyFrom(info); }
    void SetDefaultValue(const Math::IFunction& function) override;
    void CopyFrom(const IConstCurveInfo& other) override;

private:
    void OnAxisChanged();
    void AttachAxisListener();
    void DetachAxisListener();

    CParamInfo m_x;
    CParamInfo m_y;
    // Declared after the axes and so destroyed before them, because members are destroyed in
    // reverse order. Keep it below the axes it listens to.
    Core::TCommand<CCurveInfo> m_axisListener;
    DataModel::Detail::TDefaultFunction<Math::IFunction> m_default;
};

class IConstSurfaceInfo : public virtual IConstObjectInfo {
public:
    virtual const IConstParamInfo& GetXInfo() const = 0;
    virtual const IConstParamInfo& GetXInfo() = 0;
    virtual const IConstParamInfo& GetYInfo() const = 0;
    virtual const IConstParamInfo& GetYInfo() = 0;
    virtual const IConstParamInfo& GetZInfo() const = 0;
    virtual const IConstParamInfo& GetZInfo() = 0;
    // The default surface, or a constant at the z axis's default when none was set.
    virtual const Math::IBinaryFunction& GetDefaultValue() const = 0;
};

class ISurfaceInfo : public virtual IConstSurfaceInfo, public virtual IObjectInfo {
public:
    using IObjectInfo::CopyFrom;
    virtual void SetXInfo(const IConstParamInfo& info) = 0;
    virtual void SetYInfo(const IConstParamInfo& info) = 0;
    virtual void SetZInfo(const IConstParamInfo& info) = 0;
    virtual void SetDefaultValue(const Math::IBinaryFunction& function) = 0;
    virtual void CopyFrom(const IConstSurfaceInfo& other) = 0;
};

class CSurfaceInfo : public CObjectInfo, public virtual ISurfaceInfo {
public:
    explicit CSurfaceInfo(const char* name = nullptr, const char* comment = nullptr);
    // Accepts any implementation of the interface, but that does not make it a copy constructor.
    // The one for CSurfaceInfo must be declared separately, because m_default cannot be copied and
    // the implicit version would be deleted.
    explicit CSurfaceInfo(const IConstSurfaceInfo& other);
    CSurfaceInfo(const CSurfaceInfo& other);
    CSurfaceInfo& operator=(const CSurfaceInfo& other);
    ~CSurfaceInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    void Assign(const CSurfaceInfo* other);

    const IConstParamInfo& GetXInfo() const override { return m_x; }
    const IConstParamInfo& GetXInfo() override { return m_x; }
    const IConstParamInfo& GetYInfo() const override { return m_y; }
    const IConstParamInfo& GetYInfo() override { return m_y; }
    const IConstParamInfo& GetZInfo() const override { return m_z; }
    const IConstParamInfo& GetZInfo() override { return m_z; }
    const Math::IBinaryFunction& GetDefaultValue() const override;
    CParamInfo& GetWritableXInfo() { return m_x; }
    CParamInfo& GetWritableYInfo() { return m_y; }
    CParamInfo& GetWritableZInfo() { return m_z; }

    void SetXInfo(const IConstParamInfo& info) override { m_x.CopyFrom(info); }
    void SetYInfo(const IConstParamInfo& info) override { m_y.CopyFrom(info); }
    void SetZInfo(const IConstParamInfo& info) override { m_z.CopyFrom(info); }
    void SetDefaultValue(const Math::IBinaryFunction& function) override;
    void CopyFrom(const IConstSurfaceInfo& other) override;

private:
    void OnAxisChanged();
    void AttachAxisListener();
    void DetachAxisListener();

    // The x and y axes describe the two arguments and z the result, whose default supplies the
    // constant when no surface was set.
    CParamInfo m_x;
    CParamInfo m_y;
    CParamInfo m_z;
    Core::TCommand<CSurfaceInfo> m_axisListener;
    DataModel::Detail::TDefaultFunction<Math::IBinaryFunction> m_default;
};

class IConstCustomPropertyInfo : public virtual IConstObjectInfo {
public:
    virtual const IDynamicPropertyValue& GetDefaultValue() const = 0;
};

// Always holds a default value; only CopyFrom replaces it.
class CCustomPropertyInfo : public CObjectInfo, public virtual IConstCustomPropertyInfo {
public:
    explicit CCustomPropertyInfo(const char* name = nullptr, const char* comment = nullptr,
                                 const Runtime::IClonableNamedObjectsFactory* factory = nullptr);
    explicit CCustomPropertyInfo(const IConstCustomPropertyInfo& other);
    // An implicit copy would share the m_default pointer between two descriptors, although each is
    // meant to own its value.
    CCustomPropertyInfo(const CCustomPropertyInfo& other);
    CCustomPropertyInfo& operator=(const CCustomPropertyInfo& other);
    ~CCustomPropertyInfo() override;

    using CObjectInfo::Assign;
    using CObjectInfo::CopyFrom;
    void Assign(const CCustomPropertyInfo* other);
    void CopyFrom(const IConstCustomPropertyInfo& other);

    const IDynamicPropertyValue& GetDefaultValue() const override { return *m_default; }

private:
    // GetDefaultValue dereferences this without a check and there is no initializer here, so each
    // constructor must set it to a real object, and a replacement must never leave it null.
    IDynamicPropertyValue* m_default;
};

} // namespace Corvel::DataModel::Objects
