#pragma once

// The internal state of a filter (beyond its parameters) as one custom property that skins and
// models bind to ("dsp.state"): reading it takes a snapshot of the state as an XML document,
// writing it hands a document back to the filter. Both take the internals' DSP-state lock, which
// the audio thread only tries, so the snapshot never makes a block wait.

#include "audio/dsp/Filter.h"
#include "core/objects/ClassIds.h"
#include "core/threads/CriticalSection.h"
#include "core/objects/ObjectRegistry.h"
#include "datamodel/values/CaptureObjects.h"
#include "datamodel/values/DynamicPropertyValue.h"
#include "serialization/XmlDataObject.h"

#include <memory>

namespace Corvel::DataModel::Objects {

// Makes a new writable custom property on each call (owned by the caller).
class ICustomPropertyFactory {
public:
    virtual ICaptureCustomProperty* CreateProperty() = 0;
    virtual ~ICustomPropertyFactory() = default;
};

} // namespace Corvel::DataModel::Objects

namespace Corvel::Audio::Plugin {

// The interfaces a DSP state value answers: its document's read side (const) and write side.
inline constexpr char kDSPStateReadSideId[] = "{1DADCCFF-B8D2-4C7D-9AAD-952FAAA2269E}";
inline constexpr char kDSPStateWriteSideId[] = "{CD005E7F-EAE4-446C-9C58-0792258FEE3A}";

// An XML document with root "Root", entries as attributes.
class CDSPStatePropertyValue : public virtual DataModel::Objects::IDynamicPropertyValue {
public:
    CDSPStatePropertyValue();
    CDSPStatePropertyValue(const CDSPStatePropertyValue& other);
    CDSPStatePropertyValue& operator=(const CDSPStatePropertyValue&) = delete;

    const void* GetInterface(const char* interfaceId) const override;
    void* GetInterface(const char* interfaceId) override;
    const char* GetTypeID() const override { return Guids::kCDSPStatePropertyValue; }

    IDynamicPropertyValue* Clone() const override { return new CDSPStatePropertyValue(*this); }
    // Never equal, not even to a copy: every assignment reaches the filter.
    bool IsEqual(const IDynamicPropertyValue&) const override { return false; }

    // The document as compact XML text in the one string entry "data" ("" when it cannot print).
    bool SerializeTo(Serialization::IWriteDataStream& stream) const override;
    // Parses "data"; malformed text or a missing entry give the stream's incremental flag. Malformed
    // text leaves the document as it was; a missing entry in a full stream clears it.
    bool DeSerializeFrom(const Serialization::IReadDataStream& stream) override;

    const Serialization::CXmlDataObject& GetDocument() const { return *m_document; }

private:
    std::unique_ptr<Serialization::CXmlDataObject> m_document;
};

class CDSPStateProperty : public virtual DataModel::Objects::CCaptureCustomProperty {
public:
    // Neither is owned; both outlive the property. The lock may be null.
    CDSPStateProperty(DSP::IFilter& filter, Core::ILock* dspStateLock);

    // The stored value after the filter's state has written itself into it.
    const DataModel::Objects::IDynamicPropertyValue& GetStoredValue() const override;
    // A DSP state value is read by the filter's state first; any value is then stored.
    void SetStoredValueUnlocked(const DataModel::Objects::IDynamicPropertyValue& value) override;

private:
    DSP::IFilter& m_filter;
    Core::ILock* m_dspStateLock;
};

// The internals' factory of the property, offered only for a filter with an internal state.
class CDSPStatePropertyFactory : public virtual DataModel::Objects::ICustomPropertyFactory {
public:
    CDSPStatePropertyFactory(DSP::IFilter& filter, Core::ILock& dspStateLock) : m_filter(filter), m_lock(dspStateLock) {}
    DataModel::Objects::ICaptureCustomProperty* CreateProperty() override { return new CDSPStateProperty(m_filter, &m_lock); }

private:
    DSP::IFilter& m_filter;
    Core::ILock& m_lock;
};

} // namespace Corvel::Audio::Plugin

CORVEL_DECLARE_GUID(Corvel::Guids::kCDSPStatePropertyValue, Corvel::Audio::Plugin::CDSPStatePropertyValue);
