/*
 * Turns a filter's internal state into a property value that holds an XML document. A read of the
 * property has the filter write its current state into the stored value's document, and an
 * assignment passes the new value's document to the filter before the base class stores it. The
 * filter's state is touched under the DSP-state lock in both directions. Property and value meet
 * through two interface ids, so a value of another class simply answers null and is passed over.
 */
#include "audio/plugin/DSPStateProperty.h"

#include <cstring>

namespace Corvel::Audio::Plugin {

namespace {

bool IsDSPStateId(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

} // namespace

CDSPStatePropertyValue::CDSPStatePropertyValue()
    : m_document(std::make_unique<Serialization::CXmlDataObject>("Root", Serialization::kXmlAttributeMode))
{
}

CDSPStatePropertyValue::CDSPStatePropertyValue(const CDSPStatePropertyValue& other)
    : IDynamicObject(), ISerialize(), IDeSerialize(), ISerializable(), ITypeSerializable(), IDynamicPropertyValue(),
      m_document(std::make_unique<Serialization::CXmlDataObject>(*other.m_document))
{
}

// Constness picks the overload: this one answers the read side, the other the write side, and
// either id asked of the wrong overload gives null. The cast to the stream interface must come
// before the conversion to void*, because callers cast the pointer back to exactly that interface.
const void* CDSPStatePropertyValue::GetInterface(const char* interfaceId) const
{
    return IsDSPStateId(interfaceId, kDSPStateReadSideId) ? static_cast<const Serialization::IReadDataStream*>(m_document.get())
                                                    : nullptr;
}

void* CDSPStatePropertyValue::GetInterface(const char* interfaceId)
{
    return IsDSPStateId(interfaceId, kDSPStateWriteSideId) ? static_cast<Serialization::IWriteDataStream*>(m_document.get())
                                                     : nullptr;
}

bool CDSPStatePropertyValue::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    char* text = nullptr;
    // The printed text is a new[] array that belongs to this method, so both paths free it. A
    // failed print still writes the entry, and the result then tells whether that write worked.
    if (!m_document->PrintToString(text) || !text) {
        delete[] text;
        return stream.WriteString("data", "");
    }
    const bool written = stream.WriteString("data", text);
    delete[] text;
    return written;
}

bool CDSPStatePropertyValue::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    char* text = nullptr;
    if (stream.ReadString("data", text)) {
        // Parsed aside, so that malformed text does not cost the state held.
        auto parsed = std::make_unique<Serialization::CXmlDataObject>("Root", Serialization::kXmlAttributeMode);
        const bool ok = text && parsed->Parse(text);
        delete[] text;
        if (ok)
            m_document = std::move(parsed);
        // In an incremental stream this is true even after a failed parse, so true does not prove
        // that the document changed.
        return ok || stream.IsIncremental();
    }
    delete[] text;
    if (!stream.IsIncremental())
        m_document->Clear();
    return stream.IsIncremental();
}

CDSPStateProperty::CDSPStateProperty(DSP::IFilter& filter, Core::ILock* dspStateLock)
    : m_filter(filter), m_dspStateLock(dspStateLock)
{
    // Stored without reaching the filter: a full document without entries would set the
    // filter's state back to its defaults whenever a skin that shows it is loaded.
    const CDSPStatePropertyValue empty;
    // The unlocked setter leaves locking to its caller. The qualified call below skips this
    // class's override, which would pass the document on to the filter.
    System::CScopedLock lock(GetLock());
    CCaptureCustomProperty::SetStoredValueUnlocked(empty);
}

const DataModel::Objects::IDynamicPropertyValue& CDSPStateProperty::GetStoredValue() const
{
    const DataModel::Objects::IDynamicPropertyValue& stored = CCaptureCustomProperty::GetStoredValue();
    System::CScopedLock lock(m_dspStateLock);
    if (Serialization::ISerializable* state = m_filter.GetInternalDSPState()) {
        // The stored value is the property's own copy, so writing the snapshot into it is safe.
        auto& value = const_cast<DataModel::Objects::IDynamicPropertyValue&>(stored);
        if (auto* writeSide = static_cast<Serialization::IWriteDataStream*>(value.GetInterface(kDSPStateWriteSideId)))
            state->SerializeTo(*writeSide);
    }
    return stored;
}

void CDSPStateProperty::SetStoredValueUnlocked(const DataModel::Objects::IDynamicPropertyValue& value)
{
    {
        System::CScopedLock lock(m_dspStateLock);
        Serialization::ISerializable* state = m_filter.GetInternalDSPState();
        const auto* readSide = static_cast<const Serialization::IReadDataStream*>(value.GetInterface(kDSPStateReadSideId));
        if (state && readSide)
            state->DeSerializeFrom(*readSide);
    }
    // Runs after the inner scope has released the DSP-state lock, so that lock is not held while
    // the base class stores the value.
    CCaptureCustomProperty::SetStoredValueUnlocked(value);
}

} // namespace Corvel::Audio::Plugin

CORVEL_REGISTER_CLASS(Corvel::Audio::Plugin::CDSPStatePropertyValue, Corvel::DataModel::Objects::IDynamicPropertyValue);
