#pragma once

#include "core/containers/Containers.h"
#include "core/text/Hash.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace Corvel::Containers {

// A name-to-text dictionary. Implementations give names and values in matching order.
class IConstNamedAttributes {
public:
    // The value, null when the name is absent or was stored with a null value.
    virtual const char* GetAttribute(const char* name) const = 0;
    // New iterators, deleted by the caller.
    virtual IConstValueIterator<const char*>* CreateNamesIterator() const = 0;
    virtual IConstValueIterator<const char*>* CreateValuesIterator() const = 0;
    virtual ~IConstNamedAttributes() = default;
};

class INamedAttributes : public virtual IConstNamedAttributes {
public:
    virtual void SetAttribute(const char* name, const char* value) = 0;
    virtual void RemoveAttribute(const char* name) = 0;
    virtual void RemoveAllAttributes() = 0;
};

// Owns copies of every name and value, so callers may pass temporary strings. Names are
// case-sensitive; null and empty names are ignored. Pairs are given in the order their names were
// first set, so that what is written from them reads the same from run to run.
class CNamedAttributes : public INamedAttributes {
public:
    CNamedAttributes();
    CNamedAttributes(const IConstNamedAttributes& other);
    CNamedAttributes(const CNamedAttributes& other);
    CNamedAttributes& operator=(const CNamedAttributes& other);
    ~CNamedAttributes() override;

    // Replaces the content by the pairs of other.
    void Assign(const IConstNamedAttributes& other);

    const char* GetAttribute(const char* name) const override;
    IConstValueIterator<const char*>* CreateNamesIterator() const override;
    IConstValueIterator<const char*>* CreateValuesIterator() const override;

    void SetAttribute(const char* name, const char* value) override;
    void RemoveAttribute(const char* name) override;
    void RemoveAllAttributes() override;

    virtual int GetCount() const;

private:
    using CEntries = std::vector<std::pair<char*, char*>>;
    // Name to position in m_entries; skins and stored files choose the names.
    using CIndex = Core::TStoredNameMap<std::size_t>;

    void CopyFrom(const IConstNamedAttributes& other);

    CEntries m_entries;
    CIndex m_index;
};

} // namespace Corvel::Containers
