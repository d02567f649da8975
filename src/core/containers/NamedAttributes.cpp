#include "core/containers/NamedAttributes.h"

#include "core/text/StringFunctions.h"

#include <memory>

namespace Corvel::Containers {

namespace {

using CNamesIterator = TStdConstValueIterator<const char*, Core::TStoredNameMap<char*>, CFirstAdapt>;
using CValuesIterator = TStdConstValueIterator<const char*, Core::TStoredNameMap<char*>, CSecondAdapt>;

} // namespace

CNamedAttributes::CNamedAttributes() : m_map(16)
{
    m_map.max_load_factor(1.0f);
}

CNamedAttributes::CNamedAttributes(const IConstNamedAttributes& other) : CNamedAttributes()
{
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

const char* CNamedAttributes::GetAttribute(const char* name) const
{
    if (!name)
        return nullptr;
    const auto found = m_map.find(name);
    return found == m_map.end() ? nullptr : found->second;
}

IConstValueIterator<const char*>* CNamedAttributes::CreateNamesIterator() const
{
    return new CNamesIterator(m_map);
}

IConstValueIterator<const char*>* CNamedAttributes::CreateValuesIterator() const
{
    return new CValuesIterator(m_map);
}

void CNamedAttributes::SetAttribute(const char* name, const char* value)
{
    if (Core::IsStringEmpty(name))
        return;
    // Copy before freeing the old value: value may be the one stored here.
    std::unique_ptr<char[]> copy(Core::DuplicateString(value));
    const auto found = m_map.find(name);
    if (found != m_map.end()) {
        delete[] found->second;
        found->second = copy.release();
        return;
    }
    std::unique_ptr<char[]> key(Core::DuplicateString(name));
    m_map.emplace(key.get(), copy.get());
    key.release();
    copy.release();
}

void CNamedAttributes::RemoveAttribute(const char* name)
{
    if (!name)
        return;
    const auto found = m_map.find(name);
    if (found == m_map.end())
        return;
    char* key = const_cast<char*>(found->first);
    char* value = found->second;
    m_map.erase(found);
    delete[] value;
    delete[] key;
}

void CNamedAttributes::RemoveAllAttributes()
{
    for (auto& entry : m_map) {
        delete[] entry.second;
        delete[] const_cast<char*>(entry.first);
    }
    m_map.clear();
}

int CNamedAttributes::GetCount() const
{
    return static_cast<int>(m_map.size());
}

} // namespace Corvel::Containers
