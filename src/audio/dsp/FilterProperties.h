#pragma once

// A filter's input values with change flags, and the pair of value sets (start and end of a
// block) with per-sample variations that a block carries.

#include "audio/dsp/Filter.h"
#include "audio/dsp/ValueVectors.h"
#include "core/objects/RefCount.h"

namespace Corvel::Audio::DSP {

// Shared, immutable values; a null item stands for a value not set yet.
using IStringItem = Core::IRefCountItem<const char*>;
using ICurveItem = Core::IRefCountItem<const Math::IFunction&>;
using ISurfaceItem = Core::IRefCountItem<const Math::IBinaryFunction&>;
using ICustomPropertyItem = Core::IRefCountItem<const DataModel::Objects::IDynamicPropertyValue&>;

// Value kinds, in the order of GetDirtyFlags and GetVariations.
enum EFilterValueKind {
    kFilterValueParams = 0,
    kFilterValueStrings,
    kFilterValueCurves,
    kFilterValueSurfaces,
    kFilterValueCustomProperties,
    kFilterValueKindsCount
};

// New items with one reference, for the caller to hand over.
IStringItem* NewStringItem(const char* text);
ICurveItem* NewCurveItem(const Math::IFunction& curve);
ISurfaceItem* NewSurfaceItem(const Math::IBinaryFunction& surface);
ICustomPropertyItem* NewCustomPropertyItem(const DataModel::Objects::IDynamicPropertyValue& value);

class IConstFilterProperties {
public:
    virtual const Containers::IConstValueVector<double>& GetParamsValues() const = 0;
    virtual const Containers::IConstValueVector<IStringItem*>& GetStringsValues() const = 0;
    virtual const Containers::IConstValueVector<ICurveItem*>& GetCurvesValues() const = 0;
    virtual const Containers::IConstValueVector<ISurfaceItem*>& GetSurfacesValues() const = 0;
    virtual const Containers::IConstValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() const = 0;
    // An unknown kind gives an empty vector.
    virtual const IConstDirtyFlags& GetDirtyFlags(int kind) const = 0;
    virtual ~IConstFilterProperties() = default;
};

// SetValue on an item vector shares the item (adds a reference) and releases the one it replaces.
class IFilterProperties : public virtual IConstFilterProperties {
public:
    using IConstFilterProperties::GetParamsValues;
    using IConstFilterProperties::GetStringsValues;
    using IConstFilterProperties::GetCurvesValues;
    using IConstFilterProperties::GetSurfacesValues;
    using IConstFilterProperties::GetCustomPropertiesValues;
    using IConstFilterProperties::GetDirtyFlags;
    virtual Containers::IValueVector<double>& GetParamsValues() = 0;
    virtual Containers::IValueVector<IStringItem*>& GetStringsValues() = 0;
    virtual Containers::IValueVector<ICurveItem*>& GetCurvesValues() = 0;
    virtual Containers::IValueVector<ISurfaceItem*>& GetSurfacesValues() = 0;
    virtual Containers::IValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() = 0;
    virtual IDirtyFlags& GetDirtyFlags(int kind) = 0;
};

// A growable vector of shared items; no range check.
template <class T>
class TSharedItemsVector : public Containers::IValueVector<Core::IRefCountItem<T>*> {
public:
    using Item = Core::IRefCountItem<T>;

    int GetCount() const override { return m_items.GetSize(); }
    Item* GetValue(int index) const override { return m_items[index].GetItem(); }
    void SetValue(int index, Item* item) override { m_items[index].Assign(item); }

    // Takes over the caller's reference.
    void Attach(int index, Item* item) { m_items[index].Attach(item); }
    // Hands the reference out and leaves a null.
    Item* Detach(int index) { return m_items[index].Detach(); }
    // New entries are null.
    void Resize(int count)
    {
        for (int i = count < 0 ? 0 : count; i < m_items.GetSize(); ++i)
            m_items[i].Attach(nullptr);
        m_items.Resize(count);
    }
    void ReleaseAll()
    {
        for (int i = 0; i < m_items.GetSize(); ++i)
            m_items[i].Attach(nullptr);
    }

private:
    Core::TDynamicVector<Core::RefCountItemPtr<T>> m_items;
};

class CFilterProperties : public virtual IFilterProperties {
public:
    CFilterProperties() = default;
    CFilterProperties(const CFilterProperties&) = default;
    CFilterProperties& operator=(const CFilterProperties&) = default;

    const Containers::IConstValueVector<double>& GetParamsValues() const override { return m_params; }
    const Containers::IConstValueVector<IStringItem*>& GetStringsValues() const override { return m_strings; }
    const Containers::IConstValueVector<ICurveItem*>& GetCurvesValues() const override { return m_curves; }
    const Containers::IConstValueVector<ISurfaceItem*>& GetSurfacesValues() const override { return m_surfaces; }
    const Containers::IConstValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() const override
    {
        return m_customProperties;
    }
    const IConstDirtyFlags& GetDirtyFlags(int kind) const override;
    Containers::IValueVector<double>& GetParamsValues() override { return m_params; }
    Containers::IValueVector<IStringItem*>& GetStringsValues() override { return m_strings; }
    Containers::IValueVector<ICurveItem*>& GetCurvesValues() override { return m_curves; }
    Containers::IValueVector<ISurfaceItem*>& GetSurfacesValues() override { return m_surfaces; }
    Containers::IValueVector<ICustomPropertyItem*>& GetCustomPropertiesValues() override { return m_customProperties; }
    IDirtyFlags& GetDirtyFlags(int kind) override;

    // Every value at its descriptor's default, every flag set.
    void InitFromFilter(const IFilter& filter);
    // Sizes to the filter's inputs, keeping existing entries; new items null, new flags clear.
    void ResizeFromFilter(const IFilter& filter);
    bool HasChanges(int kind) const;
    bool HasAnyChanges() const;
    void ClearAllFlags();
    // Drops every shared item (parameter values stay).
    void ReleaseValues();

    // The concrete vectors, for the variations object.
    CDynamicParamsValues& Params() { return m_params; }
    TSharedItemsVector<const char*>& Strings() { return m_strings; }
    TSharedItemsVector<const Math::IFunction&>& Curves() { return m_curves; }
    TSharedItemsVector<const Math::IBinaryFunction&>& Surfaces() { return m_surfaces; }
    TSharedItemsVector<const DataModel::Objects::IDynamicPropertyValue&>& CustomProperties()
    {
        return m_customProperties;
    }
    CDirtyFlags& Flags(int kind) { return m_flags[kind]; }

private:
    CDynamicParamsValues m_params;
    TSharedItemsVector<const char*> m_strings;
    TSharedItemsVector<const Math::IFunction&> m_curves;
    TSharedItemsVector<const Math::IBinaryFunction&> m_surfaces;
    TSharedItemsVector<const DataModel::Objects::IDynamicPropertyValue&> m_customProperties;
    CDirtyFlags m_flags[kFilterValueKindsCount];
};

class IConstFilterPropertiesVariations {
public:
    virtual const IConstFilterProperties& GetStartProperties() const = 0;
    virtual const IConstFilterProperties& GetEndProperties() const = 0;
    // Empty when no value of the kind changes during the block; otherwise one entry whose
    // element i is the per-sample variation of value i.
    virtual const Containers::IConstVector<Containers::IConstValueVector<double>>& GetVariations(int kind) const = 0;
    virtual ~IConstFilterPropertiesVariations() = default;
};

// Items that a commit replaces are parked here instead of being released on the audio thread;
// the owner releases them off it (ReleaseRetiredValues). The bin is sized beforehand; when it is
// full the item is released at once.
template <class T>
class TRetiredItems {
public:
    using Item = Core::IRefCountItem<T>;

    TRetiredItems() = default;
    TRetiredItems(const TRetiredItems&) = delete;
    TRetiredItems& operator=(const TRetiredItems&) = delete;
    ~TRetiredItems() { ReleaseAll(); }

    void Reserve(int capacity)
    {
        if (capacity > m_items.GetCapacity()) {
            const int count = m_items.GetSize();
            m_items.Resize(capacity);
            m_items.Resize(count);
        }
    }
    void Retire(Item* item)
    {
        if (!item)
            return;
        const int count = m_items.GetSize();
        if (count < m_items.GetCapacity()) {
            m_items.Resize(count + 1);
            m_items[count] = item;
        } else {
            item->Release();
        }
    }
    void ReleaseAll()
    {
        for (int i = 0; i < m_items.GetSize(); ++i)
            m_items[i]->Release();
        m_items.Resize(0);
    }
    int GetCount() const { return m_items.GetSize(); }

private:
    Core::TDynamicVector<Item*, Core::CStepGrowthStrategy, Core::TMemoryCopier> m_items;
};

class CFilterPropertiesVariations : public IConstFilterPropertiesVariations {
public:
    using CVariations = CoreUtilities::TDynamicCollection<CDynamicParamsValues, Containers::IConstValueVector<double>,
                                                          Containers::IConstVector<Containers::IConstValueVector<double>>>;

    CFilterPropertiesVariations() = default;
    CFilterPropertiesVariations(const CFilterPropertiesVariations&) = delete;
    CFilterPropertiesVariations& operator=(const CFilterPropertiesVariations&) = delete;

    const IConstFilterProperties& GetStartProperties() const override { return *m_start; }
    const IConstFilterProperties& GetEndProperties() const override { return *m_end; }
    const Containers::IConstVector<Containers::IConstValueVector<double>>& GetVariations(int kind) const override;

    CFilterProperties& GetStart() { return *m_start; }
    CFilterProperties& GetEnd() { return *m_end; }

    // Sizes both value sets to the filter and preallocates capacity variation entries per kind.
    void Prepare(const IFilter& filter, int capacity);
    // Both value sets at the defaults, end flags clear, then the preallocation of Prepare.
    void Init(const IFilter& filter, int capacity);
    // Fills the variations for a block of count samples; maxSlopes (value units per sample, 0 = no
    // limit) may be null. Allocates nothing once prepared for the same inputs.
    void ComputeVariations(int count, const Containers::IConstValueVector<double>* maxSlopes);
    // After the block: start takes the changed end values, then both hold the same values.
    void CommitChanges(bool clearStartFlags);
    void ReleaseValues();
    // Releases the items that commits replaced; call off the audio thread.
    void ReleaseRetiredValues();
    int GetRetiredCount() const;

private:
    void Preallocate(const IFilter& filter, int capacity);
    void ReserveRetired();

    CFilterProperties m_first;
    CFilterProperties m_second;
    CFilterProperties* m_start = &m_first;
    CFilterProperties* m_end = &m_second;
    CVariations m_variations[kFilterValueKindsCount];
    TRetiredItems<const char*> m_retiredStrings;
    TRetiredItems<const Math::IFunction&> m_retiredCurves;
    TRetiredItems<const Math::IBinaryFunction&> m_retiredSurfaces;
    TRetiredItems<const DataModel::Objects::IDynamicPropertyValue&> m_retiredCustomProperties;
};

} // namespace Corvel::Audio::DSP
