/*
 * Joins the events of a group's members into events of the group. The container reports each added
 * or removed member; the group then attaches or detaches its relays there, and a counter turns
 * overlapping member captures into one begin and one end. Capture calls travel down to the
 * members, whose own events come back up through the relays. Since groups may hold each other,
 * capture walks, writes and reads enter a group through CObjectsGroupVisit, which refuses one
 * already being walked on the thread.
 */
#include "datamodel/objects/ObjectsGroup.h"

#include "datamodel/objects/ModelDynamicObject.h"
#include "datamodel/persistence/MetadataPersistence.h"

#include <algorithm>
#include <memory>

namespace Corvel::DataModel {

namespace {

// The cast from an untyped pointer is valid only if the object was published under this id as
// exactly this type, as CModelDynamicObjectFactory does. Callers take null to mean that the member
// has no such face.
Core::IValueChangedEventProvider* GetValueEvents(Runtime::IDynamicObject* object)
{
    return static_cast<Core::IValueChangedEventProvider*>(object->GetInterface(ModelIds::kIValueChangedEventProvider));
}

Core::IConstCapture* GetConstCapture(Runtime::IDynamicObject* object)
{
    return static_cast<Core::IConstCapture*>(object->GetInterface(ModelIds::kIConstCapture));
}

// The groups being walked on this thread, outermost first.
thread_local const IConstObjectsGroup* t_visits[CObjectsGroupVisit::kMaxDepth];
// Only the first t_visitCount slots are valid; older pointers may remain above them.
thread_local int t_visitCount = 0;

} // namespace

// Refuses a null group, a full stack and a group already on it. If A holds B and B holds A, A
// takes slot 0, B slot 1, and the second A is refused, which ends the walk.
CObjectsGroupVisit::CObjectsGroupVisit(const IConstObjectsGroup* group)
{
    if (!group || t_visitCount >= kMaxDepth || std::find(t_visits, t_visits + t_visitCount, group) != t_visits + t_visitCount)
        return;
    t_visits[t_visitCount++] = group;
    m_entered = true;
}

// A refused visit took no slot, so it must not remove the entry of an outer one. Visits must end
// in reverse order of their start, as local variables do.
CObjectsGroupVisit::~CObjectsGroupVisit()
{
    if (m_entered)
        --t_visitCount;
}

CObjectsGroup::CObjectsGroup()
    : m_memberAdded(this, &CObjectsGroup::OnObjectAdded), m_memberRemoved(this, &CObjectsGroup::OnObjectRemoved),
      m_valueRelay(this, &CObjectsGroup::RelayValueChanged), m_beginRelay(this, &CObjectsGroup::OnMemberBeginCapture),
      m_endRelay(this, &CObjectsGroup::OnMemberEndCapture)
{
    m_objects.GetObjectAddedEventProvider()->AddListener(m_memberAdded);
    m_objects.GetObjectRemovedEventProvider()->AddListener(m_memberRemoved);
}

CObjectsGroup::~CObjectsGroup()
{
    // Empties the container while the group still listens, so that OnObjectRemoved can take the
    // relays off the members. With the order reversed, members would keep pointers to destroyed
    // relays.
    m_objects.RemoveAllObjects();
    m_objects.GetObjectAddedEventProvider()->RemoveListener(&m_memberAdded);
    m_objects.GetObjectRemovedEventProvider()->RemoveListener(&m_memberRemoved);
}

// Compares each face with this group cast to the same type, because the base classes of one object
// can lie at different addresses. It detects only direct membership; longer cycles are left to the
// visit guard.
bool CObjectsGroup::IsSelf(const Runtime::IDynamicObject* object) const
{
    const void* asConst = object->GetInterface(Guids::kIConstObjectsGroup);
    const void* asWritable = object->GetInterface(Guids::kIObjectsGroup);
    return asConst == static_cast<const IConstObjectsGroup*>(this) ||
           asWritable == static_cast<const IObjectsGroup*>(this);
}

bool CObjectsGroup::AddObject(const char* alias, Runtime::IDynamicObject* object)
{
    if (object && IsSelf(object))
        return false;
    return m_objects.AddObject(alias, object, 0);
}

void CObjectsGroup::RemoveObject(const char* alias)
{
    m_objects.RemoveObject(alias);
}

void CObjectsGroup::Disconnect()
{
    // The container listeners stay attached, so members added later are relayed again.
    m_objects.RemoveAllObjects();
}

// Members without capture control, such as read-only values, are skipped. The group sends nothing
// here itself: its begin and end events follow from what the members report to the relays.
void CObjectsGroup::CaptureMembers(bool begin)
{
    // Groups that hold each other would begin one another without end.
    CObjectsGroupVisit visit(this);
    if (!visit.CanVisit())
        return;
    std::unique_ptr<Containers::IIterator<Runtime::IDynamicObject>> it(m_objects.CreateIterator());
    if (!it)
        return;
    for (it->First(); !it->IsDone(); it->Next()) {
        Runtime::IDynamicObject* member = it->GetValue();
        auto* capture = member ? static_cast<Core::ICapture*>(member->GetInterface(ModelIds::kICapture)) : nullptr;
        if (!capture)
            continue;
        if (begin)
            capture->BeginCapture();
        else
            capture->EndCapture();
    }
}

void CObjectsGroup::BeginCapture()
{
    CaptureMembers(true);
}

void CObjectsGroup::EndCapture()
{
    CaptureMembers(false);
}

void CObjectsGroup::OnObjectAdded(const CEntry& entry)
{
    if (!entry.object)
        return;
    if (Core::IValueChangedEventProvider* values = GetValueEvents(entry.object))
        values->GetValueChangedEventProvider().AddListener(m_valueRelay);
    if (Core::IConstCapture* capture = GetConstCapture(entry.object)) {
        capture->GetBeginCaptureEventProvider().AddListener(m_beginRelay);
        capture->GetEndCaptureEventProvider().AddListener(m_endRelay);
        // This member's begin event was sent before the relay was attached, so it is counted now;
        // otherwise its later end would have no matching begin.
        if (capture->IsCapturing())
            OnMemberBeginCapture();
    }
}

void CObjectsGroup::OnObjectRemoved(const CEntry& entry)
{
    if (!entry.object)
        return;
    if (Core::IValueChangedEventProvider* values = GetValueEvents(entry.object))
        values->GetValueChangedEventProvider().RemoveListener(&m_valueRelay);
    if (Core::IConstCapture* capture = GetConstCapture(entry.object)) {
        capture->GetBeginCaptureEventProvider().RemoveListener(&m_beginRelay);
        capture->GetEndCaptureEventProvider().RemoveListener(&m_endRelay);
        // The end relay is already gone, so a member that leaves while capturing is taken out of
        // the count here. With two capturing members, removing one brings the count from 2 to 1
        // and sends nothing.
        if (capture->IsCapturing())
            OnMemberEndCapture();
    }
}

void CObjectsGroup::OnMemberBeginCapture()
{
    // Compares the count before the increase, so only the step from 0 to 1 notifies. The new count
    // is in place before listeners run.
    if (m_captureCount++ == 0)
        m_beginCapture.Notify();
}

void CObjectsGroup::OnMemberEndCapture()
{
    // An end without its begin (a member that began before it joined and was counted) never
    // drives the count below zero.
    if (m_captureCount <= 0)
        return;
    // Tests the old value: only the step from 1 to 0 notifies, when the last capturing member has
    // ended.
    if (m_captureCount-- == 1)
        m_endCapture.Notify();
}

bool CObjectsGroupContentSerializer::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    if (!m_group)
        return false;
    CObjectsGroupVisit visit(m_group);
    // A group met again inside its own write adds nothing and reports success, so the outer write
    // goes on. A missing group, in contrast, is a failure.
    if (!visit.CanVisit())
        return true;
    return DataModel::Persistence::WriteObjectsWithMetadata(stream, m_group->GetObjects(), m_policy);
}

bool CObjectsGroupContentDeSerializer::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    // Set before the checks, so it records that the call took place even when nothing is read for
    // want of a group or because the visit is refused. Those cases return true as well.
    m_read = true;
    if (!m_group)
        return true;
    CObjectsGroupVisit visit(m_group);
    if (visit.CanVisit())
        DataModel::Persistence::ReadObjectsWithMetadata(stream, m_group->GetObjects(), m_policy);
    return true;
}

} // namespace Corvel::DataModel
