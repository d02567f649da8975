#pragma once

// A named node of a folder tree: the items lying directly in the folder and its sub-folders.
// Menus of skins and presets are built from such trees.

#include "core/text/CharString.h"
#include "core/containers/Containers.h"
#include "core/containers/DynamicVector.h"

namespace Corvel::Containers {

template <class ItemInterface>
class IFolder {
public:
    virtual const char* GetName() const = 0;
    // The collections themselves: callers fill them.
    virtual IVector<ItemInterface>& GetItems() = 0;
    virtual IVector<IFolder>& GetSubFolders() = 0;
    virtual ~IFolder() = default;

    const IConstVector<ItemInterface>& GetItems() const { return const_cast<IFolder*>(this)->GetItems(); }
    const IConstVector<IFolder>& GetSubFolders() const { return const_cast<IFolder*>(this)->GetSubFolders(); }
};

// Copying a folder copies its name and both collections element by element.
template <class Item, class ItemInterface = Item>
class Folder : public IFolder<ItemInterface> {
public:
    using SubFolders = CoreUtilities::TDynamicCollection<Folder, IFolder<ItemInterface>>;
    using Items = CoreUtilities::TDynamicCollection<Item, ItemInterface>;

    Folder() = default;
    explicit Folder(const char* name) : m_name(name) {}
    Folder(const Folder&) = default;
    Folder& operator=(const Folder&) = default;
    ~Folder() override = default;

    const char* GetName() const override { return m_name.GetString(); }
    IVector<ItemInterface>& GetItems() override { return m_items; }
    IVector<IFolder<ItemInterface>>& GetSubFolders() override { return m_subFolders; }
    using IFolder<ItemInterface>::GetItems;
    using IFolder<ItemInterface>::GetSubFolders;

    void SetName(const char* name) { m_name = name; }
    Items& Files() { return m_items; }
    const Items& Files() const { return m_items; }
    SubFolders& Children() { return m_subFolders; }
    const SubFolders& Children() const { return m_subFolders; }

    // Appends an empty sub-folder and returns it (valid until the next append).
    Folder& AddSubFolder(const char* name)
    {
        const int count = m_subFolders.GetCount();
        m_subFolders.Resize(count + 1);
        Folder& child = m_subFolders[count];
        child = Folder(name);
        return child;
    }

    void AddItem(const Item& item)
    {
        const int count = m_items.GetCount();
        m_items.Resize(count + 1);
        m_items[count] = item;
    }

    // Removes every item and sub-folder; the name stays.
    void Clear()
    {
        m_items.Resize(0, true);
        m_subFolders.Resize(0, true);
    }

private:
    Core::CCharString m_name;
    SubFolders m_subFolders;
    Items m_items;
};

} // namespace Corvel::Containers
