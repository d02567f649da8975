#pragma once

// A vector seen through an index map: item i is the item of some other vector at some index, set
// per item. Remapping never allocates; only SetCount does.

#include "core/containers/Array.h"
#include "core/containers/Containers.h"

namespace Corvel::Containers {

template <class T>
class TVectorMapper : public IVector<T> {
public:
    // Where one item of the view comes from; unmapped while vector is null.
    struct CDataMapItem {
        const IConstVector<T>* vector;
        int index;
    };

    explicit TVectorMapper(int count = 0) { SetCount(count); }

    int GetCount() const override { return m_items.GetSize(); }
    // New items are unmapped; a negative count empties the view.
    void SetCount(int count) { m_items.Resize(count < 0 ? 0 : count, CDataMapItem{nullptr, 0}); }

    // Ignored for an item outside the view; a null vector unmaps it.
    void Map(int item, const IConstVector<T>* vector, int index)
    {
        if (item >= 0 && item < GetCount())
            m_items[item] = CDataMapItem{vector, index};
    }
    void Unmap(int item) { Map(item, nullptr, 0); }

    // Null outside the view, for an unmapped item, or where the mapped vector has no such item.
    const T* GetItem(int item) const override
    {
        if (item < 0 || item >= GetCount() || !m_items[item].vector)
            return nullptr;
        return m_items[item].vector->GetItem(m_items[item].index);
    }
    // A view keeps the constness of what it maps: writing through it is for items mapped onto
    // writable vectors (outputs), whose owners hand them over as such.
    T* GetItem(int item) override
    {
        return const_cast<T*>(static_cast<const TVectorMapper&>(*this).GetItem(item));
    }

private:
    Core::Array<CDataMapItem> m_items;
};

} // namespace Corvel::Containers
