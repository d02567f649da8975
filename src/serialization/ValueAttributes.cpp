/*
 * Binds a stream and a name into one attribute, so that a value can write or read itself without
 * knowing where it is stored.
 */
#include "serialization/ValueAttributes.h"

namespace Corvel::Serialization {

bool CReadDataStreamAttribute::ReadObject(IDeSerialize& object) const
{
    // With an empty name the object reads its entries straight from the stream instead of from a
    // nested object; WriteObject makes the same choice, so both sides agree.
    if (m_name.GetLength() == 0)
        return object.DeSerializeFrom(m_stream);
    return m_stream.ReadObject(Name(), object);
}

bool CWriteDataStreamAttribute::WriteObject(const ISerialize& object)
{
    if (m_name.GetLength() == 0)
        return object.SerializeTo(m_stream);
    return m_stream.WriteObject(Name(), object);
}

bool WriteValueAttribute(IWriteDataStream& stream, const char* name, const IValueSerialize& value)
{
    CWriteDataStreamAttribute attribute(stream, name);
    return value.SerializeValueTo(attribute);
}

bool ReadValueAttribute(const IReadDataStream& stream, const char* name, IValueDeSerialize& value)
{
    CReadDataStreamAttribute attribute(stream, name);
    return value.DeSerializeValueFrom(attribute);
}

} // namespace Corvel::Serialization
