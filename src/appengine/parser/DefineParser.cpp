/*
 * Keeps a table of defined elements, each a name with a set of attributes, and applies them to
 * other elements as defaults. DefineElement checks a definition and stores a copy, ExpandElement
 * merges one into an element and returns its base type, and the two stream methods write the table
 * out and read it back. The table owns its keys, as copies of the names, and its attribute sets,
 * so whatever removes an entry must free both by hand.
 */
#include "appengine/parser/DefineParser.h"

#include "appengine/parser/SerializableNamedPointer.h"
#include "core/text/StringFunctions.h"

#include <cstring>
#include <memory>
#include <string>

namespace Corvel::AppEngine {

namespace {

constexpr const char* kBaseType = "base_type";
// A stored state is untrusted: its item count is checked before anything is allocated for it.
constexpr int kMaxStoredDefinitions = 100000;

} // namespace

CDefineParser::CDefineParser(Core::IMessageLog* log) : m_log(log)
{
    m_definitions.reserve(16);
}

CDefineParser::~CDefineParser()
{
    Clear();
}

void CDefineParser::Log(int type, const char* name, const char* text) const
{
    if (!m_log)
        return;
    // text brings its own ": ", so the name "Dial" gives a line that starts with "Dial: ".
    std::string message = Core::OrEmpty(name);
    message += text;
    m_log->LogMessage(type, message.c_str(), 0);
}

void CDefineParser::DefineElement(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    if (!name)
        return;
    auto found = m_definitions.find(name);
    if (found == m_definitions.end()) {
        AddDefinition(name, attributes);
        return;
    }
    // The key is kept aside because erase destroys the entry that points to it. It is freed only
    // afterwards, so that the map does not hold a dead name.
    const char* key = found->first;
    delete found->second;
    m_definitions.erase(found);
    delete[] key;
    AddDefinition(name, attributes);
    Log(Core::IMessageLog::kWarning, name,
        ": this element has already been defined. The new definition overrides the previous one.");
}

void CDefineParser::AddDefinition(const char* name, const Containers::IConstNamedAttributes& attributes)
{
    const char* base = attributes.GetAttribute(kBaseType);
    if (!base) {
        Log(Core::IMessageLog::kError, name, ": invalid definition, the mandatory 'base_type' attribute is not defined");
        return;
    }
    // An element based on itself would lead a caller that follows the returned base types back to
    // the same definition without end.
    if (std::strcmp(base, name) == 0) {
        Log(Core::IMessageLog::kError, name, ": base_type cannot be the same as the defined element name.");
        return;
    }
    Store(name, new Containers::CNamedAttributes(attributes));
}

// Takes over attributes. A name already in the table keeps its key, and only the set behind it is
// exchanged.
void CDefineParser::Store(const char* name, Containers::CNamedAttributes* attributes)
{
    auto found = m_definitions.find(name);
    if (found != m_definitions.end()) {
        delete found->second;
        found->second = attributes;
        return;
    }
    m_definitions.emplace(Core::DuplicateString(name), attributes);
}

const char* CDefineParser::ExpandElement(const char* name, Containers::INamedAttributes& attributes) const
{
    if (!name)
        return nullptr;
    auto found = m_definitions.find(name);
    if (found == m_definitions.end())
        return nullptr;
    const Containers::CNamedAttributes& definition = *found->second;
    std::unique_ptr<Containers::IConstValueIterator<const char*>> names(definition.CreateNamesIterator());
    std::unique_ptr<Containers::IConstValueIterator<const char*>> values(definition.CreateValuesIterator());
    for (names->First(), values->First(); !names->IsDone(); names->Next(), values->Next()) {
        // What the element says itself wins: if the definition has size="10", an element with
        // size="20" keeps 20 and one without a size gets 10. The base_type attribute is copied by
        // the same rule.
        if (!attributes.GetAttribute(names->GetValue()))
            attributes.SetAttribute(names->GetValue(), values->GetValue());
    }
    // Expands one level only; a base type that is itself defined takes another call with the
    // returned name.
    return definition.GetAttribute(kBaseType);
}

const char* CDefineParser::GetBaseType(const char* name) const
{
    if (!name)
        return nullptr;
    auto found = m_definitions.find(name);
    return found == m_definitions.end() ? nullptr : found->second->GetAttribute(kBaseType);
}

void CDefineParser::UndefineElement(const char* name)
{
    if (!name)
        return;
    auto found = m_definitions.find(name);
    if (found == m_definitions.end())
        return;
    const char* key = found->first;
    delete found->second;
    m_definitions.erase(found);
    delete[] key;
}

void CDefineParser::Clear()
{
    for (auto& [key, attributes] : m_definitions) {
        delete attributes;
        delete[] key;
    }
    m_definitions.clear();
}

bool CDefineParser::SerializeTo(Serialization::IWriteDataStream& stream) const
{
    const int count = GetCount();
    if (!stream.WriteInt("itemsCount", count))
        return false;
    int i = 0;
    for (const auto& [key, attributes] : Serialization::EntriesByName(m_definitions)) {
        Serialization::CSerializableNamedAttributes value(*attributes);
        Serialization::TSerializableNamedPointer<Serialization::CSerializableNamedAttributes> item(key, &value);
        // DeSerializeFrom rebuilds the names item0, item1 and so on from its own counter, so the
        // numbering must start at 0 and have no gaps.
        const std::string itemName = "item" + std::to_string(i++);
        if (!stream.WriteObject(itemName.c_str(), item))
            return false;
    }
    return true;
}

bool CDefineParser::DeSerializeFrom(const Serialization::IReadDataStream& stream)
{
    int count = 0;
    if (!stream.ReadInt("itemsCount", count) || count < 0 || count > kMaxStoredDefinitions)
        return false;
    for (int i = 0; i < count; ++i) {
        auto attributes = std::make_unique<Containers::CNamedAttributes>();
        Serialization::CSerializableNamedAttributes value(*attributes);
        Serialization::TSerializableNamedPointer<Serialization::CSerializableNamedAttributes> item("", &value);
        const std::string itemName = "item" + std::to_string(i);
        // A failed item ends the reading, and the definitions stored before it stay in the table.
        if (!stream.ReadObject(itemName.c_str(), item))
            return false;
        // The table is not cleared first, so a stream adds to what is there. A nameless item or
        // one whose name is taken is dropped, and its unique_ptr frees the set.
        if (Core::IsStringEmpty(item.GetName()) || m_definitions.find(item.GetName()) != m_definitions.end())
            continue;
        m_definitions.emplace(Core::DuplicateString(item.GetName()), attributes.release());
    }
    return true;
}

} // namespace Corvel::AppEngine
