/*
 * Keeps a filter's input values in two sets, for the start and the end of a block, and derives the
 * per-sample steps between them. Prepare or Init sizes both sets first. Then, for a block, new
 * values and their dirty flags go into the end set, ComputeVariations turns flagged differences
 * into increments, and CommitChanges copies the flagged values back and swaps the roles of the
 * sets. Strings, curves, surfaces and custom properties are reference-counted items that both sets
 * may share; items displaced by a commit wait in retired bins until ReleaseRetiredValues.
 */
#include "audio/dsp/FilterProperties.h"

#include <cstring>
#include <memory>

namespace Corvel::Audio::DSP {

namespace {

using StringItem = Core::MTRefCountItem<const char*, Core::OwnedArrayPtr<char>>;
using CurveItem = Core::MTRefCountItem<const Math::IFunction&, Core::OwnedPtr<Math::IFunction>>;
using SurfaceItem = Core::MTRefCountItem<const Math::IBinaryFunction&, Core::OwnedPtr<Math::IBinaryFunction>>;
using CustomPropertyItem = Core::MTRefCountItem<const DataModel::Objects::IDynamicPropertyValue&,
                                                Core::OwnedPtr<DataModel::Objects::IDynamicPropertyValue>>;

// Sizes a flag vector; flags that come into view are clear.
void ResizeFlags(CDirtyFlags& flags, int count)
{
    // The old count is read before the resize, so surviving flags keep their state; when
    // shrinking, the loop does not run.
    const int old = flags.GetCount();
    flags.Resize(count);
    for (int i = old; i < count; ++i)
        flags[i].ClearDirty();
}

void SetAllFlags(CDirtyFlags& flags)
{
    for (int i = 0; i < flags.GetCount(); ++i)
        flags[i].SetDirty();
}

bool AnyFlag(const CDirtyFlags& flags)
{
    for (int i = 0; i < flags.GetCount(); ++i) {
        if (flags[i].IsDirty())
            return true;
    }
    return false;
}

const CDirtyFlags& EmptyFlags()
{
    // One shared instance, so the reference handed out stays valid after the call.
    static const CDirtyFlags empty;
    return empty;
}

// Copies the flagged items of one kind from source to target; target's replaced items are retired.
template <class T>
void CommitItems(TSharedItemsVector<T>& target, TSharedItemsVector<T>& source, CDirtyFlags& flags,
                 TRetiredItems<T>& retired)
{
    // The item vectors do not check ranges, so the loop stays within the shorter of the two and
    // within the flags.
    const int count = source.GetCount() < target.GetCount() ? source.GetCount() : target.GetCount();
    for (int i = 0; i < count && i < flags.GetCount(); ++i) {
        // Items are compared by pointer: an item both sets already share needs no exchange, even
        // when flagged.
        if (!flags[i].IsDirty() || target.GetValue(i) == source.GetValue(i))
            continue;
        // Detach leaves a null in the slot, so the SetValue below has no old item to release; the
        // old reference now belongs to the bin.
        retired.Retire(target.Detach(i));
        target.SetValue(i, source.GetValue(i));
    }
}

// Fills the single variation entry of an item kind: inverse where the flag is set.
void FillItemVariations(CFilterPropertiesVariations::CVariations& variations, const CDirtyFlags& flags,
                        double inverse)
{
    // The entry is built first and dropped again if no flag was set, because an empty collection
    // is how readers learn that nothing of this kind changes.
    variations.Resize(1);
    CDynamicParamsValues& entry = variations[0];
    entry.Resize(flags.GetCount());
    bool any = false;
    for (int j = 0; j < flags.GetCount(); ++j) {
        const bool dirty = flags[j].IsDirty();
        entry.SetValue(j, dirty ? inverse : 0.0);
        any = any || dirty;
    }
    if (!any)
        variations.Resize(0);
}

} // namespace

namespace {

// Makes the item over owned; a failure to make it frees owned.
template <class Item, class T>
Item* NewItemOver(std::unique_ptr<T> owned)
{
    Item* item = new Item(owned.get());
    // Ownership is given up only once the item exists. Released earlier, the value would leak if
    // new threw; not released at all, it would be deleted twice.
    owned.release();
    return item;
}

} // namespace

IStringItem* NewStringItem(const char* text)
{
    // A null text becomes an empty string, so the item holds a valid pointer in either case.
    if (!text)
        text = "";
    const size_t length = std::strlen(text);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    // The extra byte copies the terminator along with the text.
    std::memcpy(copy.get(), text, length + 1);
    return NewItemOver<StringItem>(std::move(copy));
}

ICurveItem* NewCurveItem(const Math::IFunction& curve)
{
    // The item owns a clone, so the caller's curve may change or go away afterwards.
    return NewItemOver<CurveItem>(std::unique_ptr<Math::IFunction>(curve.Clone()));
}

ISurfaceItem* NewSurfaceItem(const Math::IBinaryFunction& surface)
{
    return NewItemOver<SurfaceItem>(std::unique_ptr<Math::IBinaryFunction>(surface.Clone()));
}

ICustomPropertyItem* NewCustomPropertyItem(const DataModel::Objects::IDynamicPropertyValue& value)
{
    return NewItemOver<CustomPropertyItem>(std::unique_ptr<DataModel::Objects::IDynamicPropertyValue>(value.Clone()));
}

// CFilterProperties

const IConstDirtyFlags& CFilterProperties::GetDirtyFlags(int kind) const
{
    if (kind < 0 || kind >= kFilterValueKindsCount)
        return EmptyFlags();
    return m_flags[kind];
}

IDirtyFlags& CFilterProperties::GetDirtyFlags(int kind)
{
    // EmptyFlags is const, so the writable overload takes its fallback from elsewhere.
    if (kind < 0 || kind >= kFilterValueKindsCount)
        return GetEmptyDirtyFlags(0);
    return m_flags[kind];
}

void CFilterProperties::InitFromFilter(const IFilter& filter)
{
    const IConstParamInfos& params = filter.GetInputParamsInfo();
    m_params.Resize(params.GetCount());
    for (int i = 0; i < params.GetCount(); ++i)
        m_params.SetValue(i, params.GetItem(i)->GetDefaultValue());

    const IConstStringInfos& strings = filter.GetInputStringsInfo();
    m_strings.Resize(strings.GetCount());
    // Attach takes over the single reference a new item is born with; SetValue would add a second
    // one that nobody releases. The same holds for the three kinds below.
    for (int j = 0; j < strings.GetCount(); ++j)
        m_strings.Attach(j, NewStringItem(strings.GetItem(j)->GetDefaultValue()));

    const IConstCurveInfos& curves = filter.GetInputCurvesInfo();
    m_curves.Resize(curves.GetCount());
    for (int j = 0; j < curves.GetCount(); ++j)
        m_curves.Attach(j, NewCurveItem(curves.GetItem(j)->GetDefaultValue()));

    const IConstSurfaceInfos& surfaces = filter.GetInputSurfacesInfo();
    m_surfaces.Resize(surfaces.GetCount());
    for (int j = 0; j < surfaces.GetCount(); ++j)
        m_surfaces.Attach(j, NewSurfaceItem(surfaces.GetItem(j)->GetDefaultValue()));

    const IConstCustomPropertyInfos& custom = filter.GetInputCustomPropertiesInfo();
    m_customProperties.Resize(custom.GetCount());
    for (int j = 0; j < custom.GetCount(); ++j)
        m_customProperties.Attach(j, NewCustomPropertyItem(custom.GetItem(j)->GetDefaultValue()));

    // The order must match EFilterValueKind, since the loop below uses the kind as index into both
    // arrays.
    const int counts[kFilterValueKindsCount] = {params.GetCount(), strings.GetCount(), curves.GetCount(),
                                                surfaces.GetCount(), custom.GetCount()};
    for (int kind = 0; kind < kFilterValueKindsCount; ++kind) {
        ResizeFlags(m_flags[kind], counts[kind]);
        SetAllFlags(m_flags[kind]);
    }
}

void CFilterProperties::ResizeFromFilter(const IFilter& filter)
{
    const int counts[kFilterValueKindsCount] = {
        filter.GetInputParamsInfo().GetCount(), filter.GetInputStringsInfo().GetCount(),
        filter.GetInputCurvesInfo().GetCount(), filter.GetInputSurfacesInfo().GetCount(),
        filter.GetInputCustomPropertiesInfo().GetCount()};
    // Only entries beyond the old count are zeroed, so existing parameter values survive a resize.
    const int oldParams = m_params.GetCount();
    m_params.Resize(counts[0]);
    for (int i = oldParams; i < counts[0]; ++i)
        m_params.SetValue(i, 0.0);
    m_strings.Resize(counts[1]);
    m_curves.Resize(counts[2]);
    m_surfaces.Resize(counts[3]);
    m_customProperties.Resize(counts[4]);
    for (int kind = 0; kind < kFilterValueKindsCount; ++kind)
        ResizeFlags(m_flags[kind], counts[kind]);
}

bool CFilterProperties::HasChanges(int kind) const
{
    if (kind < 0 || kind >= kFilterValueKindsCount)
        return false;
    return AnyFlag(m_flags[kind]);
}

bool CFilterProperties::HasAnyChanges() const
{
    for (int kind = 0; kind < kFilterValueKindsCount; ++kind) {
        if (HasChanges(kind))
            return true;
    }
    return false;
}

void CFilterProperties::ClearAllFlags()
{
    for (CDirtyFlags& flags : m_flags) {
        for (int i = 0; i < flags.GetCount(); ++i)
            flags[i].ClearDirty();
    }
}

void CFilterProperties::ReleaseValues()
{
    // Each slot becomes null but the vectors keep their sizes, and the dirty flags are left as
    // they are.
    m_strings.ReleaseAll();
    m_curves.ReleaseAll();
    m_surfaces.ReleaseAll();
    m_customProperties.ReleaseAll();
}

// CFilterPropertiesVariations

const Containers::IConstVector<Containers::IConstValueVector<double>>&
CFilterPropertiesVariations::GetVariations(int kind) const
{
    static const CVariations empty;
    // An unknown kind reads the same as a kind without changes.
    if (kind < 0 || kind >= kFilterValueKindsCount)
        return empty;
    return m_variations[kind];
}

void CFilterPropertiesVariations::Prepare(const IFilter& filter, int capacity)
{
    m_first.ResizeFromFilter(filter);
    m_second.ResizeFromFilter(filter);
    Preallocate(filter, capacity);
}

void CFilterPropertiesVariations::Init(const IFilter& filter, int capacity)
{
    m_first.InitFromFilter(filter);
    m_second.InitFromFilter(filter);
    // Only the end set is cleared: the start set keeps every flag set, so the first block presents
    // all inputs as changed without any variation being due.
    m_end->ClearAllFlags();
    Preallocate(filter, capacity);
}

void CFilterPropertiesVariations::Preallocate(const IFilter& filter, int capacity)
{
    const int counts[kFilterValueKindsCount] = {
        filter.GetInputParamsInfo().GetCount(), filter.GetInputStringsInfo().GetCount(),
        filter.GetInputCurvesInfo().GetCount(), filter.GetInputSurfacesInfo().GetCount(),
        filter.GetInputCustomPropertiesInfo().GetCount()};
    // At least the one entry a block uses, so that the audio thread never grows a collection.
    if (capacity < 1)
        capacity = 1;
    for (int kind = 0; kind < kFilterValueKindsCount; ++kind) {
        CVariations& variations = m_variations[kind];
        if (variations.GetCount() < capacity)
            variations.Resize(capacity);
        // Every entry gets its full width here, before the collection is emptied; an empty
        // collection means no change until ComputeVariations fills it.
        for (int e = 0; e < variations.GetCount(); ++e)
            variations[e].Resize(counts[kind]);
        variations.Resize(0);
    }
    // Must follow the sizing of the value sets, because the bins are dimensioned from the item
    // counts of the start set.
    ReserveRetired();
}

void CFilterPropertiesVariations::ReserveRetired()
{
    // Two commits' worth of replacements between two clean-ups.
    m_retiredStrings.Reserve(2 * m_start->Strings().GetCount());
    // A commit retires at most one item per slot, so 3 curves reserve room for 6, enough for two
    // commits; beyond that the bin releases items at once.
    m_retiredCurves.Reserve(2 * m_start->Curves().GetCount());
    m_retiredSurfaces.Reserve(2 * m_start->Surfaces().GetCount());
    m_retiredCustomProperties.Reserve(2 * m_start->CustomProperties().GetCount());
}

void CFilterPropertiesVariations::ComputeVariations(int count, const Containers::IConstValueVector<double>* maxSlopes)
{
    // A block of 4 samples gives 0.25; an empty block gives 0, which avoids the division and makes
    // the increments zero.
    const double inverse = count != 0 ? 1.0 / count : 0.0;
    CFilterProperties& start = *m_start;
    CFilterProperties& end = *m_end;

    CVariations& params = m_variations[kFilterValueParams];
    params.Resize(1);
    CDynamicParamsValues& increments = params[0];
    const CDirtyFlags& flags = end.Flags(kFilterValueParams);
    const int n = end.Params().GetCount();
    increments.Resize(n);
    bool any = false;
    for (int i = 0; i < n; ++i) {
        // Unflagged values, and those without a flag or start value to go with them, stay constant
        // over the block.
        if (i >= flags.GetCount() || !flags[i].IsDirty() || i >= start.Params().GetCount()) {
            increments.SetValue(i, 0.0);
            continue;
        }
        any = true;
        const double from = start.Params().GetValue(i);
        double increment = (end.Params().GetValue(i) - from) * inverse;
        if (maxSlopes && i < maxSlopes->GetCount()) {
            const double slope = maxSlopes->GetValue(i);
            // A step that is too steep is cut to the slope and the end value is pulled back to
            // what the block can reach. From 0 to 1 in 4 samples with slope 0.1, the step 0.25
            // becomes 0.1 and the end value 0.4, which overwrites the requested 1.
            if (slope != 0.0 && (increment > slope || increment < -slope)) {
                increment = increment >= 0.0 ? slope : -slope;
                end.Params().SetValue(i, from + count * increment);
            }
        }
        increments.SetValue(i, increment);
    }
    if (!any)
        params.Resize(0);

    // Items cannot be interpolated, so a changed one is only marked, with the inverse of the block
    // length.
    for (int kind = kFilterValueStrings; kind < kFilterValueKindsCount; ++kind)
        FillItemVariations(m_variations[kind], end.Flags(kind), inverse);
}

// Relies on each change in the end set being flagged: an unflagged one is not copied, and after
// the swap the two sets differ in that value.
void CFilterPropertiesVariations::CommitChanges(bool clearStartFlags)
{
    CFilterProperties& start = *m_start;
    CFilterProperties& end = *m_end;
    const CDirtyFlags& paramFlags = end.Flags(kFilterValueParams);
    const int n = start.Params().GetCount() < end.Params().GetCount() ? start.Params().GetCount()
                                                                       : end.Params().GetCount();
    // Reads the end flags, so it has to run before they are cleared below.
    for (int i = 0; i < n && i < paramFlags.GetCount(); ++i) {
        if (paramFlags[i].IsDirty())
            start.Params().SetValue(i, end.Params().GetValue(i));
    }
    CommitItems(start.Strings(), end.Strings(), end.Flags(kFilterValueStrings), m_retiredStrings);
    CommitItems(start.Curves(), end.Curves(), end.Flags(kFilterValueCurves), m_retiredCurves);
    CommitItems(start.Surfaces(), end.Surfaces(), end.Flags(kFilterValueSurfaces), m_retiredSurfaces);
    CommitItems(start.CustomProperties(), end.CustomProperties(), end.Flags(kFilterValueCustomProperties),
                m_retiredCustomProperties);

    // The references still name the old roles, so this makes the old end set the new start without
    // copying it.
    m_start = &end;
    m_end = &start;
    // If the flags are kept, the new start set still tells which values changed in the block just
    // finished.
    if (clearStartFlags)
        m_start->ClearAllFlags();
    // This set may carry flags from its time as start; left set, they would count as changes in
    // the next block.
    m_end->ClearAllFlags();
    for (CVariations& variations : m_variations)
        variations.Resize(0);
}

void CFilterPropertiesVariations::ReleaseValues()
{
    // Both sets are emptied by name, so it does not matter which one is currently the start.
    m_first.ReleaseValues();
    m_second.ReleaseValues();
    ReleaseRetiredValues();
}

void CFilterPropertiesVariations::ReleaseRetiredValues()
{
    m_retiredStrings.ReleaseAll();
    m_retiredCurves.ReleaseAll();
    m_retiredSurfaces.ReleaseAll();
    m_retiredCustomProperties.ReleaseAll();
}

int CFilterPropertiesVariations::GetRetiredCount() const
{
    // Counts items still waiting for release; those released at once because a bin was full are
    // not included.
    return m_retiredStrings.GetCount() + m_retiredCurves.GetCount() + m_retiredSurfaces.GetCount() +
           m_retiredCustomProperties.GetCount();
}

} // namespace Corvel::Audio::DSP
