/*
 * Keeps name and value texts as owned heap copies in a vector, in the order the names were first
 * set, with an index from name to vector position for lookup. Setting, removing and clearing must
 * change both together: each index entry holds the current position of its name. Copying goes
 * through the other dictionary's iterators and SetAttribute, so the copy shares no text with its
 * source.
 */
#include "core/containers/NamedAttributes.h"

#include "core/text/StringFunctions.h"

#include <memory>

namespace Corvel::Containers {

namespace {

using CAttributeEntries = std::vector<std::pair<char*, char*>>;
using CNamesIterator = TStdConstValueIterator<const char*, CAttributeEntries, CFirstAdapt>;
using CValuesIterator = TStdConstValueIterator<const char*, CAttributeEntries, CSecondAdapt>;

} // namespace

CNamedAttributes::CNamedAttributes() : m_index(16)
{
    m_index.max_load_factor(1.0f);
}

CNamedAttributes::CNamedAttributes(const IConstNamedAttributes& other) : CNamedAttributes()
{
    // The delegated constructor has already completed, so if copying throws, the destructor still
    // runs and frees the pairs added so far.
    CopyFrom(other);
}

CNamedAttributes::CNamedAttributes(const CNamedAttributes& other)
    : CNamedAttributes()
{
    CopyFrom(other);
}

CNamedAttributes& CNamedAttributes::operator=(const CNamedAttributes& other)
{
    Assign(other);
    return *this;
}

CNamedAttributes::~CNamedAttributes()
{
    RemoveAllAttributes();
}

void CNamedAttributes::Assign(const IConstNamedAttributes& other)
{
    // Without this check, assigning an object to itself would free its pairs before they could be
    // copied.
    if (&other == static_cast<const IConstNamedAttributes*>(this))
        return;
    RemoveAllAttributes();
    CopyFrom(other);
}

void CNamedAttributes::CopyFrom(const IConstNamedAttributes& other)
{
    // Pairs are matched by position: every implementation gives names and values in one order.
    std::unique_ptr<IConstValueIterator<const char*>> names(other.CreateNamesIterator());
    std::unique_ptr<IConstValueIterator<const char*>> values(other.CreateValuesIterator());
    // With either iterator missing, nothing is copied; Assign has then already emptied this
    // object.
    if (!names || !values)
        return;
    names->First();
    values->First();
    while (!names->IsDone() && !values->IsDone()) {
        SetAttribute(names->GetValue(), values->GetValue());
        names->Next();
        values->Next();
    }
}

// The result points at the stored text, so it is valid only until that name is set again or
// removed.
const char* CNamedAttributes::GetAttribute(const char* name) const
{
    if (!name)
        return nullptr;
    const auto found = m_index.find(name);
    return found == m_index.end() ? nullptr : m_entries[found->second].second;
}

IConstValueIterator<const char*>* CNamedAttributes::CreateNamesIterator() const
{
    return new CNamesIterator(m_entries);
}

IConstValueIterator<const char*>* CNamedAttributes::CreateValuesIterator() const
{
    return new CValuesIterator(m_entries);
}

void CNamedAttributes::SetAttribute(const char* name, const char* value)
{
    if (Core::IsStringEmpty(name))
        return;
    // Copy before freeing the old value: value may be the one stored here.
    std::unique_ptr<char[]> copy(Core::DuplicateString(value));
    const auto found = m_index.find(name);
    if (found != m_index.end()) {
        // An existing name keeps its position and its key text; only the value is replaced.
        char*& stored = m_entries[found->second].second;
        delete[] stored;
        stored = copy.release();
        return;
    }
    std::unique_ptr<char[]> key(Core::DuplicateString(name));
    // Room is made first, so that emplace_back cannot fail for lack of memory once the index has
    // the name and the two copies are released. The size before the append is the new pair's
    // position.
    m_entries.reserve(m_entries.size() + 1);
    m_index.emplace(key.get(), m_entries.size());
    m_entries.emplace_back(key.release(), copy.release());
}

void CNamedAttributes::RemoveAttribute(const char* name)
{
    if (!name)
        return;
    const auto found = m_index.find(name);
    if (found == m_index.end())
        return;
    const std::size_t position = found->second;
    // The index entry goes while the name's text still exists; name is not read after this, so it
    // may be the stored text itself. Removing position 1 of 4 moves pairs 2 and 3 to 1 and 2, and
    // the loop rewrites just those two.
    m_index.erase(found);
    delete[] m_entries[position].first;
    delete[] m_entries[position].second;
    m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(position));
    // Removals are rare (a few names of a skin element): the later positions move down by one.
    for (std::size_t i = position; i < m_entries.size(); ++i)
        m_index[m_entries[i].first] = i;
}

void CNamedAttributes::RemoveAllAttributes()
{
    m_index.clear();
    for (auto& entry : m_entries) {
        delete[] entry.second;
        delete[] entry.first;
    }
    m_entries.clear();
}

int CNamedAttributes::GetCount() const
{
    return static_cast<int>(m_entries.size());
}

} // namespace Corvel::Containers
