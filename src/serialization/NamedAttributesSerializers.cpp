/*
 * Moves a dictionary of attributes to and from a stream by way of a temporary list of name and
 * text pairs. Writing and incremental reading both fill that list with CollectSorted, so an item's
 * index stands for the same pair as long as the names are the same on both sides. The UTF-16
 * setter is independent of this and converts its arguments for the base class.
 */
#include "serialization/NamedAttributesSerializers.h"

#include "core/text/TextEncoding.h"
#include "serialization/ContainerSerializers.h"
#include "serialization/NamedValueSerializers.h"

#include <list>
#include <memory>

namespace Corvel::Serialization {

namespace {

using CNamedString = TSerializableNamedValue<char*>;
using CNamedStrings = std::list<CNamedString>;

const char* const kListName = "namedValues";
const char* const kItemPrefix = "item";

void CollectSorted(const Containers::IConstNamedAttributes& attributes, CNamedStrings& list)
{
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(attributes.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(attributes.CreateValuesIterator());
    if (names && values) {
        // The two iterators advance in step, so they must deliver names and values in the same
        // order; the shorter one ends the loop.
        for (names->First(), values->First(); !names->IsDone() && !values->IsDone(); names->Next(), values->Next())
            list.emplace_back(names->GetValue(), Core::CCharString(values->GetValue()));
    }
    list.sort([](const CNamedString& a, const CNamedString& b) { return a.GetName() < b.GetName(); });
}

} // namespace

bool CNamedAttributesSerializer::SerializeTo(IWriteDataStream& stream) const
{
    CNamedStrings list;
    CollectSorted(m_attributes, list);
    return stream.WriteObject(kListName, TStdContainerSerializer<CNamedStrings>(&list, kItemPrefix));
}

bool CNamedAttributesDeSerializer::DeSerializeFrom(const IReadDataStream& stream)
{
    const bool incremental = stream.IsIncremental();
    CNamedStrings list;
    if (incremental)
        CollectSorted(m_attributes, list); // entries present update these by index
    TStdContainerDeSerializer<CNamedString> reader(&list, kItemPrefix);
    const bool read = stream.ReadObject(kListName, reader);

    // Must follow CollectSorted, which needs the old pairs. If an incremental stream has no list,
    // those pairs are simply set again.
    m_attributes.RemoveAllAttributes();
    if (!read && !incremental)
        return false;
    for (const CNamedString& pair : list)
        m_attributes.SetAttribute(pair.GetName().GetString(), pair.GetValue().GetString());
    return read || incremental;
}

} // namespace Corvel::Serialization

namespace Corvel::AppEngine {

void CXMLNamedAttributes::SetAttribute(const char16_t* name, const char16_t* value)
{
    System::CUTF8Converter converter;
    char* utf8Name = converter.DetachUTF8(name);
    char* utf8Value = converter.DetachUTF8(value);
    if (utf8Name && *utf8Name)
        Containers::CNamedAttributes::SetAttribute(utf8Name, utf8Value);
    // Both converted texts belong to this method, so they are freed even when the name was
    // ignored.
    delete[] utf8Name;
    delete[] utf8Value;
}

} // namespace Corvel::AppEngine
