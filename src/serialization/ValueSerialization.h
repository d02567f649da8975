#pragma once

// A model value written and read as the one unnamed value of a data holder, so that its form does
// not depend on the name under which a stream stores it. Dynamic objects publish these under the
// GUIDs below.

#include "serialization/DataStreams.h"

namespace Corvel::Serialization {

inline constexpr char kIValueSerializeId[] = "{953AB8FA-6848-432F-8E73-D4F694BF659F}";
inline constexpr char kIValueDeSerializeId[] = "{D1F0A0F3-3AD5-4A22-8010-78E0372FD076}";
inline constexpr char kIValueSerializableId[] = "{4D6801CB-A793-4C49-ABD4-A1DC158287FA}";

class IValueSerialize {
public:
    virtual bool SerializeValueTo(IWriteDataHolder& holder) const = 0;
    virtual ~IValueSerialize() = default;
};

class IValueDeSerialize {
public:
    virtual bool DeSerializeValueFrom(const IReadDataHolder& holder) = 0;
    virtual ~IValueDeSerialize() = default;
};

class IValueSerializable : public virtual IValueSerialize, public virtual IValueDeSerialize {};

} // namespace Corvel::Serialization
