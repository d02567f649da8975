/*
 * Forwards reads to the selected entry of a list of unowned objects and re-sends its events from
 * providers of its own, so listeners stay attached to the selector while the selection changes.
 * Select moves four listeners from the old object to the new one and copies the new descriptor.
 * The descriptor is a copy held in the selector, refreshed when the selected object reports a
 * change, while value and capture state are read live. An object must outlive its time as the
 * selected one, because detaching calls into it.
 */
#pragma once

// A read-only object that shows one of several others, chosen by index: its value, capture state
// and descriptor are those of the selected object, and its events relay the selected object's.
// With nothing selected (index -1) it shows an empty descriptor and its default value.

#include "core/events/Command.h"
#include "core/events/Connect.h"
#include "core/events/Events.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/DerivedValueParams.h"

#include <vector>

namespace Corvel::DataModel::Objects {

// T is the type GetValue returns, which may be a reference. CInfo is the concrete descriptor
// behind IConstInfo; it must be default constructible, since a fresh one stands for no selection.
template <class T, class IConstInfo, class CInfo>
class TConstCaptureObjectSelector : public virtual TIConstCaptureObjectWrapper<T, IConstInfo> {
public:
    using IObject = TIConstCaptureObject<T, IConstInfo>;

    TConstCaptureObjectSelector()
        : m_beginRelay(this, &TConstCaptureObjectSelector::OnBegin), m_endRelay(this, &TConstCaptureObjectSelector::OnEnd),
          m_changedRelay(this, &TConstCaptureObjectSelector::OnChanged),
          m_infoListener(this, &TConstCaptureObjectSelector::CopySelectedInfo)
    {
    }
    // The relays are bound to this address, so a copy would send its events to the original.
    TConstCaptureObjectSelector(const TConstCaptureObjectSelector&) = delete;
    TConstCaptureObjectSelector& operator=(const TConstCaptureObjectSelector&) = delete;
    // The selected object still refers to the relay members, so they must be removed before they
    // are destroyed.
    ~TConstCaptureObjectSelector() override { Detach(); }

    // Appends a selectable object (not owned); the selection does not change. Null adds nothing.
    void AddObject(const IObject* object)
    {
        if (object)
            m_objects.push_back(object);
    }
    // Clamped to -1 .. the last index.
    void Select(int index)
    {
        // With three objects last is 2, so 7 becomes 2 and -5 becomes -1. With an empty list last
        // is -1 and each index ends as -1.
        const int last = static_cast<int>(m_objects.size()) - 1;
        index = index > last ? last : index;
        index = index < -1 ? -1 : index;
        if (index == m_index)
            return;
        // Read before the index moves, because IsCapturing looks at the current selection. Detach
        // must also run before the assignment, as it finds the object to leave through the old
        // index.
        const bool wasCapturing = IsCapturing();
        Detach();
        m_index = index;
        if (const IObject* selected = GetSelected()) {
            selected->GetBeginCaptureEventProvider().AddListener(m_beginRelay);
            selected->GetEndCaptureEventProvider().AddListener(m_endRelay);
            selected->GetValueChangedEventProvider().AddListener(m_changedRelay);
            selected->GetInfo().GetInfoChangedEventProvider().AddListener(m_infoListener);
        }
        // Comes before the notifications, so that listeners already see the new descriptor.
        CopySelectedInfo();
        // Begin goes out before the value change and end after it, so the change falls inside the
        // capture. Moving between two capturing objects, or two idle ones, sends only the change.
        const bool capturing = IsCapturing();
        if (!wasCapturing && capturing)
            m_begin.Notify();
        m_changed.Notify();
        if (wasCapturing && !capturing)
            m_end.Notify();
    }
    int GetSelectedIndex() const { return m_index; }
    int GetObjectCount() const { return static_cast<int>(m_objects.size()); }

    T GetValue() const override
    {
        const IObject* selected = GetSelected();
        return selected ? selected->GetValue() : m_info.GetDefaultValue();
    }
    const IConstInfo& GetInfo() const override { return m_info; }
    const IConstInfo& GetInfo() override { return m_info; }
    Core::IEventProvider& GetValueChangedEventProvider() const override { return m_changed; }
    Core::IEventProvider& GetBeginCaptureEventProvider() const override { return m_begin; }
    Core::IEventProvider& GetEndCaptureEventProvider() const override { return m_end; }
    bool IsCapturing() const override
    {
        const IObject* selected = GetSelected();
        return selected && selected->IsCapturing();
    }

    // Detaches the relays and forgets the objects.
    void Disconnect() override
    {
        // Must precede the clearing, since Detach looks the selected object up in the list.
        Detach();
        m_objects.clear();
        m_index = -1;
    }

private:
    const IObject* GetSelected() const
    {
        // The range check also covers -1, so callers need only test for null.
        return m_index >= 0 && m_index < static_cast<int>(m_objects.size()) ? m_objects[m_index] : nullptr;
    }
    void Detach()
    {
        if (const IObject* selected = GetSelected()) {
            selected->GetBeginCaptureEventProvider().RemoveListener(&m_beginRelay);
            selected->GetEndCaptureEventProvider().RemoveListener(&m_endRelay);
            selected->GetValueChangedEventProvider().RemoveListener(&m_changedRelay);
            selected->GetInfo().GetInfoChangedEventProvider().RemoveListener(&m_infoListener);
        }
    }
    void CopySelectedInfo()
    {
        const IObject* selected = GetSelected();
        // The temporary empty descriptor lives until the end of the full expression, long enough
        // for CopyFrom to read it.
        m_info.CopyFrom(selected ? selected->GetInfo() : static_cast<const IConstInfo&>(CInfo()));
    }
    void OnBegin() { m_begin.Notify(); }
    void OnEnd() { m_end.Notify(); }
    void OnChanged() { m_changed.Notify(); }

    std::vector<const IObject*> m_objects;
    int m_index = -1;
    CInfo m_info;
    mutable Core::CEventProvider m_begin;
    mutable Core::CEventProvider m_end;
    mutable Core::CEventProvider m_changed;
    Core::TCommand<TConstCaptureObjectSelector> m_beginRelay;
    Core::TCommand<TConstCaptureObjectSelector> m_endRelay;
    Core::TCommand<TConstCaptureObjectSelector> m_changedRelay;
    Core::TCommand<TConstCaptureObjectSelector> m_infoListener;
};

using CCustomPropertySelector =
    TConstCaptureObjectSelector<const IDynamicPropertyValue&, IConstCustomPropertyInfo, CCustomPropertyInfo>;

} // namespace Corvel::DataModel::Objects
