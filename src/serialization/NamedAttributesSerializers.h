#pragma once

// A name-to-text dictionary on a stream: the object "namedValues", a list (prefix "item") of
// named strings in byte order of the names.

#include "core/containers/NamedAttributes.h"
#include "serialization/DataStreams.h"

namespace Corvel::Serialization {

class CNamedAttributesSerializer : public virtual ISerialize {
public:
    explicit CNamedAttributesSerializer(const Containers::IConstNamedAttributes& attributes) : m_attributes(attributes) {}
    bool SerializeTo(IWriteDataStream& stream) const override;

private:
    const Containers::IConstNamedAttributes& m_attributes;
};

// Replaces the content of the attributes; a complete stream without a readable list leaves them
// empty and fails.
class CNamedAttributesDeSerializer : public virtual IDeSerialize {
public:
    explicit CNamedAttributesDeSerializer(Containers::INamedAttributes& attributes) : m_attributes(attributes) {}
    bool DeSerializeFrom(const IReadDataStream& stream) override;

private:
    Containers::INamedAttributes& m_attributes;
};

} // namespace Corvel::Serialization

namespace Corvel::AppEngine {

// The attributes of one XML element as the skin reader reports them, in UTF-16.
class CXMLNamedAttributes : public Containers::CNamedAttributes {
public:
    using Containers::CNamedAttributes::SetAttribute;
    // A null or empty name is ignored; a name given again keeps the last value.
    virtual void SetAttribute(const char16_t* name, const char16_t* value);
};

} // namespace Corvel::AppEngine
